// What the file functions share: errno mapping, host stat, the sharing table.
#pragma once
#include <win/file.h>

#include <string>
#include <sys/stat.h>

namespace platform::files {

// The Windows error for a failed host call on hostPath (errno taken as it is).
DWORD ErrorFromErrno(int err, const std::string& hostPath);
// Windows attributes of a stat result: directory or archive, read-only when
// the owner may not write.
DWORD AttributesOf(const struct stat& st);
bool IsReadOnly(const struct stat& st);
FILETIME FileTimeOf(const struct timespec& ts);

// Whether every open handle of the file lets others delete it.
bool OpenHandlesAllowDelete(const struct stat& st);

}  // namespace platform::files
