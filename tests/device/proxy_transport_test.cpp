// The transport against the bench's proxy driver and USB device.
#include <gtest/gtest.h>

#include <cstring>

#include "proxy_bench.h"

#include <platform/clock.h>
#include <sim/machine.h>
#include <sim/scheduler.h>

using tvtest::HexBytes;
using tvtest::ProxyBench;
using Result = sim::ControlHandler::Result;

namespace {

// Drives the transport calls against a simulated driver and USB device and checks both ends: what
// the caller gets back and what the driver recorded. A test builds a bench, attaches to get a
// token pair, may script the device's answers or inject a fault, makes the call and then reads the
// event list. The attach made through the bench does not appear in that list, so event 0 is the
// first request the test itself sends. The driver handle, the driver and the bus are globals
// shared with the code under test.
std::vector<std::uint8_t> ExpectedDeviceDescriptor() {
  auto d = HexBytes("1201 0002 ef02 0140");
  for (unsigned v : {tv::kMakerVendorId, tv::kDefaultProductId, tv::kDefaultRevision}) {
    d.push_back(LOBYTE(v));
    d.push_back(HIBYTE(v));
  }
  auto tail = HexBytes("0102 0001");
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

// Vendor info pages: page p holds bytes p*8 .. p*8+7.
Result Pages(const sim::SetupPacket& s, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>& in) {
  // A request other than C0 07 stalls, so a wrong direction or code fails the test and cannot pass
  // on default data.
  if (s.bmRequestType != 0xC0 || s.bRequest != 7) return Result::kStall;
  for (int i = 0; i < 8; ++i) in.push_back(static_cast<std::uint8_t>(s.wValue * 8 + i));
  return Result::kAck;
}

TEST(ProxyAttach, Wow64RecordReachesTheDriverAndTokensComeBack) {
  ProxyBench bench;
  HANDLE iface = bench.OpenInterface("a");
  ZvProxyToken t{};
  ASSERT_TRUE(ZvProxy_Attach(3, iface, &t));
  EXPECT_TRUE(t.dwTokenA || t.dwTokenB);
  const auto events = ProxyBench::Events();
  // Attaching directly through ZvProxy_Attach does leave an event, and exactly one: the whole
  // exchange is a single driver call.
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  EXPECT_EQ(e.ioctl, IOCTL_ZELUPX_ATTACH);
  ASSERT_EQ(e.record.size(), 40u);
  ULONGLONG handle = 0;
  std::memcpy(&handle, e.record.data() + 8, 8);
  EXPECT_EQ(handle, reinterpret_cast<ULONG_PTR>(iface));
  EXPECT_EQ(e.record[36], 3);
  EXPECT_EQ(e.attachMode, 3u);
  EXPECT_EQ(e.device, "a");
  EXPECT_EQ(sim::ProxyDriver::Get().Attachments(), 1u);
  EXPECT_TRUE(ZvProxy_Release(t.dwTokenA, t.dwTokenB));
  EXPECT_EQ(sim::ProxyDriver::Get().Attachments(), 0u);
  // The first release uses the pair up, so the same tokens are unknown to the driver the second
  // time.
  EXPECT_FALSE(ZvProxy_Release(t.dwTokenA, t.dwTokenB));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ProxyAttach, FailuresLeaveTheTokensZero) {
  ProxyBench bench;
  HANDLE iface = bench.OpenInterface("a");
  struct Case {
    const char* what;
    HANDLE handle;
    std::function<void()> arrange;
    DWORD error;
    // Driver calls expected for the case. 0 means the call was refused before reaching the driver;
    // 1 means the driver itself gave the error.
    size_t ioctls;
  } cases[] = {
      {"null handle", nullptr, [] {}, ERROR_INVALID_PARAMETER, 0},
      {"invalid handle value", INVALID_HANDLE_VALUE, [] {}, ERROR_INVALID_PARAMETER, 0},
      {"not an interface", bench.Driver(), [] {}, ERROR_INVALID_HANDLE, 1},
      {"driver refuses", iface, [] { sim::ProxyDriver::Get().FailNext(IOCTL_ZELUPX_ATTACH, 1, ERROR_GEN_FAILURE); },
       ERROR_GEN_FAILURE, 1},
      {"device gone", iface, [] { sim::SetPlugged("a", false); }, ERROR_DEVICE_NOT_CONNECTED, 1},
      {"no driver", iface, [] { g_ZvProxy.hDevice = nullptr; }, ERROR_PATH_NOT_FOUND, 0},
  };
  // The cases share one bench and their arrangements add up, so order matters: "a" stays unplugged
  // once "device gone" has run, and the driver handle is cleared last because no later case could
  // reach the driver.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ProxyDriver::Get().ClearEvents();
    c.arrange();
    // The tokens start as junk, so finding zeros shows that the failing call cleared them, not
    // that they were zero all along.
    ZvProxyToken t{0xDEAD, 0xBEEF};
    EXPECT_FALSE(ZvProxy_Attach(1, c.handle, &t));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(t.dwTokenA, 0u);
    EXPECT_EQ(t.dwTokenB, 0u);
    EXPECT_EQ(ProxyBench::Events().size(), c.ioctls);
  }
}

TEST(ProxyAttach, EveryAttachGetsItsOwnTokensAndASecondOpenOfTheInterfaceWorks) {
  ProxyBench bench;
  ZvProxyToken t1{}, t2{};
  ASSERT_TRUE(ZvProxy_Attach(1, bench.OpenInterface("a"), &t1));
  ASSERT_TRUE(ZvProxy_Attach(3, bench.OpenInterface("a"), &t2));
  // Tokens are compared as a pair, since two attachments may share one half and still be distinct.
  EXPECT_FALSE(t1.dwTokenA == t2.dwTokenA && t1.dwTokenB == t2.dwTokenB);
  EXPECT_EQ(sim::ProxyDriver::Get().Attachments(), 2u);
}

TEST(ProxyDriverCalls, WithoutADriverEveryCallFailsWithPathNotFound) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  // The attach has to come first because it needs the driver; from here on the valid tokens are of
  // no use.
  g_ZvProxy.hDevice = nullptr;
  BYTE buf[18];
  SetLastError(0);
  EXPECT_FALSE(ZvProxy_Release(t.dwTokenA, t.dwTokenB));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  SetLastError(0);
  EXPECT_FALSE(ZvProxy_GetDeviceDescriptor(t, buf));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The vendor calls return the Windows error as their result, while the BOOL calls above leave it
  // in the last error.
  EXPECT_EQ(ZvProxy_VendorReset(t, 0, 0), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(ProxyBuilders, DeviceDescriptorRequestAndItsBytes) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  BYTE buf[18] = {};
  ASSERT_TRUE(ZvProxy_GetDeviceDescriptor(t, buf));
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 18), ExpectedDeviceDescriptor());
  const auto e = ProxyBench::Events().at(0);
  EXPECT_EQ(e.record.size(), 40u);
  ASSERT_EQ(e.urb.size(), 136u);
  // The wide record keeps the URB address at offset 24, and the wide URB keeps the data buffer's
  // address at offset 40. The URB address is only checked for being non-zero, as the URB is not
  // visible to the test; the buffer is the test's own and must match exactly.
  ULONGLONG urbAddress = 0, bufAddress = 0;
  std::memcpy(&urbAddress, e.record.data() + 24, 8);
  std::memcpy(&bufAddress, e.urb.data() + 40, 8);
  EXPECT_NE(urbAddress, 0u);
  EXPECT_EQ(bufAddress, reinterpret_cast<ULONG_PTR>(buf));
  // The low two bytes of the time-out are put together little-endian: 0x88 | 0x13 << 8 is 0x1388,
  // or 5000.
  EXPECT_EQ(e.record[32] | e.record[33] << 8, 5000);
  EXPECT_EQ(std::vector<std::uint8_t>(e.urb.begin(), e.urb.begin() + 4), HexBytes("8800 0b00"));
  EXPECT_EQ(std::vector<std::uint8_t>(e.urb.begin() + 32, e.urb.begin() + 40), HexBytes("00000000 12000000"));
  EXPECT_EQ(std::vector<std::uint8_t>(e.urb.begin() + 128, e.urb.end()), HexBytes("0000 00 01 0000 0000"));
}

TEST(ProxyBuilders, LengthAndStatusFailuresAlwaysLeaveAnError) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  ProxyBench::Script("a", [](const sim::SetupPacket&, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&) {
    return Result::kStall;
  });
  BYTE buf[18];
  // The hook separates two kinds of failure. Descriptor requests report 17 bytes moved, one short
  // of the 18 asked; other requests get the default action and run on into the scripted stall.
  sim::UsbBus::Get().SetFaultHook("a", [](const sim::ControlRequest& r) {
    sim::FaultAction a;
    if (r.urbFunction == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE) {
      a.kind = sim::FaultAction::Kind::kForceLength;
      a.length = 17;
    }
    return a;
  });
  SetLastError(0);
  EXPECT_FALSE(ZvProxy_GetDeviceDescriptor(t, buf));
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_FALSE(ZvProxy_GetConfigDescriptor(t, buf, 18));  // the set is longer: 17 moved of 18 asked
  EXPECT_NE(GetLastError(), 0u);

  BYTE data[8];
  // 99 is a marker: the stalled request must overwrite the count with 0, not leave the caller's
  // old value standing.
  DWORD moved = 99;
  SetLastError(0);
  EXPECT_FALSE(ZvProxy_ClassInterfaceRequest(t, 0xA1, 0x81, 11, 5, 2, data, 8, 1, &moved, 5000));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(ProxyBench::Events().back().urbStatus, sim::usbd::kStallPid);
}

TEST(ProxyBuilders, StringDescriptorCarriesIndexAndLanguage) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  BYTE buf[64] = {};
  ASSERT_TRUE(ZvProxy_GetStringDescriptor(t, buf, sizeof buf, 1, 0x0409));
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), HexBytes("0e03 5a00"));  // "Zelvaq", UTF-16LE
  const auto e = ProxyBench::Events().at(0);
  // 14 bytes is 0x0E, the length in the descriptor's first byte: 2 header bytes and six 2-byte
  // characters. Fewer bytes than the 64 asked is a success here, unlike for the device descriptor,
  // whose size is fixed.
  EXPECT_EQ(e.moved, 14u);
  EXPECT_EQ(std::vector<std::uint8_t>(e.urb.begin() + 128, e.urb.end()), HexBytes("0000 01 03 0904 0000"));
}

TEST(ProxyBuilders, OutDataReachesTheDevice) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  std::vector<std::uint8_t> seen;
  ProxyBench::Script("a", [&](const sim::SetupPacket&, const std::vector<std::uint8_t>& out, std::vector<std::uint8_t>&) {
    seen = out;
    return Result::kAck;
  });
  const BYTE data[3] = {0xA5, 0x5A, 0x01};
  EXPECT_EQ(ZvProxy_WriteMem(t, 0xC3BA, 3, data), 0u);
  EXPECT_EQ(seen, HexBytes("a55a01"));
  // The data is compared at two points, in the device's handler and in the driver's record, so a
  // loss between them would show.
  EXPECT_EQ(ProxyBench::Events().at(0).outData, seen);
}

TEST(ProxyBuilders, ClassInterfaceRequestFraming) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  ProxyBench::Script("a", [](const sim::SetupPacket&, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>& in) {
    in.assign(8, 0x5A);
    return Result::kAck;
  });
  BYTE data[8] = {};
  DWORD moved = 0;
  ASSERT_TRUE(ZvProxy_ClassInterfaceRequest(t, 0xA1, 0x81, 11, 5, 2, data, 8, 1, &moved, 5000));
  EXPECT_EQ(moved, 8u);
  const auto e = ProxyBench::Events().at(0);
  EXPECT_EQ(e.urbFunction, URB_FUNCTION_CLASS_INTERFACE);
  EXPECT_EQ(e.transferFlags, 1u);
  EXPECT_EQ(e.reservedBits, 0xA1);
  EXPECT_EQ(e.setup.bmRequestType, 0xA1);
  // 11 goes into the high byte of wValue, giving 0x0B00. 5 and 2 share wIndex as high and low
  // byte, giving 0x0502. In the URB tail both appear low byte first, as 00 0b and 02 05.
  EXPECT_EQ(e.setup.wValue, 0x0B00);
  EXPECT_EQ(e.setup.wIndex, 0x0502);
  EXPECT_EQ(std::vector<std::uint8_t>(e.urb.begin() + 128, e.urb.end()), HexBytes("a1 81 000b 0205 0000"));
}

TEST(ProxyBuilders, ControlTransferTakesTheSetupPacketAsGiven) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  BYTE buf[64] = {};
  DWORD moved = 0;
  ASSERT_TRUE(ZvProxy_ControlTransfer(t, 0x80, 6, 0x0100, 0, 18, buf, sizeof buf, &moved, 5000));
  EXPECT_EQ(moved, 18u);
  const auto e = ProxyBench::Events().at(0);
  // The IN flag goes with the top bit of the request type 0x80. The tail below is the 8-byte setup
  // packet itself, so its last two bytes hold wLength (0x12 for 18), which the other builders
  // leave at zero.
  EXPECT_EQ(e.transferFlags, USBD_TRANSFER_DIRECTION_IN | USBD_DEFAULT_PIPE_TRANSFER);
  EXPECT_EQ(std::vector<std::uint8_t>(e.urb.begin() + 128, e.urb.end()), HexBytes("8006 0001 0000 1200"));
  // wLength beyond the buffer would let the device write past it.
  EXPECT_FALSE(ZvProxy_ControlTransfer(t, 0x80, 6, 0x0100, 0, 65, buf, sizeof buf, &moved, 5000));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Still one event: the refused request was not sent.
  EXPECT_EQ(ProxyBench::Events().size(), 1u);
}

TEST(ProxyVendorOps, RequestTable) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  ProxyBench::Script("a", [](const sim::SetupPacket& s, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>& in) {
    // The device fills the full wLength, because a read that moves fewer bytes than asked can
    // count as a failure.
    in.assign(s.wLength, 0x11);
    return Result::kAck;
  });
  BYTE b[16] = {};
  struct Row {
    const char* what;
    std::function<DWORD()> call;
    // The reserved byte in the URB and the request type on the wire are listed apart because they
    // can differ: "status" and "read 5" put 0x40 in the URB and still go out as 0xC0, with the
    // transfer flag giving the direction. "read mem" has 0xC0 in both.
    std::uint8_t reservedBits, bmRequestType, bRequest;
    std::uint16_t wValue, wIndex, wLength;
    std::uint32_t flags;
  } rows[] = {
      {"status", [&] { return ZvProxy_GetVendorStatus(t, 0x1234, b); }, 0x40, 0xC0, 6, 0x1234, 0, 1, 1},
      {"reset", [&] { return ZvProxy_VendorReset(t, 2, 7); }, 0x40, 0x40, 1, 2, 7, 0, 0},
      {"cmd 2", [&] { return ZvProxy_VendorCmd2(t, 5); }, 0x40, 0x40, 2, 5, 0, 0, 0},
      {"cmd 3", [&] { return ZvProxy_VendorCmd3(t, 6); }, 0x40, 0x40, 3, 6, 0, 0, 0},
      {"write 4", [&] { return ZvProxy_VendorWrite4(t, 1, 2, 16, b); }, 0x40, 0x40, 4, 1, 2, 16, 0},
      {"read 5", [&] { return ZvProxy_VendorRead5(t, 3, 4, 16, b); }, 0x40, 0xC0, 5, 3, 4, 16, 1},
      {"reset v2 kind 7", [&] { return ZvProxy_ResetDeviceV2(t, 9, 7); }, 0x40, 0x40, 0x20, 9, 0, 0, 0},
      {"reset v2 kind 8", [&] { return ZvProxy_ResetDeviceV2(t, 9, 8); }, 0x40, 0x40, 0x21, 9, 0, 0, 0},
      {"reset v2 kind 9", [&] { return ZvProxy_ResetDeviceV2(t, 9, 9); }, 0x40, 0x40, 0x22, 9, 0, 0, 0},
      {"read mem", [&] { return ZvProxy_ReadMem(t, 0xFE21, 2, b); }, 0xC0, 0xC0, 0x25, 0, 0xFE21, 2, 1},
      {"write mem", [&] { return ZvProxy_WriteMem(t, 0xFF92, 1, b); }, 0x40, 0x40, 0x24, 0, 0xFF92, 1, 0},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Cleared for each row so that the count of one below proves the call makes a single request.
    sim::ProxyDriver::Get().ClearEvents();
    EXPECT_EQ(r.call(), 0u);
    const auto events = ProxyBench::Events();
    ASSERT_EQ(events.size(), 1u);
    const auto& e = events[0];
    EXPECT_EQ(e.urbFunction, URB_FUNCTION_VENDOR_DEVICE);
    EXPECT_EQ(e.reservedBits, r.reservedBits);
    EXPECT_EQ(e.setup.bmRequestType, r.bmRequestType);
    EXPECT_EQ(e.setup.bRequest, r.bRequest);
    EXPECT_EQ(e.setup.wValue, r.wValue);
    EXPECT_EQ(e.setup.wIndex, r.wIndex);
    EXPECT_EQ(e.setup.wLength, r.wLength);
    EXPECT_EQ(e.transferFlags, r.flags);
    EXPECT_EQ(e.timeoutMs, 5000u);
  }
}

TEST(ProxyVendorOps, ArgumentGuardsSendNothing) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  // The buffer really holds 4097 bytes, so the refusals below come from the length limit and not
  // from a short buffer.
  std::vector<BYTE> big(4097);
  // Kinds 7, 8 and 9 map to requests 0x20, 0x21 and 0x22; 6 lies just below that range. This guard
  // answers with an HRESULT, the two length guards with plain Windows errors, so callers can't
  // compare the results against one kind of code.
  EXPECT_EQ(ZvProxy_ResetDeviceV2(t, 0, 6), static_cast<DWORD>(E_INVALIDARG));
  EXPECT_EQ(ZvProxy_VendorWrite4(t, 0, 0, 4097, big.data()), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ZvProxy_VendorRead5(t, 0, 0, 4097, big.data()), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(ProxyBench::Events().empty());
}

TEST(ProxyVendorOps, VendorInfoIsReadInPiecesAndStopsAtTheFirstBadOne) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  ProxyBench::Script("a", Pages);
  BYTE info[96] = {};
  ASSERT_EQ(ZvProxy_ReadVendorInfo(t, 0, 32, info), 0u);
  auto events = ProxyBench::Events();
  ASSERT_EQ(events.size(), 4u);
  for (std::uint16_t i = 0; i < 4; ++i) EXPECT_EQ(events[i].setup.wValue, i);
  // Page p starts at p * 8, so the bytes count up without a gap only if the four pieces land in
  // order.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(info[i], i);

  struct Case {
    const char* what;
    sim::FaultAction fault;
    DWORD result;
  } cases[] = {
      {"piece 3 moves 7 bytes", {sim::FaultAction::Kind::kForceLength, 0, 0, 7, 0}, static_cast<DWORD>(E_FAIL)},
      {"piece 3 fails", {sim::FaultAction::Kind::kFailIoctl, ERROR_GEN_FAILURE, 0, 0, 0}, ERROR_GEN_FAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ProxyDriver::Get().ClearEvents();
    sim::UsbBus::Get().SetFaultHook("a", [&](const sim::ControlRequest& r) {
      // Piece 3 is the fourth request. Reading 96 bytes would take twelve, so four events show
      // that the bad piece is sent and nothing after it.
      return r.setup.wValue == 3 ? c.fault : sim::FaultAction{};
    });
    EXPECT_EQ(ZvProxy_ReadVendorInfo(t, 0, 96, info), c.result);
    EXPECT_EQ(ProxyBench::Events().size(), 4u);
  }
}

TEST(ProxyVendorOps, VendorInfoPieceNumbersWrapAt256AndAShortTailIsCopiedOnly) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  ProxyBench::Script("a", Pages);
  BYTE info[12];
  // The marker shows where the copy ends. Ten bytes take two pieces of 8, and only 2 bytes of the
  // second may land, so info[10] must keep 0xEE.
  std::memset(info, 0xEE, sizeof info);
  BYTE guard[4];
  std::memset(guard, 0xEE, sizeof guard);
  ASSERT_EQ(ZvProxy_ReadVendorInfo(t, 255, 10, info), 0u);
  const auto events = ProxyBench::Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].setup.wValue, 255);
  // The piece number after 255 is 0, not 256, so the second piece brings the bytes of page 0:
  // info[8] is 0 and info[9] is 1.
  EXPECT_EQ(events[1].setup.wValue, 0);
  EXPECT_EQ(info[8], 0);
  EXPECT_EQ(info[9], 1);
  EXPECT_EQ(info[10], 0xEE);
}

// The requests themselves succeed here. The read brings 1 byte of the 2 asked and the write is
// made to report 0 moved, and either mismatch alone must turn into E_FAIL.
TEST(ProxyVendorOps, MemoryAccessChecksTheMovedLength) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  ProxyBench::Script("a", [](const sim::SetupPacket&, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>& in) {
    in = {0x42};
    return Result::kAck;
  });
  BYTE b[2];
  EXPECT_EQ(ZvProxy_ReadMem(t, 0xFE21, 2, b), static_cast<DWORD>(E_FAIL));
  sim::UsbBus::Get().SetFaultHook("a", [](const sim::ControlRequest&) {
    return sim::FaultAction{sim::FaultAction::Kind::kForceLength, 0, 0, 0, 0};
  });
  EXPECT_EQ(ZvProxy_WriteMem(t, 0xFF92, 2, b), static_cast<DWORD>(E_FAIL));
}

TEST(ProxySubmit, DriverSideFailuresReachTheCaller) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  BYTE buf[18];
  struct Case {
    const char* what;
    std::function<void()> arrange;
    DWORD error;
  } cases[] = {
      {"unknown tokens", [&] { t.dwTokenA ^= 1; }, ERROR_INVALID_PARAMETER},
      {"latency above the time-out",
       [] {
         sim::UsbBus::Get().SetFaultHook("a", [](const sim::ControlRequest&) {
           // 6000 ms is more than the 5000 ms time-out the request carries. The scaled clock below
           // keeps the real wait short.
           return sim::FaultAction{sim::FaultAction::Kind::kLatency, 0, 0, 0, 6000};
         });
       },
       ERROR_SEM_TIMEOUT},
      {"injected", [] { sim::ProxyDriver::Get().FailNext(IOCTL_ZELUPX_SUBMIT_URB, 1, ERROR_NOT_READY); },
       ERROR_NOT_READY},
  };
  platform::ScopedClockScale fast(1000);
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case flips a bit in the token itself, so the good pair is kept and put back. The
    // hook is removed for the same reason, or the latency would also hit the next case.
    ZvProxyToken saved = t;
    c.arrange();
    SetLastError(0);
    EXPECT_FALSE(ZvProxy_GetDeviceDescriptor(t, buf));
    EXPECT_EQ(GetLastError(), c.error);
    t = saved;
    sim::UsbBus::Get().SetFaultHook("a", nullptr);
  }
}

TEST(ProxySubmit, ANewArrivalIsNotReadyForItsFirstRequests) {
  ProxyBench bench;
  // The count is stored before the device comes back and the attach follows, because an attachment
  // made earlier would not survive the new arrival. Attaching uses up neither of the two refusals;
  // two submitted requests do.
  sim::Topology::Update([](sim::Topology& t) { t.FindDevice("b")->notReady = 2; });
  sim::Reenumerate("b");
  ZvProxyToken t = bench.Attach("b");
  BYTE buf[18];
  for (DWORD expected : {ERROR_NOT_READY, ERROR_NOT_READY}) {
    EXPECT_FALSE(ZvProxy_GetDeviceDescriptor(t, buf));
    EXPECT_EQ(GetLastError(), expected);
  }
  EXPECT_TRUE(ZvProxy_GetDeviceDescriptor(t, buf));
}

TEST(ProxySubmit, AReenumeratedDeviceIsGoneForTheOldAttachment) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  // The token pair is not renewed by the return of the device. The caller has to attach again.
  sim::Reenumerate("a");
  BYTE buf[18];
  EXPECT_FALSE(ZvProxy_GetDeviceDescriptor(t, buf));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

TEST(ProxySubmit, AKernelOfTheOtherWidthRefusesTheUrbWithInvalidParameter) {
  ProxyBench bench;
  ZvProxyToken t = bench.Attach("a");
  auto profile = sim::LoadMachineProfile();
  // The width changes after the attach, so only the URB meets the other kernel. Its refusal sits
  // in the URB status, and the caller sees it as the general ERROR_GEN_FAILURE.
  profile.arch = sim::Arch::kX86;
  sim::SaveMachineProfile(profile);
  BYTE buf[18];
  SetLastError(0);
  EXPECT_FALSE(ZvProxy_GetDeviceDescriptor(t, buf));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(ProxyBench::Events().at(0).urbStatus, sim::usbd::kInvalidParameter);
}

}  // namespace
