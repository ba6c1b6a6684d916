// The status ids' texts in the string table, exactly as the operator sees them.
#include <gtest/gtest.h>
#include <win/resources.h>

#include <string>

namespace {

// Loads each status id's text from the string table with LoadStringW and compares it with the
// wording listed here, then checks that two further ids have no text at all. The ids are the
// values the flows post and keep as last status, so this table ties a number to what the operator
// reads.
struct StatusText {
  UINT id;
  const wchar_t* text;
};

// The comparison is exact, including case, spaces and end marks: "Erasing" has none, "Erase Flash
// Fail!" has one. A changed resource text needs the same change here.
const StatusText kStatusTexts[] = {
    {41500, L"Not Support!"},
    {41511, L"Detect Device Fail!"},
    {41512, L"Reset Device Fail!"},
    {41530, L"Load File Data Fail!"},
    {41531, L"Parse FW File Fail!"},
    {41702, L"Get Code Size Fail!"},
    {41704, L"Read Flash Fail!"},
    {41705, L"Erase Flash Fail!"},
    {41706, L"Update Flash Fail!"},
    {41708, L"Malloc Data Fail!"},
    {41709, L"Compare Data Fail!"},
    {41710, L"Disable Write Protect Fail!"},
    {41711, L"Enable Write Protect Fail!"},
    {41712, L"Write Tag Fail!"},
    {41713, L"Save SN Fail!"},
    {41714, L"The Vid/Pid does not Match!"},
    {41715, L"Firmware is not for the device!"},
    {41717, L"Check Empty Fail!"},
    {41718, L"Wait device to reset"},
    {41719, L"Erasing"},
    {41720, L"Check empty"},
    {41721, L"Download"},
    {41722, L"Verify"},
    {41723, L"Write Tag"},
    {41724, L"Reset to new code"},
    {41735, L"Read"},
    {41751, L"Read Flash Code Succeed."},
    {41752, L"Erase Flash Code Succeed."},
    {41753, L"Update Flash Code Succeed."},
    {41755, L"Firmware Update Succeed."},
    {41802, L"Read EERPOM Fail!"},
    {41803, L"Erase EEPROM Fail!"},
    {41804, L"Update EEPROM Data Fail!"},
    {41851, L"Read EEPROM Code Succeed."},
    {41852, L"Erase EEPROM Code Succeed."},
    {41853, L"Update EEPROM Code Succeed."},
    {41854, L"Download EEPROM Code Succeed."},
    {41906, L"Check Device Info Succeed."},
    {41910, L"Read MTP Code Succeed."},
    {41913, L"Download MTP Code Succeed."},
    {41914, L"Write OTP Fail!"},
    {41916, L"Not Enough VD Block"},
    {41917, L"Code Exceed Max Length!"},
    {41918, L"OTP Locked,Can't Program!"},
    {41919, L"Error Num Exceed 8!"},
    {41922, L"Reduant Fail!"},
    {41923, L"ECC Num lower than Error Num!"},
    {41924, L"Not Find VDBlock!"},
    {41925, L"Get VD Code Fail!"},
    {41926, L"Fail Address!"},
    {41927, L"Write Block Fail!"},
    {41928, L"Read OTP Fail!"},
    {41929, L"ReadOTP Succeed."},
    {41930, L"UpdateOTP Succeed."},
    {41931, L"DownloadOTP Succeed."},
    {41933, L"OTP Code Not Exist!"},
    {41935, L"Device is not in cache mode."},
    {41937, L"Last OTP Write Abnormal!"},
    {42042, L"ECDSA Check Fail!"},
};

// A null module means the running program's own resources. The buffer holds 255 characters and the
// terminator, so a longer text would be cut and fail the comparison.
std::wstring Load(UINT id) {
  wchar_t buf[256];
  int n = LoadStringW(nullptr, id, buf, 256);
  // For a missing id the count is 0 and the result is an empty string, without reading the
  // unfilled buffer.
  return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(StatusTexts, EveryStatusIdHasItsTextAsItStands) {
  // EXPECT instead of ASSERT, so one run names every id that differs.
  for (const auto& s : kStatusTexts) EXPECT_EQ(Load(s.id), s.text) << s.id;
}

TEST(StatusTexts, TheTwoIdsWithoutATextHaveNone) {
  for (UINT id : {41716u, 41756u}) {
    // Filled beforehand, so the empty string found below must have been written by the call.
    wchar_t buf[16] = L"x";
    EXPECT_EQ(LoadStringW(nullptr, id, buf, 16), 0) << id;
    EXPECT_EQ(buf[0], L'\0');
  }
}

}  // namespace
