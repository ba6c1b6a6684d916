/*
 * Reports fixed Windows directory names through one shared copy routine.
 */
#include <platform/paths.h>
#include <win/errors.h>
#include <win/sysdirs.h>

#include <cwchar>
#include <filesystem>

namespace {

const wchar_t kWindows[] = L"C:\\Windows";
const wchar_t kSystem[] = L"C:\\Windows\\system32";
const wchar_t kTemp[] = L"C:\\Users\\op\\AppData\\Local\\Temp\\";

// Sizes count characters. For the 10 characters of kWindows, a size of 11 copies and returns 10; a
// size of 10 leaves the buffer alone and returns 11, the size needed.
DWORD CopyOut(const wchar_t* text, LPWSTR buffer, DWORD size) {
  const DWORD length = static_cast<DWORD>(std::wcslen(text));
  if (!buffer || size <= length) return length + 1;
  std::wmemcpy(buffer, text, length + 1);
  return length;
}

}  // namespace

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) { return CopyOut(kSystem, lpBuffer, uSize); }

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) { return CopyOut(kWindows, lpBuffer, uSize); }

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  // The user's temporary folder exists on a real machine; the bench makes it on first use.
  std::error_code ec;
  // An error is ignored, and the path is still reported.
  std::filesystem::create_directories(platform::ToHostPath(kTemp), ec);
  return CopyOut(kTemp, lpBuffer, nBufferLength);
}
