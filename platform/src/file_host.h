// What the file functions share: errno mapping, host stat, the sharing table.
#pragma once
#include <win/file.h>

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace platform::sync {
class SharedDomain;
}

namespace platform::files {

// The Windows error for a failed host call on hostPath (errno taken as it is).
DWORD ErrorFromErrno(int err, const std::string& hostPath);
// Windows attributes of a stat result: directory or archive, read-only when
// the owner may not write.
DWORD AttributesOf(const struct stat& st);
bool IsReadOnly(const struct stat& st);
FILETIME FileTimeOf(const struct timespec& ts);

inline bool WantsRead(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA); }
inline bool WantsWrite(DWORD access) {
  return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
}
inline bool WantsDelete(DWORD access) { return access & (DELETE | GENERIC_ALL); }

// An open handle's entry in the bench's share table; removed with it.
class ShareRecord {
 public:
  ShareRecord(sync::SharedDomain& domain, int index, std::uint64_t dev, std::uint64_t ino)
      : domain_(domain), index_(index), dev_(dev), ino_(ino) {}
  ~ShareRecord();
  ShareRecord(const ShareRecord&) = delete;
  ShareRecord& operator=(const ShareRecord&) = delete;

 private:
  sync::SharedDomain& domain_;
  int index_;
  std::uint64_t dev_, ino_;
};

// Whether an open of the file with access and share is compatible with every
// open handle of it on the bench (else ERROR_SHARING_VIOLATION, or why the
// bench's table is out of reach); with record, the open is also entered for
// as long as the record lives. Copy, move and delete check as the opens they make.
DWORD CheckShares(const struct stat& st, DWORD access, DWORD share, std::unique_ptr<ShareRecord>* record = nullptr);

}  // namespace platform::files
