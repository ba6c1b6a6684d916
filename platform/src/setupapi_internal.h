// Shared by device setup and the configuration manager: a node's registry
// properties are read in one place.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <win/types.h>

#include <sim/device_tree.h>

namespace platform {

// A property as Windows stores it: type and bytes (text with terminators).
struct Property {
  DWORD type = 0;
  std::vector<BYTE> bytes;
};

// By its SPDRP_ number; false when the node has no such property.
bool ReadProperty(const sim::DevNode& node, DWORD property, Property& out);

std::wstring_view EnumeratorOf(const std::wstring& instanceId);

}  // namespace platform
