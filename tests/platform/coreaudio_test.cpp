// The core-audio stand-in, as Windows documents the calls, over the bench's
// audio endpoints.
#include <gtest/gtest.h>
#include <win/coreaudio.h>
#include <win/strsafe.h>
#include <win/sync.h>

#include <platform/kobject.h>
#include <sim/audio_endpoints.h>
#include <platform/object_faults.h>
#include <sim/scheduler.h>
#include <sim/usb_topology.h>

#include "support/fixtures.h"

namespace {

// Drives the device enumerator, endpoints, property store, audio client and capture client through
// their COM interfaces, while sim::AudioBench or the topology supplies the endpoints behind them.
// Ref owns one interface pointer and releases it at the end of its scope. The CoreAudio fixture
// builds on that: it counts objects, references, task memory and handles before a test and expects
// the same numbers after it, so a leaked interface or string fails the test. Two tests on COM and
// string formatting and one on injected creation failures stand apart from the fixture.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  // For calls that return an interface through void**. The callee overwrites p without releasing
  // it, so pass a Ref that is still empty.
  void** Void() { return reinterpret_cast<void**>(&p); }
  T* operator->() const { return p; }
};

sim::AudioEndpoint Endpoint(const wchar_t* id, const wchar_t* name, std::uint32_t state = sim::kAudioActive,
                            sim::AudioFlow flow = sim::AudioFlow::kCapture) {
  sim::AudioEndpoint e;
  e.id = id;
  e.friendlyName = name;
  e.state = state;
  e.flow = flow;
  return e;
}

class CoreAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Topology::Bare().Save();
    sim::AudioBench::Reset();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The baselines are taken after CoInitializeEx, so that whatever it sets up isn't counted as a
    // leak.
    objects_ = platform::ComObjectCount();
    refs_ = platform::ComReferenceCount();
    mem_ = platform::TaskMemCount();
    handles_ = platform::OpenHandleCount();
  }
  // Runs after the test body's locals are destroyed, so every Ref there has let go by now. The
  // bench is reset before counting, so that nothing it still holds shows up in the totals.
  void TearDown() override {
    CoUninitialize();
    sim::AudioBench::Reset();
    EXPECT_EQ(platform::ComObjectCount(), objects_);
    EXPECT_EQ(platform::ComReferenceCount(), refs_);
    EXPECT_EQ(platform::TaskMemCount(), mem_);
    EXPECT_EQ(platform::OpenHandleCount(), handles_);
  }
  HRESULT Enumerator(Ref<IMMDeviceEnumerator>& e) {
    return CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                            e.Void());
  }
  // Returns the ids in collection order. Each id string is task memory that the caller of GetId
  // must free, so it is copied into the vector first.
  std::vector<std::wstring> Ids(EDataFlow flow, DWORD mask) {
    Ref<IMMDeviceEnumerator> e;
    EXPECT_EQ(Enumerator(e), S_OK);
    Ref<IMMDeviceCollection> c;
    EXPECT_EQ(e->EnumAudioEndpoints(flow, mask, &c.p), S_OK);
    UINT n = 0;
    EXPECT_EQ(c->GetCount(&n), S_OK);
    std::vector<std::wstring> ids;
    for (UINT i = 0; i < n; ++i) {
      Ref<IMMDevice> d;
      EXPECT_EQ(c->Item(i, &d.p), S_OK);
      LPWSTR id = nullptr;
      EXPECT_EQ(d->GetId(&id), S_OK);
      ids.push_back(id);
      CoTaskMemFree(id);
    }
    return ids;
  }
  // Returns nothing because the ASSERT macros leave by a plain return. On failure d stays empty
  // and the calling test goes on.
  void DefaultCapture(Ref<IMMDevice>& d) {
    Ref<IMMDeviceEnumerator> e;
    ASSERT_EQ(Enumerator(e), S_OK);
    ASSERT_EQ(e->GetDefaultAudioEndpoint(eCapture, eConsole, &d.p), S_OK);
  }
  // The friendly-name value of the endpoint (PropVariantClear it).
  PROPVARIANT Name(IMMDevice* d) {
    PROPVARIANT v;
    // Makes the value VT_EMPTY, so the caller can clear it even when the store didn't open.
    PropVariantInit(&v);
    Ref<IPropertyStore> store;
    EXPECT_EQ(d->OpenPropertyStore(STGM_READ, &store.p), S_OK);
    if (store.p) {
      EXPECT_EQ(store->GetValue(PKEY_Device_FriendlyName, &v), S_OK);
    }
    return v;
  }
  // The first active capture endpoint's audio client, initialised for a 20 ms buffer.
  void Client(Ref<IAudioClient>& client, WAVEFORMATEX** mix) {
    Ref<IMMDevice> d;
    DefaultCapture(d);
    ASSERT_EQ(d->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, client.Void()), S_OK);
    ASSERT_EQ(client->GetMixFormat(mix), S_OK);
    // The duration is in units of 100 ns: 200000 of them make 20 ms. The caller frees *mix.
    ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 200000, 0, *mix, nullptr),
              S_OK);
  }

  tvtest::FreshBench bench_;
  long objects_ = 0, refs_ = 0, mem_ = 0;
  size_t handles_ = 0;
};

TEST(CoreAudioCom, CoCreateInstanceNeedsComOnTheThreadAKnownClassAndNoOuterObject) {
  // Starts non-null, so the check below proves that a failed call clears the pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &p),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // An interface id stands where a class id belongs, so no registered class matches.
  EXPECT_EQ(CoCreateInstance(IID_IAudioClient, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  // Merely a non-null value and no real COM object; the call has to refuse it without calling
  // through it.
  IUnknown* outer = reinterpret_cast<IUnknown*>(&p);
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, outer, CLSCTX_ALL, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IAudioClient, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  CoUninitialize();
}

TEST(CoreAudioCom, StringCchPrintfWCutsATextThatDoesNotFitAndSaysSo) {
  WCHAR buf[6];
  // "a (b)" has five characters and a terminating zero, which fill the six places exactly.
  EXPECT_EQ(StringCchPrintfW(buf, 6, L"%s (%s)", L"a", L"b"), S_OK);
  EXPECT_STREQ(buf, L"a (b)");
  EXPECT_EQ(StringCchPrintfW(buf, 6, L"%s", L"abcde"), S_OK);
  EXPECT_STREQ(buf, L"abcde");
  // Six characters would need seven places. The first five are kept and the zero takes the last
  // one.
  EXPECT_EQ(StringCchPrintfW(buf, 6, L"%s", L"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(buf, L"abcde");
  // With no room even for the terminating zero, the size itself is invalid.
  EXPECT_EQ(StringCchPrintfW(buf, 0, L"x"), STRSAFE_E_INVALID_PARAMETER);
}

TEST_F(CoreAudio, EnumerationKeepsTheMachinesOrderAndTakesOnlyTheFlowAndStatesAsked) {
  sim::AudioBench::AddEndpoint(Endpoint(L"a", L"Speakers", sim::kAudioActive, sim::AudioFlow::kRender));
  sim::AudioBench::AddEndpoint(Endpoint(L"b", L"Mic"));
  sim::AudioBench::AddEndpoint(Endpoint(L"c", L"USB Mic", sim::kAudioDisabled));
  sim::AudioBench::AddEndpoint(Endpoint(L"d", L"Line In", sim::kAudioUnplugged));
  sim::AudioBench::AddEndpoint(Endpoint(L"e", L"Gone", sim::kAudioNotPresent));
  using V = std::vector<std::wstring>;
  // Of the four capture endpoints b is active and d unplugged; c is disabled, e is not present,
  // and a is left out because it renders.
  EXPECT_EQ(Ids(eCapture, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED), (V{L"b", L"d"}));
  EXPECT_EQ(Ids(eCapture, DEVICE_STATEMASK_ALL), (V{L"b", L"c", L"d", L"e"}));
  EXPECT_EQ(Ids(eRender, DEVICE_STATE_ACTIVE), (V{L"a"}));
  EXPECT_EQ(Ids(eAll, DEVICE_STATE_ACTIVE), (V{L"a", L"b"}));
  Ref<IMMDeviceEnumerator> e;
  ASSERT_EQ(Enumerator(e), S_OK);
  Ref<IMMDeviceCollection> c;
  // This bit lies outside DEVICE_STATEMASK_ALL, so the mask is refused rather than ignored.
  EXPECT_EQ(e->EnumAudioEndpoints(eCapture, 0x10, &c.p), E_INVALIDARG);
  ASSERT_EQ(e->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &c.p), S_OK);
  Ref<IMMDevice> d;
  // Only b is an active capture endpoint, so the count is 1 and index 1 is already past the end.
  EXPECT_EQ(c->Item(1, &d.p), E_INVALIDARG);
  EXPECT_EQ(d.p, nullptr);
}

TEST_F(CoreAudio, APluggedDeviceOfTheTopologyPublishesItsMicrophoneAndUnpluggingRemovesIt) {
  sim::Topology::Update([](sim::Topology& t) {
    sim::DeviceSpec d;
    d.name = "spk";
    d.parent = "xhci0";
    d.port = 2;
    d.micFormat = "44100/1/16";
    t.AddDevice(d);
    // The same spec is reused for a second device, which keeps the parent and format of the first.
    // Having no microphone, it must publish no endpoint, so the list below holds one id.
    d.name = "quiet";
    d.port = 3;
    d.mic = "none";
    t.AddDevice(d);
  });
  const std::wstring id = sim::DeviceEndpointId("spk");
  ASSERT_EQ(Ids(eCapture, DEVICE_STATE_ACTIVE), std::vector<std::wstring>{id});

  Ref<IMMDevice> d;
  DefaultCapture(d);
  PROPVARIANT v = Name(d.p);
  ASSERT_EQ(v.vt, VT_LPWSTR);
  EXPECT_STREQ(v.pwszVal, L"Microphone (USB Audio Device)");
  PropVariantClear(&v);

  sim::SetPlugged("spk", false);
  // A removed device counts as not present, which is a different state from unplugged, so this
  // mask no longer finds it.
  EXPECT_TRUE(Ids(eCapture, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED).empty());
  EXPECT_EQ(Ids(eCapture, DEVICE_STATE_NOTPRESENT), std::vector<std::wstring>{id});
  Ref<IAudioClient> client;
  // d was obtained before the unplugging and is still held. It refuses to activate while the
  // device is away and works again after replugging, without a new lookup.
  EXPECT_EQ(d->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, client.Void()), AUDCLNT_E_DEVICE_INVALIDATED);
  sim::SetPlugged("spk", true);
  ASSERT_EQ(d->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, client.Void()), S_OK);
  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  // Rate and channel count come from the micFormat text given to the device, "44100/1/16".
  EXPECT_EQ(mix->nSamplesPerSec, 44100u);
  EXPECT_EQ(mix->nChannels, 1);
  CoTaskMemFree(mix);
}

TEST_F(CoreAudio, AFriendlyNameThatIsMissingOrNotATextIsNoWideString) {
  const struct {
    sim::AudioEndpoint::NameKind kind;
    VARTYPE vt;
  } cases[] = {{sim::AudioEndpoint::NameKind::kMissing, VT_EMPTY}, {sim::AudioEndpoint::NameKind::kNumber, VT_UI4}};
  for (const auto& c : cases) {
    // Leaves the endpoint of this case as the only one, so it is the default that DefaultCapture
    // finds.
    sim::AudioBench::Reset();
    auto ep = Endpoint(L"x", L"");
    ep.nameKind = c.kind;
    sim::AudioBench::AddEndpoint(ep);
    Ref<IMMDevice> d;
    DefaultCapture(d);
    PROPVARIANT v = Name(d.p);
    EXPECT_EQ(v.vt, c.vt);
    PropVariantClear(&v);
  }
}

TEST_F(CoreAudio, TheAudioClientKeepsTheOrderInitializeEventHandleStartStop) {
  sim::AudioBench::AddEndpoint(Endpoint(L"m", L"Mic"));
  Ref<IMMDevice> d;
  DefaultCapture(d);
  Ref<IAudioClient> client;
  ASSERT_EQ(d->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, client.Void()), S_OK);
  UINT32 frames = 0;
  EXPECT_EQ(client->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_INITIALIZED);
  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  EXPECT_EQ(mix->nSamplesPerSec, 48000u);
  EXPECT_EQ(mix->nChannels, 2);
  EXPECT_EQ(mix->wBitsPerSample, 16);
  // Bytes per frame: 2 channels of 16 bits are 2 * 16 / 8 = 4.
  EXPECT_EQ(mix->nBlockAlign, 4);
  // Differs from the mix format in the rate alone, which is enough to be refused. The failed call
  // leaves the client uninitialised, so the next Initialize still succeeds.
  WAVEFORMATEX other = *mix;
  other.nSamplesPerSec = 44100;
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 200000, 0, &other, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 200000, 0, mix, nullptr),
            S_OK);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 200000, 0, mix, nullptr),
            AUDCLNT_E_ALREADY_INITIALIZED);
  CoTaskMemFree(mix);
  EXPECT_EQ(client->GetBufferSize(&frames), S_OK);
  EXPECT_EQ(frames, 960u);  // 20 ms at 48 kHz
  // AUDCLNT_STREAMFLAGS_EVENTCALLBACK promised an event, so the client won't start until it has
  // one.
  EXPECT_EQ(client->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
  EXPECT_EQ(client->SetEventHandle(nullptr), E_INVALIDARG);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(client->SetEventHandle(ready), S_OK);
  CloseHandle(ready);  // the client keeps its own handle to the event
  EXPECT_EQ(client->Stop(), S_FALSE);
  ASSERT_EQ(client->Start(), S_OK);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_STOPPED);
  EXPECT_EQ(client->Stop(), S_OK);
  const auto counters = sim::AudioBench::Counters();
  // Start was called four times and Stop twice, but only the one call of each that changed the
  // state counts.
  EXPECT_EQ(counters.starts, 1);
  EXPECT_EQ(counters.stops, 1);
  EXPECT_EQ(counters.activated, std::vector<std::wstring>{L"m"});
}

TEST_F(CoreAudio, AStartedClientSignalsItsEventWithAPacketEveryPeriodAndStopHaltsIt) {
  auto ep = Endpoint(L"m", L"Mic");
  ep.silent = true;
  sim::AudioBench::AddEndpoint(ep);
  Ref<IAudioClient> client;
  WAVEFORMATEX* mix = nullptr;
  Client(client, &mix);
  CoTaskMemFree(mix);
  // Manual reset: once signalled it stays so until ResetEvent, which matters after Stop below.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(client->SetEventHandle(ready), S_OK);
  Ref<IAudioCaptureClient> capture;
  ASSERT_EQ(client->GetService(IID_IAudioCaptureClient, capture.Void()), S_OK);
  Ref<IUnknown> none;
  EXPECT_EQ(client->GetService(IID_IAudioClient, none.Void()), E_NOINTERFACE);

  BYTE* data = nullptr;
  // Frames and flags start at 7, so a zero afterwards must have been written by the call.
  UINT32 frames = 7;
  DWORD flags = 7;
  EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_S_BUFFER_EMPTY);
  EXPECT_EQ(frames, 0u);
  // No packet is held at this point, so there is nothing to release, not even zero frames.
  EXPECT_EQ(capture->ReleaseBuffer(0), AUDCLNT_E_OUT_OF_ORDER);

  ASSERT_EQ(client->Start(), S_OK);
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
  EXPECT_EQ(frames, 480u);  // one 10 ms period
  EXPECT_EQ(flags, DWORD{AUDCLNT_BUFFERFLAGS_SILENT});
  // The packet from the call before is still held; it must be released before another is taken.
  EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_E_OUT_OF_ORDER);
  // One frame short of the 480 taken. The refusal keeps the packet held, so the full release after
  // it still works.
  EXPECT_EQ(capture->ReleaseBuffer(479), AUDCLNT_E_INVALID_SIZE);
  EXPECT_EQ(capture->ReleaseBuffer(480), S_OK);
  ASSERT_EQ(client->Stop(), S_OK);

  // Once stopped no packet comes: drain what came, then nothing signals.
  while (capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr) == S_OK) capture->ReleaseBuffer(frames);
  // The event still carries the signal of an earlier packet; without this the wait would return at
  // once and look like a new one.
  ResetEvent(ready);
  EXPECT_EQ(WaitForSingleObject(ready, 50), WAIT_TIMEOUT);
  CloseHandle(ready);
  const auto counters = sim::AudioBench::Counters();
  EXPECT_GE(counters.getBuffers, 1);
  // GetBuffer failed or came back empty three times and ReleaseBuffer failed twice, so the totals
  // can match only if not every such call is counted.
  EXPECT_EQ(counters.getBuffers, counters.releaseBuffers);
}

TEST_F(CoreAudio, AnInjectedFailureHitsTheCallOfItsIndexAfterItsSkip) {
  sim::AudioBench::AddEndpoint(Endpoint(L"a", L"A"));
  sim::AudioBench::AddEndpoint(Endpoint(L"b", L"B"));
  // Index 1 with one skip. In the loop the calls for index 1 are i = 1, 3 and 4: the first is
  // skipped, the second fails and the third succeeds again. Calls for index 0 don't use up the
  // skip.
  sim::AudioBench::AddFault({sim::AudioCall::kItem, E_ACCESSDENIED, 1, 1});
  Ref<IMMDeviceEnumerator> e;
  ASSERT_EQ(Enumerator(e), S_OK);
  Ref<IMMDeviceCollection> c;
  ASSERT_EQ(e->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &c.p), S_OK);
  const HRESULT expected[] = {S_OK, S_OK, S_OK, E_ACCESSDENIED, S_OK};
  const UINT index[] = {0, 1, 0, 1, 1};
  for (int i = 0; i < 5; ++i) {
    Ref<IMMDevice> d;
    EXPECT_EQ(c->Item(index[i], &d.p), expected[i]) << i;
  }
  // Given without index or skip, so the very next creation fails.
  sim::AudioBench::AddFault({sim::AudioCall::kCoCreateInstance, E_OUTOFMEMORY});
  Ref<IMMDeviceEnumerator> e2;
  EXPECT_EQ(Enumerator(e2), E_OUTOFMEMORY);
}

TEST(ObjectFaultsCreate, TheInjectedCreateOfAnEventOrThreadFailsWithItsErrorAndTheNextSucceeds) {
  const long running = platform::RunningThreadCount();
  // The last argument lets one creation through, so the second of the three events is the one that
  // fails.
  platform::ObjectFaults::FailCreate(platform::ObjectFaults::Create::kUnnamedEvent, ERROR_NOT_ENOUGH_MEMORY, 1);
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  HANDLE third = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(third, nullptr);
  CloseHandle(first);
  CloseHandle(third);

  platform::ObjectFaults::FailCreate(platform::ObjectFaults::Create::kThread, ERROR_NOT_ENOUGH_MEMORY);
  const auto proc = [](LPVOID) -> DWORD { return 0; };
  EXPECT_EQ(CreateThread(nullptr, 0, proc, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  HANDLE t = CreateThread(nullptr, 0, proc, nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  // The thread must have ended before the running count is compared with the one taken at the
  // start.
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_EQ(platform::RunningThreadCount(), running);
}

}  // namespace
