// A shared-mode, event-driven capture stream on one endpoint. A COM object
// (IAudioSessionEvents first, IMMNotificationClient second) whose callbacks
// do nothing; it is not registered for either.
#pragma once
#include <win/coreaudio.h>

class CWASAPICapture final : public IAudioSessionEvents, public IMMNotificationClient {
 public:
  // Holds a reference on the endpoint; the object starts with one reference.
  explicit CWASAPICapture(IMMDevice* Endpoint);

  bool Init();
  // Ends a capture thread still running, then lets go of everything; safe to repeat.
  void Close();

  // The burst's buffer, owned by the caller until the capture thread has ended.
  void SetCaptureBuffer(BYTE* buffer, size_t size);
  UINT32 SamplesPerSecond() const { return m_MixFormat ? m_MixFormat->nSamplesPerSec : 0; }
  UINT32 FrameSize() const { return m_FrameSize; }
  size_t BytesCaptured() const { return m_CaptureBufferWritePos; }

  // One burst's capture thread: started with CaptureThreadProc(this).
  static DWORD CaptureThreadProc(LPVOID Context);
  void SetCaptureThread(HANDLE thread) { m_CaptureThread = thread; }
  // Sets the shutdown event; waits for the capture thread and closes it.
  void EndCaptureThread();
  HRESULT StartAudioClient() { return m_AudioClient->Start(); }
  HRESULT StopAudioClient() { return m_AudioClient->Stop(); }
  HANDLE ShutdownEvent() const { return m_ShutdownEvent; }

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IAudioSessionEvents
  HRESULT OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
  HRESULT OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
  HRESULT OnSimpleVolumeChanged(float, BOOL, LPCGUID) override { return S_OK; }
  HRESULT OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) override { return S_OK; }
  HRESULT OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
  HRESULT OnStateChanged(AudioSessionState) override { return S_OK; }
  HRESULT OnSessionDisconnected(AudioSessionDisconnectReason) override { return S_OK; }

  // IMMNotificationClient
  HRESULT OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return S_OK; }
  HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

 private:
  ~CWASAPICapture();
  bool ReadMixFormat();
  bool SetupAudioClient();
  DWORD RunCaptureLoop();

  LONG m_RefCount = 1;
  IMMDevice* m_Endpoint;
  IAudioClient* m_AudioClient = nullptr;
  IAudioCaptureClient* m_CaptureClient = nullptr;
  IMMDeviceEnumerator* m_DeviceEnumerator = nullptr;
  HANDLE m_CaptureThread = nullptr;
  HANDLE m_ShutdownEvent = nullptr;
  HANDLE m_AudioSamplesReadyEvent = nullptr;
  WAVEFORMATEX* m_MixFormat = nullptr;
  UINT32 m_FrameSize = 0;
  UINT32 m_BufferSize = 0;
  LONG m_EngineLatencyInMS = 0;
  BYTE* m_CaptureBuffer = nullptr;
  size_t m_CaptureBufferSize = 0;
  size_t m_CaptureBufferWritePos = 0;
};
