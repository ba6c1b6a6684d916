// Values the system leaves to us: the maker's USB identity and the chip ids.
// The program, the built-in resources and the bench's chip model all read
// them from here; tests use these names, never the literals.
#pragma once
#include <cstdint>

namespace tv {

// The maker's USB vendor id and the product id its devices ship with.
inline constexpr std::uint16_t kMakerVendorId = 0x2C7D;
inline constexpr std::uint16_t kDefaultProductId = 0x5E31;
inline constexpr std::uint16_t kDefaultRevision = 0x0102;

// The 8-byte vendor identity a device of the maker returns.
inline constexpr std::uint8_t kVendorIdentity[8] = {'Z', 'E', 'L', 'V', 'Q', 'C', 'D', 'C'};

// Chip identification: the high nibbles of registers 0xFE21 and 0xFE22, as
// the flows keep them (low nibbles are the revision and are masked off).
// None is 0x00 or 0xF0, the values of an empty or failed read.
struct ChipIdBytes {
  std::uint8_t reg1;
  std::uint8_t reg2;
};
inline constexpr ChipIdBytes kChipIdVQ1 = {0x30, 0x10};
inline constexpr ChipIdBytes kChipIdVQ1Alt = {0x30, 0x20};  // second stepping, same IC type
inline constexpr ChipIdBytes kChipIdVQ2 = {0x50, 0x10};
inline constexpr ChipIdBytes kChipIdVQ3 = {0x40, 0x10};
inline constexpr ChipIdBytes kChipIdVQ4 = {0x60, 0x10};
inline constexpr ChipIdBytes kChipIdVQ4Alt = {0x60, 0x20};
inline constexpr ChipIdBytes kChipIdVQ5 = {0x70, 0x10};
inline constexpr ChipIdBytes kChipIdVQ6 = {0x80, 0x10};

// The maker's two video extension-unit GUIDs, in the byte order a unit
// descriptor carries them (bytes 4-19). A camera's commands go to the unit
// with the first; the second only marks the device.
inline constexpr std::uint8_t kVideoXuGuid1[16] = {0x5A, 0x45, 0x4C, 0x56, 0x12, 0x7C, 0x4B, 0x4E,
                                                   0x9A, 0x31, 0x6E, 0x22, 0xC0, 0x91, 0x3D, 0x01};
inline constexpr std::uint8_t kVideoXuGuid2[16] = {0x5A, 0x45, 0x4C, 0x56, 0x12, 0x7C, 0x4B, 0x4E,
                                                   0x9A, 0x31, 0x6E, 0x22, 0xC0, 0x91, 0x3D, 0x02};

// Camera chip kinds. Bytes 6-7 of a camera's vendor block (little-endian)
// select one; the second selector also asks register 0xFE21, and only the
// camera chip below gets its kind.
inline constexpr std::uint16_t kCameraSelectorPlain = 0x4331;
inline constexpr std::uint16_t kCameraSelectorById = 0x4332;
inline constexpr std::uint16_t kCameraChipKindPlain = 0x0101;
inline constexpr std::uint16_t kCameraChipKindById = 0x0102;
inline constexpr ChipIdBytes kCameraChipId = kChipIdVQ6;
// A network camera whose request fails, and the one device known without
// the maker's unit (instance id with kSpecialCameraId).
inline constexpr std::uint16_t kNetCameraChipKindDefault = 0x0200;
inline constexpr std::uint16_t kSpecialCameraChipKind = 0x0300;
inline constexpr wchar_t kSpecialCameraId[] = L"VID_8086&PID_0A66";

// The chip of a device that is made without saying otherwise.
inline constexpr ChipIdBytes kDefaultChipId = kChipIdVQ3;

// The hardware id each IC type carries in the first word of its HW AP
// version record; IC types not listed have 0.
struct HwApId {
  std::uint8_t icType;
  std::uint16_t id;
};
inline constexpr HwApId kHwApIds[] = {
    {17, 0x5A11}, {21, 0x5A15}, {22, 0x5A16}, {23, 0x5A17}, {24, 0x5A18}, {25, 0x5A19},
    {26, 0x5A1A}, {27, 0x5A1B}, {28, 0x5A1C}, {29, 0x5A1D}, {30, 0x5A1E}, {31, 0x5A1F},
};
constexpr std::uint16_t HwApIdFor(std::uint8_t icType) {
  for (const HwApId& e : kHwApIds)
    if (e.icType == icType) return e.id;
  return 0;
}

// The eight code-version bytes (CodeType/PID nibbles, ProjVer, CusID,
// LibVer, CusVer) that a device of the bench runs when it ships, and those of
// every built-in image: the image is newer in the last word only, so Start
// updates a shipped device and a second Start finds the same version.
inline constexpr std::uint8_t kShippedCodeVersion[8] = {0x12, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
inline constexpr std::uint8_t kBuiltinCodeVersion[8] = {0x12, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04};

// Layout of the built-in images: 64 KB of SPI flash, the version bytes where
// images of 64 KB and more keep them, the tag the serial-number writer stamps.
inline constexpr std::uint32_t kBuiltinImageSize = 0x10000;
inline constexpr std::uint32_t kCodeVersionOffset = 4108;
inline constexpr std::uint32_t kTagAddress = 0xEFFE;
inline constexpr std::uint8_t kTagBytes[2] = {0x55, 0xAA};
inline constexpr std::uint8_t kSpiFlashMemoryKind = 0x55;
// The newer family's ROM finds its code by the configuration block, not by
// the tag: the host leaves their tag erased, and so do their images.
inline constexpr int kNewerFamilyIcTypes[] = {23, 24, 25, 26};
constexpr bool IsNewerFamilyIcType(int icType) {
  for (int t : kNewerFamilyIcTypes)
    if (t == icType) return true;
  return false;
}
inline constexpr std::uint32_t kNewerFamilyConfigAddress = 0xF000;
inline constexpr std::uint8_t kConfigHeaderTag = 0xA5;  // byte 1 of a valid block
inline constexpr std::uint8_t kBuiltinBlockKind = 1;
inline constexpr std::uint8_t kBuiltinEepInfo = 0x00;
inline constexpr std::uint8_t kBuiltinForceUpdate = 0x00;
inline constexpr std::uint16_t kBuiltinHwApVersion = 0x1060;
inline constexpr std::uint16_t kBuiltinThirdId = 0x0001;
inline constexpr char kBuiltinManufacturer[] = "Zelvq Audio";
inline constexpr char kBuiltinProduct[] = "Tarvolin USB Audio";
inline constexpr char kBuiltinSerialNumber[] = "000000000001";

// The customer board with two images, told apart by bit 0 of register
// 0xFEC7: its key takes "H" or "L" after the PID.
inline constexpr std::uint16_t kBoardVariantVendorId = 0x2C7D;
inline constexpr std::uint16_t kBoardVariantProductId = 0x6A20;

// The built-in firmware set (resources/manifest.def): chips, the customer
// boards' images and the lines of the built-in VID/PID list.
struct ChipRow {
  const char* chip;
  std::uint16_t iniId;
  std::uint16_t imageId;
  std::uint8_t icType;
  std::uint32_t configAddress;
  std::uint32_t configSize;
};
inline constexpr ChipRow kChipRows[] = {
#define TV_CHIP(chip, ini, image, ic, addr, size) {#chip, ini, image, ic, addr, size},
#include "../../manifest.def"
#undef TV_CHIP
};

struct BoardRow {
  std::uint16_t imageId;
  const char* chip;
  std::uint16_t vid;
  std::uint16_t pid;
  const char* letter;  // "", "H" or "L"
};
inline constexpr BoardRow kBoardRows[] = {
#define TV_BOARD(image, chip, vid, pid, letter) {image, #chip, vid, pid, letter},
#include "../../manifest.def"
#undef TV_BOARD
};

struct VidPidRow {
  std::uint16_t vid;
  std::uint16_t pid;
  std::uint16_t rev;
  bool active;  // false: the line is switched off with "//"
};
inline constexpr VidPidRow kBuiltinVidPidList[] = {
#define ON true
#define OFF false
#define TV_VIDPID(vid, pid, rev, on) {vid, pid, rev, on},
#include "../../manifest.def"
#undef TV_VIDPID
#undef ON
#undef OFF
};

inline constexpr std::uint16_t kVidPidListResourceId = 3034;

}  // namespace tv
