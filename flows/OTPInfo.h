// The OTP memory-type class (memory type 6): the block write engine
// (CMpFlow_OTP), the whole operations (COTPInfo) and the leaf.
#pragma once
#include "flows/EepromConfigInfo.h"
#include "flows/FlowStatus.h"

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
inline constexpr INT32 kCompareFail = 41709;
inline constexpr INT32 kWriteFail = 41914;
inline constexpr INT32 kNoBlankEntry = 41916;
inline constexpr INT32 kExceedLength = 41917;
inline constexpr INT32 kLocked = 41918;
inline constexpr INT32 kErrorsExceed = 41919;
inline constexpr INT32 kEccRanOut = 41923;
inline constexpr INT32 kNoFreeEntry = 41924;
inline constexpr INT32 kBadBlock = 41925;
inline constexpr INT32 kFailAddress = 41926;
inline constexpr INT32 kEntryWriteFail = 41927;
inline constexpr INT32 kLastWriteAbnormal = 41937;
inline constexpr INT32 kUpdatePass = 41930;
inline constexpr INT32 kDownloadPass = 41931;
inline constexpr INT32 kLoadFail = 41530;
inline constexpr INT32 kParseFail = 41531;
inline constexpr INT32 kNotThisDevice = 41715;

// Posts the failure; 0, the operation's result.
inline int Fail(INT32 nStatus) {
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(nStatus), 0);
  return 0;
}
}  // namespace otpid

// The block the write engine programs next: its kind (kVDKindCode gets flag
// 0x55 and progress, kVDKindConfig 0xAA), its bytes and its length.
extern BYTE g_byOTPVDKind;
extern BYTE* g_pOTPVDBlock;
extern WORD g_wOTPVDBlockLen;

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

  // One VD block: the space questions, then the write.
  int OTP_CheckSpaceAndUpdate(BYTE* pData, DWORD dwLen);
  // Write, read back with the ECC applied, compare with the work copy, VD
  // entry, retire what the block supersedes.
  int OTP_UpdateEx_Cmd2(BYTE* pData, DWORD dwLen);
  // Places and programs the block, counts and repairs the failed bytes.
  int MP_OTPWrite(DWORD dwLen, BYTE* pData);
  void MP_CheckVDNUM();
  int MP_CheckVDInfo(DWORD dwLen);
  bool MP_CheckOTPWriteInValid(DWORD dwStart);
  void MP_OTPInit();
  int MP_OTPGetTotalErrorNum(DWORD dwStart, DWORD dwLen);
  void MP_OTPConvertBinaryData(DWORD dwStart, DWORD dwLen, BYTE* pData);
  BYTE MP_ChangeBinaryData(BYTE byOTP, BYTE byImage, WORD wAddr);
  void MP_OTPReduceErrNum(WORD wAddr, BYTE byValue);
  int MP_OTPWriteWithRetry(DWORD dwAddr, DWORD dwLen, DWORD dwBudget, const BYTE* pData);
  // bWritten: what the programming command answered.
  int MP_OTPAnalyzeECC(DWORD dwChunk, const BYTE* pData, BOOL bWritten = TRUE);
  int MP_OTPReduant();
  // 0 done (or no entry fits), 1 the entry failed and was retired, 3 locked
  // or the write never reached the device.
  int MP_OTPReduantDetail(WORD wAddr, BYTE byValue);
  int MP_OTPReduantVDFlag(int nIndex);
  int MP_OTPWriteBlock(DWORD dwLen);
  int MP_OTPWriteBlockFail(WORD wCurAddr, DWORD dwLen);
  void MP_OTPFailAction(DWORD dwLen);
  int MP_OTPClearCurECC(WORD wCurAddr, DWORD dwLen);
  int MP_OTPClearECC();
  bool MP_OTPECCBelongToVDCode(WORD wAddr);
  bool MP_OTPECCBelongToVDConfig(WORD wAddr);
  void MP_OTPClearPreVDBlock();
  void MP_OTPClearPrePreVDBlock();
  int MP_OTPBlockValidAndSet(DWORD dwEntryAddr, int nIndex);

  BYTE m_byECCNo[8] = {};
  WORD m_wFailAddr[8] = {};
  BYTE m_byFailValue[8] = {};
  INT32 m_bFailFlag[8] = {};
  INT32 m_iSelBlock = 0;
  UINT32 m_uActualECCNum = 0;
  UINT32 m_uVirtualECCNum = 0;
  UINT32 m_uSubECCNum = 0;
  UINT32 m_uExecECCNum = 0;
  UINT32 m_uTotalErrorNum = 0;
  UINT32 m_uCurErrorNum = 0;
  UINT32 m_uVDFlagNum = 0;
  WORD m_wPreVDAddr = 0;
  WORD m_wPreVDLen = 0;
  WORD m_wCurAddr = 0xFFFF;
  WORD m_wStartAddr = 0;
  BYTE m_byECCTable[64] = {};
  BYTE m_byVDTable[80] = {};
  BYTE m_bySavedVDEntry[5] = {};
  INT32 m_iPreSelBlock = 0;
  INT32 m_bWriteStarted = 0;

 protected:
  // Without a device nothing is sent and the result is 0.
  BOOL OTPWrite(DWORD dwAddr, WORD wBudget, DWORD dwLen, const BYTE* pData);
  // The report of the last programming command into a zeroed buffer.
  BOOL ReadFailReport(BYTE (&report)[19]);
  // A table write (budget 8) that reached the device and failed no byte.
  bool WriteTable(DWORD dwAddr, const BYTE* pData, DWORD dwLen);
  // Programs the complement of the byte there (it reads 0xFF after); the
  // outcome is not looked at.
  void RetireByte(DWORD dwAddr, BYTE byNow);
  // The stopping address a device reported, inside [start, start + length].
  void BoundCurAddr(DWORD dwLen);

 public:
  // Programs the complement of entry nIndex's flag (it reads 0xFF after).
  void RetireFlag(int nIndex, BYTE byFlag);

  DWORD m_dwWriteLen = 0;  // of the block being programmed
};

class COTPConfigInfo : public CMpFlow_OTP {};

// MakeVDBlock's kinds and results.
inline constexpr int kVDBlockCode = 0;
inline constexpr int kVDBlockConfig = 1;
inline constexpr int kVDBlockUnusable = 0;
inline constexpr int kVDBlockMade = 1;
inline constexpr int kVDBlockNone = 2;

class COTPInfo : public COTPConfigInfo {
 public:
  // The VD code block (the 15 header bytes and the code record) or the VD
  // config block (the header and the records behind the code record) of the
  // file image, made, copied to the work copy and published.
  int MakeVDBlock(int nKind);
  int MakeVDBlockBuiltIn(int nKind);
  // Writes the code block, then the config block, then resets into the code.
  int OTP_ForNormalDownload();
  int OTP_ForConfigDownload();
  // Pre-action, ROM mode, the blocks of the file image; PASS 41931.
  int OTP_Download();
  // ROM mode, the blocks of the built-in image; PASS 41930.
  int OTP_Update();
  // The latest code and config blocks, ECC applied, as one image in the
  // read-back buffer; PASS 41929.
  int OTP_Read();
  // The file loaded, parsed and meant for this device, then OTP_Download.
  int Silence_OTPWriteBin(const CString& strPath);
  // The same; the serial number is not used.
  int Silence_OTPWriteSNBin(const CString& strPath, const CString& strSN);
  // OTP_Read, then the read-back buffer into the file; 0 when it was not written.
  int Silence_OTPReadBin(const CString& strPath);

 protected:
  int MakeVDBlockOf(const ByteBuffer& image, int nKind);
  // Kind 0, no block, length 0.
  static void ClearPublished();
  // Each kind's block of the image through the write engine; 0 when one
  // failed or the image had none.
  int WriteBlocksOf(int (COTPInfo::*make)(int), std::initializer_list<int> kinds);
};

// Erase and the slots an OTP cannot offer (verify, hex dump, erase with
// reset) answer "Not Support!", so a console run of them fails with a status.
class COTPInfo_USB : public COTPInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
  int Read() override { return OTP_Read(); }
  int Erase() override;
  int Update() override { return OTP_Update(); }
  int Download() override { return OTP_Download(); }
  int Silence_WriteBin(const CString& strPath) override { return Silence_OTPWriteBin(strPath); }
  int Silence_WriteSNBin(const CString& strPath, const CString& strSN) override {
    return Silence_OTPWriteSNBin(strPath, strSN);
  }
  int Silence_ReadBin(const CString& strPath) override { return Silence_OTPReadBin(strPath); }
};
