// Two devices on a hub: list them, open one, attach, read its descriptor,
// unplug it, and find the requests in the USB trace.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "proxy_bench.h"

#include <sim/scheduler.h>
#include <sim/usb_trace.h>
#include <win/file.h>
#include <win/setupapi.h>
#include <win/text.h>

using tvtest::ProxyBench;

namespace {

// The size is passed in bytes, not characters. A failed read gives an empty string, the same as an
// empty property.
std::wstring Property(HDEVINFO set, SP_DEVINFO_DATA& d, DWORD property) {
  WCHAR buf[512] = {};
  return SetupDiGetDeviceRegistryPropertyW(set, &d, property, nullptr, reinterpret_cast<PBYTE>(buf), sizeof buf, nullptr)
             ? buf
             : L"";
}

std::wstring AudioInterfacePath(HDEVINFO set, SP_DEVINFO_DATA& d) {
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  if (!SetupDiEnumDeviceInterfaces(set, &d, &KSCATEGORY_AUDIO, 0, &iface)) return L"";
  DWORD size = 0;
  // This call has no buffer and serves only to learn the needed size; the second call below fills
  // the storage.
  SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &size, nullptr);
  std::vector<BYTE> storage(size);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
  // Must be the size of the fixed structure, not of the whole allocation, or the call is rejected.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  // The path is copied into the returned string before the storage behind it is freed.
  return SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, nullptr, nullptr) ? detail->DevicePath : L"";
}

TEST(ProxyBench, ListOpenAttachReadUnplugAndTrace) {
  ProxyBench bench;
  tvtest::TempDir dir;
  const auto trace = dir.Path() / "usb.jsonl";
  sim::SetUsbTraceFile(trace);

  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, L"USB", nullptr, DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> locations;
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); ++i) locations.push_back(Property(set, d, SPDRP_LOCATION_PATHS));
  // Enumeration also returns false on errors, so the last error has to confirm that the list
  // simply ended. Nothing may come between the loop and this check.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  ASSERT_EQ(locations.size(), 2u);
  EXPECT_EQ(locations[0], L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(1)#USBMI(0)");
  // The two paths differ only in the second USB part, the port on the hub: 1 for "a", 2 for "b".
  EXPECT_EQ(locations[1], L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(2)#USBMI(0)");

  // Index 1 is the device on port 2, "b", the one unplugged further down.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &d));
  WCHAR id[260];
  ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(set, &d, id, 260, nullptr));
  const std::wstring path = AudioInterfacePath(set, d);
  // The id and path are already copied, so the set is no longer needed.
  SetupDiDestroyDeviceInfoList(set);
  ASSERT_FALSE(path.empty());

  HANDLE iface = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(iface, INVALID_HANDLE_VALUE);
  // Share mode 0 on an ordinary file would make this second open fail with a sharing violation; an
  // interface path has to allow it.
  HANDLE again = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "a second open of an interface path must not fail";
  CloseHandle(again);

  ZvProxyToken token{};
  ASSERT_TRUE(ZvProxy_Attach(3, iface, &token));
  BYTE descriptor[18] = {};
  ASSERT_TRUE(ZvProxy_GetDeviceDescriptor(token, descriptor));
  // A device descriptor starts with its own length, 18, and the type 1.
  EXPECT_EQ(descriptor[0], 18);
  EXPECT_EQ(descriptor[1], 1);
  EXPECT_EQ(descriptor[8] | descriptor[9] << 8, tv::kMakerVendorId);

  sim::SetPlugged("b", false);
  // Cleared so that the code checked below must come from the failing request and not from an
  // earlier call.
  SetLastError(0);
  EXPECT_FALSE(ZvProxy_GetDeviceDescriptor(token, descriptor));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  // Releasing the token has to work even though the device is gone.
  EXPECT_TRUE(ZvProxy_Release(token.dwTokenA, token.dwTokenB));
  CloseHandle(iface);
  sim::SetUsbTraceFile({});

  // The device node's id: the trace names the USB device, not its function.
  std::wstring deviceId = id;
  // Cuts the id before the interface part; an id without "&MI_" would stay whole, since find then
  // returns npos.
  deviceId = deviceId.substr(0, deviceId.find(L"&MI_"));
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u) << "the request to the unplugged device never reached it";
  std::string devText = win::WideToAnsi(deviceId);
  // Doubles each backslash as JSON does. In "USB\VID" the match is at 3 and the search goes on at
  // 5, past both, so the inserted one isn't found again.
  for (size_t p = 0; (p = devText.find('\\', p)) != std::string::npos; p += 2) devText.insert(p, "\\");
  EXPECT_NE(lines[0].find("\"dev\":\"" + devText + "\\\\"), std::string::npos) << lines[0];
  // The setup packet in wire order: 80 06 is a standard read of a descriptor, 00 01 is value
  // 0x0100 (device descriptor, index 0), 00 00 the index, and 12 00 the length 18.
  EXPECT_NE(lines[0].find("\"setup\":\"8006000100001200\""), std::string::npos) << lines[0];
  // The reply begins with length 0x12, type 1 and USB version 0x0200, low byte first.
  EXPECT_NE(lines[0].find("\"data\":\"12010002"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"status\":0}"), std::string::npos) << lines[0];
}

}  // namespace
