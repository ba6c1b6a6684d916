// The bench's registry: one hive file in the bench folder, shared by every
// process on the bench. Each access runs as a transaction under the hive's
// file lock; an update rewrites the file atomically.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

struct RegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct RegistryKey {
  std::wstring path;  // as first created, e.g. L"HKLM\\System\\CurrentControlSet"
  // By lower-case name; the pair keeps the name as set.
  std::map<std::wstring, std::pair<std::wstring, RegistryValue>> values;
};

class RegistryHive {
 public:
  // Root names; every hive has them.
  static constexpr const wchar_t* kRoots[] = {L"HKCR", L"HKCU", L"HKLM", L"HKU"};

  // Paths are "ROOT\\a\\b"; keys and value names compare without case.
  RegistryKey* Find(std::wstring_view path);
  const RegistryKey* Find(std::wstring_view path) const;
  // Creates the key and its missing parents; true when the key itself is new.
  bool Create(std::wstring_view path);
  bool HasSubkeys(std::wstring_view path) const;
  // Removes the key alone (callers check for subkeys first).
  void Erase(std::wstring_view path);
  // Removes the key with all its subkeys.
  void EraseTree(std::wstring_view path);

  const RegistryValue* Value(std::wstring_view path, std::wstring_view name) const;
  // False when the key does not exist.
  bool SetValue(std::wstring_view path, std::wstring_view name, RegistryValue value);
  bool EraseValue(std::wstring_view path, std::wstring_view name);

  // Runs fn on the current bench's hive under a shared lock.
  static void Read(const std::function<void(const RegistryHive&)>& fn);
  // Runs fn under the exclusive lock; the hive is saved when fn returns true.
  static void Update(const std::function<bool(RegistryHive&)>& fn);

  static std::wstring Fold(std::wstring_view s);

 private:
  std::map<std::wstring, RegistryKey> keys_;  // by folded path
  void Load(const std::string& text);
  std::string Save() const;
};

}  // namespace sim
