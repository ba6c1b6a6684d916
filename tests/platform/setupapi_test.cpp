// Device setup and the configuration manager, as Windows documents them, over
// a bench with a hub and two devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "support/fixtures.h"

#include <platform/devices.h>
#include <sim/device_tree.h>
#include <sim/scheduler.h>
#include <sim/setup_faults.h>
#include <sim/usb_topology.h>
#include <tv/vendor_constants.h>
#include <win/cfgmgr.h>
#include <win/errors.h>
#include <win/file.h>
#include <win/io.h>
#include <win/setupapi.h>
#include <win/text.h>

namespace {

// "VID_vvvv&PID_pppp" of the maker's default device.
std::wstring VidPid() { return win::Format(L"VID_%04X&PID_%04X", tv::kMakerVendorId, tv::kDefaultProductId); }

// The fixture's bench holds one hub on root port 3 with two devices of the same model below it.
// "a" has a friendly name but no serial, while "b" has a serial but no friendly name, so the tests
// can tell generated instance ids from serial-based ones and present properties from missing ones.
class SetupApi : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Topology::Update([](sim::Topology& t) {
      t = sim::Topology::Bare();
      t.AddHub("hub1", "xhci0", 3);
      sim::DeviceSpec d;
      d.vid = tv::kMakerVendorId;
      d.pid = tv::kDefaultProductId;
      d.rev = tv::kDefaultRevision;
      d.parent = "hub1";
      d.name = "a";
      d.port = 1;
      d.friendlyName = "Zelvaq Speaker";
      t.AddDevice(d);
      d.name = "b";
      d.port = 2;
      // The same spec is reused for the second device, so the name given to the first must be
      // cleared or "b" would carry it too.
      d.friendlyName.clear();
      d.serial = "SN0002";
      t.AddDevice(d);
    });
  }
  // Injected setup errors end with the test that set them.
  void TearDown() override { sim::SetupFaults::Reset(); }

  static SP_DEVINFO_DATA Info() {
    SP_DEVINFO_DATA d{};
    // Enumeration rejects a structure whose cbSize is wrong, so it is filled in here once for the
    // callers.
    d.cbSize = sizeof d;
    return d;
  }
  // Walks the indices from 0 until the call fails and hands back the error of that failure,
  // because FALSE alone does not tell a normal end from a fault. Callers compare it with
  // ERROR_NO_MORE_ITEMS.
  static std::vector<DWORD> Enumerate(HDEVINFO set, DWORD& endError) {
    std::vector<DWORD> found;
    SP_DEVINFO_DATA d = Info();
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); ++i) found.push_back(d.DevInst);
    endError = GetLastError();
    return found;
  }
  // A failure comes back as text, so one comparison covers both outcomes: error 13 reads as
  // "<error 13>". For a multi-string property only the first string is returned, as the conversion
  // stops at the first terminator.
  static std::wstring Text(HDEVINFO set, SP_DEVINFO_DATA& d, DWORD property) {
    WCHAR buf[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &d, property, &type, reinterpret_cast<PBYTE>(buf), sizeof buf, nullptr))
      return L"<error " + std::to_wstring(GetLastError()) + L">";
    return buf;
  }
  // A device has a node of its own and a function node below it; the flag picks between them. Each
  // call takes a new snapshot, so the result follows plugging and unplugging. It returns 0 when no
  // node matches.
  static DWORD Devinst(const std::string& device, bool function) {
    const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
    for (const auto& n : tree.Nodes())
      if (n.device == device && n.isFunction == function) return n.devinst;
    return 0;
  }

  tvtest::FreshBench bench_;
};

TEST_F(SetupApi, ClassSetListsPresentMediaFunctionsAndEndsWithNoMoreItems) {
  // A nonzero error is planted first, so the 0 below shows that the successful call wrote it.
  SetLastError(1234);
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, L"USB", nullptr, DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 0u) << "a successful SetupDiGetClassDevsW leaves error 0";
  DWORD end = 0;
  const auto found = Enumerate(set, end);
  EXPECT_EQ(found, (std::vector<DWORD>{Devinst("a", true), Devinst("b", true)}));
  EXPECT_EQ(end, static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SP_DEVINFO_DATA d = Info();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
  EXPECT_EQ(d.ClassGuid, GUID_DEVCLASS_MEDIA);
  // Four bytes too many is enough for a refusal: the size must match exactly, even though index 0
  // is valid.
  d.cbSize = sizeof d + 4;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // The first destroy invalidates the handle, so a second one fails instead of passing silently.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SetupApi, ADeviceSetIsASnapshot) {
  HDEVINFO before = SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, L"USB", nullptr, DIGCF_PRESENT);
  // Unplugging between the two calls separates them: the older set still lists both devices, the
  // newer one only "a".
  sim::SetPlugged("b", false);
  HDEVINFO after = SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, L"USB", nullptr, DIGCF_PRESENT);
  DWORD end = 0;
  EXPECT_EQ(Enumerate(before, end).size(), 2u);
  EXPECT_EQ(Enumerate(after, end).size(), 1u);
  SetupDiDestroyDeviceInfoList(before);
  SetupDiDestroyDeviceInfoList(after);
}

TEST_F(SetupApi, InterfaceSetsAndTheTwoCallDetailProtocol) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  DWORD end = 0;
  // This interface class belongs to the device nodes, not to their functions, hence the false
  // flag; the media class set gives the functions instead.
  EXPECT_EQ(Enumerate(set, end), (std::vector<DWORD>{Devinst("a", false), Devinst("b", false)}));

  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, 1, &iface));
  EXPECT_EQ(iface.InterfaceClassGuid, GUID_DEVINTERFACE_USB_DEVICE);
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, 2, &iface));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  // Fetched again after the call that ran past the end, so the detail calls below work from an
  // entry a successful call filled.
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, 1, &iface));

  DWORD required = 0;
  // The first call passes no buffer and is expected to fail; its purpose is to learn the size.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  const std::wstring expected = L"\\\\?\\USB#" + VidPid() + L"#SN0002#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  // The size counts the header before the path, the path and its terminator. With 2-byte
  // characters and a 4-byte header, the 71-character path needs 4 + 72 * 2 = 148 bytes.
  EXPECT_EQ(required, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (expected.size() + 1) * sizeof(WCHAR));

  std::vector<BYTE> storage(required);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
  detail->cbSize = static_cast<DWORD>(required);  // the path's size is not the struct's
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  SP_DEVINFO_DATA owner = Info();
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, nullptr, &owner));
  EXPECT_EQ(std::wstring(detail->DevicePath), expected);
  // The detail call also names the node that owns the interface, which ties index 1 to device "b".
  EXPECT_EQ(owner.DevInst, Devinst("b", false));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApi, AnInstanceIdNamesOneDeviceAndItsInterfaces) {
  WCHAR id[MAX_DEVICE_ID_LEN];
  ASSERT_EQ(CM_Get_Device_IDW(Devinst("a", true), id, MAX_DEVICE_ID_LEN, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  // With the interface flag the second argument may be a full instance id; the other sets in this
  // file pass just "USB" or null. The all-classes flag goes with the null class.
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, id, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
  DWORD end = 0;
  EXPECT_EQ(Enumerate(set, end), std::vector<DWORD>{Devinst("a", true)});
  SP_DEVINFO_DATA d = Info();
  SetupDiEnumDeviceInfo(set, 0, &d);
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, &d, &KSCATEGORY_AUDIO, 0, &iface));
  // Limited to this device, a class it does not offer ends like an exhausted list, not with an
  // error of its own.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, &d, &KSCATEGORY_VIDEO, 0, &iface));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);
  // A well-formed id of nothing present gives an empty set.
  set = SetupDiGetClassDevsW(nullptr, L"USB\\VID_0000&PID_0000\\0", nullptr,
                             DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
  EXPECT_TRUE(Enumerate(set, end).empty());
  EXPECT_EQ(end, static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApi, RegistryPropertiesOfAFunction) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, L"USB", nullptr, DIGCF_PRESENT);
  // Index 0 is "a" and index 1 is "b", the order the class set test fixes.
  SP_DEVINFO_DATA a = Info(), b = Info();
  SetupDiEnumDeviceInfo(set, 0, &a);
  SetupDiEnumDeviceInfo(set, 1, &b);
  EXPECT_EQ(Text(set, a, SPDRP_FRIENDLYNAME), L"Zelvaq Speaker");
  EXPECT_EQ(Text(set, b, SPDRP_FRIENDLYNAME), L"<error 13>") << "a missing property is ERROR_INVALID_DATA";
  EXPECT_EQ(Text(set, b, SPDRP_DEVICEDESC), L"USB Audio Device");
  EXPECT_EQ(Text(set, b, SPDRP_CLASS), L"MEDIA");
  EXPECT_EQ(Text(set, b, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME).rfind(L"\\Device\\", 0), 0u);

  BYTE paths[1024];
  DWORD type = 0, size = 0;
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &b, SPDRP_LOCATION_PATHS, &type, paths, sizeof paths, &size));
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  const auto* first = reinterpret_cast<const WCHAR*>(paths);
  // The strings of a multi-string value follow one another, so the second begins one character
  // after the end of the first.
  const std::wstring second = first + std::wcslen(first) + 1;
  // The path is read from the top down: USB(3) is the hub's root port, USB(2) the port of "b" on
  // that hub, and USBMI(0) the function.
  EXPECT_EQ(std::wstring(first), L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)#USBMI(0)");
  EXPECT_EQ(second, L"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC0)#ACPI(RHUB)#ACPI(HS03)#USB(2)#USBMI(0)");
  // Both strings with their terminators, plus one that closes the list: (54 + 1 + 70 + 1 + 1) * 2
  // = 254 bytes with 2-byte characters.
  EXPECT_EQ(size, (std::wcslen(first) + 1 + second.size() + 1 + 1) * sizeof(WCHAR));

  DWORD address = 0;
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &b, SPDRP_ADDRESS, &type, reinterpret_cast<PBYTE>(&address),
                                                sizeof address, nullptr));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  // Equals the port on which "b" was added.
  EXPECT_EQ(address, 2u);

  // Room for 4 characters where 17 are needed. The failed call still reports the full size, so a
  // caller can allocate and repeat.
  WCHAR small[4];
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &b, SPDRP_DEVICEDESC, &type, reinterpret_cast<PBYTE>(small),
                                                 sizeof small, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, (std::wcslen(L"USB Audio Device") + 1) * sizeof(WCHAR));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApi, InjectedFailuresOfTheSetAndTheEnumeration) {
  // This fault leaves the call successful but with a nonzero last error, so callers have to judge
  // success by the handle alone.
  sim::SetupFaults::Get().classDevsLastError = ERROR_NOT_ALL_ASSIGNED;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, L"USB", nullptr, DIGCF_PRESENT);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
  // The end code is replaced while both devices are still listed. A caller that takes any failure
  // for the end of the list would miss this.
  sim::SetupFaults::Get().enumEndError = ERROR_GEN_FAILURE;
  DWORD end = 0;
  EXPECT_EQ(Enumerate(set, end).size(), 2u);
  EXPECT_EQ(end, static_cast<DWORD>(ERROR_GEN_FAILURE));
  SetupDiDestroyDeviceInfoList(set);
  // Unlike the first fault, this one makes the call itself fail. It takes effect even though the
  // earlier last-error fault is still set.
  sim::SetupFaults::Get().classDevsError = ERROR_ACCESS_DENIED;
  EXPECT_EQ(SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, L"USB", nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Climbs from the function of "a" one parent at a time, noting each id, until the call for a
// parent fails. The six steps are function, device, hub, root hub, host controller and tree root.
TEST_F(SetupApi, ParentChainEndsAtTheRootWithNoSuchDevnode) {
  std::vector<std::wstring> ids;
  DEVINST node = Devinst("a", true);
  for (;;) {
    WCHAR id[MAX_DEVICE_ID_LEN];
    ASSERT_EQ(CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    ids.push_back(id);
    DEVINST parent = 0;
    const CONFIGRET cr = CM_Get_Parent(&parent, node, 0);
    if (cr != CR_SUCCESS) {
      // The root is a valid node without a parent, so the code differs from the one a removed node
      // gives.
      EXPECT_EQ(cr, static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
      break;
    }
    node = parent;
  }
  // Must stop the test on a mismatch, as the lines below index all six ids.
  ASSERT_EQ(ids.size(), 6u);
  // The prefixes leave out the generated tail of each id. Here 4 + 17 + 7 = 28 characters cover
  // the bus, the vendor and product part, and the function part with its backslash.
  EXPECT_EQ(ids[0].substr(0, 28), L"USB\\" + VidPid() + L"&MI_00\\");
  // "a" has no serial, so its last part is generated; "b" would show SN0002 here.
  EXPECT_EQ(ids[1].substr(0, 24), L"USB\\" + VidPid() + L"\\6&");
  EXPECT_EQ(ids[2].substr(0, 24), L"USB\\VID_05E3&PID_0610\\5&");
  EXPECT_EQ(ids[3].substr(0, 17), L"USB\\ROOT_HUB30\\4&");
  EXPECT_EQ(ids[4].substr(0, 4), L"PCI\\");
  EXPECT_EQ(ids[5], L"HTREE\\ROOT\\0");
}

TEST_F(SetupApi, DeviceIdBufferRules) {
  const DEVINST a = Devinst("a", false);
  ULONG len = 0;
  ASSERT_EQ(CM_Get_Device_ID_Size(&len, a, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  // The reported length leaves out the terminator, so one more element is allocated. The '#'
  // filling shows afterwards whether the element at len was written.
  std::vector<WCHAR> buf(len + 1, L'#');
  EXPECT_EQ(CM_Get_Device_IDW(a, buf.data(), len - 1, 0), static_cast<CONFIGRET>(CR_BUFFER_SMALL));
  // A buffer of exactly the id's length gets the id without a terminator.
  EXPECT_EQ(CM_Get_Device_IDW(a, buf.data(), len, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  // The mark survives, so the call stayed within the length it was given.
  EXPECT_EQ(buf[len], L'#');
  EXPECT_EQ(CM_Get_Device_IDW(a, buf.data(), len + 1, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(buf[len], L'\0');
}

TEST_F(SetupApi, ARemovedNodeIsAnInvalidDevnodeAndAReturnGetsANewInstanceAndPdo) {
  const DEVINST old = Devinst("a", true);
  // Joins the object name and the first location path with '|', so one string records both what
  // should change over a replug and what should stay.
  auto pdo = [](DEVINST devinst) {
    const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
    const sim::DevNode* n = tree.Find(devinst);
    return n ? n->pdoName + L"|" + n->locationPaths[0] : L"";
  };
  const std::wstring before = pdo(Devinst("a", false));
  sim::SetPlugged("a", false);
  DEVINST parent = 0;
  ULONG status = 0, problem = 0;
  // The old number is kept across the unplug on purpose: once the node is gone, both calls must
  // refuse it.
  EXPECT_EQ(CM_Get_Parent(&parent, old, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, old, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
  sim::SetPlugged("a", true);
  EXPECT_NE(Devinst("a", true), old);
  const std::wstring after = pdo(Devinst("a", false));
  // The part before the bar, the object name, is new after the return. The part from the bar on,
  // the location, is the same because the device came back to the same port.
  EXPECT_NE(before.substr(0, before.find(L'|')), after.substr(0, after.find(L'|')));
  EXPECT_EQ(before.substr(before.find(L'|')), after.substr(after.find(L'|')));
}

TEST_F(SetupApi, ANewIdentityArrivesAsAnotherMediaDeviceAtTheSamePlace) {
  // Returns a copy, so the node stays usable after the snapshot is gone; a missing node gives a
  // default one.
  auto node = [](DEVINST devinst) {
    const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
    const sim::DevNode* n = tree.Find(devinst);
    return n ? *n : sim::DevNode{};
  };
  const sim::DevNode before = node(Devinst("a", true));
  // Two levels up from the function: first the device, then the hub.
  const DEVINST hub = node(before.parent).parent;
  sim::Topology::Update([](sim::Topology& t) {
    sim::DeviceSpec* d = t.FindDevice("a");
    d->pid = static_cast<std::uint16_t>(d->pid + 1);
    // A product id change alone is not an arrival; the device is enumerated again so that its
    // nodes are rebuilt under the new identity.
    t.Reenumerate(*d);
  });
  const sim::DevNode after = node(Devinst("a", true));
  EXPECT_NE(after.devinst, before.devinst);
  EXPECT_NE(after.instanceId, before.instanceId);
  EXPECT_EQ(after.classGuid, sim::guids::kClassMedia);
  // The port has not changed, so software that follows the location can match the new node to the
  // old one.
  EXPECT_EQ(after.locationPaths, before.locationPaths);
  EXPECT_EQ(node(after.parent).parent, hub) << "the hub above stays the same node";
}

TEST_F(SetupApi, NodeStatusReportsAProblem) {
  ULONG status = 0, problem = 0;
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, Devinst("a", true), 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(status & DN_HAS_PROBLEM, 0u);
  EXPECT_NE(status & DN_STARTED, 0u);
  // The problem is set on the device and read back through its function node, which is looked up
  // again after the change.
  sim::Topology::Update([](sim::Topology& t) { t.FindDevice("a")->problem = true; });
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, Devinst("a", true), 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_NE(status & DN_HAS_PROBLEM, 0u);
  // The flag only says that there is a problem; the separate output gives its code.
  EXPECT_EQ(problem, static_cast<ULONG>(CM_PROB_FAILED_START));
}

// Compares the GUID constants used by callers with the texts the bench keys its nodes by. Both
// directions are checked, so a slip in either form, or in the conversion, shows up for the row
// concerned.
TEST(SetupApiGuids, TheBenchUsesTheSameClassGuids) {
  struct Row {
    const GUID& guid;
    const wchar_t* text;
  } rows[] = {
      {GUID_DEVCLASS_USB, sim::guids::kClassUsb},
      {GUID_DEVCLASS_MEDIA, sim::guids::kClassMedia},
      {GUID_DEVCLASS_IMAGE, sim::guids::kClassImage},
      {GUID_DEVCLASS_CAMERA, sim::guids::kClassCamera},
      {GUID_DEVINTERFACE_USB_DEVICE, sim::guids::kUsbDevice},
      {GUID_DEVINTERFACE_USB_HUB, sim::guids::kUsbHub},
      {GUID_DEVINTERFACE_USB_HOST_CONTROLLER, sim::guids::kUsbHostController},
      {KSCATEGORY_AUDIO, sim::guids::kKsAudio},
      {KSCATEGORY_VIDEO, sim::guids::kKsVideo},
      {KSCATEGORY_VIDEO_CAMERA, sim::guids::kKsVideoCamera},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(platform::GuidText(r.guid), r.text);
    GUID parsed{};
    EXPECT_TRUE(platform::ParseGuid(r.text, parsed));
    EXPECT_EQ(parsed, r.guid);
  }
}

}  // namespace

namespace {

// A depth-first walk over child and sibling links from the located root,
// as a tool that searches the whole tree goes.
std::vector<DEVINST> WalkTree() {
  // The result stays empty if the root cannot be located, which the caller checks for.
  std::vector<DEVINST> seen;
  DEVINST node = 0;
  if (CM_Locate_DevNodeW(&node, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return seen;
  for (;;) {
    // A node is noted on the way down only. Climbing back through it does not add it again, which
    // keeps the entries unique.
    seen.push_back(node);
    DEVINST next = 0;
    if (CM_Get_Child(&next, node, 0) == CR_SUCCESS) {
      node = next;
      continue;
    }
    // At a leaf the walk looks for a sibling, and climbs until an ancestor has one. From the
    // function of "a" it climbs to the device "a" and goes on to "b". When the root has no parent
    // to climb to, the walk is complete.
    while (CM_Get_Sibling(&next, node, 0) != CR_SUCCESS)
      if (CM_Get_Parent(&node, node, 0) != CR_SUCCESS) return seen;
    node = next;
  }
}

TEST_F(SetupApi, ChildAndSiblingLinksReachEveryNodeOnceFromTheRoot) {
  std::vector<DEVINST> expected;
  const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
  for (const auto& n : tree.Nodes()) expected.push_back(n.devinst);
  std::vector<DEVINST> seen = WalkTree();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 1u) << "the root is HTREE\\ROOT\\0";
  // The walk and the snapshot may order nodes differently, so both are sorted. Equal lists then
  // mean no node was skipped and none was visited twice.
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);

  // Starts nonzero so that the 0 below shows a failed lookup clearing the output.
  DEVINST out = 99;
  EXPECT_EQ(CM_Get_Sibling(&out, 1, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(CM_Get_Child(&out, Devinst("a", true), 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  // Devices "a" and "b" hang off one hub: "b" is "a"'s next sibling, and the last.
  ASSERT_EQ(CM_Get_Sibling(&out, Devinst("a", false), 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(out, Devinst("b", false));
  EXPECT_EQ(CM_Get_Sibling(&out, Devinst("b", false), 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  // A number that names no node is told apart from a real node that has no child.
  EXPECT_EQ(CM_Get_Child(&out, 0xDEAD, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
  EXPECT_EQ(CM_Get_Child(nullptr, 1, 0), static_cast<CONFIGRET>(CR_INVALID_POINTER));
}

TEST_F(SetupApi, LocateFindsAPresentInstanceIdInAnyCase) {
  WCHAR id[MAX_DEVICE_ID_LEN];
  const DEVINST b = Devinst("b", false);
  ASSERT_EQ(CM_Get_Device_IDW(b, id, MAX_DEVICE_ID_LEN, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  std::wstring lower(id);
  // Only the letter case changes, so finding the same node shows that ids are compared without
  // regard to case.
  for (auto& c : lower) c = static_cast<WCHAR>(std::towlower(c));
  DEVINST found = 0;
  EXPECT_EQ(CM_Locate_DevNodeW(&found, lower.c_str(), CM_LOCATE_DEVNODE_NORMAL), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(found, b);
  EXPECT_EQ(CM_Locate_DevNodeA(&found, win::WideToAnsi(id).c_str(), 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(found, b);
  EXPECT_EQ(CM_Locate_DevNodeW(&found, L"", 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(found, 1u);
  // A well-formed id that is not present fails and clears the output, which still held the root
  // from the call before.
  EXPECT_EQ(CM_Locate_DevNodeW(&found, L"USB\\VID_0000&PID_0000\\0", 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(CM_Locate_DevNodeW(&found, nullptr, 0x100), static_cast<CONFIGRET>(CR_INVALID_FLAG));
}

TEST_F(SetupApi, NodePropertiesFromTheConfigurationManager) {
  const DEVINST a = Devinst("a", false);
  BYTE buf[2048];
  // The length is both input and output: the capacity in bytes going in, the size of the value
  // coming out. It is therefore set again before the later reads that need the full buffer.
  ULONG len = sizeof buf, type = 0;
  ASSERT_EQ(CM_Get_DevNode_Registry_PropertyW(a, CM_DRP_DRIVER, &type, buf, &len, 0),
            static_cast<CONFIGRET>(CR_SUCCESS));
  const std::wstring key(reinterpret_cast<const WCHAR*>(buf));
  EXPECT_EQ(type, static_cast<ULONG>(REG_SZ));
  EXPECT_EQ(len, (key.size() + 1) * sizeof(WCHAR));
  // The driver key is the class GUID with braces, 38 characters, and a backslash, followed by a
  // part of its own for the device.
  EXPECT_EQ(key.substr(0, 39), L"{36fc9e60-c465-11cf-8056-444553540000}\\");

  // The same property as device setup reports it.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_USB, nullptr, nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA d = Info();
  // The body is empty because the condition does the work: the loop stops with d on the node of
  // "a".
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d) && d.DevInst != a; ++i) {
  }
  EXPECT_EQ(Text(set, d, SPDRP_DRIVER), key);
  SetupDiDestroyDeviceInfoList(set);

  ULONG shortLen = 4;
  // A 4-byte capacity fails, but the variable then holds the same size the full read returned.
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(a, CM_DRP_DRIVER, &type, buf, &shortLen, 0),
            static_cast<CONFIGRET>(CR_BUFFER_SMALL));
  EXPECT_EQ(shortLen, len) << "a short buffer learns the size";
  len = sizeof buf;
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(a, CM_DRP_DEVICEDESC, &type, buf, &len, 0),
            static_cast<CONFIGRET>(CR_SUCCESS));
  // This is the text of the device node; its function reads "USB Audio Device" instead.
  EXPECT_EQ(std::wstring(reinterpret_cast<const WCHAR*>(buf)), L"USB Composite Device");
  len = sizeof buf;
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(1, CM_DRP_DRIVER, &type, buf, &len, 0),
            static_cast<CONFIGRET>(CR_NO_SUCH_VALUE))
      << "the root has no driver";
  // The property codes of this interface start at 1, unlike those of device setup, so 0 is invalid
  // here.
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(a, 0, &type, buf, &len, 0), static_cast<CONFIGRET>(CR_INVALID_PROPERTY));
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(0xDEAD, CM_DRP_DRIVER, &type, buf, &len, 0),
            static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
}

TEST_F(SetupApi, AnsiFormsGiveTheWideTextsInTheAnsiCodePageWithByteSizes) {
  WCHAR wid[MAX_DEVICE_ID_LEN];
  ASSERT_EQ(CM_Get_Device_IDW(Devinst("b", false), wid, MAX_DEVICE_ID_LEN, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  const std::string id = win::WideToAnsi(wid);
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, id.c_str(), nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA d = Info();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));

  char text[512];
  DWORD required = 0;
  // Three characters are too few, and the required size then includes the terminator.
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &d, text, 3, &required));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(required, id.size() + 1);
  ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &d, text, sizeof text, nullptr));
  EXPECT_EQ(std::string(text), id);

  DWORD type = 0;
  // A null buffer with size 0 asks for the size only. The value it stores is checked further down,
  // since the successful call passes no size pointer.
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &d, SPDRP_HARDWAREID, &type, nullptr, 0, &required));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &d, SPDRP_HARDWAREID, &type, reinterpret_cast<PBYTE>(text),
                                                sizeof text, nullptr));
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  const std::string first = win::WideToAnsi(win::Format(L"USB\\%s&REV_%04X", VidPid().c_str(), tv::kDefaultRevision));
  const std::string second = win::WideToAnsi(L"USB\\" + VidPid());
  // Each of the two ids has a terminator and the list has one more, hence the 3. With a four-digit
  // revision that is 30 + 21 + 3 = 54 bytes, one per character, where the wide form takes two.
  EXPECT_EQ(required, first.size() + second.size() + 3) << "bytes of the ANSI multi-sz with its final terminator";
  EXPECT_EQ(std::string(text), first);
  EXPECT_EQ(std::string(text + first.size() + 1), second);
  // The closing terminator is the last byte counted: index 53 of 54.
  EXPECT_EQ(text[first.size() + second.size() + 2], '\0');

  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, &d, &GUID_DEVINTERFACE_USB_DEVICE, 0, &iface));
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &required, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  const std::string path = "\\\\?\\USB#" + win::WideToAnsi(VidPid()) + "#SN0002#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  // One byte per character here: 4 + 71 + 1 = 76, against 148 for the wide form of the same path.
  EXPECT_EQ(required, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  std::vector<BYTE> storage(required);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
  // As in the wide form, this is the fixed size of the structure and not the size of the allocated
  // buffer.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  SP_DEVINFO_DATA owner = Info();
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, required, nullptr, &owner));
  EXPECT_EQ(std::string(detail->DevicePath), path);
  EXPECT_EQ(owner.DevInst, Devinst("b", false));
  SetupDiDestroyDeviceInfoList(set);

  // The path outlives the set it was checked against: it opens the device after the set has been
  // destroyed.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

}  // namespace
