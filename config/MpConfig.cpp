/*
 * Fills the record's image buffers from files or from a program resource. The file image and the
 * built-in image each have a block offset that must be reset whenever their bytes are replaced,
 * while the working copy is shared: whichever file loader ran last owns its contents. Loading a
 * resource changes the built-in image but not the working copy. The ROM size global follows the 64
 * KB and resource loads.
 */
#include "config/MpConfig.h"

#include <afx/file.h>
#include <win/resources.h>

#include <algorithm>
#include <new>

#include "config/FileUtil.h"
#include "config/ICTypeIni.h"

CMpConfig g_MpConfig;
DWORD g_dwRomSize = 0x40000;

namespace {

constexpr int kMipiBus = 2;
constexpr DWORD kMipiRomSize = 0x20000;
constexpr DWORD kPadTailSize = 4096;  // a 64 KB image of this size carries no code for the working copy

// Drops the old contents first, so a refused size or failed allocation leaves the buffer empty,
// never stale.
bool Allocate(ByteBuffer& buf, size_t size, BYTE fill) {
  buf.clear();
  buf.shrink_to_fit();
  if (size > CMpConfig::kMaxBufferSize) return false;
  try {
    buf.assign(size, fill);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

int CMpConfig::LoadWholeFile(CString& strPath, ByteBuffer& out) {
  out.clear();
  CFileStatus status;
  // The size limit is tested before any allocation; an empty file also counts as a failure.
  if (!CFile::GetStatus(strPath, status) || status.m_size > kMaxBufferSize) return 0;
  const DWORD size = GetFileLength(strPath);
  if (size == 0 || !Allocate(out, size, 0)) return 0;
  return ReadFileData(strPath, out.data(), size) ? 1 : 0;
}

int CMpConfig::LoadFileData() {
  if (m_strFwPath.IsEmpty()) return 0;
  MakeAbsolutePath(m_strFwPath);
  if (!FileExists(m_strFwPath)) return 0;
  // From here the old image is given up even if the read fails; the earlier returns leave it as it
  // was.
  m_vecWorkImage.clear();
  m_optFileBlockOffset.reset();
  const int ok = LoadWholeFile(m_strFwPath, m_vecFileImage);
  m_vecWorkImage = m_vecFileImage;
  return ok;
}

int CMpConfig::LoadImageFile() {
  if (m_strImagePath2.IsEmpty()) return 0;
  MakeAbsolutePath(m_strImagePath2);
  if (!FileExists(m_strImagePath2)) return 0;
  m_vecWorkImage.clear();
  m_optBuiltinBlockOffset.reset();
  const int ok = LoadWholeFile(m_strImagePath2, m_vecBuiltinImage);
  m_vecWorkImage = m_vecBuiltinImage;
  return ok;
}

int CMpConfig::PadImageToOTPSize() {
  // A longer working copy does not fit the OTP image: refuse, change nothing.
  if (m_vecWorkImage.size() > kOTPImageSize) return 0;
  // Zeros fill the rest: a 10000-byte image gains 6384 of them. The built-in image takes its copy
  // before the buffer is moved away.
  ByteBuffer padded(kOTPImageSize, 0);
  std::copy(m_vecWorkImage.begin(), m_vecWorkImage.end(), padded.begin());
  m_optBuiltinBlockOffset.reset();
  m_vecBuiltinImage = padded;
  m_vecWorkImage = std::move(padded);
  return 1;
}

int CMpConfig::LoadImageFile64K() {
  if (m_strImagePath3.IsEmpty()) return 0;
  MakeAbsolutePath(m_strImagePath3);
  if (!FileExists(m_strImagePath3)) return 0;
  ByteBuffer third;
  // Refused before anything changes: a failed read, or a file the 64 KB image cannot hold.
  if (!LoadWholeFile(m_strImagePath3, third) || third.size() > kImage64KSize) return 0;
  m_vecThirdFile = std::move(third);
  g_dwRomSize = kImage64KSize;
  m_optBuiltinBlockOffset.reset();
  m_vecBuiltinImage.assign(kImage64KSize, 0);
  std::copy(m_vecThirdFile.begin(), m_vecThirdFile.end(), m_vecBuiltinImage.begin());
  ByteBuffer work(kImage64KSize, 0);
  // A file of exactly 4096 bytes leaves the working copy all zero, though the built-in image still
  // receives its bytes.
  if (m_vecThirdFile.size() != kPadTailSize) std::copy(m_vecThirdFile.begin(), m_vecThirdFile.end(), work.begin());
  work.resize(kOTPImageSize);  // the working copy counts its first 16384 bytes
  m_vecWorkImage = std::move(work);
  return 1;
}

void CMpConfig::LoadDefaultBin() {
  int id = 0;
  // Taken before the table pointer is tested and held through the load, so test and use fall under
  // one lock.
  ICTypeTableGuard lock(ICTypeTableLock());
  if (g_pICTypeIni && g_pICTypeIni->GetICIniCount() > 0 && g_pICTypeIni->GetDefBinResourceId(id) && id != 0) {
    // A path chosen for either image wins over the default resource, and the built-in image then
    // stays as it is.
    if (m_strImagePath2.IsEmpty() && m_strImagePath3.IsEmpty()) LoadBinaryResource(id);
    return;
  }
  m_vecBuiltinImage.clear();
  m_optBuiltinBlockOffset.reset();
}

void CMpConfig::LoadBinaryResource(int nId) {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(nId), L"BINARY");
  HGLOBAL data = res ? LoadResource(nullptr, res) : nullptr;
  // A resource that cannot be found or loaded changes nothing; past this line the old built-in
  // image is gone.
  if (!data) return;
  const DWORD size = SizeofResource(nullptr, res);
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(data));
  m_vecBuiltinImage.clear();
  m_optBuiltinBlockOffset.reset();
  if (g_nBusType == kMipiBus) g_dwRomSize = kMipiRomSize;
  if (size == 0 || !bytes || !Allocate(m_vecBuiltinImage, size, 0xFF)) return;
  g_dwRomSize = size;
  std::copy(bytes, bytes + size, m_vecBuiltinImage.begin());
}

int CMpConfig::AllocReadBuffer(DWORD dwSize) {
  // On failure the buffer and its size are both empty: nothing can read past it.
  return Allocate(m_vecReadBack, dwSize, 0) ? 1 : 0;
}

void CMpConfig::SaveReadBuffer() const {
  if (m_strSavePath.IsEmpty()) return;
  CFile file;
  // Creating truncates an existing file, so an empty read buffer leaves an empty file.
  if (!file.Open(m_strSavePath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return;
  try {
    if (!m_vecReadBack.empty()) file.Write(m_vecReadBack.data(), static_cast<UINT>(m_vecReadBack.size()));
    file.Close();
  } catch (CFileException* e) {
    e->Delete();
  }
}

void CMpConfig::FreeBuffers() {
  for (ByteBuffer* b : {&m_vecFileImage, &m_vecBuiltinImage, &m_vecWorkImage, &m_vecThirdFile, &m_vecVDCodeBlock,
                        &m_vecVDConfigBlock, &m_vecReadBack}) {
    b->clear();
    b->shrink_to_fit();
  }
  m_optBuiltinBlockOffset.reset();
  m_optFileBlockOffset.reset();
}

void CMpConfig::CopyRecordFrom(const CMpConfig& other) {
  // Without this test, copying a record onto itself would empty its own buffers.
  if (this == &other) return;
  // The buffers are stripped from a temporary, so other keeps its own; the final move leaves this
  // record's buffers empty.
  CMpConfig copy(other);
  copy.FreeBuffers();
  *this = std::move(copy);
}
