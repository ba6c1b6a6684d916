// The OTP memory-type class (memory type 6): the block write engine
// (CMpFlow_OTP), the whole operations (COTPInfo) and the leaf.
#pragma once
#include "flows/EepromConfigInfo.h"

namespace otpid {
inline constexpr INT32 kStopped = 41512;  // also a failed reset into the code
inline constexpr INT32 kMallocFail = 41708;
inline constexpr INT32 kDownloadPhase = 41721;
inline constexpr INT32 kResetPhase = 41724;
inline constexpr INT32 kReadPhase = 41735;
inline constexpr INT32 kReadFail = 41928;
inline constexpr INT32 kReadPass = 41929;
inline constexpr INT32 kCodeNotExist = 41933;
inline constexpr INT32 kWriteFileFail = 41938;
}  // namespace otpid

// The OTP layer of one VD block write, and the reads it shares with the dump.
class CMpFlow_OTP : public CEepromConfigInfo {
 public:
  // Reads [dwStart, dwStart + dwLen) in 4096-byte chunks, after a stop check
  // each; with bProgress posts 10 + done * 80 / length. 0 for length 0, a stop
  // or a failed chunk.
  int OTP_ReadEx_Cmd2(DWORD dwStart, DWORD dwLen, BYTE* pBuf, int bProgress);
  int OTP_Veriry_Cmd2(DWORD dwStart, DWORD dwLen, BYTE* pBuf);
  // Puts the value of every ECC entry in use whose address lies in the range
  // into pBuf (a later entry wins). 0 when an entry could not be read: the
  // bytes may then not be what the device holds.
  int MP_OTPGetCorrectCodeData(DWORD dwStart, DWORD dwLen, BYTE* pBuf);
  // 1 when the OTP is not locked (bit 3 of register 0xFD0C clear); an
  // unreadable register counts as locked.
  int MP_OTPWriteEnale();
};

class COTPConfigInfo : public CMpFlow_OTP {};

class COTPInfo : public COTPConfigInfo {
 public:
  // The latest code and config blocks, ECC applied, as one image in the
  // read-back buffer; PASS 41929.
  int OTP_Read();
  // OTP_Read, then the read-back buffer into the file; 0 when it was not written.
  int Silence_OTPReadBin(const CString& strPath);
};

// Erase and the slots an OTP cannot offer (verify, hex dump, erase with
// reset) answer "Not Support!", so a console run of them fails with a status.
class COTPInfo_USB : public COTPInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
  int Read() override { return OTP_Read(); }
  int Erase() override;
  int Silence_ReadBin(const CString& strPath) override { return Silence_OTPReadBin(strPath); }
};
