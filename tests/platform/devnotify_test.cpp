// Device-change notices: registrations for an interface class, and the
// bench's notifier that tells registered windows of every arrival and removal
// of such an interface (as WM_DEVICECHANGE with a broadcast that is valid
// during the call), then every top-level window that the device nodes changed.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <sim/device_tree.h>
#include <sim/hotplug.h>
#include <sim/scheduler.h>
#include <sim/setup_faults.h>
#include <sim/usb_topology.h>
#include <win/cfgmgr.h>
#include <win/dbt.h>
#include <win/setupapi.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "messages_pump.h"
#include "support/fixtures.h"

namespace {

// Device changes reach the tests as data: a window procedure on a pump thread copies each
// WM_DEVICECHANGE into a Notice under a mutex, and the test thread polls for a number of them and
// reads the copies by index. A test that expects a class notice registers its window first, then
// changes the simulated device tree, then waits. The indexes carry meaning: in an undisturbed
// round the interface's notice comes before DBT_DEVNODES_CHANGED, so waiting for the latter closes
// the round before the next change. Faults set on the bench bend that sequence, and the fixture
// resets them after the test.
struct Notice {
  WPARAM event = 0;
  bool data = false;        // lParam was not null
  std::vector<BYTE> bytes;  // the block, as long as its size field says

  // Gives 0 when the block is missing or shorter than the common header, as for
  // DBT_DEVNODES_CHANGED, which carries no block.
  DWORD Type() const {
    return bytes.size() >= sizeof(DEV_BROADCAST_HDR)
               ? reinterpret_cast<const DEV_BROADCAST_HDR*>(bytes.data())->dbch_devicetype
               : 0;
  }
  // The GUID is copied out rather than read in place, since a byte vector promises no GUID object
  // there. A block that ends before dbcc_name gives an empty text, so a short broadcast is never
  // read past its end.
  std::wstring Class() const {
    if (bytes.size() < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) return L"";
    GUID g;
    std::memcpy(&g, bytes.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid), sizeof g);
    return platform::GuidText(g);
  }
  // The name, and whether a terminator ends it within the block.
  std::wstring Name(bool* terminated = nullptr) const {
    std::wstring name;
    const size_t at = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    bool end = false;
    // The bound is the copied block and not a terminator, so a name that fills the block to its
    // last character still ends the loop. Bytes at the end too few for a whole WCHAR are ignored.
    for (size_t i = at; i + sizeof(WCHAR) <= bytes.size() && !end; i += sizeof(WCHAR)) {
      WCHAR c;
      std::memcpy(&c, bytes.data() + i, sizeof c);
      end = c == 0;
      if (!end) name += c;
    }
    if (terminated) *terminated = end;
    return name;
  }
};

// A top-level window on its own thread that copies every device-change
// notice it gets (the broadcast is valid only during the call).
class Listener {
 public:
  // The callback runs on the pump's thread and uses m_ and notices_. Both are declared before
  // pump_, so they exist before the window does and are destroyed after the pump.
  Listener() : pump_([this](HWND, UINT msg, WPARAM w, LPARAM l) { return Record(msg, w, l); }) {}
  ~Listener() {
    if (reg_) UnregisterDeviceNotification(reg_);
  }
  HWND Hwnd() const { return pump_.Hwnd(); }
  HDEVNOTIFY Register(const GUID& cls) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = cls;
    // The handle is kept even when it is null, which is how the destructor knows whether there is
    // a registration to undo. No other API call follows, so a caller can read GetLastError for the
    // reason of a failure.
    reg_ = RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(Hwnd()), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return reg_;
  }
  // Waits (real time) until n notices came; all of them.
  std::vector<Notice> Wait(size_t n, int limitMs = 10000) {
    // Polls once a millisecond and lets go of the lock between looks so that Record can append.
    // When the limit runs out it returns what there is, perhaps fewer than n, so callers check the
    // size before they index. More than n can come back too.
    for (int i = 0; i < limitMs; ++i) {
      {
        std::lock_guard lock(m_);
        if (notices_.size() >= n) return notices_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(m_);
    return notices_;
  }
  std::vector<Notice> Now() { return Wait(0); }

 private:
  LRESULT Record(UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_DEVICECHANGE) return 0;
    // Copies before it takes the lock. The sender's dbch_size decides how many bytes are kept, so
    // a test sees the block exactly as long as it was declared, whatever its type.
    Notice n{w, l != 0, {}};
    if (l) {
      const auto* p = reinterpret_cast<const BYTE*>(l);
      const DWORD size = reinterpret_cast<const DEV_BROADCAST_HDR*>(p)->dbch_size;
      n.bytes.assign(p, p + size);
    }
    std::lock_guard lock(m_);
    notices_.push_back(std::move(n));
    return TRUE;
  }

  // Guards notices_, which the pump's thread writes and the test's thread reads.
  std::mutex m_;
  std::vector<Notice> notices_;
  msgtest::PumpThread pump_;
  HDEVNOTIFY reg_ = nullptr;
};

// The bench's interface path of a class on a device (empty when none).
std::wstring PathOf(const std::string& device, const wchar_t* cls) {
  // Works on a snapshot of the moment, so a device must be in the tree when this is called: a path
  // needed after an unplug has to be fetched before it.
  const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
  for (const auto& n : tree.Nodes())
    for (const auto& i : n.interfaces)
      if (n.device == device && i.classGuid == cls) return i.path;
  return L"";
}

// Starts from the default topology on a fresh bench, with dev0 plugged in and its audio interface
// path remembered in path_. The path is the value the name in a broadcast is compared with.
class DeviceNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Topology::Update([](sim::Topology& t) { t = sim::Topology::Default(); });
    path_ = PathOf("dev0", sim::guids::kKsAudio);
    // Without this an empty path_ could match the empty name of a notice that has no block.
    ASSERT_FALSE(path_.empty());
  }
  void TearDown() override {
    // The faults are set through static calls and not through the bench object, so they would
    // otherwise carry over into the next test.
    sim::HotPlugFaults::Reset();
    sim::SetupFaults::Reset();
  }
  // The argument is the state wanted, not the action: Unplug() takes dev0 out, Unplug(true) puts
  // it back.
  static void Unplug(bool on = false) { sim::SetPlugged("dev0", on); }

  platform::ScopedClockScale fast_{100};
  tvtest::FreshBench bench_;
  std::wstring path_;
};

// Every refusal is checked with a filter or window that is wrong in one respect only, so the error
// code can be tied to that respect. The same good filter is accepted at the end.
TEST(DeviceNotification, RegistrationTakesAWindowAndAnInterfaceFilterOnly) {
  msgtest::PumpThread pump;
  // A destroyed window gives a handle that was real once but names no window now.
  HWND gone = platform::CreateMessageWindow({});
  DestroyWindow(gone);
  DEV_BROADCAST_DEVICEINTERFACE_W good{sizeof good, DBT_DEVTYP_DEVICEINTERFACE, 0, KSCATEGORY_AUDIO, {0}};
  DEV_BROADCAST_DEVICEINTERFACE_W shortSize = good;
  // The structure itself is complete; only its size field claims no more than the header.
  shortSize.dbcc_size = sizeof(DEV_BROADCAST_HDR);
  DEV_BROADCAST_VOLUME volume{sizeof volume, DBT_DEVTYP_VOLUME, 0, 1, 0};
  const struct {
    const char* what;
    HWND hwnd;
    void* filter;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {"a service recipient", pump.Hwnd(), &good, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_NOT_SUPPORTED},
      {"all interface classes", pump.Hwnd(), &good, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES, ERROR_NOT_SUPPORTED},
      {"a window that is gone", gone, &good, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_WINDOW_HANDLE},
      {"no filter", pump.Hwnd(), nullptr, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
      {"a filter shorter than an interface filter", pump.Hwnd(), &shortSize, DEVICE_NOTIFY_WINDOW_HANDLE,
       ERROR_INVALID_DATA},
      {"a volume filter", pump.Hwnd(), &volume, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_DATA},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so an error left by the row before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(c.hwnd), c.filter, c.flags), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  HDEVNOTIFY h = RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(pump.Hwnd()), &good, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(UnregisterDeviceNotification(h));
  EXPECT_FALSE(UnregisterDeviceNotification(h)) << "a handle undoes its registration once";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceNotices, PlugUnplugAndReEnumerationReachTheRegistrationsOfTheInterfacesClass) {
  Listener audio, video, other;
  ASSERT_NE(audio.Register(KSCATEGORY_AUDIO), nullptr);
  ASSERT_NE(video.Register(KSCATEGORY_VIDEO), nullptr);
  Unplug();
  // Waits for both notices of the unplug before plugging in again. Made back to back, the two
  // changes could be told in one round, as the re-enumeration below is, and the count of four
  // would not hold.
  audio.Wait(2);
  Unplug(true);
  auto seen = audio.Wait(4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(seen[0].Type(), DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_EQ(seen[0].Class(), sim::guids::kKsAudio);
  bool terminated = false;
  EXPECT_EQ(seen[0].Name(&terminated), path_);
  EXPECT_TRUE(terminated);
  // The fixed part is 28 bytes: three DWORDs and a 16-byte GUID. The name follows with its
  // terminator, so a path of 10 characters makes a block of 28 bytes and 11 WCHARs.
  EXPECT_EQ(seen[0].bytes.size(),
            offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path_.size() + 1) * sizeof(WCHAR));
  EXPECT_EQ(seen[1].event, DBT_DEVNODES_CHANGED);
  EXPECT_FALSE(seen[1].data);
  EXPECT_EQ(seen[2].event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(seen[2].Name(), path_);
  EXPECT_EQ(seen[3].event, DBT_DEVNODES_CHANGED);

  // A reset's leave and arrival at once still show as both: the node is new.
  sim::Reenumerate("dev0");
  // Four notices were there already, so seven means three new ones: indexes 4 and 5 for the
  // interface and 6 for the nodes.
  seen = audio.Wait(7);
  ASSERT_EQ(seen.size(), 7u) << "its removal, its arrival and one DBT_DEVNODES_CHANGED";
  EXPECT_EQ(seen[4].event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(seen[5].event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(seen[5].Name(), path_);

  // One listener is registered for a class dev0 is not told under, the other for nothing at all.
  // Both get the node broadcast of the unplug, the plug and the re-enumeration, which makes three.
  for (Listener* l : {&video, &other}) {
    auto only = l->Wait(3);
    ASSERT_EQ(only.size(), 3u) << "one DBT_DEVNODES_CHANGED per change, nothing of another class";
    for (const auto& n : only) EXPECT_EQ(n.event, DBT_DEVNODES_CHANGED);
  }
}

TEST_F(DeviceNotices, AVideoFunctionIsToldToTheVideoRegistration) {
  Listener video;
  ASSERT_NE(video.Register(KSCATEGORY_VIDEO), nullptr);
  sim::Topology::Update([](sim::Topology& t) {
    sim::DeviceSpec cam;
    cam.name = "cam";
    cam.parent = "xhci0";
    cam.port = 3;
    cam.vid = 0x2C7D;
    cam.pid = 0x5E32;
    cam.camera = true;
    t.AddDevice(cam);
  });
  auto seen = video.Wait(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(seen[0].Class(), sim::guids::kKsVideo);
  // The path is looked up only now, because the device was not in the tree before the update.
  EXPECT_EQ(seen[0].Name(), PathOf("cam", sim::guids::kKsVideo));
}

TEST_F(DeviceNotices, AnUnregisteredWindowIsToldNothingMoreThanThatNodesChanged) {
  Listener audio;
  HDEVNOTIFY h = audio.Register(KSCATEGORY_AUDIO);
  ASSERT_TRUE(UnregisterDeviceNotification(h));
  Unplug();
  // Waiting for one notice is enough: a removal would come ahead of DBT_DEVNODES_CHANGED and so
  // stand at index 0.
  auto seen = audio.Wait(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, DBT_DEVNODES_CHANGED);
}

TEST_F(DeviceNotices, AnUnplugByAnotherProcessOnTheBenchIsTold) {
  const auto tool = tvtest::TestBinaryDir().parent_path() / "app" / "tarvolin-bench";
  // The tool is a separate program, so its absence skips the test instead of failing it.
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "tarvolin-bench is not built";
  Listener audio;
  ASSERT_NE(audio.Register(KSCATEGORY_AUDIO), nullptr);
  // The variable points the tool at this test's bench folder, so that it changes the same device
  // tree. The single quotes keep paths with blanks in one piece for the shell.
  const std::string cmd = "ZEL_BENCH='" + bench_.Folder().string() + "' '" + tool.string() + "' unplug dev0 >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto seen = audio.Wait(2);
  // Only the removal matters here, so one notice will do even if the second did not come in time.
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(seen[0].Name(), path_);
}

TEST_F(DeviceNotices, BroadcastShapesTheFaultsAskFor) {
  using Shape = sim::HotPlugFaults::Shape;
  sim::HotPlugFaults::Knobs k;
  // One shape is used up by each interface broadcast, in this order. Two rounds of unplug and plug
  // make four such broadcasts, and they land at the even indexes 0, 2, 4 and 6, with
  // DBT_DEVNODES_CHANGED between them.
  k.shapes = {Shape::kVolume, Shape::kShortSize, Shape::kUnterminated, Shape::kOtherClass};
  sim::HotPlugFaults::Set(k);
  Listener audio;
  ASSERT_NE(audio.Register(KSCATEGORY_AUDIO), nullptr);
  for (int i = 0; i < 2; ++i) {
    Unplug();
    // The counts are running totals: 2 and 4 in the first round, 6 and 8 in the second.
    audio.Wait(4 * i + 2);
    Unplug(true);
    audio.Wait(4 * i + 4);
  }
  auto seen = audio.Wait(8);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].Type(), DBT_DEVTYP_VOLUME);
  EXPECT_EQ(seen[0].bytes.size(), sizeof(DEV_BROADCAST_VOLUME));
  EXPECT_EQ(seen[2].Type(), DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_LT(seen[2].bytes.size(), offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name))
      << "shorter than header and GUID";
  // Starts as true so that the false expected below has to come from Name.
  bool terminated = true;
  EXPECT_EQ(seen[4].Name(&terminated), path_);
  EXPECT_FALSE(terminated) << "the name fills the block";
  EXPECT_EQ(seen[6].Class(), sim::guids::kUsbDevice);
}

TEST_F(DeviceNotices, DroppedAndLateNoticesAndFailingRegistrations) {
  sim::HotPlugFaults::Knobs k;
  k.dropRemovals = 1;
  k.arrivalDelayMs = 400;
  k.registerError[sim::guids::kKsVideo] = ERROR_ACCESS_DENIED;
  sim::HotPlugFaults::Set(k);
  Listener audio, video;
  // The failed registration leaves the listener's handle null, so its destructor has nothing to
  // undo.
  EXPECT_EQ(video.Register(KSCATEGORY_VIDEO), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_NE(audio.Register(KSCATEGORY_AUDIO), nullptr);
  Unplug();
  auto seen = audio.Wait(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, DBT_DEVNODES_CHANGED) << "the removal was dropped";
  // Taken before the plug, so the time measured includes the whole delay. Both readings come from
  // platform::Clock, which the fixture scales, and not from real time.
  const auto plugged = platform::Clock::NowMs();
  Unplug(true);
  seen = audio.Wait(2);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1].event, DBT_DEVICEARRIVAL);
  EXPECT_GE(platform::Clock::NowMs() - plugged, 400u);
}

TEST_F(DeviceNotices, ARemovedNodesIdIsUnreadableUnlessPhantomsKeepIt) {
  Listener audio;
  ASSERT_NE(audio.Register(KSCATEGORY_AUDIO), nullptr);
  // The snapshot must stay alive as long as node, which points into it. It keeps the devinst and
  // instance id of a device the live tree no longer has.
  const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
  const sim::DevNode* node = tree.FindInterface(path_);
  ASSERT_NE(node, nullptr);
  Unplug();
  audio.Wait(2);
  // One character longer than the length passed below and zeroed, so the text is terminated even
  // if an id takes up the full length.
  WCHAR id[MAX_DEVICE_ID_LEN + 1] = {};
  EXPECT_EQ(CM_Get_Device_IDW(node->devinst, id, MAX_DEVICE_ID_LEN, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
  sim::SetupFaults::Get().phantomIds = true;
  EXPECT_EQ(CM_Get_Device_IDW(node->devinst, id, MAX_DEVICE_ID_LEN, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(std::wstring(id), node->instanceId);
}

// The window procedure below captures nothing, so what it records goes into these globals. It runs
// on the UI thread while the test thread reads, hence the mutex.
std::mutex g_toldMutex;
std::vector<HWND> g_told;

TEST_F(DeviceNotices, NodeChangesReachOwnedWindowsButNotChildrenNorMessageOnlyWindows) {
  Listener audio;  // starts the notifier
  ASSERT_NE(audio.Register(KSCATEGORY_AUDIO), nullptr);
  auto record = [](HWND hwnd, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_DEVICECHANGE && w == DBT_DEVNODES_CHANGED) {
      std::lock_guard lock(g_toldMutex);
      g_told.push_back(hwnd);
    }
    return TRUE;
  };
  std::promise<std::vector<HWND>> made;
  std::atomic<bool> stop{false};
  // A window's messages go to the thread that created it, so the four windows are made on the
  // thread that pumps them. The promise hands their handles over only once all of them exist.
  std::thread ui([&] {
    HWND owner = platform::CreateMessageWindow({record});
    HWND owned = platform::CreateMessageWindow({record, 0, 0, owner, L"", WS_POPUP});
    HWND child = platform::CreateMessageWindow({record, 0, 0, owner, L"", WS_CHILD});
    HWND messageOnly = platform::CreateMessageWindow({record, 0, 0, HWND_MESSAGE});
    made.set_value({owner, owned, child, messageOnly});
    MSG m;
    // WaitMessage sleeps until something arrives, so setting stop is not enough to end this loop;
    // a message has to follow.
    while (!stop) {
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      WaitMessage();
    }
  });
  const std::vector<HWND> w = made.get_future().get();
  Unplug();
  audio.Wait(2);
  for (int i = 0; i < 10000; ++i) {
    {
      std::lock_guard lock(g_toldMutex);
      // Two are expected, the owner and the owned window, so the wait ends there or after its
      // limit.
      if (g_told.size() >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The child and the message-only window must not be told, which only some further waiting can
  // show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the rest of the round
  // Set before the message is posted. The other way round the thread could wake, still find stop
  // false and go back to sleep, and join would hang.
  stop = true;
  PostMessageW(w[0], WM_NULL, 0, 0);
  ui.join();
  std::lock_guard lock(g_toldMutex);
  std::vector<HWND> want{w[0], w[1]};
  // The order in which windows are told is not part of the test, so both lists are sorted before
  // they are compared.
  std::sort(g_told.begin(), g_told.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(g_told, want);
}

}  // namespace
