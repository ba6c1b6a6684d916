// Device objects and DeviceIoControl, as Windows documents them.
#include <gtest/gtest.h>

#include <cstring>

#include "support/fixtures.h"

#include <platform/devices.h>
#include <platform/kobject.h>
#include <sim/device_tree.h>
#include <sim/kernel_services.h>
#include <sim/setup_faults.h>
#include <sim/usb_topology.h>
#include <win/errors.h>
#include <win/io.h>
#include <win/usbioctl.h>

namespace {

// Echoes its input reversed and records what it was handed.
class Echo : public platform::KernelObject {
 public:
  // Both pointers are kept only for comparing addresses after the call; they are not read through.
  const void* seenIn = nullptr;
  void* seenOut = nullptr;
  DWORD IoControl(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen, DWORD& returned) override {
    seenIn = in;
    seenOut = out;
    // CTL_CODE shifts the function number left by two bits, so adding 4 selects the next function,
    // 0x802 instead of 0x801. This branch leaves the returned count untouched.
    if (code == CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS) + 4) return ERROR_NOT_READY;
    // The shorter of the two lengths bounds the copy, so neither buffer is overrun when they
    // differ.
    const DWORD n = inLen < outLen ? inLen : outLen;
    auto* dst = static_cast<BYTE*>(out);
    // Input and output can be the same memory, so the input is copied first. Reversing {1, 2, 3,
    // 4} in place would give {4, 3, 3, 4}, because the first two bytes are overwritten before they
    // are read.
    BYTE tmp[64];
    std::memcpy(tmp, in, n);
    for (DWORD i = 0; i < n; ++i) dst[i] = tmp[n - 1 - i];
    returned = n;
    return 0;
  }
};

// The device type goes to bit 16, access to bit 14, the function to bit 2 and the method to bit 0.
// For the first row, 0x22 << 16 is 0x220000 and 0xB13 << 2 is 0x2C4C, which gives 0x222C4C. In the
// last row access 3 adds 0xC000, function 1 adds 4 and the method adds 3.
TEST(DeviceIoControl, CtlCodePacksTypeAccessFunctionAndMethod) {
  EXPECT_EQ(CTL_CODE(FILE_DEVICE_UNKNOWN, 0xB13, METHOD_BUFFERED, FILE_ANY_ACCESS), 0x222C4Cu);
  EXPECT_EQ(CTL_CODE(FILE_DEVICE_USB, 0x102, METHOD_BUFFERED, FILE_ANY_ACCESS), 0x220408u);
  EXPECT_EQ(CTL_CODE(0x22, 1, METHOD_NEITHER, FILE_READ_ACCESS | FILE_WRITE_ACCESS), 0x0022C007u);
}

TEST(DeviceIoControl, BufferedControlsCopyInputInAndOutputOut) {
  auto echo = std::make_shared<Echo>();
  HANDLE h = platform::InsertHandle(echo);
  BYTE in[4] = {1, 2, 3, 4}, out[4] = {};
  // A value no reply here produces, so the 4 below must come from the call.
  DWORD returned = 99;
  const DWORD code = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
  ASSERT_TRUE(DeviceIoControl(h, code, in, sizeof in, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(std::vector<BYTE>(out, out + 4), (std::vector<BYTE>{4, 3, 2, 1}));
  EXPECT_NE(echo->seenIn, in) << "the driver sees the system buffer, not the caller's";
  EXPECT_EQ(echo->seenIn, echo->seenOut) << "one system buffer serves input and output";

  // The count still holds 4 from the call above, so the 0 expected after this failure shows that
  // DeviceIoControl clears it even though Echo does not.
  EXPECT_FALSE(DeviceIoControl(h, code + 4, in, sizeof in, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_EQ(returned, 0u);
  CloseHandle(h);
  // The test's own reference keeps the Echo object alive, so this failure comes from the closed
  // handle and not from a destroyed object.
  EXPECT_FALSE(DeviceIoControl(h, code, in, sizeof in, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A plain KernelObject does not override IoControl, so its default answer is what reaches the
// caller: a valid handle, but an unsupported function.
TEST(DeviceIoControl, ObjectsWithoutControlsFailWithInvalidFunction) {
  HANDLE h = platform::InsertHandle(std::make_shared<platform::KernelObject>());
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(h, 0x222C48, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(h);
}

TEST(DeviceObjects, TheProxyDriverExistsOnlyWhileItsServiceRuns) {
  tvtest::FreshBench bench;
  DWORD error = 0;
  EXPECT_EQ(platform::OpenDeviceObject(L"\\\\.\\ZelUpx", 0, 0, error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  sim::SetKernelServiceRunning("ZelUpx", true);
  auto first = platform::OpenDeviceObject(L"\\\\.\\ZelUpx", 0, 0, error);
  // Opened while the first object is still held, and in another letter case, so one call checks
  // both sharing and case-insensitive names.
  auto second = platform::OpenDeviceObject(L"\\\\.\\zelupx", 0, 0, error);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr) << "share mode 0 is not enforced on this device object";
  // The running service makes its own name available, not others.
  EXPECT_EQ(platform::OpenDeviceObject(L"\\\\.\\NoSuchDevice", 0, 0, error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  sim::SetKernelServiceRunning("ZelUpx", false);
}

TEST(DeviceObjects, AnInterfacePathOpensAnyNumberOfTimesWhileItsDeviceIsPresent) {
  tvtest::FreshBench bench;
  sim::Topology::Update([](sim::Topology& t) { t = sim::Topology::Default(); });
  std::wstring path;
  {
    // The snapshot lives only in this block; the path is copied out. With several functions the
    // last one's first interface wins, and it must be an audio interface of the first device for
    // the steps below to apply.
    const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
    for (const auto& n : tree.Nodes())
      if (n.isFunction) path = n.interfaces.at(0).path;
  }
  ASSERT_FALSE(path.empty());
  DWORD error = 0;
  EXPECT_NE(platform::OpenDeviceObject(path, 0, 0, error), nullptr);
  EXPECT_NE(platform::OpenDeviceObject(path, 0, 0, error), nullptr);
  // The fault is keyed by interface class, so it affects this path through its class and not
  // through its text.
  sim::SetupFaults::Get().interfaceOpenError[sim::guids::kKsAudio] = ERROR_SHARING_VIOLATION;
  EXPECT_EQ(platform::OpenDeviceObject(path, 0, 0, error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Cleared before the unplug; otherwise the sharing error could hide the one that an absent
  // device gives.
  sim::SetupFaults::Reset();
  sim::Topology::Update([](sim::Topology& t) { t.Unplug(t.devices.at(0)); });
  EXPECT_EQ(platform::OpenDeviceObject(path, 0, 0, error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

namespace {

// The names a hub stack hands out, and what opens by them.
TEST(DeviceObjects, HubsOpenByTheNamesTheirControlsGive) {
  tvtest::FreshBench bench;
  sim::Topology::Update([](sim::Topology& t) {
    t = sim::Topology::Bare();
    // The hub sits on port 2 of the root hub, which is the port queried further down.
    t.AddHub("hub1", "xhci0", 2);
  });
  std::wstring controllerPath;
  {
    const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
    for (const auto& n : tree.Nodes())
      for (const auto& i : n.interfaces)
        if (i.classGuid == sim::guids::kUsbHostController) controllerPath = i.path;
  }
  DWORD error = 0;
  HANDLE controller = platform::InsertHandle(platform::OpenDeviceObject(controllerPath, 0, 0, error));
  // The root hub's name: a 6-byte call learns the length, the second the name.
  USB_ROOT_HUB_NAME head{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(controller, IOCTL_USB_GET_ROOT_HUB_NAME, &head, sizeof head, &head, sizeof head,
                              &returned, nullptr));
  EXPECT_EQ(returned, sizeof head);
  const ULONG actual = head.ActualLength;
  // The length reported by the first call counts the whole structure, the leading ULONG included,
  // so it serves directly as the buffer size.
  std::vector<BYTE> reply(actual);
  ASSERT_TRUE(DeviceIoControl(controller, IOCTL_USB_GET_ROOT_HUB_NAME, reply.data(), actual, reply.data(), actual,
                              &returned, nullptr));
  EXPECT_EQ(returned, actual);
  std::wstring name;
  // The text starts after the 4-byte length and is read as little-endian pairs: 0x55, 0x00 becomes
  // 'U'. The loop ends at a zero pair, or before a pair that would pass the returned size.
  for (size_t i = sizeof(ULONG); i + 1 < returned && (reply[i] || reply[i + 1]); i += 2)
    name += static_cast<wchar_t>(reply[i] | reply[i + 1] << 8);
  EXPECT_EQ(name.rfind(L"USB#ROOT_HUB30#4&", 0), 0u) << "no \\\\?\\ in front";
  EXPECT_NE(name.find(L"#{f18a0e88-c30c-11d0-8815-00a0c906bed8}"), std::wstring::npos);
  CloseHandle(controller);

  // The name comes without a prefix, so the device prefix has to be added before it can be opened.
  auto hub = platform::OpenDeviceObject(L"\\\\.\\" + name, 0, 0, error);
  ASSERT_NE(hub, nullptr);
  HANDLE h = platform::InsertHandle(hub);
  USB_NODE_INFORMATION info{};
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info, &returned,
                              nullptr));
  EXPECT_EQ(info.HubInformation.HubDescriptor.bNumberOfPorts, 4);
  USB_NODE_CONNECTION_INFORMATION_EX port{};
  // The structure is both request and reply: the port number goes in, the rest comes back. Ports
  // count from 1.
  port.ConnectionIndex = 2;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &port, sizeof port, &port, sizeof port,
                              &returned, nullptr));
  const ULONG status = port.ConnectionStatus;  // packed: read by value
  EXPECT_EQ(port.DeviceIsHub, 1);
  EXPECT_EQ(status, static_cast<ULONG>(DeviceConnected));
  // One past the four ports reported above, so the index itself is what gets rejected.
  port.ConnectionIndex = 5;
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &port, sizeof port, &port,
                               sizeof port, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(h);
  EXPECT_EQ(platform::OpenDeviceObject(L"\\\\.\\USB#NOTHING", 0, 0, error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
