// The wake-up thread and its capture bursts on the bench's audio endpoints:
// the endpoint it picks, the burst pattern, every failure's text, and that
// references, handles and threads come back to where they were.
#include <gtest/gtest.h>
#include <win/console.h>
#include <win/sync.h>

#include <platform/clock.h>
#include <platform/kobject.h>
#include <sim/audio_endpoints.h>
#include <platform/object_faults.h>
#include <sim/usb_topology.h>

#include "app/WASAPICapture.h"
#include "app/WakeUpThread.h"
#include "support/fixtures.h"

namespace {

using sim::AudioCall;

sim::AudioEndpoint Endpoint(const wchar_t* id, const wchar_t* name, std::uint32_t state = sim::kAudioActive) {
  sim::AudioEndpoint e;
  e.id = id;
  e.friendlyName = name;
  e.state = state;
  return e;
}

// Sets the thread's stop flag when the audio client starts for the
// `burst`-th time (a stop during that burst). The first burst goes on only
// once its capture thread has taken a packet, however busy the machine.
class StopAtBurst {
 public:
  StopAtBurst(CWakeUpThread& thread, int burst) {
    sim::AudioBench::SetStartHook([&thread, burst](int starts) {
      if (starts == burst) thread.m_nStop = 1;
      const std::uint64_t until = platform::Clock::NowMs() + 5000;
      while (starts == 1 && sim::AudioBench::Counters().getBuffers == 0 && platform::Clock::NowMs() < until) Sleep(1);
    });
  }
  ~StopAtBurst() { sim::AudioBench::SetStartHook(nullptr); }
};

class WakeUp : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Topology::Bare().Save();
    sim::AudioBench::Reset();
    platform::ObjectFaults::Reset();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    sim::AudioBench::Reset();
    platform::ObjectFaults::Reset();
  }
  void Baseline() {
    objects_ = platform::ComObjectCount();
    refs_ = platform::ComReferenceCount();
    mem_ = platform::TaskMemCount();
    handles_ = platform::OpenHandleCount();
    threads_ = platform::RunningThreadCount();
  }
  void ExpectBaseline() {
    EXPECT_EQ(platform::ComObjectCount(), objects_);
    EXPECT_EQ(platform::ComReferenceCount(), refs_);
    EXPECT_EQ(platform::TaskMemCount(), mem_);
    EXPECT_EQ(platform::OpenHandleCount(), handles_);
    EXPECT_EQ(platform::RunningThreadCount(), threads_);
  }
  // OnStartCapture on this thread, stopped during burst `stopAt`; its output.
  std::string Capture(CWakeUpThread& thread, int stopAt = 1) {
    win::console::Capture out;
    {
      StopAtBurst stop(thread, stopAt);
      thread.OnStartCapture(0, 0);
    }
    EXPECT_EQ(WaitForSingleObject(thread.m_hDone, 0), WAIT_OBJECT_0);
    return out.Text();
  }
  void UsbMic() { sim::AudioBench::AddEndpoint(Endpoint(L"{m}", L"USB Mic")); }

  tvtest::FreshBench bench_;
  long objects_ = 0, refs_ = 0, mem_ = 0, threads_ = 0;
  size_t handles_ = 0;
};

TEST_F(WakeUp, WithoutAUsbEndpointThePickFailsAndDoneIsSetWithoutAnActivation) {
  sim::AudioBench::AddEndpoint(Endpoint(L"{h}", L"Mic (HD Audio)"));
  sim::AudioBench::AddEndpoint(Endpoint(L"{d}", L"USB Mic", sim::kAudioDisabled));
  CWakeUpThread thread;
  Baseline();
  EXPECT_EQ(Capture(thread),
            "deviceCount is 1\n"
            "deviceName is Mic (HD Audio) ({h})\n"
            "Record Start Fail PickDevice\n");
  EXPECT_EQ(sim::AudioBench::Counters().activates, 0);
  ExpectBaseline();
}

TEST_F(WakeUp, TheFirstEndpointWithUsbInAnyCaseIsTheOneCaptured) {
  sim::AudioBench::AddEndpoint(Endpoint(L"{1}", L"Line In"));
  sim::AudioBench::AddEndpoint(Endpoint(L"{2}", L"usb mic A"));
  sim::AudioBench::AddEndpoint(Endpoint(L"{3}", L"USB mic B"));
  CWakeUpThread thread;
  Baseline();
  const std::string out = Capture(thread);
  EXPECT_EQ(out.substr(0, out.find(".\n")),
            "deviceCount is 3\n"
            "deviceName is Line In ({1})\n"
            "deviceName is usb mic A ({2})\n");
  EXPECT_EQ(sim::AudioBench::Counters().activated, std::vector<std::wstring>{L"{2}"});
  ExpectBaseline();
}

TEST_F(WakeUp, NamesThatAreNoTextOrTooLongAreUnknownOrSkipped) {
  auto number = Endpoint(L"{n}", L"");
  number.nameKind = sim::AudioEndpoint::NameKind::kNumber;
  sim::AudioBench::AddEndpoint(number);
  sim::AudioBench::AddEndpoint(Endpoint(L"{l}", std::wstring(250, L'x').c_str()));  // 256 with " ({l})"
  CWakeUpThread thread;
  Baseline();
  EXPECT_EQ(Capture(thread),
            "deviceCount is 2\n"
            "deviceName is Unknown ({n})\n"
            "Unable to format friendly name for device 1 : 8007007a\n"
            "NULL\n"
            "Record Start Fail PickDevice\n");
  ExpectBaseline();
}

TEST_F(WakeUp, EveryFailureIsPrintedEndsTheCaptureAndLeavesNothingBehind) {
  const HRESULT kHr = static_cast<HRESULT>(0x88890004);
  const std::string none, count = "deviceCount is 1\n", named = count + "deviceName is USB Mic ({m})\n";
  const struct {
    AudioCall call;
    int skip;
    const std::string& before;
    const char* text;
  } rows[] = {
      {AudioCall::kCoCreateInstance, 0, none, "Unable to instantiate device enumerator: 88890004\nRecord Start Fail PickDevice\n"},
      {AudioCall::kEnumAudioEndpoints, 0, none, "Unable to retrieve device collection: 88890004\nRecord Start Fail PickDevice\n"},
      {AudioCall::kGetCount, 0, none, "Unable to get device collection length: 88890004\nRecord Start Fail PickDevice\n"},
      {AudioCall::kItem, 0, count, "Unable to get device 0: 88890004\nNULL\nRecord Start Fail PickDevice\n"},
      {AudioCall::kItem, 1, named, "Unable to retrieve device 0: 88890004\nRecord Start Fail PickDevice\n"},
      {AudioCall::kGetId, 0, count, "Unable to get device 0 id: 88890004\nNULL\nRecord Start Fail PickDevice\n"},
      {AudioCall::kOpenPropertyStore, 0, count, "Unable to open device 0 property store: 88890004\nNULL\nRecord Start Fail PickDevice\n"},
      {AudioCall::kGetValue, 0, count,
       "Unable to retrieve friendly name for device 0 : 88890004\nNULL\nRecord Start Fail PickDevice\n"},
      // The enumerator of the capture object, after the pick's.
      {AudioCall::kCoCreateInstance, 1, named, "Unable to instantiate device enumerator: 88890004\nRecord Start Fail Initialize\n"},
      {AudioCall::kActivate, 0, named, "Unable to activate audio client: 88890004.\nRecord Start Fail Initialize\n"},
      {AudioCall::kGetMixFormat, 0, named,
       "Unable to get mix format on audio client: 88890004.\nFailed to load the mix format \nRecord Start Fail Initialize\n"},
      {AudioCall::kInitialize, 0, named, "Unable to initialize audio client: 88890004.\nRecord Start Fail Initialize\n"},
      {AudioCall::kGetBufferSize, 0, named, "Unable to get audio client buffer: 88890004. \nRecord Start Fail Initialize\n"},
      {AudioCall::kSetEventHandle, 0, named, "Unable to set ready event: 88890004.\nRecord Start Fail Initialize\n"},
      {AudioCall::kGetService, 0, named, "Unable to get new capture client: 88890004.\nRecord Start Fail Initialize\n"},
      {AudioCall::kStart, 0, named, "Unable to start capture client: 88890004.\nRecord Start Fail\n"},
      {AudioCall::kStart, 1, named, ".\nUnable to start capture client: 88890004.\nRecord Start Fail\n"},
      {AudioCall::kStop, 0, named, ".\nUnable to stop audio client: 88890004\n"},
      {AudioCall::kGetBuffer, 0, named, ".\n"},  // the packet is left for the next signal
      // Printed by the capture thread, before or during the burst's 50 ms.
      {AudioCall::kReleaseBuffer, 0, named, ".\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    sim::AudioBench::Reset();
    UsbMic();
    sim::AudioBench::AddFault({row.call, kHr, -1, row.skip});
    CWakeUpThread thread;
    Baseline();
    std::string out = Capture(thread, row.call == AudioCall::kStart ? 2 : 1);
    if (row.call == AudioCall::kReleaseBuffer) {
      const std::string released = "Unable to release capture buffer: 88890004!\n";
      const size_t at = out.find(released);
      ASSERT_NE(at, std::string::npos) << out;
      out.erase(at, released.size());
    }
    EXPECT_EQ(out, row.before + row.text);
    ExpectBaseline();
  }
}

TEST_F(WakeUp, FailedEventsAndThreadsArePrintedWithTheSystemError) {
  const struct {
    platform::ObjectFaults::Create kind;
    int skip;
    const char* text;
  } rows[] = {
      {platform::ObjectFaults::Create::kUnnamedEvent, 0, "Unable to create shutdown event: 8.\nRecord Start Fail Initialize\n"},
      {platform::ObjectFaults::Create::kUnnamedEvent, 1, "Unable to create samples ready event: 8.\nRecord Start Fail Initialize\n"},
      {platform::ObjectFaults::Create::kThread, 0, "Unable to create transport thread: 8.Record Start Fail\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    sim::AudioBench::Reset();
    UsbMic();
    CWakeUpThread thread;
    Baseline();
    platform::ObjectFaults::FailCreate(row.kind, ERROR_NOT_ENOUGH_MEMORY, row.skip);
    EXPECT_EQ(Capture(thread), "deviceCount is 1\ndeviceName is USB Mic ({m})\n" + std::string(row.text));
    EXPECT_EQ(sim::AudioBench::Counters().starts, 0);
    ExpectBaseline();
  }
}

TEST_F(WakeUp, AMixFormatWithoutBytesPerFrameIsRefused) {
  auto e = Endpoint(L"{m}", L"USB Mic");
  e.bits = 4;
  sim::AudioBench::AddEndpoint(e);
  CWakeUpThread thread;
  Baseline();
  EXPECT_EQ(Capture(thread),
            "deviceCount is 1\ndeviceName is USB Mic ({m})\nFailed to load the mix format \nRecord Start Fail Initialize\n");
  ExpectBaseline();
}

TEST_F(WakeUp, AStopDuringTheThirdBurstEndsAfterExactlyThreeBurstsOfFiftyMilliseconds) {
  UsbMic();
  Baseline();
  win::console::Capture out;
  StartWakeUpThread();
  ASSERT_NE(g_pWakeUpThread, nullptr);
  CWakeUpThread* thread = g_pWakeUpThread;
  {
    StopAtBurst stop(*thread, 3);
    ASSERT_EQ(WaitForSingleObject(thread->m_hDone, 10000), WAIT_OBJECT_0);
  }
  EXPECT_EQ(out.Text(), "deviceCount is 1\ndeviceName is USB Mic ({m})\n.\n.\n.\n");
  const auto counters = sim::AudioBench::Counters();
  ASSERT_EQ(counters.runs.size(), 3u);
  EXPECT_EQ(counters.starts, 3);
  EXPECT_EQ(counters.stops, 3);
  for (const auto& run : counters.runs) {
    EXPECT_GE(run.stopMs - run.startMs, 50u);
    EXPECT_LT(run.stopMs - run.startMs, 2000u);
  }
  // The first burst's capture thread drains packets; every packet taken is released.
  EXPECT_GT(counters.releaseBuffers, 0);
  EXPECT_EQ(counters.getBuffers, counters.releaseBuffers);
  EXPECT_TRUE(StopWakeUpThread());
  EXPECT_EQ(g_pWakeUpThread, nullptr);
  ExpectBaseline();
}

TEST_F(WakeUp, TheStopEntryEndsAndJoinsTheThreadWithinTheBoundRightAfterTheStartAndDuringABurst) {
  for (const bool duringBurst : {false, true}) {
    SCOPED_TRACE(duringBurst);
    sim::AudioBench::Reset();
    UsbMic();
    Baseline();
    win::console::Capture out;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sim::AudioBench::SetStartHook([started](int) { SetEvent(started); });
    StartWakeUpThread();
    ASSERT_NE(g_pWakeUpThread, nullptr);
    if (duringBurst) {
      ASSERT_EQ(WaitForSingleObject(started, 10000), WAIT_OBJECT_0);
    }
    const std::uint64_t t0 = platform::Clock::NowMs();
    EXPECT_TRUE(StopWakeUpThread(3000));
    EXPECT_LT(platform::Clock::NowMs() - t0, 3000u);
    EXPECT_EQ(g_pWakeUpThread, nullptr);
    sim::AudioBench::SetStartHook(nullptr);
    CloseHandle(started);
    const auto counters = sim::AudioBench::Counters();
    // Every stream started was stopped; when the close lands is the machine's.
    EXPECT_EQ(counters.starts, counters.stops);
    EXPECT_GE(counters.starts, duringBurst ? 1 : 0);
    ExpectBaseline();
  }
}

TEST_F(WakeUp, TheCaptureObjectAnswersItsTwoInterfacesAndDeletesItselfOnce) {
  UsbMic();
  IMMDeviceEnumerator* e = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                             reinterpret_cast<void**>(&e)),
            S_OK);
  IMMDevice* device = nullptr;
  ASSERT_EQ(e->GetDefaultAudioEndpoint(eCapture, eConsole, &device), S_OK);
  e->Release();
  Baseline();
  auto* capture = new CWASAPICapture(device);
  const struct {
    const IID* iid;
    void* expected;
    HRESULT hr;
  } rows[] = {
      {&IID_IUnknown, static_cast<IAudioSessionEvents*>(capture), S_OK},
      {&IID_IAudioSessionEvents, static_cast<IAudioSessionEvents*>(capture), S_OK},
      {&IID_IMMNotificationClient, static_cast<IMMNotificationClient*>(capture), S_OK},
      {&IID_IAudioClient, nullptr, E_NOINTERFACE},
  };
  ULONG refs = 1;
  for (const auto& row : rows) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(capture->QueryInterface(*row.iid, &p), row.hr);
    EXPECT_EQ(p, row.expected);
    if (row.hr == S_OK) ++refs;
  }
  EXPECT_NE(static_cast<void*>(static_cast<IMMNotificationClient*>(capture)),
            static_cast<void*>(static_cast<IAudioSessionEvents*>(capture)));
  EXPECT_EQ(capture->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(capture->AddRef(), refs + 1);
  for (ULONG left = refs + 1; left-- > 1;) EXPECT_EQ(capture->Release(), left);
  EXPECT_EQ(platform::ComReferenceCount(), refs_ + 1);  // the endpoint's reference the object holds
  EXPECT_EQ(capture->Release(), 0u);
  EXPECT_EQ(platform::ComReferenceCount(), refs_);
  device->Release();
}

}  // namespace
