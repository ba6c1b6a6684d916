// File mappings over the paging file. A named one is a slot of the bench's
// shared table with its backing file in the bench's objects folder; an
// unnamed one is a memory file of this process. Views are mappings of the
// backing file, so writes through one are seen at once through every other.
#include <platform/object_faults.h>
#include <sim/bench.h>
#include <win/memory.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "section_internal.h"

namespace platform::sync {

SectionFile::~SectionFile() { ::close(fd_); }

namespace {

DWORD ErrnoError(int e) {
  if (e == EACCES || e == EPERM) return ERROR_ACCESS_DENIED;
  if (e == ENOMEM || e == ENOSPC || e == EFBIG) return ERROR_NOT_ENOUGH_MEMORY;
  return ERROR_PATH_NOT_FOUND;
}

std::shared_ptr<SectionFile> Sized(int fd, bool created, DWORD size, DWORD& error) {
  struct stat st {};
  if (fd < 0 || (created && ::ftruncate(fd, size) != 0) || ::fstat(fd, &st) != 0) {
    error = ErrnoError(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::make_shared<SectionFile>(fd, static_cast<DWORD>(st.st_size));
}

// The views of this process: base address to the length of the reserved span.
struct Views {
  std::mutex m;
  std::map<const void*, size_t> bases;
};

Views& ProcessViews() {
  static Views* v = new Views;
  return *v;
}

}  // namespace

std::shared_ptr<SectionFile> OpenSectionFile(int slot, bool created, DWORD size, DWORD& error) {
  std::filesystem::path dir = sim::Bench::Current().ObjectsDir();
  std::string file = (dir / ("section-" + std::to_string(slot))).string();
  if (!created) return Sized(::open(file.c_str(), O_RDWR | O_CLOEXEC), false, size, error);
  // A new file, not the old one emptied: a view of the slot's earlier
  // section keeps its own pages.
  ::unlink(file.c_str());
  return Sized(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666), true, size, error);
}

}  // namespace platform::sync

using namespace platform::sync;

namespace {

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  if (hFile != INVALID_HANDLE_VALUE || flProtect != PAGE_READWRITE) return Fail(ERROR_NOT_SUPPORTED);
  if (dwMaximumSizeHigh != 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (dwMaximumSizeLow == 0) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD injected = platform::ObjectFaults::CreateError(lpName)) return Fail(injected);
  NamedResult r;
  if (lpName && *lpName) {
    r = OpenNamedSection(lpName, true, dwMaximumSizeLow);
  } else if (auto file = Sized(::memfd_create("section", MFD_CLOEXEC), true, dwMaximumSizeLow, r.error)) {
    r.object = std::make_shared<SectionObject>(std::move(file));
  }
  if (!r.object) return Fail(r.error);
  HANDLE h = platform::InsertHandle(r.object);
  SetLastError(r.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR lpName) {
  if (!lpName) return Fail(ERROR_INVALID_PARAMETER);
  NamedResult r = OpenNamedSection(lpName, false, 0);
  if (!r.object) return Fail(r.error);
  return platform::InsertHandle(r.object);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap) {
  auto section = platform::LookupHandleAs<SectionObject>(hFileMappingObject);
  if (!section) return Fail(ERROR_INVALID_HANDLE);
  if (DWORD injected = platform::ObjectFaults::Get().mapViewError) return Fail(injected);
  int prot = 0;
  if (dwDesiredAccess == FILE_MAP_READ) prot = PROT_READ;
  if (dwDesiredAccess & FILE_MAP_WRITE) prot = PROT_READ | PROT_WRITE;
  if (!prot) return Fail(ERROR_INVALID_PARAMETER);
  const SectionFile& file = section->File();
  if (dwFileOffsetHigh != 0 || dwFileOffsetLow != 0) return Fail(ERROR_NOT_SUPPORTED);
  if (dwNumberOfBytesToMap > file.Size()) return Fail(ERROR_ACCESS_DENIED);
  const size_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : file.Size();
  // An inaccessible page after the view: a read past the end faults at once
  // instead of reading whatever is mapped there.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t span = (length + page - 1) / page * page + page;
  void* p = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Fail(ErrnoError(errno));
  if (::mmap(p, length, prot, MAP_SHARED | MAP_FIXED, file.Fd(), 0) == MAP_FAILED) {
    const int e = errno;
    ::munmap(p, span);
    return Fail(ErrnoError(e));
  }
  auto& views = ProcessViews();
  std::lock_guard lock(views.m);
  views.bases[p] = span;
  return p;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  auto& views = ProcessViews();
  std::lock_guard lock(views.m);
  auto it = views.bases.find(lpBaseAddress);
  if (it == views.bases.end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  ::munmap(const_cast<void*>(it->first), it->second);
  views.bases.erase(it);
  return TRUE;
}
