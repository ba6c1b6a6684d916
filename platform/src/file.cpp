// File handles: CreateFileW, ReadFile/WriteFile, size and position.
#include <platform/devices.h>
#include <platform/kobject.h>
#include <platform/paths.h>
#include <win/file.h>

#include "file_host.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace platform::files {
namespace {

class FileObject : public KernelObject {
 public:
  FileObject(int fd, std::unique_ptr<ShareRecord> share, DWORD access)
      : fd_(fd), share_(std::move(share)), access_(access) {}
  ~FileObject() override { ::close(fd_); }

  DWORD Read(void* buf, DWORD len, DWORD& done) override {
    done = 0;
    // The descriptor can allow more than the handle was granted: an open with access 0 still gets
    // O_RDONLY. The granted access therefore has to be checked here.
    if (!WantsRead(access_)) return ERROR_ACCESS_DENIED;
    auto* p = static_cast<char*>(buf);
    // One read may return less than was asked for, so the loop goes on until the buffer is full or
    // the file ends. On an error, done still tells how many bytes arrived before it.
    while (done < len) {
      ssize_t n = ::read(fd_, p + done, len - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ErrorFromErrno(errno, {});
      if (n == 0) break;  // end of file: success with fewer bytes
      done += static_cast<DWORD>(n);
    }
    return ERROR_SUCCESS;
  }

  DWORD Write(const void* buf, DWORD len, DWORD& done) override {
    done = 0;
    // A file created or truncated with read access alone has an O_RDWR descriptor, so this check
    // is what refuses the write.
    if (!WantsWrite(access_)) return ERROR_ACCESS_DENIED;
    const auto* p = static_cast<const char*>(buf);
    while (done < len) {
      ssize_t n = ::write(fd_, p + done, len - done);
      if (n < 0 && errno == EINTR) continue;
      // A write that makes no progress is reported as a full disk; retrying it could loop forever.
      if (n <= 0) return n == 0 ? ERROR_DISK_FULL : ErrorFromErrno(errno, {});
      done += static_cast<DWORD>(n);
    }
    return ERROR_SUCCESS;
  }

  int Fd() const { return fd_; }
  bool CanWrite() const { return WantsWrite(access_); }

 private:
  int fd_;
  std::unique_ptr<ShareRecord> share_;
  DWORD access_;
};

// A valid handle can come with a non-zero error: ERROR_ALREADY_EXISTS tells the caller that the
// file was there before. Judge success by the handle.
struct Opened {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
};

Opened Fail(DWORD error) { return Opened{INVALID_HANDLE_VALUE, error}; }

Opened OpenHostFile(const std::string& host, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  struct stat st {};
  bool exists = ::stat(host.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Fail(ErrorFromErrno(errno, host));
  if (exists && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);

  bool create = false, truncate = false;
  DWORD existed = ERROR_SUCCESS;
  switch (disposition) {
    case CREATE_NEW:
      if (exists) return Fail(ERROR_FILE_EXISTS);
      create = true;
      break;
    case CREATE_ALWAYS:
      create = !exists, truncate = exists;
      existed = exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
      break;
    case OPEN_EXISTING:
      if (!exists) return Fail(ErrorFromErrno(ENOENT, host));
      break;
    case OPEN_ALWAYS:
      create = !exists;
      existed = exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
      break;
    case TRUNCATE_EXISTING:
      if (!exists) return Fail(ErrorFromErrno(ENOENT, host));
      if (!WantsWrite(access)) return Fail(ERROR_INVALID_PARAMETER);
      truncate = true;
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
  if (exists && IsReadOnly(st) && (WantsWrite(access) || truncate)) return Fail(ERROR_ACCESS_DENIED);

  int mode = WantsWrite(access) ? (WantsRead(access) ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (!WantsWrite(access) && (create || truncate)) mode = O_RDWR;
  int fd = create ? ::open(host.c_str(), mode | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                  : ::open(host.c_str(), mode | O_CLOEXEC);
  if (fd < 0) return Fail(ErrorFromErrno(errno, host));
  ::fstat(fd, &st);

  std::unique_ptr<ShareRecord> shareRecord;
  if (DWORD err = CheckShares(st, access, share, &shareRecord)) {
    ::close(fd);
    if (create) ::unlink(host.c_str());
    return Fail(err);
  }
  // Truncate only once the sharing check has passed: a refused open changes nothing.
  if (truncate && ::ftruncate(fd, 0) != 0) {
    DWORD err = ErrorFromErrno(errno, host);
    ::close(fd);
    return Fail(err);
  }
  if (create && (flags & FILE_ATTRIBUTE_READONLY)) ::fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  return Opened{InsertHandle(std::make_shared<FileObject>(fd, std::move(shareRecord), access)), existed};
}

// Sets the last error itself: an unknown handle gives ERROR_INVALID_HANDLE, while a live handle to
// something other than a file gives ERROR_INVALID_FUNCTION. Callers just return their failure
// value.
std::shared_ptr<FileObject> FileOf(HANDLE h) {
  auto object = LookupHandle(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto file = std::dynamic_pointer_cast<FileObject>(object);
  if (!file) SetLastError(ERROR_INVALID_FUNCTION);
  return file;
}

bool Seek(HANDLE file, LONGLONG distance, DWORD method, LONGLONG& pos) {
  auto f = FileOf(file);
  if (!f) return false;
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // The method indexes kWhence below, so it must be checked first.
  if (method > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The move is turned into an absolute offset so that a negative target can be refused: in a
  // 100-byte file, FILE_END with -20 gives 80, and with -120 gives ERROR_NEGATIVE_SEEK. Targets
  // past the end are allowed.
  off_t base = method == FILE_BEGIN ? 0 : ::lseek(f->Fd(), 0, kWhence[method]);
  if (base + distance < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  pos = ::lseek(f->Fd(), base + distance, SEEK_SET);
  if (pos < 0) {
    SetLastError(ErrorFromErrno(errno, {}));
    return false;
  }
  return true;
}

}  // namespace

}  // namespace platform::files

using platform::files::FileOf;

// The last error is set on success too, either to zero or to ERROR_ALREADY_EXISTS, which is how a
// caller of OPEN_ALWAYS learns whether the file is new.
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (platform::IsDevicePath(fileName)) {
    DWORD error = ERROR_SUCCESS;
    auto object = platform::OpenDeviceObject(fileName, access, share, error);
    if (!object) {
      // Falls back to a non-zero code so that a failed open does not look like success in
      // GetLastError.
      SetLastError(error ? error : static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
      return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return platform::InsertHandle(std::move(object));
  }
  auto opened = platform::files::OpenHostFile(platform::ToHostPath(fileName), access, share, disposition, flags);
  SetLastError(opened.error);
  return opened.handle;
}

// End of file is TRUE with a count of 0, not an error. Any kernel object may stand behind the
// handle, since the call goes through its virtual Read.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
  if (read) *read = 0;
  auto object = platform::LookupHandle(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!buffer && toRead) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  DWORD done = 0;
  DWORD error = object->Read(buffer, toRead, done);
  if (read) *read = done;
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
  if (written) *written = 0;
  auto object = platform::LookupHandle(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!buffer && toWrite) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  DWORD done = 0;
  DWORD error = object->Write(buffer, toWrite, done);
  // The count is stored before the error is looked at, so a failed write still reports the part
  // that was written.
  if (written) *written = done;
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  auto f = FileOf(file);
  if (!f) return FALSE;
  struct stat st {};
  if (::fstat(f->Fd(), &st) != 0) {
    SetLastError(platform::files::ErrorFromErrno(errno, {}));
    return FALSE;
  }
  if (size) size->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
  // INVALID_FILE_SIZE can also be the low half of a real size, so callers need a zero last error
  // to tell the two apart. A 5 GiB file gives high 1 and low 0x40000000.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  // With a high part the two halves form one 64-bit distance; without, the low part is signed.
  LONGLONG d = distanceHigh ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                    static_cast<DWORD>(distance))
                            : distance;
  LONGLONG pos = 0;
  if (!platform::files::Seek(file, d, method, pos)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(pos >> 32);
  // As with GetFileSize, a valid low half can equal the failure value, and the cleared last error
  // settles it.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos & 0xFFFFFFFF);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPointer, DWORD method) {
  LONGLONG pos = 0;
  if (!platform::files::Seek(file, distance.QuadPart, method, pos)) return FALSE;
  if (newPointer) newPointer->QuadPart = pos;
  return TRUE;
}

// Cuts or extends the file at the current position, which stays where it is; bytes added by
// extending read as zero.
BOOL SetEndOfFile(HANDLE file) {
  auto f = FileOf(file);
  if (!f) return FALSE;
  if (!f->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  off_t pos = ::lseek(f->Fd(), 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f->Fd(), pos) != 0) {
    SetLastError(platform::files::ErrorFromErrno(errno, {}));
    return FALSE;
  }
  return TRUE;
}

// Writes reach the host at once; what is left is durability, which the
// bench does not model.
BOOL FlushFileBuffers(HANDLE file) { return FileOf(file) ? TRUE : FALSE; }
