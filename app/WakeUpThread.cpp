#include "app/WakeUpThread.h"

#include <win/console.h>
#include <win/shlwapi.h>
#include <win/strsafe.h>
#include <win/sync.h>

#include <cwchar>
#include <new>
#include <vector>

#include "app/ComRef.h"
#include "app/WASAPICapture.h"

CWakeUpThread* g_pWakeUpThread = nullptr;

IMPLEMENT_DYNCREATE(CWakeUpThread, CWinThread)

BEGIN_MESSAGE_MAP(CWakeUpThread, CWinThread)
ON_THREAD_MESSAGE(WM_WAKEUP_START, &CWakeUpThread::OnStartCapture)
END_MESSAGE_MAP()

CWakeUpThread::CWakeUpThread() {
  m_hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_bAutoDelete = FALSE;  // the dialog joins the thread and then deletes it
}

CWakeUpThread::~CWakeUpThread() {
  if (m_hDone) CloseHandle(m_hDone);
}

BOOL CWakeUpThread::InitInstance() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr))
    WinPrintf(L"Unable to initialize COM: %x\n", hr);
  else
    m_bComInit = true;
  if (!m_hDone) m_hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (m_hDone) ResetEvent(m_hDone);
  PostThreadMessage(WM_WAKEUP_START, 0, 0);
  return TRUE;
}

int CWakeUpThread::ExitInstance() {
  if (m_hDone) CloseHandle(m_hDone);
  m_hDone = nullptr;
  if (m_bComInit) CoUninitialize();
  m_bComInit = false;
  return CWinThread::ExitInstance();
}

void CWakeUpThread::OnStartCapture(WPARAM, LPARAM) {
  IMMDevice* device = nullptr;
  if (!PickCaptureDevice(&device)) {
    WinPrintf(L"Record Start Fail PickDevice\n");
  } else {
    auto* capturer = new (std::nothrow) CWASAPICapture(device);
    if (!capturer) {
      WinPrintf(L"Unable to allocate capturer\n");
      WinPrintf(L"Record Start Fail allocate capturer\n");
    } else {
      // Each burst's buffer; freed only once its capture thread has ended.
      std::unique_ptr<BYTE[]> buffer;
      if (!capturer->Init()) {
        WinPrintf(L"Record Start Fail Initialize\n");
      } else {
        while (m_nStop.load() == 0) {
          const size_t size = size_t{capturer->SamplesPerSecond()} * capturer->FrameSize() / 20;
          buffer.reset(new (std::nothrow) BYTE[size]);
          if (!buffer) {
            WinPrintf(L"Unable to allocate capture buffer\n");
            break;
          }
          capturer->SetCaptureBuffer(buffer.get(), size);
          HANDLE thread = ::CreateThread(nullptr, 0, &CWASAPICapture::CaptureThreadProc, capturer, 0, nullptr);
          if (!thread) {
            WinPrintf(L"Unable to create transport thread: %x.", GetLastError());
            WinPrintf(L"Record Start Fail\n");
            break;
          }
          capturer->SetCaptureThread(thread);
          const HRESULT hr = capturer->StartAudioClient();
          if (FAILED(hr)) {
            WinPrintf(L"Unable to start capture client: %x.\n", hr);
            WinPrintf(L"Record Start Fail\n");
            break;
          }
          WinPrintf(L".");
          Sleep(50);
          WinPrintf(L"\n");
          SetEvent(capturer->ShutdownEvent());
          const HRESULT stopped = capturer->StopAudioClient();
          if (FAILED(stopped)) WinPrintf(L"Unable to stop audio client: %x\n", stopped);
          capturer->EndCaptureThread();
          capturer->SetCaptureBuffer(nullptr, 0);
          buffer.reset();
        }
      }
      capturer->Close();
      capturer->SetCaptureBuffer(nullptr, 0);
      buffer.reset();
      capturer->Release();
    }
  }
  if (device) device->Release();
  SetEvent(m_hDone);
}

bool CWakeUpThread::PickCaptureDevice(IMMDevice** DeviceToUse) {
  ComRef<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                                enumerator.OutVoid());
  if (FAILED(hr)) {
    WinPrintf(L"Unable to instantiate device enumerator: %x\n", hr);
    return false;
  }
  ComRef<IMMDeviceCollection> collection;
  hr = enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED, collection.Out());
  if (FAILED(hr)) {
    WinPrintf(L"Unable to retrieve device collection: %x\n", hr);
    return false;
  }
  UINT deviceCount = 0;
  hr = collection->GetCount(&deviceCount);
  if (FAILED(hr)) {
    WinPrintf(L"Unable to get device collection length: %x\n", hr);
    return false;
  }
  WinPrintf(L"deviceCount is %d\n", deviceCount);
  for (UINT i = 0; i < deviceCount; ++i) {
    const std::unique_ptr<WCHAR[]> deviceName = GetEndpointFriendlyName(collection.Get(), i);
    if (!deviceName) {
      WinPrintf(L"NULL\n");
      continue;
    }
    WinPrintf(L"deviceName is %s\n", deviceName.get());
    if (!StrStrIW(deviceName.get(), L"USB")) continue;
    hr = collection->Item(i, DeviceToUse);
    if (FAILED(hr)) {
      WinPrintf(L"Unable to retrieve device %d: %x\n", i, hr);
      return false;
    }
    return true;
  }
  return false;
}

std::unique_ptr<WCHAR[]> CWakeUpThread::GetEndpointFriendlyName(IMMDeviceCollection* DeviceCollection,
                                                                 UINT DeviceIndex) {
  ComRef<IMMDevice> device;
  HRESULT hr = DeviceCollection->Item(DeviceIndex, device.Out());
  if (FAILED(hr)) {
    WinPrintf(L"Unable to get device %d: %x\n", DeviceIndex, hr);
    return nullptr;
  }
  LPWSTR deviceId = nullptr;
  hr = device->GetId(&deviceId);
  if (FAILED(hr)) {
    WinPrintf(L"Unable to get device %d id: %x\n", DeviceIndex, hr);
    return nullptr;
  }
  const std::unique_ptr<WCHAR, void (*)(LPVOID)> idHolder(deviceId, &CoTaskMemFree);
  ComRef<IPropertyStore> propertyStore;
  hr = device->OpenPropertyStore(STGM_READ, propertyStore.Out());
  if (FAILED(hr)) {
    WinPrintf(L"Unable to open device %d property store: %x\n", DeviceIndex, hr);
    return nullptr;
  }
  PROPVARIANT friendlyName;
  PropVariantInit(&friendlyName);
  hr = propertyStore->GetValue(PKEY_Device_FriendlyName, &friendlyName);
  if (FAILED(hr)) {
    WinPrintf(L"Unable to retrieve friendly name for device %d : %x\n", DeviceIndex, hr);
    return nullptr;
  }
  WCHAR deviceName[256];
  hr = StringCchPrintfW(deviceName, 256, L"%s (%s)",
                        friendlyName.vt != VT_LPWSTR ? L"Unknown" : friendlyName.pwszVal, deviceId);
  PropVariantClear(&friendlyName);
  if (FAILED(hr)) {
    WinPrintf(L"Unable to format friendly name for device %d : %x\n", DeviceIndex, hr);
    return nullptr;
  }
  const size_t length = std::wcslen(deviceName);
  std::unique_ptr<WCHAR[]> returnValue(new (std::nothrow) WCHAR[length + 1]);
  if (!returnValue) {
    WinPrintf(L"Unable to allocate buffer for return\n");
    return nullptr;
  }
  std::wmemcpy(returnValue.get(), deviceName, length + 1);
  return returnValue;
}

void StartWakeUpThread() {
  if (g_pWakeUpThread) return;
  g_pWakeUpThread = static_cast<CWakeUpThread*>(AfxBeginThread(RUNTIME_CLASS(CWakeUpThread)));
}

bool StopWakeUpThread(DWORD waitMs) {
  CWakeUpThread* thread = g_pWakeUpThread;
  if (!thread) return true;
  thread->m_nStop = 1;
  WaitForSingleObject(thread->m_hDone, waitMs);
  thread->PostThreadMessage(WM_QUIT, 0, 0);
  if (WaitForSingleObject(thread->m_hThread, waitMs) != WAIT_OBJECT_0) return false;
  delete thread;
  g_pWakeUpThread = nullptr;
  return true;
}
