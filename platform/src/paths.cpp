/*
 * Translates between Windows paths and paths on the host file system. ToHostPath turns backslashes
 * into slashes, picks a root from the drive letter, sends System32 on drive C through the WOW64
 * redirection and lets Resolve walk the components, matching existing names without regard to
 * case. FromHostPath goes the other way but only through drive Z, which stands for the host's
 * root, so a file reached through drive C comes back under its Z: name. Resolving reads the disk,
 * so the result depends on what exists at that moment.
 */
#include <platform/paths.h>
#include <sim/bench.h>
#include <win/sysinfo.h>
#include <win/text.h>

#include <filesystem>
#include <system_error>

namespace platform {
namespace {

// Folds ASCII letters only; other bytes must match exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Appends rel's components to base, fixing each one's case when only a
// differently cased entry exists.
std::string Resolve(std::filesystem::path base, const std::string& rel) {
  std::error_code ec;
  size_t i = 0;
  // The bound includes rel.size() so that an empty last component still ends the loop: the final
  // pass sets i to rel.size() + 1.
  while (i <= rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    std::string part = rel.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      base = base.parent_path();
      continue;
    }
    std::filesystem::path exact = base / part;
    // An exact match wins over a differently cased one. The folder is searched only when there is
    // none, and if nothing matches, the name stays as given, so a file about to be created gets
    // the caller's spelling.
    if (!std::filesystem::exists(exact, ec) && std::filesystem::is_directory(base, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        if (EqualNoCase(entry.path().filename().string(), part)) {
          exact = entry.path();
          break;
        }
      }
    }
    base = exact;
  }
  return base.string();
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// A 32-bit process under WOW64 that opens C:\Windows\System32\... reaches
// SysWOW64, except for the folders Windows exempts.
std::string RedirectSystem32(const std::string& rest) {
  static const char kSys[] = "/windows/system32";
  std::string lower = Lower(rest);
  const size_t n = sizeof kSys - 1;
  // The match must end at a component boundary, so "/windows/system32x" is left alone.
  if (lower.compare(0, n, kSys) != 0 || (lower.size() > n && lower[n] != '/')) return rest;
  std::string tail = lower.substr(n);
  for (const char* exempt : {"/catroot", "/catroot2", "/driverstore", "/drivers/etc", "/logfiles", "/spool"}) {
    std::string e(exempt);
    // The same boundary test keeps "/catroot" from matching "/catroot2", which has its own entry.
    if (tail.compare(0, e.size(), e) == 0 && (tail.size() == e.size() || tail[e.size()] == '/')) return rest;
  }
  if (!platform::Wow64RedirectionActive()) return rest;
  // Lower keeps the length, so n fits the original text too: "/Windows/System32/a.dll" becomes
  // "/Windows/SysWOW64/a.dll", with the tail's case unchanged.
  return "/Windows/SysWOW64" + rest.substr(n);
}

}  // namespace

bool IsDevicePath(std::wstring_view p) {
  return p.size() >= 4 && (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/') &&
         (p[2] == L'.' || p[2] == L'?') && (p[3] == L'\\' || p[3] == L'/');
}

std::string ToHostPath(std::wstring_view windowsPath) {
  std::string p = win::WideToAnsi(windowsPath);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    // Clearing bit 0x20 makes an ASCII letter upper case: 'c' (0x63) becomes 'C' (0x43).
    char drive = static_cast<char>(p[0] & ~0x20);
    std::string rest = p.substr(2);
    if (drive == 'Z') return Resolve("/", rest);
    const auto& bench = sim::Bench::Current();
    // Drive C has its own folder; any other letter except Z is a folder of that name in the bench
    // folder, so D: is "D".
    std::filesystem::path root = drive == 'C' ? bench.SystemDrive() : bench.Folder() / std::string(1, drive);
    if (drive == 'C') rest = RedirectSystem32(rest);
    return Resolve(root, rest);
  }
  if (!p.empty() && p[0] == '/') return Resolve("/", p);
  std::error_code ec;
  return Resolve(std::filesystem::current_path(ec), p);
}

// An absolute path such as "/tmp/a" becomes "Z:\tmp\a"; a relative one only has its separators
// changed.
std::wstring FromHostPath(const std::string& hostPath) {
  std::string p = hostPath;
  if (!p.empty() && p[0] == '/') {
    for (char& c : p)
      if (c == '/') c = '\\';
    return L"Z:" + win::AnsiToWide(p);
  }
  for (char& c : p)
    if (c == '/') c = '\\';
  return win::AnsiToWide(p);
}

}  // namespace platform
