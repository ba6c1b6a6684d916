// The machine's device tree as device setup and the configuration manager
// see it, derived from the USB topology: HTREE\ROOT\0 -> host controller ->
// root hub -> hubs -> USB devices -> their functions. Only present devices
// have nodes. A snapshot is a value: later plugs do not change it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sim/usb_topology.h>

namespace sim {

// Setup classes and interface classes as the text form of their GUIDs.
namespace guids {
inline constexpr wchar_t kClassUsb[] = L"{36fc9e60-c465-11cf-8056-444553540000}";
inline constexpr wchar_t kClassMedia[] = L"{4d36e96c-e325-11ce-bfc1-08002be10318}";
inline constexpr wchar_t kClassImage[] = L"{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
inline constexpr wchar_t kClassCamera[] = L"{ca3e7ab9-b4c3-4ae6-8251-579ef933890f}";
inline constexpr wchar_t kClassSystem[] = L"{4d36e97d-e325-11ce-bfc1-08002be10318}";
inline constexpr wchar_t kUsbDevice[] = L"{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
inline constexpr wchar_t kUsbHub[] = L"{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
inline constexpr wchar_t kUsbHostController[] = L"{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
inline constexpr wchar_t kKsAudio[] = L"{6994ad04-93ef-11d0-a3cc-00a0c9223196}";
inline constexpr wchar_t kKsVideo[] = L"{6994ad05-93ef-11d0-a3cc-00a0c9223196}";
inline constexpr wchar_t kKsVideoCamera[] = L"{e5323777-f976-4f5b-9b55-b94699c46e44}";
}  // namespace guids

struct DeviceInterface {
  std::wstring classGuid;  // text form, lower case
  std::wstring path;       // "\\?\..."
};

struct DevNode {
  std::uint32_t devinst = 0;
  std::uint32_t parent = 0;  // 0 at the root
  std::wstring instanceId;
  std::wstring classGuid;    // empty for the root
  std::wstring classText;
  std::wstring deviceDesc;
  std::optional<std::wstring> friendlyName;
  std::wstring service;
  std::wstring driverKey;
  std::wstring pdoName;
  std::vector<std::wstring> hardwareIds;
  std::vector<std::wstring> locationPaths;
  std::optional<std::uint32_t> address;
  bool problem = false;
  std::vector<DeviceInterface> interfaces;
  std::string device;  // the USB device (topology name) this node belongs to, if any
  bool isFunction = false;
};

class DeviceTree {
 public:
  static DeviceTree Snapshot();
  static DeviceTree From(const Topology& topology);

  const std::vector<DevNode>& Nodes() const { return nodes_; }
  const DevNode* Find(std::uint32_t devinst) const;
  // Case-insensitive, as instance ids are.
  const DevNode* FindInstance(std::wstring_view instanceId) const;
  // The node exposing the interface path (case-insensitive).
  const DevNode* FindInterface(std::wstring_view path, const DeviceInterface** iface = nullptr) const;

 private:
  std::vector<DevNode> nodes_;
};

// Setup class GUID text for a class text ("MEDIA", "Media", "USB", "Camera", "Image").
std::wstring ClassGuidForText(std::wstring_view classText);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace sim
