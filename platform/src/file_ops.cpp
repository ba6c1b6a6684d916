// Operations on files and folders by name: attributes, delete, copy, move,
// folders and the current directory.
#include <platform/paths.h>
#include <win/file.h>
#include <win/text.h>

#include "file_host.h"

#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <unistd.h>

namespace platform::files {

// hostPath matters only for ENOENT; the other codes map by number alone. Callers pass errno before
// another host call can change it.
DWORD ErrorFromErrno(int err, const std::string& hostPath) {
  switch (err) {
    case ENOENT: {
      // Windows tells a missing file from a missing folder on the way.
      if (hostPath.empty()) return ERROR_FILE_NOT_FOUND;
      std::error_code ec;
      auto parent = std::filesystem::path(hostPath).parent_path();
      // For "/a/b/c.txt" the folder "/a/b" decides: if it exists the file is missing, otherwise
      // the path is. A bare name has no parent and counts as a missing file. ec keeps the check
      // from throwing.
      return parent.empty() || std::filesystem::is_directory(parent, ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
      return ERROR_BUSY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Looks at the owner's write bit alone, whoever runs the process: 0444 is read-only, 0644 is not.
bool IsReadOnly(const struct stat& st) { return !(st.st_mode & S_IWUSR); }

DWORD AttributesOf(const struct stat& st) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnly(st)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

FILETIME FileTimeOf(const struct timespec& ts) {
  // 100 ns ticks since 1601-01-01.
  constexpr ULONGLONG kEpochDelta = 116444736000000000ULL;
  // One second after the Unix epoch gives 116444736010000000. A negative tv_sec wraps in the
  // unsigned arithmetic and the sum wraps back, so times between 1601 and 1970 come out right too.
  // Nanoseconds below 100 are dropped.
  ULONGLONG t = kEpochDelta + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL + static_cast<ULONGLONG>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFF), static_cast<DWORD>(t >> 32)};
}

}  // namespace platform::files

namespace {

using platform::files::ErrorFromErrno;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool Named(LPCWSTR name) { return name && *name; }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// stat of a named path; false with the last error set when it is missing.
bool StatNamed(LPCWSTR name, std::string& host, struct stat& st) {
  if (!Named(name)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // host goes back to the caller, which makes its own host call on the same path and reports
  // errors against it.
  host = platform::ToHostPath(name);
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno, host));
    return false;
  }
  return true;
}

}  // namespace

DWORD GetFileAttributesW(LPCWSTR fileName) {
  std::string host;
  struct stat st {};
  // StatNamed has already set the last error.
  if (!StatNamed(fileName, host, st)) return INVALID_FILE_ATTRIBUTES;
  return platform::files::AttributesOf(st);
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
  std::string host;
  struct stat st {};
  if (!StatNamed(fileName, host, st)) return FALSE;
  // Only the read-only bit has a host counterpart: the owner's write permission.
  mode_t mode = st.st_mode & 07777;
  // Setting read-only takes write permission from everyone, clearing it gives it back to the owner
  // only: 0664 becomes 0444, then 0644.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (::chmod(host.c_str(), mode) != 0) return Fail(ErrorFromErrno(errno, host));
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
  std::string host;
  struct stat st {};
  if (!StatNamed(fileName, host, st)) return FALSE;
  if (S_ISDIR(st.st_mode) || platform::files::IsReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
  if (DWORD err = platform::files::CheckShares(st, DELETE, kShareAll)) return Fail(err);
  if (::unlink(host.c_str()) != 0) return Fail(ErrorFromErrno(errno, host));
  return TRUE;
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR newName, BOOL failIfExists) {
  std::string from, to;
  struct stat st {}, dst {};
  if (!StatNamed(existing, from, st)) return FALSE;
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!Named(newName)) return Fail(ERROR_PATH_NOT_FOUND);
  to = platform::ToHostPath(newName);
  // The copy holds the source open for reading, sharing reading and writing,
  // and the target open for writing, sharing nothing, while it runs.
  std::unique_ptr<platform::files::ShareRecord> reading, writing;
  if (DWORD err = platform::files::CheckShares(st, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &reading))
    return Fail(err);
  if (::stat(to.c_str(), &dst) == 0) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dst.st_mode) || platform::files::IsReadOnly(dst)) return Fail(ERROR_ACCESS_DENIED);
    if (DWORD err = platform::files::CheckShares(dst, GENERIC_WRITE, 0, &writing)) return Fail(err);
  }
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return Fail(ErrorFromErrno(ec.value(), to));
  return TRUE;
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName) {
  std::string from, to;
  struct stat st {}, dst {};
  if (!StatNamed(existing, from, st)) return FALSE;
  if (!Named(newName)) return Fail(ERROR_PATH_NOT_FOUND);
  to = platform::ToHostPath(newName);
  if (::stat(to.c_str(), &dst) == 0) return Fail(ERROR_ALREADY_EXISTS);
  // A move opens the file for deletion: every open handle must share that.
  if (!S_ISDIR(st.st_mode))
    if (DWORD err = platform::files::CheckShares(st, DELETE, kShareAll)) return Fail(err);
  if (::rename(from.c_str(), to.c_str()) == 0) return TRUE;
  if (errno != EXDEV || S_ISDIR(st.st_mode)) return Fail(ErrorFromErrno(errno, to));
  // Another volume: a file move is a copy and a delete.
  std::error_code ec;
  std::filesystem::copy_file(from, to, ec);
  if (ec) return Fail(ErrorFromErrno(ec.value(), to));
  ::unlink(from.c_str());
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  if (!Named(pathName)) return Fail(ERROR_PATH_NOT_FOUND);
  std::string host = platform::ToHostPath(pathName);
  // Makes one level only: with the parent missing, ENOENT becomes ERROR_PATH_NOT_FOUND. The
  // process umask narrows 0777.
  if (::mkdir(host.c_str(), 0777) != 0) return Fail(ErrorFromErrno(errno, host));
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
  std::string host;
  struct stat st {};
  if (!StatNamed(pathName, host, st)) return FALSE;
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  // A folder with entries fails here with ENOTEMPTY, reported as ERROR_DIR_NOT_EMPTY.
  if (::rmdir(host.c_str()) != 0) return Fail(ErrorFromErrno(errno, host));
  return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) {
    // With no path to examine, ENOENT becomes ERROR_FILE_NOT_FOUND.
    SetLastError(ErrorFromErrno(ec.value(), {}));
    return 0;
  }
  std::wstring path = platform::FromHostPath(cwd.string());
  // Too small a buffer: the size needed, terminator included; else the length.
  if (!buffer || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
  // There is room for the terminator here: for a path of 4 characters, size 4 has returned 5
  // above, while size 5 copies and returns 4.
  std::wmemcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
  if (!Named(pathName)) return Fail(ERROR_PATH_NOT_FOUND);
  std::string host = platform::ToHostPath(pathName);
  // ENOENT is ERROR_FILE_NOT_FOUND here even when a folder on the way is missing, unlike in
  // ErrorFromErrno. The change holds for the whole process.
  if (::chdir(host.c_str()) != 0) return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno, host));
  return TRUE;
}
