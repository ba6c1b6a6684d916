// Share modes of open files, kept in the bench's shared table so that every
// process on the bench sees the handles of the others, as on Windows. An
// entry of a process that is gone is dropped when it would refuse an open.
#include "file_host.h"
#include "shared_table.h"

namespace platform::files {
namespace {

using sync::FileOpen;
using sync::Liveness;
using sync::SharedDomain;
using sync::DomainLock;

// Windows refuses an open whose access an earlier open does not share, and
// one that does not share what an earlier open already uses.
bool Compatible(const FileOpen& a, DWORD access, DWORD share) {
  if (WantsRead(access) && !(a.share & FILE_SHARE_READ)) return false;
  if (WantsWrite(access) && !(a.share & FILE_SHARE_WRITE)) return false;
  if (WantsDelete(access) && !(a.share & FILE_SHARE_DELETE)) return false;
  if (WantsRead(a.access) && !(share & FILE_SHARE_READ)) return false;
  if (WantsWrite(a.access) && !(share & FILE_SHARE_WRITE)) return false;
  if (WantsDelete(a.access) && !(share & FILE_SHARE_DELETE)) return false;
  return true;
}

bool IsFile(const FileOpen& e, const struct stat& st) {
  return e.process.pid && e.dev == static_cast<std::uint64_t>(st.st_dev) && e.ino == static_cast<std::uint64_t>(st.st_ino);
}

// The handles of a process that died were closed by the system.
bool Gone(FileOpen& e) {
  if (sync::ProcessLiveness(e.process) != Liveness::kGone) return false;
  e = {};
  return true;
}

}  // namespace

ShareRecord::~ShareRecord() {
  DomainLock lock(domain_);
  FileOpen& e = domain_.table->files[index_];
  if (sync::IsCurrentProcess(e.process) && e.dev == dev_ && e.ino == ino_) e = {};
}

DWORD CheckShares(const struct stat& st, DWORD access, DWORD share, std::unique_ptr<ShareRecord>* record) {
  // An open without data access (attributes only) takes no part in sharing.
  if (!WantsRead(access) && !WantsWrite(access) && !WantsDelete(access)) return ERROR_SUCCESS;
  DWORD error = ERROR_SUCCESS;
  SharedDomain* d = sync::SharedDomainOfCurrentBench(error);
  if (!d) return error;
  DomainLock lock(*d);
  auto& files = d->table->files;
  for (auto& e : files)
    if (IsFile(e, st) && !Compatible(e, access, share) && !Gone(e)) return ERROR_SHARING_VIOLATION;
  if (!record) return ERROR_SUCCESS;
  FileOpen* spare = nullptr;
  for (int pass = 0; pass < 2 && !spare; ++pass)
    for (auto& e : files)
      if (!e.process.pid || (pass && Gone(e))) {
        spare = &e;
        break;
      }
  if (!spare) return ERROR_TOO_MANY_OPEN_FILES;
  *spare = {sync::CurrentProcess(), static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), access,
            share};
  record->reset(new ShareRecord(*d, static_cast<int>(spare - files), spare->dev, spare->ino));
  return ERROR_SUCCESS;
}

}  // namespace platform::files
