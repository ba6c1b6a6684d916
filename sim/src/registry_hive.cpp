/*
 * Keeps a simulated Windows registry in one text file under the bench's folder. Read and Update
 * each parse the file into a temporary hive, hand it to the caller's function and discard it
 * afterwards; Update writes the text back when that function returns true. Keys and values are
 * indexed by lower-cased name, which makes lookups ignore case, while the spelling first given is
 * stored beside them and saved. Subtree operations rely on the keys being sorted, as all the paths
 * below a key share a prefix and stand together.
 */
#include <sim/bench.h>
#include <sim/registry_hive.h>
#include <sim/state_file.h>
#include <win/text.h>

#include <cwctype>
#include <sstream>

namespace sim {
namespace {

std::filesystem::path HivePath() { return Bench::Current().Folder() / "registry" / "hive.txt"; }

// Gives an empty view for a path without a backslash, which is what ends the recursion in Create.
std::wstring_view ParentOf(std::wstring_view path) {
  size_t cut = path.rfind(L'\\');
  return cut == std::wstring_view::npos ? std::wstring_view() : path.substr(0, cut);
}

// The file keeps names as UTF-8 with '%', CR and LF escaped, data as hex.
std::string Escape(std::wstring_view s) {
  std::string out;
  // '%' is escaped too, so that a literal one is not taken for an escape on loading. A line feed
  // becomes %0A, which keeps every name on one line.
  for (char c : win::WideToAnsi(s)) {
    if (c == '%' || c == '\n' || c == '\r') {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[(static_cast<unsigned char>(c) >> 4) & 15];
      out += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

std::wstring Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' without two characters after it is copied as it stands. Bytes are decoded first and
    // converted to wide text at the end, so characters of several bytes stay whole.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return win::AnsiToWide(out);
}

std::string Hex(const std::vector<std::uint8_t>& data) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : data) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  // Empty data is written as "-" because Load reads this field up to a blank. With nothing there
  // it would take the name for the data.
  return out.empty() ? "-" : out;
}

std::vector<std::uint8_t> Unhex(const std::string& s) {
  std::vector<std::uint8_t> out;
  if (s == "-") return out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1])));
  return out;
}

}  // namespace

std::wstring RegistryHive::Fold(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

RegistryKey* RegistryHive::Find(std::wstring_view path) {
  auto it = keys_.find(Fold(path));
  return it == keys_.end() ? nullptr : &it->second;
}

const RegistryKey* RegistryHive::Find(std::wstring_view path) const {
  auto it = keys_.find(Fold(path));
  return it == keys_.end() ? nullptr : &it->second;
}

// Returns false for an empty path or a key that exists, whose spelling is then kept. Missing
// parents are made first: creating HKLM\A\B in an empty hive adds HKLM, HKLM\A and then HKLM\A\B.
bool RegistryHive::Create(std::wstring_view path) {
  if (path.empty() || Find(path)) return false;
  if (auto parent = ParentOf(path); !parent.empty()) Create(parent);
  keys_[Fold(path)].path = std::wstring(path);
  return true;
}

bool RegistryHive::HasSubkeys(std::wstring_view path) const {
  // The trailing backslash keeps a sibling such as A\Bc from counting as a subkey of A\B.
  std::wstring prefix = Fold(path) + L'\\';
  auto it = keys_.lower_bound(prefix);
  return it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// Removes this key alone; its subkeys stay, so callers that want them gone use EraseTree.
void RegistryHive::Erase(std::wstring_view path) { keys_.erase(Fold(path)); }

void RegistryHive::EraseTree(std::wstring_view path) {
  std::wstring prefix = Fold(path) + L'\\';
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
    it = keys_.erase(it);
  // The key itself is erased separately, since it does not match the prefix and others can sort
  // between it and its subkeys: "a b" comes after "a" but before "a\".
  Erase(path);
}

const RegistryValue* RegistryHive::Value(std::wstring_view path, std::wstring_view name) const {
  const RegistryKey* key = Find(path);
  if (!key) return nullptr;
  auto it = key->values.find(Fold(name));
  return it == key->values.end() ? nullptr : &it->second.second;
}

// Does not create the key: a missing one gives false. Overwriting a value keeps the spelling of
// its name from the first write.
bool RegistryHive::SetValue(std::wstring_view path, std::wstring_view name, RegistryValue value) {
  RegistryKey* key = Find(path);
  if (!key) return false;
  auto& slot = key->values[Fold(name)];
  if (slot.first.empty()) slot.first = std::wstring(name);
  slot.second = std::move(value);
  return true;
}

bool RegistryHive::EraseValue(std::wstring_view path, std::wstring_view name) {
  RegistryKey* key = Find(path);
  return key && key->values.erase(Fold(name)) > 0;
}

// Format: "K <path>" opens a key; "V <type> <hex data> <name>" adds a value to it.
void RegistryHive::Load(const std::string& text) {
  // The roots exist even when the text is empty, so a new bench starts with a usable hive.
  for (const wchar_t* root : kRoots) Create(root);
  std::istringstream in(text);
  std::string line;
  RegistryKey* key = nullptr;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line[0] == 'K' && line[1] == ' ') {
      std::wstring path = Unescape(line.substr(2));
      Create(path);
      // Create returns false for a key that is already there, such as a root, so the pointer is
      // fetched separately.
      key = Find(path);
    } else if (key && line.size() > 2 && line[0] == 'V' && line[1] == ' ') {
      std::istringstream fields(line.substr(2));
      std::uint32_t type = 0;
      std::string hex;
      fields >> type >> hex;
      std::string name;
      std::getline(fields, name);
      // Only the one separating blank is removed, so a name that begins with a blank keeps it.
      if (!name.empty() && name[0] == ' ') name.erase(0, 1);
      SetValue(key->path, Unescape(name), RegistryValue{type, Unhex(hex)});
    }
  }
}

std::string RegistryHive::Save() const {
  std::string out;
  for (const auto& [folded, key] : keys_) {
    out += "K " + Escape(key.path) + "\n";
    for (const auto& [n, value] : key.values)
      out += "V " + std::to_string(value.second.type) + " " + Hex(value.second.data) + " " + Escape(value.first) + "\n";
  }
  return out;
}

void RegistryHive::Read(const std::function<void(const RegistryHive&)>& fn) {
  TransactStateFile(HivePath(), false, [&](std::string& text) {
    RegistryHive hive;
    hive.Load(text);
    fn(hive);
    return false;
  });
}

void RegistryHive::Update(const std::function<bool(RegistryHive&)>& fn) {
  TransactStateFile(HivePath(), true, [&](std::string& text) {
    RegistryHive hive;
    hive.Load(text);
    // When fn returns false, its changes are lost with the temporary hive and the text is left as
    // it was.
    if (!fn(hive)) return false;
    text = hive.Save();
    return true;
  });
}

}  // namespace sim
