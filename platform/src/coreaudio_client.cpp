// The shared-mode audio client and its capture client. The client keeps its
// own handle to the event it is given, as the audio service does, and the
// bench's packet engine signals it every device period while started.
#include <platform/kobject.h>
#include <win/sync.h>

#include <memory>
#include <mutex>

#include "com_object.h"
#include "coreaudio_internal.h"

using sim::AudioBench;
using sim::AudioCall;

namespace platform::coreaudio {
namespace {

// Callers return on any nonzero result, not just on failures, so an injected success code other
// than S_OK ends the call too. The default index is for calls not tied to an endpoint, as in the
// capture client.
HRESULT Injected(AudioCall call, int index = -1) { return static_cast<HRESULT>(AudioBench::Fault(call, index)); }

class AudioClient;

class CaptureClient final : public com::Object<IAudioCaptureClient, IID_IAudioCaptureClient> {
 public:
  explicit CaptureClient(AudioClient* client);
  ~CaptureClient() override;

  HRESULT GetBuffer(BYTE** ppData, UINT32* pNumFramesToRead, DWORD* pdwFlags, UINT64* pu64DevicePosition,
                    UINT64* pu64QPCPosition) override;
  HRESULT ReleaseBuffer(UINT32 NumFramesRead) override;
  HRESULT GetNextPacketSize(UINT32* pNumFramesInNextPacket) override;

 private:
  AudioClient* client_;  // a reference is held
  // Guards the three fields below. It is taken before the client's own mutex, which StreamIfAny
  // locks; the client never locks this one, so the order cannot be reversed.
  std::mutex m_;
  UINT32 held_ = 0;      // frames of the packet GetBuffer gave, 0 when none
  bool holding_ = false;
  UINT64 position_ = 0;  // frames read so far
};

class AudioClient final : public com::Object<IAudioClient, IID_IAudioClient> {
 public:
  AudioClient(sim::AudioEndpoint endpoint, int index) : endpoint_(std::move(endpoint)), index_(index) {}
  ~AudioClient() override {
    stream_.reset();  // no tick signals the event after this
    if (event_) CloseHandle(event_);
  }

  HRESULT Initialize(AUDCLNT_SHAREMODE ShareMode, DWORD StreamFlags, REFERENCE_TIME hnsBufferDuration,
                     REFERENCE_TIME, const WAVEFORMATEX* pFormat, LPCGUID) override {
    if (!pFormat) return E_POINTER;
    if (const HRESULT hr = Injected(AudioCall::kInitialize, index_)) return hr;
    std::lock_guard lock(m_);
    if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (ShareMode != AUDCLNT_SHAREMODE_SHARED || pFormat->nChannels != endpoint_.channels ||
        pFormat->nSamplesPerSec != endpoint_.rate || pFormat->wBitsPerSample != endpoint_.bits)
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // Must come before the conversion to unsigned, where a negative duration would turn into a
    // huge one.
    if (hnsBufferDuration < 0) return E_INVALIDARG;
    // The buffer is at least a hundredth of a second. At 48000 Hz that is 480 frames; a duration
    // of 200'000 units of 100 ns (20 ms) asks for 960 and gets them, while 0 gets 480.
    const UINT32 period = endpoint_.rate / 100;
    const auto asked = static_cast<UINT32>(static_cast<ULONGLONG>(hnsBufferDuration) * endpoint_.rate / 10'000'000);
    bufferFrames_ = asked > period ? asked : period;
    // With this flag set, Start refuses to run until SetEventHandle has supplied an event.
    eventDriven_ = (StreamFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
    initialized_ = true;
    return S_OK;
  }
  HRESULT GetBufferSize(UINT32* pNumBufferFrames) override {
    if (!pNumBufferFrames) return E_POINTER;
    if (const HRESULT hr = Injected(AudioCall::kGetBufferSize, index_)) return hr;
    std::lock_guard lock(m_);
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    *pNumBufferFrames = bufferFrames_;
    return S_OK;
  }
  HRESULT GetMixFormat(WAVEFORMATEX** ppDeviceFormat) override {
    if (!ppDeviceFormat) return E_POINTER;
    *ppDeviceFormat = nullptr;
    if (const HRESULT hr = Injected(AudioCall::kGetMixFormat, index_)) return hr;
    // The caller owns this block and frees it with CoTaskMemFree.
    auto* f = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!f) return E_OUTOFMEMORY;
    f->wFormatTag = WAVE_FORMAT_PCM;
    f->nChannels = endpoint_.channels;
    f->nSamplesPerSec = endpoint_.rate;
    f->wBitsPerSample = endpoint_.bits;
    // Two channels of 16 bits make 4 bytes a frame, and at 48000 Hz 192000 bytes a second.
    f->nBlockAlign = static_cast<WORD>(endpoint_.channels * (endpoint_.bits / 8));
    f->nAvgBytesPerSec = endpoint_.rate * f->nBlockAlign;
    f->cbSize = 0;
    *ppDeviceFormat = f;
    return S_OK;
  }
  HRESULT GetDevicePeriod(REFERENCE_TIME* phnsDefaultDevicePeriod, REFERENCE_TIME* phnsMinimumDevicePeriod) override {
    // Milliseconds to units of 100 ns: 10 ms is 100'000. Either pointer may be null, but not both.
    const REFERENCE_TIME period = REFERENCE_TIME{endpoint_.periodMs} * 10'000;
    if (phnsDefaultDevicePeriod) *phnsDefaultDevicePeriod = period;
    if (phnsMinimumDevicePeriod) *phnsMinimumDevicePeriod = period;
    return phnsDefaultDevicePeriod || phnsMinimumDevicePeriod ? S_OK : E_POINTER;
  }
  HRESULT Start() override {
    if (const HRESULT hr = Injected(AudioCall::kStart, index_)) return hr;
    {
      std::lock_guard lock(m_);
      if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
      if (eventDriven_ && !event_) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
      if (started_) return AUDCLNT_E_NOT_STOPPED;
      Stream().Start();
      started_ = true;
    }
    AudioBench::Started();  // unlocked: a test's hook may wait for the capture thread
    return S_OK;
  }
  HRESULT Stop() override {
    if (const HRESULT hr = Injected(AudioCall::kStop, index_)) return hr;
    std::lock_guard lock(m_);
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    if (!started_) return S_FALSE;
    // stream_ cannot be null here, since started_ is set only after Stream() has made it. The
    // stream is stopped but kept, so a later Start uses the same one.
    stream_->Stop();
    started_ = false;
    AudioBench::Stopped();
    return S_OK;
  }
  HRESULT SetEventHandle(HANDLE eventHandle) override {
    if (const HRESULT hr = Injected(AudioCall::kSetEventHandle, index_)) return hr;
    std::lock_guard lock(m_);
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    if (!eventHandle || !platform::LookupHandle(eventHandle)) return E_INVALIDARG;
    if (stream_) return AUDCLNT_E_NOT_STOPPED;  // the handle is fixed once streaming has been set up
    if (event_) CloseHandle(event_);
    // The client owns this duplicate, so the caller may close its own handle at any time.
    event_ = platform::DuplicateObjectHandle(eventHandle);
    return S_OK;
  }
  HRESULT GetService(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (const HRESULT hr = Injected(AudioCall::kGetService, index_)) return hr;
    {
      std::lock_guard lock(m_);
      if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    }
    if (!IsEqualIID(riid, IID_IAudioCaptureClient) || endpoint_.flow != sim::AudioFlow::kCapture) return E_NOINTERFACE;
    *ppv = static_cast<IAudioCaptureClient*>(new CaptureClient(this));
    return S_OK;
  }

  // Call with m_ held, as Start does. StreamIfAny locks m_ itself, and the mutex is not recursive,
  // so it must not be called from there.
  sim::CaptureStream& Stream() {
    if (!stream_) {
      // The callback captures the handle's value and not the client, so a tick needs no lock. The
      // value stays good because SetEventHandle refuses a change once the stream exists and the
      // destructor closes the handle last.
      HANDLE event = event_;
      stream_ = std::make_unique<sim::CaptureStream>(endpoint_, bufferFrames_, [event] {
        if (event) SetEvent(event);
      });
    }
    return *stream_;
  }
  // Made by the first Start and kept until the client goes.
  sim::CaptureStream* StreamIfAny() {
    // The pointer may be used after the lock is dropped: nothing but the destructor resets
    // stream_, and the capture client holds a reference to this object.
    std::lock_guard lock(m_);
    return stream_.get();
  }

 private:
  sim::AudioEndpoint endpoint_;
  int index_;
  std::mutex m_;
  bool initialized_ = false;
  bool eventDriven_ = false;
  bool started_ = false;
  UINT32 bufferFrames_ = 0;
  HANDLE event_ = nullptr;
  std::unique_ptr<sim::CaptureStream> stream_;
};

// This reference, dropped in the destructor, keeps the stream and the packets GetBuffer hands out
// alive even if the caller releases the audio client first.
CaptureClient::CaptureClient(AudioClient* client) : client_(client) { client_->AddRef(); }
CaptureClient::~CaptureClient() { client_->Release(); }

HRESULT CaptureClient::GetBuffer(BYTE** ppData, UINT32* pNumFramesToRead, DWORD* pdwFlags, UINT64* pu64DevicePosition,
                                 UINT64* pu64QPCPosition) {
  if (!ppData || !pNumFramesToRead || !pdwFlags) return E_POINTER;
  *ppData = nullptr;
  *pNumFramesToRead = 0;
  *pdwFlags = 0;
  if (const HRESULT hr = Injected(AudioCall::kGetBuffer)) return hr;
  std::lock_guard lock(m_);
  if (holding_) return AUDCLNT_E_OUT_OF_ORDER;
  const std::uint8_t* data = nullptr;
  std::uint32_t frames = 0;
  bool silent = false;
  // Written before the packet is looked for, so an empty answer reports the position as well. It
  // counts the frames released before this packet.
  if (pu64DevicePosition) *pu64DevicePosition = position_;
  if (pu64QPCPosition) *pu64QPCPosition = 0;
  sim::CaptureStream* stream = client_->StreamIfAny();
  // Before the first Start there is no stream, which counts as empty. This is a success code, so a
  // caller testing only FAILED would take it for a packet.
  if (!stream || !stream->Front(data, frames, silent)) return AUDCLNT_S_BUFFER_EMPTY;
  *ppData = const_cast<BYTE*>(data);
  *pNumFramesToRead = frames;
  *pdwFlags = silent ? AUDCLNT_BUFFERFLAGS_SILENT : 0;
  held_ = frames;
  holding_ = true;
  AudioBench::BufferTaken();
  return S_OK;
}

HRESULT CaptureClient::ReleaseBuffer(UINT32 NumFramesRead) {
  if (const HRESULT hr = Injected(AudioCall::kReleaseBuffer)) return hr;
  std::lock_guard lock(m_);
  if (!holding_) return AUDCLNT_E_OUT_OF_ORDER;
  // A packet is taken whole or not at all: of 480 frames, 480 or 0 is accepted, while 240 is
  // refused and the packet stays held.
  if (NumFramesRead != 0 && NumFramesRead != held_) return AUDCLNT_E_INVALID_SIZE;
  // Zero frames ends the hold without releasing the packet from the stream or moving the position.
  if (NumFramesRead) {
    client_->StreamIfAny()->Release();
    position_ += NumFramesRead;
  }
  holding_ = false;
  held_ = 0;
  AudioBench::BufferReleased();
  return S_OK;
}

HRESULT CaptureClient::GetNextPacketSize(UINT32* pNumFramesInNextPacket) {
  if (!pNumFramesInNextPacket) return E_POINTER;
  *pNumFramesInNextPacket = 0;
  const std::uint8_t* data = nullptr;
  bool silent = false;
  // Only looks at the front packet: holding_ and position_ are untouched, so no GetBuffer is
  // implied and none has to be undone.
  if (sim::CaptureStream* stream = client_->StreamIfAny()) stream->Front(data, *pNumFramesInNextPacket, silent);
  return S_OK;
}

}  // namespace

IAudioClient* NewAudioClient(const sim::AudioEndpoint& endpoint, int index) { return new AudioClient(endpoint, index); }

}  // namespace platform::coreaudio
