// Version information blocks, from the program's resource or a file's marker.
#include <platform/paths.h>
#include <win/errors.h>
#include <win/resources.h>
#include <win/text.h>
#include <win/version.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kMarker[] = "VS_VERSION_INFO:";
constexpr DWORD kMagic = 0x49565654;  // "TVVI"
constexpr WORD kLanguage = 0x0409;
// 1200 is 0x04B0, so language and code page together spell the 040904b0 in kStringPrefix. Change
// these three together.
constexpr WORD kCodePage = 1200;
constexpr wchar_t kStringPrefix[] = L"\\StringFileInfo\\040904b0\\";

// The block the caller's buffer receives; texts follow it as
// (key chars, value chars, key, value) records, terminators counted.
struct Header {
  // VerQueryValueW recognises a block by this value, so it must be the first thing checked there.
  DWORD magic;
  DWORD size;
  VS_FIXEDFILEINFO fixed;
  DWORD translation;
  DWORD count;
};

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

// A failed comparison goes into ec and counts as not being the program's own file.
bool IsSelf(const std::string& host) {
  wchar_t self[4096] = {};
  if (!GetModuleFileNameW(nullptr, self, 4096)) return false;
  std::error_code ec;
  return std::filesystem::equivalent(host, platform::ToHostPath(self), ec);
}

// The key=value text of a file's block; nullopt with the Windows error.
std::optional<std::string> SourceText(LPCWSTR fileName, DWORD& error) {
  if (!fileName || !*fileName) {
    error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  std::string host = platform::ToHostPath(fileName);
  std::ifstream in(host, std::ios::binary);
  if (!in) {
    // The parent folder decides the error: if it exists only the file is missing, otherwise the
    // path is.
    error = std::filesystem::is_directory(std::filesystem::path(host).parent_path()) ? ERROR_FILE_NOT_FOUND
                                                                                     : ERROR_PATH_NOT_FOUND;
    return std::nullopt;
  }
  if (IsSelf(host)) {
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
    const void* data = r ? LockResource(LoadResource(nullptr, r)) : nullptr;
    if (!data) {
      error = ERROR_RESOURCE_TYPE_NOT_FOUND;
      return std::nullopt;
    }
    // The length comes from the resource, so the copy needs no terminator.
    return std::string(static_cast<const char*>(data), SizeofResource(nullptr, r));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  size_t at = bytes.find(kMarker);
  if (at == std::string::npos) {
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return std::nullopt;
  }
  // Steps over the 16 characters of the marker; sizeof also counts its terminator. The text then
  // runs to the next zero byte, or to the end of the file.
  at += sizeof kMarker - 1;
  size_t end = bytes.find('\0', at);
  return bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Splits at the first equals sign, so "a=b=c" gives key "a" and value "b=c". Lines with no sign or
// no key are skipped, empty values stay, and a last line without a newline still counts. Duplicate
// keys are kept in order.
Pairs ParseLines(const std::string& text) {
  Pairs out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    out.emplace_back(win::AnsiToWide(line.substr(0, eq)), win::AnsiToWide(line.substr(eq + 1)));
  }
  return out;
}

// "a.b.c.d" (or with commas) as the MS and LS halves; missing parts are 0.
std::pair<DWORD, DWORD> Numbers(const std::wstring& text) {
  DWORD part[4] = {};
  size_t i = 0;
  for (size_t k = 0; k < 4 && i < text.size(); ++k) {
    DWORD v = 0;
    while (i < text.size() && text[i] == L' ') ++i;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') v = v * 10 + static_cast<DWORD>(text[i++] - L'0');
    // Each part keeps its low 16 bits, so 65537 becomes 1 and cannot spill into its neighbour.
    part[k] = v & 0xFFFF;
    while (i < text.size() && text[i] != L'.' && text[i] != L',') ++i;
    // Steps over the separator. This may pass the end of the text, which the loop condition then
    // catches.
    ++i;
  }
  return {(part[0] << 16) | part[1], (part[2] << 16) | part[3]};
}

// Exact case, and the first of any duplicates wins. The result points into pairs and is valid only
// as long as they are.
const std::wstring* Lookup(const Pairs& pairs, const wchar_t* key) {
  for (const auto& [k, v] : pairs)
    if (k == key) return &v;
  return nullptr;
}

// Leaves room for the header, appends the records, and copies the header in last, once the total
// size is known.
std::vector<BYTE> BuildBlock(const Pairs& pairs, bool self) {
  Header h{};
  h.magic = kMagic;
  h.fixed.dwSignature = VS_FFI_SIGNATURE;
  h.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  const std::wstring* file = Lookup(pairs, L"FileVersion");
  const std::wstring* product = Lookup(pairs, L"ProductVersion");
  auto fv = Numbers(file ? *file : std::wstring());
  // Without a product version the file version serves for both.
  auto pv = product ? Numbers(*product) : fv;
  h.fixed.dwFileVersionMS = fv.first, h.fixed.dwFileVersionLS = fv.second;
  h.fixed.dwProductVersionMS = pv.first, h.fixed.dwProductVersionLS = pv.second;
  h.fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  h.fixed.dwFileOS = VOS_NT_WINDOWS32;
  h.fixed.dwFileType = self ? VFT_APP : VFT_UNKNOWN;
  // The language sits in the low half and the code page in the high half: 0x04B00409.
  h.translation = static_cast<DWORD>(kLanguage) | (static_cast<DWORD>(kCodePage) << 16);
  h.count = static_cast<DWORD>(pairs.size());

  std::vector<BYTE> out(sizeof h);
  auto put = [&out](const void* p, size_t n) {
    const BYTE* b = static_cast<const BYTE*>(p);
    out.insert(out.end(), b, b + n);
  };
  for (const auto& [k, v] : pairs) {
    // Key "A" with value "xy" stores 2 and 3, and its record takes two DWORDs plus five wide
    // characters. VerQueryValueW walks the records by these lengths, so both must change together.
    DWORD lens[2] = {static_cast<DWORD>(k.size() + 1), static_cast<DWORD>(v.size() + 1)};
    put(lens, sizeof lens);
    put(k.c_str(), lens[0] * sizeof(wchar_t));
    put(v.c_str(), lens[1] * sizeof(wchar_t));
  }
  h.size = static_cast<DWORD>(out.size());
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

// The size query and the data query both build the whole block here, so their sizes agree as long
// as the file does not change in between.
std::optional<std::vector<BYTE>> Block(LPCWSTR fileName, DWORD& error) {
  auto text = SourceText(fileName, error);
  if (!text) return std::nullopt;
  bool self = IsSelf(platform::ToHostPath(fileName));
  return BuildBlock(ParseLines(*text), self);
}

// Folds only A to Z; other letters must match exactly.
bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x + 32);
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Also reached when an output pointer is itself null, hence the checks.
BOOL NotFound(LPVOID* buffer, UINT* len) {
  if (buffer) *buffer = nullptr;
  if (len) *len = 0;
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return FALSE;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  DWORD error = ERROR_SUCCESS;
  auto block = Block(fileName, error);
  if (!block) {
    SetLastError(error);
    return 0;
  }
  return static_cast<DWORD>(block->size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD len, LPVOID data) {
  DWORD error = ERROR_SUCCESS;
  auto block = Block(fileName, error);
  if (!block) {
    SetLastError(error);
    return FALSE;
  }
  // A buffer smaller than GetFileVersionInfoSizeW said gets nothing.
  if (!data || len < block->size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block->data(), block->size());
  return TRUE;
}

// Hands back pointers into the caller's own block, so they last only as long as that buffer and
// must not be freed separately.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len) {
  if (!block || !subBlock || !buffer || !len) return NotFound(buffer, len);
  auto* base = static_cast<const BYTE*>(block);
  Header h;
  std::memcpy(&h, base, sizeof h);
  if (h.magic != kMagic) return NotFound(buffer, len);
  std::wstring_view sub(subBlock);
  auto* self = static_cast<BYTE*>(const_cast<void*>(block));
  if (sub.empty() || sub == L"\\") {
    *buffer = self + offsetof(Header, fixed);
    *len = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  if (EqualNoCase(sub, L"\\VarFileInfo\\Translation")) {
    *buffer = self + offsetof(Header, translation);
    *len = sizeof(DWORD);
    return TRUE;
  }
  const size_t prefix = std::wcslen(kStringPrefix);
  // Only this one language table is known, and at least one character must follow the prefix.
  if (sub.size() <= prefix || !EqualNoCase(sub.substr(0, prefix), kStringPrefix)) return NotFound(buffer, len);
  std::wstring_view name = sub.substr(prefix);
  size_t pos = sizeof h;
  for (DWORD i = 0; i < h.count && pos + 2 * sizeof(DWORD) <= h.size; ++i) {
    DWORD lens[2];
    std::memcpy(lens, base + pos, sizeof lens);
    pos += sizeof lens;
    auto* key = reinterpret_cast<const wchar_t*>(base + pos);
    size_t valuePos = pos + lens[0] * sizeof(wchar_t);
    // The stored length counts the terminator, which the comparison leaves out. The length
    // returned for a string is in characters with the terminator, while the two fixed answers
    // above are in bytes.
    if (EqualNoCase(std::wstring_view(key, lens[0] - 1), name)) {
      *buffer = self + valuePos;
      *len = lens[1];
      return TRUE;
    }
    pos = valuePos + lens[1] * sizeof(wchar_t);
  }
  return NotFound(buffer, len);
}
