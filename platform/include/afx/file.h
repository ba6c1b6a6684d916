// The class library's files: CFile, CStdioFile (text mode), CFileStatus and
// the file exception, which is thrown as a pointer and freed with Delete().
#pragma once
#include <afx/cstring.h>
#include <string>
#include <win/file.h>
#include <win/types.h>

class CException {
 public:
  virtual ~CException() = default;
  virtual BOOL GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext = nullptr) const;
  void Delete() { delete this; }
};

class CFileException : public CException {
 public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };

  explicit CFileException(int cause = none, LONG osError = -1, LPCWSTR fileName = nullptr)
      : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

  // The cause that goes with a Windows error code.
  static int OsErrorToException(LONG osError);
  [[noreturn]] static void ThrowOsError(LONG osError, LPCWSTR fileName = nullptr);
  BOOL GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext = nullptr) const override;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

struct CFileStatus {
  ULONGLONG m_size = 0;
  BYTE m_attribute = 0;
  WCHAR m_szFullName[MAX_PATH] = {};
};

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum Attribute : BYTE { normal = 0, readOnly = 1, hidden = 2, system = 4, volume = 8, directory = 0x10, archive = 0x20 };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  CFile() = default;
  explicit CFile(HANDLE file) : m_hFile(file) {}
  // Opens or throws a CFileException*.
  CFile(LPCWSTR fileName, UINT openFlags);
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // FALSE on failure, with the reason in *error when given.
  virtual BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr);
  // Read returns the bytes read (fewer at the end); both throw on errors.
  virtual UINT Read(void* buffer, UINT count);
  virtual void Write(const void* buffer, UINT count);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG length);
  virtual void Flush();
  // Close throws on a failed close; Abort never throws.
  virtual void Close();
  virtual void Abort();

  CString GetFilePath() const { return m_strFileName; }
  CString GetFileName() const;
  operator HANDLE() const { return m_hFile; }

  BOOL GetStatus(CFileStatus& status) const;
  static BOOL GetStatus(LPCWSTR fileName, CFileStatus& status);
  // Sets the attributes; throws a CFileException* on failure.
  static void SetStatus(LPCWSTR fileName, const CFileStatus& status);
  static void Remove(LPCWSTR fileName);
  static void Rename(LPCWSTR oldName, LPCWSTR newName);

  HANDLE m_hFile = INVALID_HANDLE_VALUE;

 protected:
  CString m_strFileName;
};

// Text mode (the default): a line feed written is stored as CR LF, and CR LF
// reads back as a line feed. Texts are stored in the ANSI code page.
class CStdioFile : public CFile {
 public:
  CStdioFile() = default;
  CStdioFile(LPCWSTR fileName, UINT openFlags);

  BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override;
  void Flush() override;
  void Close() override;
  void Abort() override;

  // One line without its line feed; FALSE at the end of the file.
  BOOL ReadString(CString& line);
  // At most maxChars - 1 characters, the line feed kept; null at the end.
  LPWSTR ReadString(LPWSTR buffer, UINT maxChars);
  void WriteString(LPCWSTR text);

 private:
  bool ReadByte(char& c);
  void DropReadAhead();
  void WriteRaw(const char* data, size_t n);

  bool text_ = true;
  std::string ahead_;  // bytes read from the file and not yet taken
  size_t aheadPos_ = 0;
};
