// The executable's embedded resources, and test overrides of them.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include <win/types.h>

namespace platform {

struct BuiltinResource {
  const wchar_t* typeName;  // null for an integer type
  WORD typeId;
  WORD id;
  const unsigned char* begin;
  const unsigned char* end;
};
extern const BuiltinResource kBuiltinResources[];
extern const size_t kBuiltinResourceCount;

// A type is either a name ("ICINI") or an integer (RT_VERSION is 16).
struct ResourceType {
  std::wstring name;
  WORD id = 0;
  static ResourceType FromPointer(LPCWSTR type);
  bool operator==(const ResourceType& o) const { return id == o.id && name == o.name; }
};

namespace resources {
// Replaces or adds resource (type, id) for this process; tests use it.
void Override(LPCWSTR type, WORD id, std::vector<unsigned char> bytes);
// Makes (type, id) look absent.
void Hide(LPCWSTR type, WORD id);
// Drops every override and hidden entry.
void Reset();
}  // namespace resources

}  // namespace platform
