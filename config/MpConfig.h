// CMpConfig: the configuration and firmware-buffer record every flow object
// carries: firmware paths, the image buffers, what the block parse found and
// the device's identity. Buffers are owned vectors (their size is the
// buffer's size) and block positions are offsets into them, so replacing or
// freeing an image leaves nothing dangling.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <optional>
#include <vector>

#include "config/UserIni.h"

using ByteBuffer = std::vector<BYTE>;

class CMpConfig : public CDumpStr {
 public:
  // Larger files and buffers are refused rather than read or allocated.
  static constexpr DWORD kMaxBufferSize = 64u * 1024 * 1024;
  static constexpr DWORD kOTPImageSize = 16384;
  static constexpr DWORD kImage64KSize = 65536;

  CMpConfig() = default;
  virtual ~CMpConfig() = default;

  int LoadFileData();
  int LoadImageFile();
  int PadImageToOTPSize();
  int LoadImageFile64K();
  void LoadDefaultBin();
  void LoadBinaryResource(int nId);
  int AllocReadBuffer(DWORD dwSize);
  void SaveReadBuffer() const;
  CString GetSNString() const { return m_strSN; }
  CString GetSNAddressString() const { return m_strSN2; }
  CString GetDevInfoString() const { return m_strDevInfo; }

  // Empties every buffer and forgets the block offsets; texts and numbers stay.
  void FreeBuffers();
  // Copies everything but the buffers and the block offsets (which belong
  // to the buffers): what survives the replacement of a flow object.
  void CopyRecordFrom(const CMpConfig& other);

  CString m_strFwPath;
  CString m_strImagePath2;
  CString m_strImagePath3;
  ByteBuffer m_vecFileImage;
  ByteBuffer m_vecBuiltinImage;
  ByteBuffer m_vecWorkImage;
  ByteBuffer m_vecThirdFile;
  ByteBuffer m_vecVDCodeBlock;
  DWORD m_dwVDCodeBlockLen = 0;
  ByteBuffer m_vecVDConfigBlock;
  DWORD m_dwVDConfigBlockLen = 0;
  WORD m_wImageVersion[6] = {};
  CString m_strPathText;
  CString m_strFwManufacturer;
  CString m_strFwSerialNumber;
  DWORD m_dwConfigAreaOffset = 0;
  DWORD m_dwConfigAreaLength = 0;
  std::optional<size_t> m_optBuiltinBlockOffset;  // into m_vecBuiltinImage
  std::optional<size_t> m_optFileBlockOffset;     // into m_vecFileImage
  DWORD m_dwBlockAtStart = 0;
  ByteBuffer m_vecReadBack;
  CString m_strSN;
  CString m_strSN2;
  CString m_strDevVidPid;
  CString m_strDevInfo;
  CString m_strDevDescription;
  WORD m_wDeviceVersion[6] = {};
  CString m_strOTPText;
  BYTE m_byFwICType = 0xFF;  // 0xFF: no block parsed
  BYTE m_byChipNibble[2] = {};
  WORD m_wDevVid = 0;
  WORD m_wDevPid = 0;
  WORD m_wDevRev = 0;
  WORD m_wDevFourth = 0;
  BYTE m_byBootMode = 0;
  DWORD m_dwDevFlag1 = 0;
  DWORD m_dwDevFlag2 = 0;  // set: the SPI flash update simulates OTP
  CString m_strFwVidPid;
  CString m_strFwThirdId;
  CString m_strFwVersion;
  CString m_strFwIAD;
  CString m_strBootModeText;
  DWORD m_dwNumeric1 = 0;
  DWORD m_dwNumeric2 = 0;
  CString m_strDevText[4];
  DWORD m_dwHubPort = 0xFF;
  DWORD m_dwHubLocation = 0xFF;
  int m_nSelIndex = 0;
  int m_nSecondIndex = 0;
  CString m_strText;
  DWORD m_dwNumeric3 = 0;
  DWORD m_dwNumeric4 = 5000;
  CString m_strSavePath;
  DWORD m_dwNumeric5[6] = {};  // two are the device lists' presence flags
  BYTE m_byResetMode = 6;
  BYTE m_byExtra[2] = {};
  DWORD m_dwFlags[5] = {};  // FF/5A marker, bank copy, force update bit 4, bit 6, spare
  WORD m_wDownloadLen = 0;

  DWORD GetFileImageSize() const { return static_cast<DWORD>(m_vecFileImage.size()); }
  DWORD GetBuiltinImageSize() const { return static_cast<DWORD>(m_vecBuiltinImage.size()); }
  DWORD GetWorkImageSize() const { return static_cast<DWORD>(m_vecWorkImage.size()); }
  DWORD GetReadBackSize() const { return static_cast<DWORD>(m_vecReadBack.size()); }

 private:
  // Reads the whole file at strPath (made absolute and resolved) into out.
  static int LoadWholeFile(CString& strPath, ByteBuffer& out);
};

extern CMpConfig g_MpConfig;
extern DWORD g_dwRomSize;
