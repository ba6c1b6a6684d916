// Directory searches: FindFirstFileW, FindNextFileW, FindClose.
#include <platform/kobject.h>
#include <platform/paths.h>
#include <win/file.h>
#include <win/text.h>

#include "file_host.h"

#include <algorithm>
#include <cwchar>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

// Only ASCII letters fold: 'a' (97) becomes 'A' (65), and any other character compares as it is.
wchar_t Up(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

std::wstring Upper(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), Up);
  return s;
}

// Walks pattern and name in step, and at a star calls itself on each remaining tail of the name.
// With "*.tx?" and "a.txt", the tail "a.txt" fails against ".tx?", then ".txt" matches.
bool Glob(const wchar_t* p, const wchar_t* n) {
  for (; *p; ++p, ++n) {
    if (*p == L'*') {
      for (;; ++n) {
        if (Glob(p + 1, n)) return true;
        // The empty tail has been tried by now, so "a*" takes "a"; stepping further would read
        // past the terminator.
        if (!*n) return false;
      }
    }
    if (!*n || (*p != L'?' && Up(*p) != Up(*n))) return false;
  }
  return !*n;
}

// As Windows matches long names: a trailing ".*" also takes a name without
// an extension ("*.*" lists every file).
bool Matches(const std::wstring& pattern, const std::wstring& name) {
  if (Glob(pattern.c_str(), name.c_str())) return true;
  size_t n = pattern.size();
  // "make*.*" takes "Makefile" through "make*". The dot test keeps "*.a.*" from taking "x.a" once
  // its ending is cut off.
  return n >= 2 && pattern.compare(n - 2, 2, L".*") == 0 && name.find(L'.') == std::wstring::npos &&
         Glob(pattern.substr(0, n - 2).c_str(), name.c_str());
}

class FindObject : public platform::KernelObject {
 public:
  // The whole listing, filled and sorted before the handle exists, so changes to the folder during
  // a search don't show.
  std::vector<WIN32_FIND_DATAW> found;
  size_t next = 0;
};

WIN32_FIND_DATAW Describe(const std::string& hostDir, const std::string& name) {
  WIN32_FIND_DATAW d{};
  struct stat st {};
  // An entry whose stat fails, such as a dangling link, is still listed, with its name and zeros
  // elsewhere.
  if (::stat((hostDir + "/" + name).c_str(), &st) == 0) {
    d.dwFileAttributes = platform::files::AttributesOf(st);
    d.ftCreationTime = platform::files::FileTimeOf(st.st_ctim);
    d.ftLastAccessTime = platform::files::FileTimeOf(st.st_atim);
    d.ftLastWriteTime = platform::files::FileTimeOf(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
      // The size is split into 32-bit halves: 5 GiB (5368709120) gives high 1 and low 1073741824.
      d.nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) >> 32);
      d.nFileSizeLow = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) & 0xFFFFFFFF);
    }
  }
  std::wstring wide = win::AnsiToWide(name);
  // A longer name is cut to leave room for the terminator.
  size_t n = std::min(wide.size(), static_cast<size_t>(MAX_PATH - 1));
  std::wmemcpy(d.cFileName, wide.data(), n);
  d.cFileName[n] = 0;
  return d;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  if (!fileName || !*fileName || !findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring path(fileName);
  size_t cut = path.find_last_of(L"\\/");
  // The separator stays with the folder, so "C:\*.txt" searches "C:\" and not "C:".
  std::wstring dir = cut == std::wstring::npos ? L"." : path.substr(0, cut + 1);
  std::wstring pattern = cut == std::wstring::npos ? path : path.substr(cut + 1);
  std::string hostDir = platform::ToHostPath(dir);
  DIR* d = ::opendir(hostDir.c_str());
  if (!d) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  bool isRoot = hostDir == "/";
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // A drive's root has no "." and ".." entries.
    if (isRoot && (name == "." || name == "..")) continue;
    // A path that ends in a separator has an empty pattern and finds nothing.
    if (!pattern.empty() && Matches(pattern, win::AnsiToWide(name))) find->found.push_back(Describe(hostDir, name));
  }
  ::closedir(d);
  if (find->found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // NTFS lists a folder in the order of its upper-cased names.
  std::sort(find->found.begin(), find->found.end(), [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    // Upper-casing puts '_' (95) after the letters, so "ab" comes before "a_".
    return Upper(a.cFileName) < Upper(b.cFileName);
  });
  *findData = find->found[find->next++];
  // next is already 1 here, so the first FindNextFileW returns the second entry.
  return platform::InsertHandle(find);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData) {
  auto f = platform::LookupHandleAs<FindObject>(find);
  if (!f || !findData) {
    SetLastError(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // next stays at the end, so further calls fail the same way.
  if (f->next >= f->found.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *findData = f->found[f->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  // The lookup by type comes first: a handle it refuses never reaches RemoveHandle.
  if (!platform::LookupHandleAs<FindObject>(find) || !platform::RemoveHandle(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
