// The request record and URB layouts, byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "proxy_bench.h"

using tvtest::HexBytes;

namespace {

// Encodes request records and URBs in the wide and the 32-bit layout and compares the bytes with
// hand-written hex, so a moved field shows as a byte difference. The two helpers size their
// buffers for the 64-bit layout and return just the length the encoder reports. A refusal reports
// 0 and reaches a test as an empty vector. The last test goes the other way and decodes a finished
// URB.
std::vector<std::uint8_t> Record(const ZvProxyRequest& r, BOOL wide) {
  BYTE rec[sizeof(ZvProxyRequest64)];
  const DWORD n = ZvProxy_EncodeRequest(r, wide, rec);
  return std::vector<std::uint8_t>(rec, rec + n);
}

std::vector<std::uint8_t> Urb(const ZvUrbFields& f, BOOL wide) {
  BYTE urb[ZV_URB_SIZE_64];
  const DWORD n = ZvProxy_EncodeUrb(f, wide, urb);
  return std::vector<std::uint8_t>(urb, urb + n);
}

TEST(ProxyRequestLayout, ControlCodes) {
  EXPECT_EQ(IOCTL_ZELUPX_ATTACH, 0x222C4Cu);
  EXPECT_EQ(IOCTL_ZELUPX_SUBMIT_URB, 0x222C48u);
  EXPECT_EQ(IOCTL_ZELUPX_RELEASE, 0x222C44u);
}

TEST(ProxyRequestLayout, Wow64AttachPutsTheHandleAt8AndTheModeAt36) {
  ZvProxyRequest r{};
  r.hInterface = 0x0000123456789ABCull;
  r.dwAttachMode = 3;
  EXPECT_EQ(Record(r, TRUE), HexBytes("0000000000000000 bc9a785634120000 00000000 00000000"
                                      "0000000000000000 00000000 03000000"));
}

// 5000 is 0x1388, stored as 88 13 00 00. The handle and the URB address take 4 bytes here, so the
// record is 32 bytes long against 40 in the wide layout.
TEST(ProxyRequestLayout, ThirtyTwoBitSubmitPutsTheUrbAt16AndTheTimeoutAt20) {
  ZvProxyRequest r{};
  r.dwTokenA = 0x11223344;
  r.dwTokenB = 0x55667788;
  r.qwUrb = 0x00401000;
  r.dwTimeout = 5000;
  EXPECT_EQ(Record(r, FALSE), HexBytes("00000000 00000000 44332211 88776655 00104000 88130000 00000000 00000000"));
}

TEST(ProxyRequestLayout, ThirtyTwoBitLayoutRefusesAddressesAbove4GiB) {
  ZvProxyRequest urb{};
  urb.qwUrb = 0x100000000ull;
  ZvProxyRequest handle{};
  handle.hInterface = 0x100000000ull;
  EXPECT_TRUE(Record(urb, FALSE).empty());
  EXPECT_TRUE(Record(handle, FALSE).empty());
  EXPECT_EQ(Record(urb, TRUE).size(), 40u);
}

TEST(ProxyRequestLayout, A64BitBuildAlwaysUsesTheWideLayout) {
  const BOOL saved = g_bWow64;
  // With the flag off the answer depends on the pointer size alone. The flag is a global, so its
  // saved value is put back for later tests.
  g_bWow64 = FALSE;
  EXPECT_EQ(ZvProxy_UseWideLayout(), sizeof(void*) == 8 ? TRUE : FALSE);
  g_bWow64 = TRUE;
  EXPECT_TRUE(ZvProxy_UseWideLayout());
  g_bWow64 = saved;
}

ZvUrbFields DeviceDescriptorFields(ULONGLONG buffer) {
  ZvUrbFields f{};
  f.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  f.TransferBufferLength = 18;
  f.TransferBuffer = buffer;
  f.Tail[3] = USB_DEVICE_DESCRIPTOR_TYPE;
  return f;
}

// The first word is the URB's own length: 24 header bytes, 40 up to the end of the link, 64 of hca
// and 8 of tail make 136, or 0x88.
TEST(ProxyUrbLayout, SixtyFourBitDescriptorRequest) {
  const auto expected = HexBytes(
      "8800 0b00 00000000 0000000000000000 00000000 00000000"  // header
      "0000000000000000 00000000 12000000 5544332211000000"    // pipe, flags, length, buffer
      "0000000000000000 0000000000000000"                      // MDL, link
      "0000000000000000 0000000000000000 0000000000000000 0000000000000000"
      "0000000000000000 0000000000000000 0000000000000000 0000000000000000"  // hca
      "0000 00 01 0000 0000");                                               // index 0, type 1, langid 0
  EXPECT_EQ(Urb(DeviceDescriptorFields(0x1122334455ull), TRUE), expected);
}

// Pointers shrink to 4 bytes and hca to 32, so the length drops to 80 (0x50) and the tail starts
// at offset 72.
TEST(ProxyUrbLayout, ThirtyTwoBitVendorRequest) {
  ZvUrbFields f{};
  f.Function = URB_FUNCTION_VENDOR_DEVICE;
  f.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
  f.TransferBufferLength = 8;
  f.TransferBuffer = 0x00402000;
  const BYTE tail[8] = {0xC0, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(f.Tail, tail, sizeof tail);
  const auto expected = HexBytes(
      "5000 1700 00000000 00000000 00000000"   // header
      "00000000 01000000 08000000 00204000"    // pipe, flags, length, buffer
      "00000000 00000000"                      // MDL, link
      "0000000000000000 0000000000000000 0000000000000000 0000000000000000"  // hca
      "c0 07 0300 0000 0000");                 // reserved bits, request, value, index
  EXPECT_EQ(Urb(f, FALSE), expected);
}

TEST(ProxyUrbLayout, ThirtyTwoBitUrbRefusesBuffersAbove4GiB) {
  EXPECT_TRUE(Urb(DeviceDescriptorFields(0x100000000ull), FALSE).empty());
}

TEST(ProxyUrbLayout, ResultIsReadFromStatusAndTransferBufferLength) {
  BYTE urb[ZV_URB_SIZE_64] = {};
  const BYTE status[4] = {0x04, 0x00, 0x00, 0xC0};
  std::memcpy(urb + 4, status, 4);
  // The two offsets hold different lengths, so getting 17 or 9 back tells which layout the decoder
  // read.
  urb[36] = 17;
  urb[24] = 9;  // where the 32-bit layout keeps the length
  ULONG s = 0, moved = 0;
  ZvProxy_DecodeUrbResult(urb, TRUE, s, moved);
  EXPECT_EQ(s, 0xC0000004u);
  EXPECT_EQ(moved, 17u);
  ZvProxy_DecodeUrbResult(urb, FALSE, s, moved);
  EXPECT_EQ(moved, 9u);
}

}  // namespace
