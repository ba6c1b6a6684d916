// The bench's USB hardware: host controllers, hubs and devices on ports.
// Kept in <bench>/usb/topology.txt, one line per controller, hub or device
// (see sim/README.md), so a person can read and edit it and every process on
// the bench sees the same machine. Device instances (DEVINST numbers) and
// PDO numbers are part of the file, so they agree across processes too.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct ControllerSpec {
  std::string name;
  int index = 0;                    // USBROOT(index)
  std::string pci = "1400";         // PCI(device/function) in location paths
  std::string rootHub = "ROOT_HUB30";  // the root hub's hardware id: ROOT_HUB30, ROOT_HUB20, VMUSB\HUB, ...
  int ports = 4;
  bool noExtendedInfo = false;      // the root hub refuses the _EX connection information
  // Root-hub ports that are one connector for two USB generations, such as
  // SuperSpeed port 5 and high-speed port 1 ("companions=5:1"); each names the other.
  std::vector<std::pair<int, int>> companions;
  std::uint32_t devinst = 0;        // controller; the root hub is devinst + 1
  // The companion of a root-hub port, 0 for none.
  int CompanionOf(int port) const;
  std::uint32_t pdo = 0;
};

struct HubSpec {
  std::string name;
  std::string parent;  // controller or hub name
  int port = 1;
  std::uint16_t vid = 0x05E3, pid = 0x0610;
  int ports = 4;
  bool noExtendedInfo = false;  // refuses the _EX connection information
  std::uint32_t devinst = 0;
  std::uint32_t pdo = 0;
};

struct DeviceSpec {
  std::string name;
  std::string parent;  // controller or hub name
  int port = 1;
  std::uint16_t vid = 0, pid = 0, rev = 0;
  std::string serial;  // empty: the instance id is made from the port
  std::string chip = "default";
  std::string manufacturer = "Zelvaq";
  std::string product = "USB Audio Device";
  std::string friendlyName;           // empty: the nodes have no FRIENDLYNAME
  // Its capture endpoint's friendly name (empty: "Microphone (PRODUCT)";
  // "none": it publishes no endpoint) and mix format "RATE/CHANNELS/BITS".
  std::string mic;
  std::string micFormat = "48000/2/16";
  std::string functionClass = "MEDIA";  // setup class text of the audio function
  bool camera = false;     // adds a video function (MI_02)
  bool composite = true;   // false: the device node itself is the media node
  std::string memory = "spi";
  std::uint32_t memorySize = 1u << 20;
  bool plugged = true;
  bool away = false;       // left the bus for a reset and due back
  bool problem = false;    // nodes report DN_HAS_PROBLEM
  std::uint32_t notReady = 0;  // requests answered ERROR_NOT_READY after each arrival
  // What its hub port reports: the connection status (1 connected; 2 and up
  // the hub's failure states), the speed (0 low, 1 full, 2 high, 3 super) and
  // the open pipes (endpoint address and attributes).
  std::uint32_t connectionStatus = 1;
  std::uint8_t speed = 1;
  struct Pipe {
    std::uint8_t address = 0, attributes = 0;
  };
  std::vector<Pipe> pipes;
  // Enumeration state: devinst of the device node (0 when not present), its
  // PDO number and how many times it has arrived.
  std::uint32_t devinst = 0;
  std::uint32_t pdo = 0;
  std::uint32_t arrivals = 0;
};

struct Topology {
  std::vector<ControllerSpec> controllers;
  std::vector<HubSpec> hubs;
  std::vector<DeviceSpec> devices;
  std::uint32_t nextDevinst = 2;  // 1 is HTREE\ROOT\0
  std::uint32_t nextPdo = 1;

  // The current bench's topology; a bench without a file has one controller
  // and one device of the default chip.
  static Topology Load();
  // The same, shared and not copied (the request path).
  static std::shared_ptr<const Topology> Current();
  // One controller, nothing plugged.
  static Topology Bare();
  static Topology Default();
  // Locked read-modify-write of the current bench's file.
  static void Update(const std::function<void(Topology&)>& change);
  void Save() const;

  std::string Text() const;
  static bool Parse(const std::string& text, Topology& out, std::string& error);

  ControllerSpec& AddController(const std::string& name, const std::string& rootHub = "ROOT_HUB30");
  HubSpec& AddHub(const std::string& name, const std::string& parent, int port);
  // Adds and plugs a device (an arrival).
  DeviceSpec& AddDevice(DeviceSpec spec);
  void Plug(DeviceSpec& device);
  void Unplug(DeviceSpec& device);
  // A plug or unplug from outside (a person, a test): it also ends a reset's
  // absence, so the device does not come back on its own.
  void SetPlugged(DeviceSpec& device, bool plugged);
  // Leaves and arrives again at the same place: new devinst and PDO.
  void Reenumerate(DeviceSpec& device);

  DeviceSpec* FindDevice(const std::string& name);
  const DeviceSpec* FindDevice(const std::string& name) const;
  HubSpec* FindHub(const std::string& name);
  const HubSpec* FindHub(const std::string& name) const;
  const ControllerSpec* FindController(const std::string& name) const;
};

std::filesystem::path TopologyPath();
// Folder of one device's own state (memories) in the bench.
std::filesystem::path DeviceStateDir(const std::string& device);

}  // namespace sim
