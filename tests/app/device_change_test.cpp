// The main dialog's device-change handling on the bench: a small window on a
// UI thread of its own runs the handler over a dialog's state, registered as
// the dialog registers, while devices are plugged, unplugged and reset.
#include <gtest/gtest.h>

#include <platform/clock.h>
#include <sim/bench_multi.h>
#include <sim/chip_model.h>
#include <sim/chip_reset.h>
#include <sim/device_tree.h>
#include <sim/hotplug.h>
#include <sim/scheduler.h>
#include <sim/setup_faults.h>
#include <sim/usb_topology.h>
#include <win/console.h>
#include <win/dbt.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/DeviceChange.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/FlowFactory.h"
#include "flows/ResetOption.h"
#include "platform/messages_pump.h"
#include "support/fixtures.h"

namespace {

// The dialog's members the handler works on, its worker and its device library.
class FakeDialog {
 public:
  // pump_ is the last member, so the state Proc works on is built before the window's thread
  // starts and outlives it. Moved further up, a message could reach members not yet built.
  FakeDialog() : pump_([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT { return Proc(msg, w, l); }) {}
  // Runs before the members are destroyed, so the notices stop while the window still exists.
  ~FakeDialog() { notify.Unregister(); }
  HWND Hwnd() const { return pump_.Hwnd(); }

  // Waits (real time) until the window was told of an event and then that
  // device nodes changed (the end of that change's notices).
  void WaitFor(WPARAM event) {
    // Up to 10000 sleeps of 1 ms. The ASSERT below leaves only this function, so after a timeout
    // the calling test still runs its own checks.
    for (int i = 0; i < 10000 && !Told(event); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Told(event));
  }
  // The order counts: a log of "nodes changed, removal" gives false, and "removal, nodes changed"
  // gives true. The log is searched from its start, so a test that waits twice for the same event
  // would be satisfied by the first.
  bool Told(WPARAM event) {
    bool seen = false;
    for (const auto& s : pump_.Log()) {
      if (s.message != WM_DEVICECHANGE) continue;
      if (s.wParam == event) seen = true;
      if (seen && s.wParam == DBT_DEVNODES_CHANGED) return true;
    }
    return false;
  }

  void Set(DWORD open, int isBusy, int error, int version, bool hasWorker = true) {
    // One lock for the whole set, so that a notice sees either the old state or the new one, not a
    // mixture.
    std::lock_guard lock(m);
    handle = open;
    busy = isBusy;
    errorState = error;
    getVersion = version;
    worker = hasWorker;
  }

  std::mutex m;  // the state below, between the test and the window's thread
  // lastResult starts at 2 so that a change shows: the removal table expects 0 where a search
  // condition was met and 2 where the handler left it alone.
  int busy = 0, errorState = 0, getVersion = 0, lastResult = 2;
  CString status;
  // Atomic because one test stores it without the lock while the dialog is already registered.
  std::atomic<DWORD> handle{0};
  bool worker = true;
  int searches = 0, signals = 0;
  CDeviceNotifications notify;
  std::function<DWORD()> deviceHandle;  // when set, in place of `handle`
  std::function<void()> signal;         // when set, also called for the signal

 private:
  LRESULT Proc(UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_DEVICECHANGE) return 0;
    // Held for the whole handler, so a test that holds m sees all of a notice's effects or none.
    std::lock_guard lock(m);
    // The handler's changes come back through this state into the members, where the tests read
    // lastResult, status and getVersion.
    CDeviceChangeState state{busy, errorState, getVersion, lastResult, status};
    CDeviceChangeActions actions{[this] { return deviceHandle ? deviceHandle() : handle.load(); },
                                 [this] { searches += worker; },
                                 [this] {
                                   ++signals;
                                   // Called with m held, so the function set here must not lock m
                                   // itself.
                                   if (signal) signal();
                                 }};
    return HandleDeviceChange(static_cast<UINT>(w), static_cast<DWORD_PTR>(l), state, actions);
  }

  msgtest::PumpThread pump_;
};

// The lines of the handler's own that a run printed, in order.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

class DeviceChange : public ::testing::Test {
 protected:
  void TearDown() override {
    // These faults outlast a single test object, so they are cleared here to keep them out of the
    // next test.
    sim::HotPlugFaults::Reset();
    sim::SetupFaults::Reset();
  }
  // dev0 (the open one) at port 2 and dev1 at port 3 of the controller.
  static void Bench(bool composite, const std::string& serial = "SN0") {
    sim::Topology::Update([&](sim::Topology& t) {
      // Starting from the bare topology drops the devices of the row before, together with their
      // unplugged state.
      t = sim::Topology::Bare();
      for (int i = 0; i < 2; ++i) {
        sim::DeviceSpec d = sim::MakerDeviceAt("dev" + std::to_string(i), "xhci0", 2 + i, 0x5E31, 0x0100);
        d.composite = composite;
        // Only dev0 takes the given serial; dev1 keeps its own, so the two stay apart.
        d.serial = i ? "SN1" : serial;
        t.AddDevice(d);
      }
    });
  }
  // The device instance the device list gives a device: its USB device node
  // (the composite parent, or the media node itself without functions).
  static DWORD ListedInstance(const std::string& device) {
    const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
    for (const auto& n : tree.Nodes())
      for (const auto& i : n.interfaces)
        if (n.device == device && i.classGuid == sim::guids::kUsbDevice) return n.devinst;
    // 0 is also what the tests use for "nothing open", so call this while the device is plugged
    // in; a device not found would quietly turn the row into another case.
    return 0;
  }

  tvtest::FreshBench bench_;
  // Speeds up the platform's clock only; WaitFor still sleeps in real time.
  platform::ScopedClockScale fast_{100};
  win::console::Capture out_;
};

TEST_F(DeviceChange, RemovalsTable) {
  // The serial alone is 200 characters, so the device id, which has more in front of it, is longer
  // than that.
  const std::string longSerial(200, 'S');
  const struct {
    const char* what;
    bool composite;
    // False makes the id of a removed device unreadable.
    bool phantom;
    // Null stands for the long serial, which is put in when the bench is built.
    const char* serial;
    bool open;  // a device is open
    const char* unplug;
    int busy, errorState, getVersion;
    bool worker;
    std::vector<std::string> conditions;
    // Condition2 and Condition3 each start a search, so a row with both expects 2. Condition1
    // signals instead of searching, which gives 0 searches and 1 signal.
    int searches, signals, lastResult;
  } cases[] = {
      {"idle, the open media node leaves", false, true, "SN0", true, "dev0", 0, 0, 0, true,
       {"Condition2", "Condition3"}, 2, 0, 0},
      {"idle, the open composite parent leaves: its id is not in the MI_00 path", true, true, "SN0", true, "dev0", 0,
       0, 0, true, {"Condition3"}, 1, 0, 0},
      {"idle, the open device's id is unreadable", true, false, "SN0", true, "dev0", 0, 0, 0, true,
       {"Condition2", "Condition3"}, 2, 0, 0},
      {"idle, the open device's id is longer than 200 characters", true, true, nullptr, true, "dev0", 0, 0, 0, true,
       {"Condition2", "Condition3"}, 2, 0, 0},
      {"busy, the open media node leaves", false, true, "SN0", true, "dev0", 1, 0, 0, true, {"Condition1"}, 0, 1, 2},
      {"busy, the open device's id is unreadable", true, false, "SN0", true, "dev0", 1, 0, 0, true, {"Condition1"}, 0,
       1, 2},
      {"error state, the open device leaves", false, true, "SN0", true, "dev0", 0, 1, 0, true, {"Condition1"}, 0, 1, 2},
      {"idle, another audio device leaves", false, true, "SN0", true, "dev1", 0, 0, 0, true, {"Condition3"}, 1, 0, 0},
      {"idle, nothing open", false, true, "SN0", false, "dev1", 0, 0, 0, true, {"Condition3"}, 1, 0, 0},
      {"busy, another device leaves", false, true, "SN0", true, "dev1", 1, 0, 0, true, {}, 0, 0, 2},
      {"a Get Version is pending", false, true, "SN0", true, "dev1", 0, 0, 1, true, {}, 0, 0, 2},
      {"the worker was released (closing)", false, true, "SN0", true, "dev0", 0, 0, 0, false,
       {"Condition2", "Condition3"}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench(c.composite, c.serial ? c.serial : longSerial);
    // Set in every row, as the value would otherwise carry over from the row before.
    sim::SetupFaults::Get().phantomIds = c.phantom;
    FakeDialog dlg;
    dlg.notify.Register(dlg.Hwnd());
    // The instance is looked up while dev0 is still plugged in; after the unplug below it might
    // not be found.
    dlg.Set(c.open ? ListedInstance("dev0") : 0, c.busy, c.errorState, c.getVersion, c.worker);
    // Drops what building the bench and registering printed, so the lines compared below come from
    // the unplug.
    out_.Clear();
    sim::SetPlugged(c.unplug, false);
    dlg.WaitFor(DBT_DEVICEREMOVECOMPLETE);
    // Declared after dlg, so it is released before dlg is destroyed; the window's thread can then
    // finish a notice that waits for m.
    std::lock_guard lock(dlg.m);
    EXPECT_EQ(Lines(out_.Text(), "Condition"), c.conditions);
    EXPECT_EQ(Lines(out_.Text(), "DeviceChange - Device remove complete").size(), 1u) << "one audio interface left";
    EXPECT_EQ(dlg.searches, c.searches);
    EXPECT_EQ(dlg.signals, c.signals);
    EXPECT_EQ(dlg.lastResult, c.lastResult);
  }
}

TEST_F(DeviceChange, RemoveInfoIsTheInterfacePath) {
  Bench(false);
  FakeDialog dlg;
  dlg.notify.Register(dlg.Hwnd());
  // The path is read before the unplug, while the interface is sure to be in the tree, and
  // compared with what the handler prints afterwards.
  const std::wstring path = [] {
    const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
    for (const auto& n : tree.Nodes())
      for (const auto& i : n.interfaces)
        if (n.device == "dev1" && i.classGuid == sim::guids::kKsAudio) return i.path;
    return std::wstring();
  }();
  sim::SetPlugged("dev1", false);
  dlg.WaitFor(DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(Lines(out_.Text(), "remove info is "),
            std::vector<std::string>{"remove info is " + win::WideToAnsi(path)});
  EXPECT_FALSE(Lines(out_.Text(), "DeviceChange - DevNodes changed").empty());
}

TEST_F(DeviceChange, ArrivalsTable) {
  const struct {
    const char* what;
    bool open;
    int busy, errorState;
    bool searched;
  } cases[] = {
      {"idle with nothing open", false, 0, 0, true},
      {"busy", false, 1, 0, false},
      {"a device open", true, 0, 0, false},
      {"error state", false, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench(true);
    // Unplugged before the dialog registers, so the plugging-in below is the first change it is
    // told of.
    sim::SetPlugged("dev1", false);
    FakeDialog dlg;
    dlg.notify.Register(dlg.Hwnd());
    // A Get Version is pending in each row. It does not hold back an arrival, unlike a removal,
    // and a search clears it to 0, which the last check of the loop looks for.
    dlg.Set(c.open ? ListedInstance("dev0") : 0, c.busy, c.errorState, 1);
    out_.Clear();
    sim::SetPlugged("dev1", true);
    dlg.WaitFor(DBT_DEVICEARRIVAL);
    std::lock_guard lock(dlg.m);
    EXPECT_EQ(Lines(out_.Text(), "DeviceChange - Device arrival").size(), 1u);
    const std::vector<std::string> want = c.searched ? std::vector<std::string>{"Condition4"} : std::vector<std::string>{};
    EXPECT_EQ(Lines(out_.Text(), "Condition"), want);
    EXPECT_EQ(dlg.searches, c.searched ? 1 : 0);
    // Where no search is due the status has to stay empty, so a handler that wrote it too early
    // would be caught.
    EXPECT_EQ(dlg.status, c.searched ? CString(L"Device Opened") : CString());
    EXPECT_EQ(dlg.getVersion, c.searched ? 0 : 1);
  }
}

TEST_F(DeviceChange, BroadcastsThatAreNotAnAudioOrVideoInterfaceEndAfterTheirFirstLine) {
  using Shape = sim::HotPlugFaults::Shape;
  const struct {
    const char* what;
    Shape shape;
    const wchar_t* otherClass;
  } cases[] = {
      {"a volume block", Shape::kVolume, sim::guids::kUsbDevice},
      {"the USB device class", Shape::kOtherClass, sim::guids::kUsbDevice},
      {"the capture class", Shape::kOtherClass, L"{65e8773d-8f56-11d0-a3b9-00a0c9223196}"},
      {"a size short of the class GUID", Shape::kShortSize, sim::guids::kUsbDevice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench(false);
    sim::HotPlugFaults::Knobs k;
    k.shapes = {c.shape};
    k.otherClass = c.otherClass;
    // The shape has to be set before the unplug that sends the broadcast.
    sim::HotPlugFaults::Set(k);
    FakeDialog dlg;
    dlg.notify.Register(dlg.Hwnd());
    out_.Clear();
    sim::SetPlugged("dev1", false);
    dlg.WaitFor(DBT_DEVICEREMOVECOMPLETE);
    // This line shows that the handler was reached; without it, the empty results below could also
    // mean that no notice came.
    EXPECT_EQ(Lines(out_.Text(), "DeviceChange - Device remove complete").size(), 1u);
    EXPECT_TRUE(Lines(out_.Text(), "remove info").empty());
    EXPECT_TRUE(Lines(out_.Text(), "Condition").empty());
    EXPECT_EQ(dlg.searches, 0);
  }
}

TEST_F(DeviceChange, AnUnterminatedNameIsReadNoFurtherThanTheBlock) {
  Bench(false);
  sim::HotPlugFaults::Knobs k;
  k.shapes = {sim::HotPlugFaults::Shape::kUnterminated};
  sim::HotPlugFaults::Set(k);
  FakeDialog dlg;
  dlg.notify.Register(dlg.Hwnd());
  sim::SetPlugged("dev1", false);
  dlg.WaitFor(DBT_DEVICEREMOVECOMPLETE);
  const auto info = Lines(out_.Text(), "remove info is ");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_NE(info[0].find("\\global"), std::string::npos) << "the whole path, nothing after it: " << info[0];
  // "\global" has 7 characters, so anything read past the end of the name would move it away from
  // the end of the line. The line's own prefix is longer than 7, which keeps the subtraction in
  // range.
  EXPECT_EQ(info[0].substr(info[0].size() - 7), "\\global");
  // No device is open here, so the removal leads to the plain search only.
  EXPECT_EQ(Lines(out_.Text(), "Condition"), std::vector<std::string>{"Condition3"});
}

TEST_F(DeviceChange, AFailedAudioRegistrationLosesOnlyTheAudioNotices) {
  Bench(false);
  sim::HotPlugFaults::Knobs k;
  // Only the audio class fails; its error value is 8, the number expected in the printed line
  // below.
  k.registerError[sim::guids::kKsAudio] = ERROR_NOT_ENOUGH_MEMORY;
  sim::HotPlugFaults::Set(k);
  FakeDialog dlg;
  dlg.notify.Register(dlg.Hwnd());
  EXPECT_EQ(dlg.notify.m_hAudioNotify, nullptr);
  EXPECT_NE(dlg.notify.m_hVideoNotify, nullptr);
  EXPECT_EQ(Lines(out_.Text(), "RegisterDeviceNotification failed: "),
            std::vector<std::string>{"RegisterDeviceNotification failed: 8"});
  EXPECT_EQ(Lines(out_.Text(), "Register device notification fail").size(), 1u);
  sim::Topology::Update([](sim::Topology& t) {
    // A camera brings an audio and a video interface. With the audio registration lost, one
    // arrival line must remain; two would mean that the audio notice still came.
    sim::DeviceSpec cam = sim::MakerDeviceAt("cam", "xhci0", 4, 0x5E32, 0x0100);
    cam.camera = true;
    t.AddDevice(cam);
  });
  dlg.WaitFor(DBT_DEVICEARRIVAL);
  EXPECT_EQ(Lines(out_.Text(), "DeviceChange - Device arrival").size(), 1u) << "the camera's video interface only";
  EXPECT_EQ(Lines(out_.Text(), "Condition"), std::vector<std::string>{"Condition4"});
}

TEST_F(DeviceChange, AnUnplugByTheBenchToolInAnotherProcessIsSeen) {
  const auto tool = tvtest::TestBinaryDir().parent_path() / "app" / "tarvolin-bench";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "tarvolin-bench is not built";
  Bench(false);
  sim::SetupFaults::Get().phantomIds = true;
  FakeDialog dlg;
  dlg.notify.Register(dlg.Hwnd());
  // Stored after registering and without the lock, which the atomic member allows.
  dlg.handle = ListedInstance("dev0");
  // ZEL_BENCH points the tool at this test's bench folder, so both processes work on the same
  // devices. The single quotes keep paths with spaces in one piece.
  const std::string cmd = "ZEL_BENCH='" + bench_.Folder().string() + "' '" + tool.string() + "' unplug dev0 >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  dlg.WaitFor(DBT_DEVICEREMOVECOMPLETE);
  std::lock_guard lock(dlg.m);
  EXPECT_EQ(Lines(out_.Text(), "Condition"), (std::vector<std::string>{"Condition2", "Condition3"}));
  EXPECT_EQ(dlg.searches, 2);
}

// A flow's reset into ROM while the dialog is busy (a download's normal
// removal): the removal notice signals the reopen, which then ends as soon as
// the device is back instead of after the whole "Wait Time".
class ResetWhileBusy : public DeviceChange {
 protected:
  void SetUp() override {
    ResetConfigGlobals();
    // Comes after the reset of the globals, which would otherwise undo it. The empty name leaves
    // the settings at their defaults, among them the wait time the limits below depend on.
    g_pConfigFile = new CIniFile(CString());  // "Wait Time" 5000
    g_nMemoryType = 0;
    g_dwResetOption = kResetOptInitial;
    sim::InstallChipModel();
  }
  void TearDown() override {
    ZvCam_Uninit();
    ResetConfigGlobals();
    sim::ChipResets::Clear();
    g_dwResetOption = kResetOptInitial;
    // This override replaces the base's TearDown, so the base has to be called for its faults to
    // be cleared.
    DeviceChange::TearDown();
  }
};

TEST_F(ResetWhileBusy, TheRemovalSignalsTheReopenOnlyAndItEndsLongBeforeItsWaitTime) {
  const struct {
    const char* what;
    bool composite, phantom, registered;
  } cases[] = {
      {"the media node's id is in the path", false, true, true},
      {"the removed device's id is unreadable", true, false, true},
      {"no notices: the reopen waits its whole time", true, false, false},
  };
  // Replaces the fixture's faster scale while the test runs. At a high scale, real work between
  // the steps would count as much platform time and could push a quick reopen past its limit.
  platform::ScopedClockScale slower(20);  // the work between the steps costs less platform time
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench(c.composite);
    sim::SetupFaults::Get().phantomIds = c.phantom;
    // The notice must come after the reopen cleared its event, however slow
    // this build runs: the chip leaves the bus a while after its answer.
    sim::ResetKnobs knobs;
    knobs.leaveMs = 200;
    sim::ChipResets::Set("dev0", knobs);
    ASSERT_TRUE(ZvCam_Init(0, 0));
    CreateDevFlow();
    CDevFlow& flow = *g_pDevFlow;
    ASSERT_EQ(1, flow.MP_OpenDevice(0));
    FakeDialog dlg;
    // Busy turns the removal into a signal; an idle dialog would start searches, which the check
    // below forbids.
    dlg.busy = 1;
    const CDeviceChangeActions actions = FlowDeviceChangeActions(nullptr);
    // Both functions are set before registering, because the window's thread calls them from the
    // first notice on.
    dlg.deviceHandle = actions.deviceHandle;
    dlg.signal = actions.signalReconnect;
    if (c.registered) dlg.notify.Register(dlg.Hwnd());
    out_.Clear();
    // Kept to show that the reopen found a new device node and did not go on with the old handle.
    const DWORD before = flow.GetDevHandle();
    const auto start = platform::Clock::NowMs();
    BOOL reset = FALSE;
    std::thread worker([&] { reset = flow.ResetToRom(); });
    // Joined at once, so reset and the elapsed time are read only after the flow has finished.
    worker.join();
    const auto elapsed = platform::Clock::NowMs() - start;
    EXPECT_TRUE(reset);
    EXPECT_NE(flow.GetDevHandle(), before) << "the reopened device is a new node";
    std::lock_guard lock(dlg.m);
    EXPECT_EQ(dlg.searches, 0);
    if (c.registered) {
      // 4000 is well below the wait time but leaves room for the reset itself; a reopen that
      // missed its signal would take at least 5000.
      EXPECT_LT(elapsed, 4000u) << "the wait time is 5000";
      EXPECT_GE(dlg.signals, 1);
      // Checks every condition line printed, so a search condition among them fails the test even
      // if a signal came as well.
      for (const auto& line : Lines(out_.Text(), "Condition")) EXPECT_EQ(line, "Condition1");
    } else {
      // The counterpart: with no notice to signal it, the reopen lasts its full time, which shows
      // that the short runs owe their speed to the signal.
      EXPECT_GE(elapsed, 5000u);
    }
    DeleteDevFlow(0);
    ZvCam_Uninit();
  }
}

}  // namespace
