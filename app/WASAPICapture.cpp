#include "app/WASAPICapture.h"

#include <win/console.h>
#include <win/sync.h>

#include <algorithm>
#include <cstring>

CWASAPICapture::CWASAPICapture(IMMDevice* Endpoint) : m_Endpoint(Endpoint) { m_Endpoint->AddRef(); }

CWASAPICapture::~CWASAPICapture() { Close(); }

HRESULT CWASAPICapture::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAudioSessionEvents)) {
    *ppvObject = static_cast<IAudioSessionEvents*>(this);
  } else if (IsEqualIID(riid, IID_IMMNotificationClient)) {
    *ppvObject = static_cast<IMMNotificationClient*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CWASAPICapture::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_RefCount)); }

ULONG CWASAPICapture::Release() {
  const LONG left = InterlockedDecrement(&m_RefCount);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

bool CWASAPICapture::Init() {
  m_ShutdownEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_ShutdownEvent) {
    WinPrintf(L"Unable to create shutdown event: %d.\n", GetLastError());
    return false;
  }
  m_AudioSamplesReadyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_AudioSamplesReadyEvent) {
    WinPrintf(L"Unable to create samples ready event: %d.\n", GetLastError());
    return false;
  }
  HRESULT hr = m_Endpoint->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr,
                                    reinterpret_cast<void**>(&m_AudioClient));
  if (FAILED(hr)) {
    WinPrintf(L"Unable to activate audio client: %x.\n", hr);
    return false;
  }
  hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                        reinterpret_cast<void**>(&m_DeviceEnumerator));
  if (FAILED(hr)) {
    WinPrintf(L"Unable to instantiate device enumerator: %x\n", hr);
    return false;
  }
  if (!ReadMixFormat()) {
    WinPrintf(L"Failed to load the mix format \n");
    return false;
  }
  m_EngineLatencyInMS = 20;
  return SetupAudioClient();
}

// A frame of no bytes (no channels, or under 8 bits) cannot be captured.
bool CWASAPICapture::ReadMixFormat() {
  const HRESULT hr = m_AudioClient->GetMixFormat(&m_MixFormat);
  if (FAILED(hr)) {
    WinPrintf(L"Unable to get mix format on audio client: %x.\n", hr);
    return false;
  }
  m_FrameSize = m_MixFormat->nChannels * (m_MixFormat->wBitsPerSample / 8u);
  return m_FrameSize != 0;
}

bool CWASAPICapture::SetupAudioClient() {
  HRESULT hr = m_AudioClient->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                         AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                                         REFERENCE_TIME{m_EngineLatencyInMS} * 10000, 0, m_MixFormat, nullptr);
  if (FAILED(hr)) {
    WinPrintf(L"Unable to initialize audio client: %x.\n", hr);
    return false;
  }
  hr = m_AudioClient->GetBufferSize(&m_BufferSize);
  if (FAILED(hr)) {
    WinPrintf(L"Unable to get audio client buffer: %x. \n", hr);
    return false;
  }
  hr = m_AudioClient->SetEventHandle(m_AudioSamplesReadyEvent);
  if (FAILED(hr)) {
    WinPrintf(L"Unable to set ready event: %x.\n", hr);
    return false;
  }
  hr = m_AudioClient->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(&m_CaptureClient));
  if (FAILED(hr)) {
    WinPrintf(L"Unable to get new capture client: %x.\n", hr);
    return false;
  }
  return true;
}

void CWASAPICapture::SetCaptureBuffer(BYTE* buffer, size_t size) {
  m_CaptureBuffer = buffer;
  m_CaptureBufferSize = size;
}

DWORD CWASAPICapture::CaptureThreadProc(LPVOID Context) { return static_cast<CWASAPICapture*>(Context)->RunCaptureLoop(); }

DWORD CWASAPICapture::RunCaptureLoop() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    WinPrintf(L"Unable to initialize COM in render thread: %x\n", hr);
    return static_cast<DWORD>(hr);
  }
  const HANDLE waitArray[2] = {m_ShutdownEvent, m_AudioSamplesReadyEvent};
  for (bool stillPlaying = true; stillPlaying;) {
    const DWORD waitResult = WaitForMultipleObjects(2, waitArray, FALSE, INFINITE);
    if (waitResult != WAIT_OBJECT_0 + 1) {
      stillPlaying = false;  // shutdown, or a wait that failed
      continue;
    }
    BYTE* data = nullptr;
    UINT32 framesAvailable = 0;
    DWORD flags = 0;
    if (SUCCEEDED(m_CaptureClient->GetBuffer(&data, &framesAvailable, &flags, nullptr, nullptr))) {
      const size_t room = (m_CaptureBufferSize - m_CaptureBufferWritePos) / m_FrameSize;
      const size_t framesToCopy = std::min<size_t>(framesAvailable, room);
      const size_t bytes = framesToCopy * m_FrameSize;
      if (bytes) {
        if (flags & AUDCLNT_BUFFERFLAGS_SILENT)
          std::memset(m_CaptureBuffer + m_CaptureBufferWritePos, 0, bytes);
        else
          std::memcpy(m_CaptureBuffer + m_CaptureBufferWritePos, data, bytes);
      }
      m_CaptureBufferWritePos += bytes;
      const HRESULT released = m_CaptureClient->ReleaseBuffer(framesAvailable);
      if (FAILED(released)) WinPrintf(L"Unable to release capture buffer: %x!\n", released);
    }
    ResetEvent(m_AudioSamplesReadyEvent);
  }
  CoUninitialize();
  return 0;
}

void CWASAPICapture::EndCaptureThread() {
  if (!m_CaptureThread) return;
  SetEvent(m_ShutdownEvent);
  WaitForSingleObject(m_CaptureThread, INFINITE);
  CloseHandle(m_CaptureThread);
  m_CaptureThread = nullptr;
}

void CWASAPICapture::Close() {
  EndCaptureThread();
  for (HANDLE* event : {&m_ShutdownEvent, &m_AudioSamplesReadyEvent}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
  const auto release = [](auto*& object) {
    if (object) object->Release();
    object = nullptr;
  };
  release(m_Endpoint);
  release(m_AudioClient);
  release(m_CaptureClient);
  release(m_DeviceEnumerator);
  CoTaskMemFree(m_MixFormat);
  m_MixFormat = nullptr;
}
