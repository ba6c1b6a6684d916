// How Windows paths of the product map onto this machine.
//   Z:\a\b     -> /a/b            (Z: is the Linux root; the program folder is Z:\...)
//   C:\x       -> <bench>/C/x     (the bench's system drive; other letters likewise)
//   /a/b       -> /a/b            (a Linux absolute path as it stands)
//   a\b        -> a/b             (relative to the current directory)
// Both separators are accepted. A component that does not exist with the
// given case is matched case-insensitively against the folder's entries.
#pragma once
#include <string>
#include <string_view>

namespace platform {

std::string ToHostPath(std::wstring_view windowsPath);
// The Windows form of a host path: absolute paths become Z:\...
std::wstring FromHostPath(const std::string& hostPath);
// Whether a path names a device object ("\\.\NAME" or "\\?\...").
bool IsDevicePath(std::wstring_view windowsPath);

}  // namespace platform
