// The topology file: what a person writes is what the bench runs.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/fixtures.h"

#include <sim/device_tree.h>
#include <sim/scheduler.h>
#include <sim/usb_topology.h>

#include <platform/clock.h>

namespace {

// Comparing the two texts alone would not notice a field that Text() leaves out, since it would be
// absent from both. The parsed values are therefore checked one by one as well.
TEST(UsbTopology, TextRoundTrips) {
  sim::Topology t = sim::Topology::Bare();
  t.AddHub("hub1", "xhci0", 3);
  sim::DeviceSpec d;
  d.name = "speaker";
  d.parent = "hub1";
  d.port = 2;
  d.vid = 0x1234;
  d.pid = 0xABCD;
  d.rev = 0x0100;
  // Holds quotes and blanks, both of which mean something to the file's key=value syntax, so the
  // value survives only if Text() and Parse agree on escaping.
  d.product = "Desk \"Speaker\" 2";
  d.friendlyName = "My Speaker";
  d.camera = true;
  d.notReady = 3;
  d.connectionStatus = 2;
  d.speed = 0;
  d.pipes = {{0x81, 0x05}, {0x02, 0x09}};
  t.AddDevice(d);
  // Acts on the entry stored in the topology, not on the local d.
  t.Unplug(t.devices.back());
  t.controllers[0].noExtendedInfo = true;
  t.hubs[0].noExtendedInfo = true;
  sim::Topology back;
  std::string error;
  ASSERT_TRUE(sim::Topology::Parse(t.Text(), back, error)) << error;
  EXPECT_EQ(back.Text(), t.Text());
  const auto* s = back.FindDevice("speaker");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->product, "Desk \"Speaker\" 2");
  EXPECT_FALSE(s->plugged);
  EXPECT_EQ(s->notReady, 3u);
  EXPECT_EQ(s->connectionStatus, 2u);
  EXPECT_EQ(s->speed, 0);
  ASSERT_EQ(s->pipes.size(), 2u);
  EXPECT_EQ(s->pipes[1].address, 0x02);
  EXPECT_EQ(s->pipes[1].attributes, 0x09);
  EXPECT_TRUE(back.controllers[0].noExtendedInfo);
  EXPECT_TRUE(back.hubs[0].noExtendedInfo);
  // Pins the spelling of the file: pipes are two-digit hexadecimal address:attributes pairs, so
  // {0x02, 0x09} becomes 02:09, and a speed of 0 is still written out.
  EXPECT_NE(t.Text().find(" status=2 speed=0 pipes=81:05,02:09 "), std::string::npos);
}

// A person writes no instance numbers, so Parse has to assign them; the tree built afterwards is
// looked up by those numbers.
TEST(UsbTopology, AHandWrittenFileGetsItsEnumerationStateOnLoad) {
  const char* text =
      "# two devices behind a hub\n"
      "controller xhci0 root=ROOT_HUB20\n"
      "hub h at=xhci0:1\n"
      "device one at=h:1 vid=2C7D pid=5E31 rev=0102\n"
      "device two at=h:2 vid=2C7D pid=5E32 rev=0102 plugged=0\n";
  sim::Topology t;
  std::string error;
  ASSERT_TRUE(sim::Topology::Parse(text, t, error)) << error;
  ASSERT_EQ(t.devices.size(), 2u);
  EXPECT_NE(t.devices[0].devinst, 0u);
  // plugged=0 leaves the device listed in the topology but without an instance, which is what
  // devinst 0 stands for.
  EXPECT_EQ(t.devices[1].devinst, 0u);
  const sim::DeviceTree tree = sim::DeviceTree::From(t);
  const sim::DevNode* one = tree.Find(t.devices[0].devinst);
  ASSERT_NE(one, nullptr);
  // Climbs from the device to hub h and from there to the root hub, which has a node of its own
  // although the file names it only in the controller's root= value.
  const sim::DevNode* hub = tree.Find(one->parent);
  const sim::DevNode* root = tree.Find(hub->parent);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". What
  // follows the 4& is left open.
  EXPECT_EQ(root->instanceId.rfind(L"USB\\ROOT_HUB20\\4&", 0), 0u);
}

TEST(UsbTopology, ParseErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"controller\n", "line 1: expected: kind name key=value..."},
      {"controller x\nrouter r\n", "line 2: unknown kind router"},
      {"controller x\ndevice d at=x\n", "line 2: at= needs parent:port"},
      {"controller x\ndevice d at=x:1 vid=zz\n", "line 2: bad number for vid: zz"},
      {"controller x\ndevice d at=x:1 product=\"open\n", "line 2: unterminated quote"},
      {"controller x\ndevice d at=x:1 pipes=81:05,81\n", "line 2: bad pipe 81 (expected address:attributes)"},
  };
  // Each case gets a new topology and error string, so a message left by the case before cannot
  // satisfy the comparison.
  for (const auto& c : cases) {
    sim::Topology t;
    std::string error;
    EXPECT_FALSE(sim::Topology::Parse(c.text, t, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(UsbTopology, RootHubIdsForTheHubGenerationTable) {
  struct Case {
    const char* root;
    const wchar_t* prefix;
  } cases[] = {
      {"ROOT_HUB30", L"USB\\ROOT_HUB30\\"}, {"ROOT_HUB", L"USB\\ROOT_HUB\\"},   {"ROOT_HUB_FL30", L"USB\\ROOT_HUB_FL30\\"},
      {"VMUSB\\HUB", L"VMUSB\\HUB\\"},     {"IWSEPAL\\VRHUB", L"IWSEPAL\\VRHUB\\"},
  };
  for (const auto& c : cases) {
    sim::Topology t;
    t.AddController("c", c.root);
    const sim::DeviceTree tree = sim::DeviceTree::From(t);
    // Relies on the numbering: the root hub's node takes the instance right after its
    // controller's.
    const sim::DevNode* hub = tree.Find(t.controllers[0].devinst + 1);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->instanceId.rfind(c.prefix, 0), 0u) << c.root;
  }
}

// The first device leaves composite at its default and is expected to get a child node per
// function; the second turns it off and must carry its function on its own node.
TEST(UsbTopology, CompositeAndSingleFunctionDevices) {
  sim::Topology t = sim::Topology::Bare();
  sim::DeviceSpec d;
  d.name = "cam";
  d.parent = "xhci0";
  d.port = 1;
  d.vid = 1;
  d.pid = 2;
  d.camera = true;
  t.AddDevice(d);
  // d is reused from here on, so a field not set again keeps the camera's value, such as vid and
  // pid.
  d.name = "plain";
  d.port = 2;
  d.camera = false;
  d.composite = false;
  d.functionClass = "Media";
  t.AddDevice(d);
  const sim::DeviceTree tree = sim::DeviceTree::From(t);
  const sim::DevNode* cam = tree.Find(t.devices[0].devinst);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->classText, L"USB");
  // The function nodes are numbered directly after their device: audio at +1, video at +2.
  const sim::DevNode* audio = tree.Find(cam->devinst + 1);
  const sim::DevNode* video = tree.Find(cam->devinst + 2);
  ASSERT_TRUE(audio && video);
  EXPECT_EQ(audio->classGuid, sim::guids::kClassMedia);
  EXPECT_EQ(audio->locationPaths[0], cam->locationPaths[0] + L"#USBMI(0)");
  EXPECT_EQ(video->classText, L"Camera");
  // The number in the path is the interface number, not the position among the children: the
  // second function is at interface 2.
  EXPECT_EQ(video->locationPaths[0], cam->locationPaths[0] + L"#USBMI(2)");
  EXPECT_EQ(video->interfaces.at(0).classGuid, sim::guids::kKsVideo);
  const sim::DevNode* plain = tree.Find(t.devices[1].devinst);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->classText, L"Media");
  // With no child nodes, both interfaces sit on the device itself, and their order is part of the
  // check.
  ASSERT_EQ(plain->interfaces.size(), 2u);
  EXPECT_EQ(plain->interfaces[0].classGuid, sim::guids::kUsbDevice);
  EXPECT_EQ(plain->interfaces[1].classGuid, sim::guids::kKsAudio);
}

TEST(UsbTopology, ScheduledUnplugHappensOnThePlatformClock) {
  tvtest::FreshBench bench;
  platform::ScopedClockScale fast(100);
  // The bench starts empty, so the default topology is stored first to give the test a device to
  // unplug.
  sim::Topology::Update([](sim::Topology& t) { t = sim::Topology::Default(); });
  const std::string name = sim::Topology::Load().devices.at(0).name;
  sim::SetPlugged(name, false, 2000);
  // A change due in 2000 ms must not show at once.
  EXPECT_TRUE(sim::Topology::Load().devices.at(0).plugged);
  platform::Clock::SleepMs(3000);
  // The sleep passes the due time, but the scheduler may still be at work. The loop grants at most
  // 100 more waits of 100 ms, so a change that stays pending fails the test instead of hanging it.
  for (int i = 0; i < 100 && sim::Scheduler::Get().Pending(); ++i) platform::Clock::SleepMs(100);
  EXPECT_FALSE(sim::Topology::Load().devices.at(0).plugged);
}

// The topology is parsed once per change of the file; every way the file
// changes under a reader is seen at its next load.
TEST(UsbTopology, ALoadSeesEveryChangeOfTheFile) {
  tvtest::FreshBench bench;
  const auto file = bench.Folder() / "usb" / "topology.txt";
  // Goes through Load on each call, as that is what is under test. "(none)" keeps a missing device
  // apart from a device with an empty serial.
  auto serialOf = [] {
    const auto t = sim::Topology::Load();
    const sim::DeviceSpec* d = t.FindDevice("dev0");
    return d ? d->serial : std::string("(none)");
  };
  auto textWithSerial = [](const std::string& serial) {
    sim::Topology t = sim::Topology::Default();
    t.devices.front().serial = serial;
    return t.Text();
  };
  struct Change {
    const char* name;
    std::function<void()> apply;
    std::string serial;
  };
  // The changes run in this order on one file, each on top of the state the one before left.
  const Change changes[] = {
      {"an update in this process", [] { sim::Topology::Update([](sim::Topology& t) { t.devices[0].serial = "S1"; }); },
       "S1"},
      {"a replacement by another writer",
       [&] {
         // The temporary stream is destroyed at the end of this statement, so the new file is
         // written and closed before the rename puts it in place. S2 is as long as S1, so the
         // serial's length gives no hint of the change.
         std::ofstream(file.string() + ".new") << textWithSerial("S2");
         std::filesystem::rename(file.string() + ".new", file);
       },
       "S2"},
      {"a longer text written in place", [&] { std::ofstream(file, std::ios::trunc) << textWithSerial("S333"); }, "S333"},
      {"the file removed", [&] { std::filesystem::remove(file); }, ""},
  };
  // Together with the load below, this gives the changes a topology that has already been read
  // once, so a stale copy would show.
  sim::Topology::Update([](sim::Topology&) {});
  EXPECT_EQ(serialOf(), "");
  for (const Change& c : changes) {
    c.apply();
    // After the removal the expected serial is empty, not "(none)": Load must still yield a dev0,
    // and without the earlier S333.
    EXPECT_EQ(serialOf(), c.serial) << c.name;
  }
}

}  // namespace
