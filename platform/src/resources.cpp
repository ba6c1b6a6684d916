/*
 * Serves Windows resource and string calls from resources built into the program, with overrides
 * and hidden entries laid on top. FindResourceW returns an Entry pointer as the HRSRC,
 * LoadResource passes the same pointer on as the HGLOBAL, and LockResource and SizeofResource read
 * it. Entries are never freed, so these handles outlive a later Override or Reset. LoadStringW
 * uses a separate table, parsed from the string resources on first use and dropped whenever the
 * overlay changes. One mutex guards the registry behind all of this.
 */
#include <platform/paths.h>
#include <platform/resources.h>
#include <win/errors.h>
#include <win/resources.h>
#include <win/text.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <algorithm>
#include <cwchar>
#include <unistd.h>

namespace platform {
namespace {

std::wstring Upper(std::wstring s) {
  for (auto& c : s)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  return s;
}

// One loaded resource; HRSRC and HGLOBAL both point at it. Entries live for
// the whole process, as module resources do.
struct Entry {
  // Points into the program's own data for a built-in resource, or into owned for an override.
  const unsigned char* data;
  DWORD size;
  std::vector<unsigned char> owned;
};

// Entries are held by unique_ptr, so their addresses stay the same when the maps change or an
// entry moves to retired. The handles given out depend on this.
struct Registry {
  std::mutex m;
  std::map<std::pair<std::wstring, WORD>, std::unique_ptr<Entry>> overrides;
  std::map<std::pair<std::wstring, WORD>, bool> hidden;
  std::vector<std::unique_ptr<Entry>> retired;  // replaced overrides stay valid
  std::map<std::pair<std::wstring, WORD>, std::unique_ptr<Entry>> builtins;
  std::optional<std::map<UINT, std::wstring>> strings;
};

Registry& R() {
  static Registry* r = new Registry;
  return *r;
}

// Gives numeric and named types one key form: id 10 becomes "#10", and "Text" becomes "TEXT", so
// named types match without regard to ASCII case.
std::wstring TypeKey(const ResourceType& t) { return t.name.empty() ? L"#" + std::to_wstring(t.id) : Upper(t.name); }

// The caller must hold the registry mutex, because a lookup can add to builtins. Hidden entries
// win over overrides, and overrides over built-in resources.
Entry* Find(const ResourceType& type, WORD id) {
  Registry& r = R();
  auto key = std::make_pair(TypeKey(type), id);
  if (r.hidden.count(key)) return nullptr;
  if (auto it = r.overrides.find(key); it != r.overrides.end()) return it->second.get();
  if (auto it = r.builtins.find(key); it != r.builtins.end()) return it->second.get();
  for (size_t i = 0; i < kBuiltinResourceCount; ++i) {
    const auto& b = kBuiltinResources[i];
    ResourceType bt{b.typeName ? std::wstring(b.typeName) : std::wstring(), b.typeName ? WORD(0) : b.typeId};
    if (b.id == id && TypeKey(bt) == key.first) {
      // The Entry is made on first lookup and kept, so later lookups of the same resource return
      // the same handle. Built-in bytes are not copied.
      auto e = std::make_unique<Entry>(Entry{b.begin, static_cast<DWORD>(b.end - b.begin), {}});
      Entry* raw = e.get();
      r.builtins.emplace(key, std::move(e));
      return raw;
    }
  }
  return nullptr;
}

// Parses `ID "text"` lines of every string-table resource.
std::map<UINT, std::wstring> ParseStrings() {
  // Runs with the registry mutex already held by LoadStringW and must not lock it again.
  std::map<UINT, std::wstring> out;
  auto parse = [&out](const unsigned char* data, size_t size) {
    std::wstring text = win::AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    size_t pos = 0;
    while (pos < text.size()) {
      size_t eol = text.find(L'\n', pos);
      if (eol == std::wstring::npos) eol = text.size();
      std::wstring line = text.substr(pos, eol - pos);
      pos = eol + 1;
      size_t i = 0;
      while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
      // Lines that do not start with a digit after the blanks, such as headers and comments, are
      // skipped.
      if (i >= line.size() || line[i] < L'0' || line[i] > L'9') continue;
      UINT id = 0;
      while (i < line.size() && line[i] >= L'0' && line[i] <= L'9') id = id * 10 + static_cast<UINT>(line[i++] - L'0');
      size_t q = line.find(L'"', i);
      if (q == std::wstring::npos) continue;
      std::wstring value;
      for (size_t k = q + 1; k < line.size() && line[k] != L'"'; ++k) {
        wchar_t c = line[k];
        if (c == L'\\' && k + 1 < line.size()) {
          wchar_t n = line[++k];
          c = n == L'n' ? L'\n' : n == L'r' ? L'\r' : n == L't' ? L'\t' : n;
        }
        value.push_back(c);
      }
      out[id] = value;
    }
  };
  for (size_t i = 0; i < kBuiltinResourceCount; ++i) {
    const auto& b = kBuiltinResources[i];
    // Each file is read on its own: several may share an id.
    if (b.typeName && Upper(b.typeName) == L"STRINGTABLE" && !R().hidden.count({L"STRINGTABLE", b.id}))
      parse(b.begin, static_cast<size_t>(b.end - b.begin));
  }
  // Overrides are parsed last, so their text replaces a built-in string with the same id, while
  // ids they leave out keep the built-in text.
  for (auto& [key, e] : R().overrides)
    if (key.first == L"STRINGTABLE") parse(e->data, e->size);
  return out;
}

}  // namespace

// The string "#10" and the integer resource 10 give the same type. A null pointer counts as an
// integer resource with id 0.
ResourceType ResourceType::FromPointer(LPCWSTR type) {
  if (IS_INTRESOURCE(type)) return ResourceType{{}, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type))};
  if (type && type[0] == L'#') return ResourceType{{}, static_cast<WORD>(std::wcstoul(type + 1, nullptr, 10))};
  return ResourceType{type ? std::wstring(type) : std::wstring(), 0};
}

namespace resources {

void Override(LPCWSTR type, WORD id, std::vector<unsigned char> bytes) {
  Registry& r = R();
  std::lock_guard lock(r.m);
  auto key = std::make_pair(TypeKey(ResourceType::FromPointer(type)), id);
  r.hidden.erase(key);
  auto e = std::make_unique<Entry>();
  e->owned = std::move(bytes);
  e->owned.push_back(0);  // texts read as C strings stay terminated
  // Taken after the push_back, which may move the bytes. The size leaves out the added zero: 3
  // bytes given are 4 stored and a size of 3.
  e->data = e->owned.data();
  e->size = static_cast<DWORD>(e->owned.size() - 1);
  // A caller may still hold the old entry as an HRSRC or a data pointer, so it is set aside rather
  // than freed.
  if (auto it = r.overrides.find(key); it != r.overrides.end()) r.retired.push_back(std::move(it->second));
  r.overrides[key] = std::move(e);
  r.strings.reset();
}

// Find reports the resource as missing until Override is called for the same type and id, or Reset
// clears the overlay.
void Hide(LPCWSTR type, WORD id) {
  Registry& r = R();
  std::lock_guard lock(r.m);
  r.hidden[std::make_pair(TypeKey(ResourceType::FromPointer(type)), id)] = true;
  r.strings.reset();
}

// Returns to the built-in resources. Their cached entries stay, since they do not depend on the
// overlay.
void Reset() {
  Registry& r = R();
  std::lock_guard lock(r.m);
  for (auto& [k, e] : r.overrides) r.retired.push_back(std::move(e));
  r.overrides.clear();
  r.hidden.clear();
  r.strings.reset();
}

}  // namespace resources
}  // namespace platform

using platform::ResourceType;

namespace {
// The executable itself is the only module; its handle is a fixed token.
HMODULE SelfModule() { return reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x400000)); }
}  // namespace

// Only null, meaning the program itself, is found; any name fails.
HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return SelfModule();
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (module && module != SelfModule()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  char buf[4096];
  // readlink does not terminate its result, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  std::wstring path = platform::FromHostPath(std::string(buf, static_cast<size_t>(n)));
  if (size == 0 || !fileName) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Windows truncates, terminates and reports ERROR_INSUFFICIENT_BUFFER.
  if (path.size() >= size) {
    // Equal lengths count as too small, since the terminator needs room: "Z:\a" with a size of 4
    // gives "Z:\" and returns 4.
    std::wmemcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::wmemcpy(fileName, path.data(), path.size());
  fileName[path.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

HRSRC FindResourceW(HMODULE, LPCWSTR name, LPCWSTR type) {
  auto& r = platform::R();
  std::lock_guard lock(r.m);
  // Resources are keyed by integer id here, so string names are never found.
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  platform::Entry* e = platform::Find(ResourceType::FromPointer(type), id);
  if (!e) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(e);
}

HGLOBAL LoadResource(HMODULE, HRSRC resInfo) {
  if (!resInfo) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HGLOBAL>(resInfo);
}

LPVOID LockResource(HGLOBAL resData) {
  if (!resData) return nullptr;
  return const_cast<unsigned char*>(reinterpret_cast<platform::Entry*>(resData)->data);
}

DWORD SizeofResource(HMODULE, HRSRC resInfo) {
  if (!resInfo) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return reinterpret_cast<platform::Entry*>(resInfo)->size;
}

// On Windows FALSE means success for this call; there is nothing to release, as entries live as
// long as the process.
BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int bufferMax) {
  auto& r = platform::R();
  const std::wstring* s = nullptr;
  {
    std::lock_guard lock(r.m);
    // Parsed once and kept until Override, Hide or Reset clears it.
    if (!r.strings) r.strings = platform::ParseStrings();
    auto it = r.strings->find(id);
    if (it != r.strings->end()) s = &it->second;
  }
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!s) {
    if (bufferMax > 0) buffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  if (bufferMax == 0) {
    // The documented read-only form: the buffer receives a pointer to the text.
    *reinterpret_cast<const wchar_t**>(buffer) = s->c_str();
    return static_cast<int>(s->size());
  }
  // Leaves room for the terminator: "hello" with a bufferMax of 4 stores "hel" and returns 3.
  size_t n = std::min(s->size(), static_cast<size_t>(bufferMax - 1));
  std::wmemcpy(buffer, s->data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}
