// CFile, CStdioFile and CFileException over the Windows file functions.
#include <afx/file.h>
#include <win/text.h>

#include <algorithm>
#include <cwchar>

namespace {

// Several system errors share one cause, so the exception also keeps the system error in
// m_lOsError for callers that need the exact reason.
struct CauseOf {
  LONG osError;
  int cause;
};
const CauseOf kCauses[] = {
    {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
    {ERROR_PATH_NOT_FOUND, CFileException::badPath},
    {ERROR_INVALID_NAME, CFileException::badPath},
    {ERROR_BAD_PATHNAME, CFileException::badPath},
    {ERROR_FILENAME_EXCED_RANGE, CFileException::badPath},
    {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
    {ERROR_ACCESS_DENIED, CFileException::accessDenied},
    {ERROR_FILE_EXISTS, CFileException::accessDenied},
    {ERROR_ALREADY_EXISTS, CFileException::accessDenied},
    {ERROR_INVALID_HANDLE, CFileException::invalidFile},
    {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
    {ERROR_READ_FAULT, CFileException::hardIO},
    {ERROR_WRITE_FAULT, CFileException::hardIO},
    {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
    {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
    {ERROR_DISK_FULL, CFileException::diskFull},
    {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
    {ERROR_HANDLE_EOF, CFileException::endOfFile},
};

// Indexed by the cause, so the order must follow the CFileException values from none to endOfFile.
// The first text takes no name, and the extra argument is then ignored.
const wchar_t* const kMessages[] = {
    L"No error occurred.",
    L"An unexpected error occurred while accessing %s.",
    L"%s was not found.",
    L"%s contains an incorrect path.",
    L"%s could not be opened because there are too many open files.",
    L"Access to %s was denied.",
    L"An incorrect file handle was associated with %s.",
    L"%s could not be removed because it is the current directory.",
    L"%s could not be created because the directory is full.",
    L"Seek failed on %s.",
    L"A hardware I/O error was reported while accessing %s.",
    L"A sharing violation occurred while accessing %s.",
    L"A locking violation occurred while accessing %s.",
    L"Disk full while accessing %s.",
    L"An attempt was made to access %s past its end.",
};

// maxError includes the terminator: with 5, at most four characters are copied. A shortened text
// still returns TRUE; FALSE means there was no buffer to fill.
BOOL CopyMessage(const std::wstring& text, LPWSTR error, UINT maxError) {
  if (!error || maxError == 0) return FALSE;
  size_t n = std::min(text.size(), static_cast<size_t>(maxError - 1));
  std::wmemcpy(error, text.data(), n);
  error[n] = 0;
  return TRUE;
}

// Deny flags are turned into what remains shared, so denying writes leaves reading. None of the
// results contains FILE_SHARE_DELETE, so OpenHandlesAllowDelete says no while such a file is open.
DWORD ShareMode(UINT flags) {
  switch (flags & 0x70) {
    case CFile::shareDenyWrite:
      return FILE_SHARE_READ;
    case CFile::shareDenyRead:
      return FILE_SHARE_WRITE;
    case CFile::shareDenyNone:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:  // shareCompat and shareExclusive
      return 0;
  }
}

DWORD Access(UINT flags) {
  // The two low bits hold a value rather than separate flags, so they are compared as a whole;
  // anything but write or read-write opens for reading.
  switch (flags & 3) {
    case CFile::modeWrite:
      return GENERIC_WRITE;
    case CFile::modeReadWrite:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

DWORD Disposition(UINT flags) {
  // Without modeCreate the file must already exist, and modeNoTruncate then has no effect.
  if (!(flags & CFile::modeCreate)) return OPEN_EXISTING;
  return (flags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
}

}  // namespace

BOOL CException::GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  return CopyMessage(L"An unknown error has occurred.", error, maxError);
}

int CFileException::OsErrorToException(LONG osError) {
  if (osError == 0) return none;
  for (const auto& c : kCauses)
    if (c.osError == osError) return c.cause;
  return genericException;
}

// Throws a heap object by pointer, so handlers must catch CFileException* and take charge of
// deleting it.
void CFileException::ThrowOsError(LONG osError, LPCWSTR fileName) {
  throw new CFileException(OsErrorToException(osError), osError, fileName);
}

BOOL CFileException::GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  // m_cause can hold a number outside the table, so it is brought back to the generic cause before
  // it is used as an index.
  int cause = (m_cause >= none && m_cause <= endOfFile) ? m_cause : genericException;
  const wchar_t* name = m_strFileName.IsEmpty() ? L"an unnamed file" : m_strFileName.GetString();
  return CopyMessage(win::Format(kMessages[cause], name), error, maxError);
}

CFile::CFile(LPCWSTR fileName, UINT openFlags) {
  CFileException e;
  // The details are copied from the local exception into a heap one because the local dies with
  // the constructor. Nothing needs closing, as a failed Open leaves m_hFile invalid.
  if (!Open(fileName, openFlags, &e)) throw new CFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile() {
  // Uses Abort because it does not throw, as Close may; an exception leaving a destructor would
  // end the program.
  if (m_hFile != INVALID_HANDLE_VALUE) Abort();
}

BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
  // The name is stored before the open is tried, so it is kept even after a failure.
  m_strFileName = fileName;
  m_hFile = CreateFileW(fileName, Access(openFlags), ShareMode(openFlags), nullptr, Disposition(openFlags),
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_hFile != INVALID_HANDLE_VALUE) return TRUE;
  if (error) {
    // Read before the assignments below, since later calls could change the last error.
    LONG os = static_cast<LONG>(GetLastError());
    error->m_lOsError = os;
    error->m_cause = CFileException::OsErrorToException(os);
    error->m_strFileName = fileName;
  }
  return FALSE;
}

// A result smaller than count means the end of the file was reached; errors are thrown instead. A
// count of 0 returns without touching the handle.
UINT CFile::Read(void* buffer, UINT count) {
  DWORD done = 0;
  if (count && !ReadFile(m_hFile, buffer, count, &done, nullptr))
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  return done;
}

void CFile::Write(const void* buffer, UINT count) {
  DWORD done = 0;
  if (!count) return;
  if (!WriteFile(m_hFile, buffer, count, &done, nullptr))
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  // A short write without an error is treated as a full disk, so a normal return means that all
  // bytes were written.
  if (done != count) throw new CFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  LARGE_INTEGER d{}, pos{};
  d.QuadPart = offset;
  // from is passed on unchanged as the Windows move method, so begin, current and end must keep
  // the values of FILE_BEGIN, FILE_CURRENT and FILE_END.
  if (!SetFilePointerEx(m_hFile, d, &pos, from))
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(pos.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  LARGE_INTEGER d{}, pos{};
  if (!SetFilePointerEx(m_hFile, d, &pos, FILE_CURRENT))
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(pos.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m_hFile, &size)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(size.QuadPart);
}

// Leaves the position at the new end, wherever it was before.
void CFile::SetLength(ULONGLONG length) {
  Seek(static_cast<LONGLONG>(length), begin);
  if (!SetEndOfFile(m_hFile)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}

void CFile::Flush() {
  if (m_hFile != INVALID_HANDLE_VALUE && !FlushFileBuffers(m_hFile))
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}

void CFile::Close() {
  BOOL ok = TRUE;
  if (m_hFile != INVALID_HANDLE_VALUE) ok = CloseHandle(m_hFile);
  // Cleared before the throw, so that the destructor does not close the same handle again after a
  // failed Close.
  m_hFile = INVALID_HANDLE_VALUE;
  if (!ok) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}

void CFile::Abort() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
}

CString CFile::GetFileName() const {
  // The later of the two separators wins. Without any, both searches give -1 and Mid(0) returns
  // the whole name.
  int cut = std::max(m_strFileName.ReverseFind(L'\\'), m_strFileName.ReverseFind(L'/'));
  return m_strFileName.Mid(cut + 1);
}

BOOL CFile::GetStatus(CFileStatus& status) const {
  if (!GetStatus(m_strFileName, status)) return FALSE;
  // Replaces the size found by name with that of the open handle, and throws if it cannot be read.
  status.m_size = GetLength();
  return TRUE;
}

BOOL CFile::GetStatus(LPCWSTR fileName, CFileStatus& status) {
  status = CFileStatus{};
  DWORD attrs = GetFileAttributesW(fileName);
  if (attrs == INVALID_FILE_ATTRIBUTES) return FALSE;
  // Keeps the low eight attribute bits; higher ones do not fit in the BYTE.
  status.m_attribute = static_cast<BYTE>(attrs & 0xFF);
  size_t n = std::min(std::wcslen(fileName), static_cast<size_t>(MAX_PATH - 1));
  std::wmemcpy(status.m_szFullName, fileName, n);
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    // Access 0 with full sharing conflicts with no other open, so the size can be read even while
    // someone holds the file exclusively. If this open fails, the size stays 0 and the result is
    // still TRUE.
    HANDLE h = CreateFileW(fileName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    LARGE_INTEGER size{};
    if (h != INVALID_HANDLE_VALUE && GetFileSizeEx(h, &size)) status.m_size = static_cast<ULONGLONG>(size.QuadPart);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return TRUE;
}

void CFile::SetStatus(LPCWSTR fileName, const CFileStatus& status) {
  // Only the attributes are applied. A zero attribute becomes FILE_ATTRIBUTE_NORMAL, and the other
  // fields of status are ignored.
  DWORD attrs = status.m_attribute ? status.m_attribute : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesW(fileName, attrs)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
}

void CFile::Remove(LPCWSTR fileName) {
  if (!DeleteFileW(fileName)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
}

void CFile::Rename(LPCWSTR oldName, LPCWSTR newName) {
  if (!MoveFileW(oldName, newName)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), oldName);
}

// --- CStdioFile ---

CStdioFile::CStdioFile(LPCWSTR fileName, UINT openFlags) {
  CFileException e;
  // Opens through this class's own Open; the CFile constructor would run CFile::Open and leave
  // text_ unset.
  if (!Open(fileName, openFlags, &e)) throw new CFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

BOOL CStdioFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
  // Text is the default unless typeBinary is given. Both type bits are stripped before the base
  // call, as they concern only this class.
  text_ = !(openFlags & typeBinary);
  DropReadAhead();
  return CFile::Open(fileName, openFlags & ~(typeText | typeBinary), error);
}

// Refills the buffer in blocks of up to 4096 bytes. After each success aheadPos_ is at least 1,
// which lets Read put one byte back by decrementing it, even when that byte came from a fresh
// block.
bool CStdioFile::ReadByte(char& c) {
  if (aheadPos_ >= ahead_.size()) {
    char buf[4096];
    UINT n = CFile::Read(buf, sizeof buf);
    if (n == 0) return false;
    ahead_.assign(buf, n);
    aheadPos_ = 0;
  }
  c = ahead_[aheadPos_++];
  return true;
}

void CStdioFile::DropReadAhead() {
  // The file position is past the bytes read ahead; step back to the reader's.
  size_t left = ahead_.size() - aheadPos_;
  // If 4096 bytes were read ahead and 100 consumed, this seeks by -3996 to offset 100. The count
  // is made signed before it is negated, as size_t would wrap.
  if (left && m_hFile != INVALID_HANDLE_VALUE) CFile::Seek(-static_cast<LONGLONG>(left), current);
  ahead_.clear();
  aheadPos_ = 0;
}

// In text mode CR LF becomes a single LF and a lone CR is kept. The result counts converted bytes:
// "a\r\nb" gives 3, although 4 were taken from the file.
UINT CStdioFile::Read(void* buffer, UINT count) {
  auto* out = static_cast<char*>(buffer);
  UINT n = 0;
  char c;
  while (n < count && ReadByte(c)) {
    if (text_ && c == '\r') {
      char next;
      if (ReadByte(next)) {
        if (next == '\n')
          c = '\n';
        else
          --aheadPos_;  // the byte after a lone CR stays for the next read
      }
    }
    out[n++] = c;
  }
  return n;
}

void CStdioFile::WriteRaw(const char* data, size_t n) {
  // Without this step the data would land after the read-ahead block instead of at the reader's
  // position.
  DropReadAhead();
  CFile::Write(data, static_cast<UINT>(n));
}

void CStdioFile::Write(const void* buffer, UINT count) {
  const auto* p = static_cast<const char*>(buffer);
  if (!text_) return WriteRaw(p, count);
  std::string out;
  out.reserve(count + count / 8);
  for (UINT i = 0; i < count; ++i) {
    // Each LF gains a CR, so "a\nb" is stored as four bytes. Text that already holds CR LF gets a
    // second CR, so pass bare LF in text mode.
    if (p[i] == '\n') out.push_back('\r');
    out.push_back(p[i]);
  }
  WriteRaw(out.data(), out.size());
}

// Adds no line end of its own. The text is converted to bytes and then goes through Write, so text
// mode still expands any LF.
void CStdioFile::WriteString(LPCWSTR text) {
  if (!text) throw new CFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, m_strFileName);
  std::string bytes = win::WideToAnsi(text);
  Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

BOOL CStdioFile::ReadString(CString& line) {
  std::string bytes;
  char c;
  // Tells an empty line from the end of the file: "\n" gives an empty string and TRUE, while no
  // bytes at all gives FALSE. A last line without LF also returns TRUE.
  bool any = false;
  while (Read(&c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    bytes.push_back(c);
  }
  // Converted only once the line is complete, so a multi-byte character is not split.
  line = CString(win::AnsiToWide(bytes));
  return any ? TRUE : FALSE;
}

// Unlike the CString form, this one keeps the LF, whose absence shows that the line was cut or the
// file ended. With maxChars 4, "hello" comes back as "hel" and then "lo".
LPWSTR CStdioFile::ReadString(LPWSTR buffer, UINT maxChars) {
  if (!buffer || maxChars == 0) return nullptr;
  std::string bytes;
  char c;
  // Bytes, not characters, bound the read; a multi-byte character converts to one.
  while (bytes.size() + 1 < maxChars && Read(&c, 1) == 1) {
    bytes.push_back(c);
    if (c == '\n') break;
  }
  if (bytes.empty()) {
    buffer[0] = 0;
    return nullptr;
  }
  std::wstring wide = win::AnsiToWide(bytes);
  size_t n = std::min(wide.size(), static_cast<size_t>(maxChars - 1));
  std::wmemcpy(buffer, wide.data(), n);
  buffer[n] = 0;
  return buffer;
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
  // Must come first, so that a move from current starts at the reader's position and not at the
  // end of the block read ahead.
  DropReadAhead();
  return CFile::Seek(offset, from);
}

// Subtracts the unread bytes: after a 4096-byte block with 100 consumed, it reports 100.
ULONGLONG CStdioFile::GetPosition() const { return CFile::GetPosition() - (ahead_.size() - aheadPos_); }

void CStdioFile::Flush() {
  DropReadAhead();
  CFile::Flush();
}

void CStdioFile::Close() {
  // The unread bytes are dropped without seeking back, since the position dies with the handle.
  // Clearing them first also leaves the buffer empty if the base Close throws.
  ahead_.clear();
  aheadPos_ = 0;
  CFile::Close();
}

void CStdioFile::Abort() {
  ahead_.clear();
  aheadPos_ = 0;
  CFile::Abort();
}
