// After the library opens the driver, the transport reaches the bench's devices through it.
#include <gtest/gtest.h>
#include <sim/device_tree.h>
#include <sim/usb_topology.h>
#include <tv/vendor_constants.h>
#include <win/file.h>

#include "device/proxy_driver.h"
#include "device/proxy_installer.h"
#include "support/fixtures.h"

namespace {

// Walks a snapshot taken at the moment of the call, so the topology must be set up before. The
// first audio interface of the named device wins, and an empty string means there is none.
std::wstring AudioInterfacePath(const std::string& device) {
  const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
  for (const auto& n : tree.Nodes())
    if (n.device == device)
      for (const auto& i : n.interfaces)
        if (i.classGuid == sim::guids::kKsAudio) return i.path;
  return L"";
}

TEST(InstallerTransport, TheInstalledDriverCarriesADeviceDescriptorRequestToABenchDevice) {
  tvtest::FreshBench bench;
  sim::Topology::Update([](sim::Topology& t) {
    // Starts from the bare topology, so "a" is the only device added here, behind the hub's port
    // 1.
    t = sim::Topology::Bare();
    t.AddHub("hub1", "xhci0", 1);
    sim::DeviceSpec d;
    d.name = "a";
    d.parent = "hub1";
    d.port = 1;
    d.vid = tv::kMakerVendorId;
    d.pid = tv::kDefaultProductId;
    d.rev = tv::kDefaultRevision;
    t.AddDevice(d);
  });
  ASSERT_EQ(ZvProxy_Open(), 1);
  const std::wstring path = AudioInterfacePath("a");
  ASSERT_FALSE(path.empty());
  HANDLE iface = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(iface, INVALID_HANDLE_VALUE);
  ZvProxyToken token{};
  ASSERT_TRUE(ZvProxy_Attach(3, iface, &token));
  BYTE descriptor[18] = {};
  ASSERT_TRUE(ZvProxy_GetDeviceDescriptor(token, descriptor));
  // Descriptor fields are little-endian: the vendor id is in bytes 8 and 9, the product id in 10
  // and 11. Bytes 0x34 0x12 would give 0x1234.
  EXPECT_EQ(descriptor[8] | (descriptor[9] << 8), tv::kMakerVendorId);
  EXPECT_EQ(descriptor[10] | (descriptor[11] << 8), tv::kDefaultProductId);
  // Taken down in reverse order: the attachment first, then the interface handle, then the
  // library.
  EXPECT_TRUE(ZvProxy_Release(token.dwTokenA, token.dwTokenB));
  CloseHandle(iface);
  ZvProxy_Close();
}

}  // namespace
