#include <sim/device_tree.h>

#include <memory>
#include <mutex>
#include <utility>

#include <cstdio>
#include <cwctype>
#include <map>

namespace sim {
namespace {

// Widens char by char without decoding UTF-8, so the text should be ASCII.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The arguments go through C varargs: pass strings as c_str() with %ls, never as std::wstring. The
// result must fit in 512 characters including the terminator.
std::wstring Fmt(const wchar_t* fmt, auto... args) {
  wchar_t b[512];
  std::swprintf(b, sizeof b / sizeof b[0], fmt, args...);
  return b;
}

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// The "&hash&" part of child instance ids, stable for a given parent.
unsigned Hash(const std::wstring& s) {
  // This is 32-bit FNV-1a over upper-cased characters, so ids that differ only in case hash alike.
  // The mask drops the top four bits, which leaves at most seven hex digits.
  unsigned h = 2166136261u;
  for (wchar_t c : s) h = (h ^ static_cast<unsigned>(std::towupper(c))) * 16777619u;
  return h & 0x0FFFFFFF;
}

// What a child needs to know of its parent to build its own ids and paths.
struct Place {
  std::uint32_t devinst;
  std::wstring instanceId;
  std::wstring location;  // PCIROOT form
  std::wstring acpi;      // ACPI form
  int depth;              // 0 = root hub
};

struct ClassRow {
  const wchar_t* text;
  const wchar_t* guid;
};
constexpr ClassRow kClasses[] = {
    {L"USB", guids::kClassUsb},       {L"MEDIA", guids::kClassMedia},  {L"Camera", guids::kClassCamera},
    {L"Image", guids::kClassImage},   {L"System", guids::kClassSystem},
};

// Good for one Build, which moves the node list out. It keeps a reference to the topology, which
// must outlive it.
class Builder {
 public:
  explicit Builder(const Topology& t) : t_(t) {}

  std::vector<DevNode> Build() {
    DevNode root;
    root.devinst = 1;
    root.instanceId = L"HTREE\\ROOT\\0";
    // The root gets no Place, so no hub or device can name it as parent; controllers refer to it
    // by its devinst, 1.
    Add(std::move(root));
    for (const auto& c : t_.controllers) AddController(c);
    // Hubs may hang off hubs: repeat until no more parents resolve.
    for (size_t pass = 0; pass <= t_.hubs.size(); ++pass)
      for (const auto& h : t_.hubs)
        if (!places_.count(h.name) && places_.count(h.parent)) AddHub(h);
    // Runs after all hubs are placed. A device that is unplugged, has devinst 0 or names a parent
    // that was never placed gets no node at all.
    for (const auto& d : t_.devices)
      if (d.plugged && d.devinst && places_.count(d.parent)) AddDevice(d);
    return std::move(nodes_);
  }

 private:
  void Add(DevNode n) { nodes_.push_back(std::move(n)); }

  // The class GUID and the devinst padded to four digits: devinst 12 ends in 0012. The devinst
  // keeps keys within one class apart.
  static std::wstring DriverKey(const std::wstring& guid, std::uint32_t devinst) {
    return guid + Fmt(L"\\%04u", devinst);
  }

  void AddController(const ControllerSpec& c) {
    DevNode n;
    n.devinst = c.devinst;
    n.parent = 1;
    // The pci text is hex, with the device number above the low byte and the function in it.
    // "1400" is device 0x14, function 0, and the id ends in 0x14 * 8 + 0 = A0.
    const unsigned fn = static_cast<unsigned>(std::strtoul(c.pci.c_str(), nullptr, 16));
    n.instanceId = Fmt(L"PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10\\3&11583659&0&%02X", (fn >> 8) * 8 + (fn & 0xFF));
    n.classGuid = guids::kClassUsb;
    n.classText = L"USB";
    n.deviceDesc = L"USB xHCI Compliant Host Controller";
    n.service = L"USBXHCI";
    n.driverKey = DriverKey(n.classGuid, n.devinst);
    n.pdoName = Fmt(L"\\Device\\NTPNP_PCI%04u", c.pdo);
    n.hardwareIds = {L"PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10", L"PCI\\VEN_8086&DEV_A36D"};
    const std::wstring loc = Fmt(L"PCIROOT(0)#PCI(%ls)", W(c.pci).c_str());
    const std::wstring acpi = Fmt(L"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC%d)", c.index);
    n.locationPaths = {loc, acpi};
    n.interfaces.push_back({guids::kUsbHostController, InterfacePath(n.instanceId, guids::kUsbHostController, false)});
    Add(n);

    DevNode r;
    // The root hub has no number of its own in the topology and takes the one after its
    // controller, which therefore must stay free.
    r.devinst = c.devinst + 1;
    r.parent = c.devinst;
    const std::wstring hub = W(c.rootHub);
    // The root hub's name may come with its enumerator or without; only a bare name gets the USB
    // prefix.
    const std::wstring base = hub.find(L'\\') == std::wstring::npos ? L"USB\\" + hub : hub;
    r.instanceId = base + Fmt(L"\\4&%X&0&0", Hash(n.instanceId));
    r.classGuid = guids::kClassUsb;
    r.classText = L"USB";
    r.deviceDesc = c.rootHub.find("30") != std::string::npos ? L"USB Root Hub (USB 3.0)" : L"USB Root Hub";
    r.service = L"USBHUB3";
    r.driverKey = DriverKey(r.classGuid, r.devinst);
    r.pdoName = Fmt(L"\\Device\\USBPDO-%u", c.pdo);
    r.hardwareIds = {base};
    r.locationPaths = {loc + Fmt(L"#USBROOT(%d)", c.index), acpi + L"#ACPI(RHUB)"};
    r.interfaces.push_back({guids::kUsbHub, InterfacePath(r.instanceId, guids::kUsbHub, false)});
    // Stored under the controller's name, so a hub or device that names the controller as its
    // parent hangs below the root hub, not below the controller node.
    places_[c.name] = {r.devinst, r.instanceId, r.locationPaths[0], r.locationPaths[1], 0};
    Add(r);
  }

  // Builds the path from the instance id with each backslash turned into #, followed by the
  // interface class GUID. For kernel streaming interfaces the id is lower-cased and \global added;
  // the GUID is appended after that and keeps its case. Lookups through FindInterface ignore case
  // anyway.
  static std::wstring InterfacePath(const std::wstring& instanceId, const wchar_t* guid, bool ks) {
    std::wstring p = instanceId;
    for (auto& ch : p)
      if (ch == L'\\') ch = L'#';
    if (ks) p = Lower(p);
    return L"\\\\?\\" + p + L"#" + guid + (ks ? L"\\global" : L"");
  }

  // Location strings of a port below a parent place.
  static void PortPaths(const Place& parent, int port, std::wstring& loc, std::wstring& acpi) {
    // The two forms differ only directly below a root hub: port 3 there is #USB(3) in the PCIROOT
    // form but #ACPI(HS03) in the ACPI form. Further down both append #USB(3).
    loc = parent.location + Fmt(L"#USB(%d)", port);
    acpi = parent.depth == 0 ? parent.acpi + Fmt(L"#ACPI(HS%02d)", port) : parent.acpi + Fmt(L"#USB(%d)", port);
  }

  // The parent must already be in places_, as Build checks; at() throws otherwise.
  void AddHub(const HubSpec& h) {
    const Place& p = places_.at(h.parent);
    DevNode n;
    n.devinst = h.devinst;
    n.parent = p.devinst;
    // Built from the parent's id and the port, so a hub keeps its instance id between snapshots as
    // long as it stays on the same port.
    n.instanceId = Fmt(L"USB\\VID_%04X&PID_%04X\\5&%X&0&%d", h.vid, h.pid, Hash(p.instanceId), h.port);
    n.classGuid = guids::kClassUsb;
    n.classText = L"USB";
    n.deviceDesc = L"Generic USB Hub";
    n.service = L"USBHUB3";
    n.driverKey = DriverKey(n.classGuid, n.devinst);
    n.pdoName = Fmt(L"\\Device\\USBPDO-%u", h.pdo);
    n.hardwareIds = {Fmt(L"USB\\VID_%04X&PID_%04X", h.vid, h.pid)};
    std::wstring loc, acpi;
    PortPaths(p, h.port, loc, acpi);
    n.locationPaths = {loc, acpi};
    n.address = static_cast<std::uint32_t>(h.port);
    n.interfaces.push_back({guids::kUsbHub, InterfacePath(n.instanceId, guids::kUsbHub, false)});
    // p refers into the same map, which is fine because inserting into a std::map leaves
    // references to other elements valid.
    places_[h.name] = {n.devinst, n.instanceId, loc, acpi, p.depth + 1};
    Add(n);
  }

  void AddDevice(const DeviceSpec& d) {
    const Place& p = places_.at(d.parent);
    const std::wstring vidpid = Fmt(L"VID_%04X&PID_%04X", d.vid, d.pid);
    // With a serial number the instance id is the same on whatever port the device sits. Without
    // one it depends on parent and port, so moving the device gives it a new id.
    const std::wstring suffix = d.serial.empty() ? Fmt(L"6&%X&0&%d", Hash(p.instanceId), d.port) : W(d.serial);
    std::wstring loc, acpi;
    PortPaths(p, d.port, loc, acpi);
    const std::wstring functionGuid = ClassGuidForText(W(d.functionClass));

    DevNode n;
    n.devinst = d.devinst;
    n.parent = p.devinst;
    n.instanceId = L"USB\\" + vidpid + L"\\" + suffix;
    n.hardwareIds = {Fmt(L"USB\\VID_%04X&PID_%04X&REV_%04X", d.vid, d.pid, d.rev), L"USB\\" + vidpid};
    n.locationPaths = {loc, acpi};
    n.address = static_cast<std::uint32_t>(d.port);
    n.pdoName = Fmt(L"\\Device\\USBPDO-%u", d.pdo);
    n.problem = d.problem;
    n.device = d.name;
    n.interfaces.push_back({guids::kUsbDevice, InterfacePath(n.instanceId, guids::kUsbDevice, false)});
    if (!d.composite) {
      // A single-function device: the device node is the media node.
      n.classGuid = functionGuid;
      n.classText = W(d.functionClass);
      n.deviceDesc = W(d.product);
      if (!d.friendlyName.empty()) n.friendlyName = W(d.friendlyName);
      n.service = L"usbaudio";
      n.driverKey = DriverKey(n.classGuid, n.devinst);
      n.interfaces.push_back({guids::kKsAudio, InterfacePath(n.instanceId, guids::kKsAudio, true)});
      Add(n);
      return;
    }
    // A composite device's own node carries only the generic parent driver. The media and camera
    // classes, friendly name and streaming interfaces go to the function nodes below it.
    n.classGuid = guids::kClassUsb;
    n.classText = L"USB";
    n.deviceDesc = L"USB Composite Device";
    n.service = L"usbccgp";
    n.driverKey = DriverKey(n.classGuid, n.devinst);
    const std::wstring parentId = n.instanceId;
    Add(n);

    struct Function {
      int mi;
      std::wstring classText, guid, desc;
      std::vector<const wchar_t*> interfaces;
    };
    std::vector<Function> functions = {{0, W(d.functionClass), functionGuid, W(d.product), {guids::kKsAudio}}};
    if (d.camera)
      functions.push_back({2, L"Camera", guids::kClassCamera, W(d.product) + L" Camera",
                           {guids::kKsVideo, guids::kKsVideoCamera}});
    for (size_t i = 0; i < functions.size(); ++i) {
      const auto& f = functions[i];
      DevNode m;
      // Functions take the numbers after the device: devinst 20 with a camera uses 21 for audio
      // and 22 for the camera. The topology must keep these free, and likewise the pdo numbers
      // used below.
      m.devinst = d.devinst + 1 + static_cast<std::uint32_t>(i);
      m.parent = d.devinst;
      // The hash is that of the composite node's id, so functions of one device share it and
      // differ in the MI number.
      m.instanceId = Fmt(L"USB\\%ls&MI_%02X\\7&%X&0&%04X", vidpid.c_str(), f.mi, Hash(parentId), f.mi);
      m.classGuid = f.guid;
      m.classText = f.classText;
      m.deviceDesc = f.desc;
      if (!d.friendlyName.empty()) m.friendlyName = W(d.friendlyName);
      m.service = f.mi == 0 ? L"usbaudio" : L"usbvideo";
      m.driverKey = DriverKey(m.classGuid, m.devinst);
      m.pdoName = Fmt(L"\\Device\\%08x", d.pdo + 1 + static_cast<unsigned>(i));
      m.hardwareIds = {Fmt(L"USB\\%ls&REV_%04X&MI_%02X", vidpid.c_str(), d.rev, f.mi),
                       Fmt(L"USB\\%ls&MI_%02X", vidpid.c_str(), f.mi)};
      m.locationPaths = {loc + Fmt(L"#USBMI(%d)", f.mi), acpi + Fmt(L"#USBMI(%d)", f.mi)};
      m.address = static_cast<std::uint32_t>(d.port);
      m.problem = d.problem;
      m.device = d.name;
      m.isFunction = true;
      for (const wchar_t* g : f.interfaces) m.interfaces.push_back({g, InterfacePath(m.instanceId, g, true)});
      Add(m);
    }
  }

  const Topology& t_;
  std::vector<DevNode> nodes_;
  std::map<std::string, Place> places_;
};

}  // namespace

// Lengths are compared first because the loop indexes both strings by the length of a.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// Text that matches no row, including empty text, counts as MEDIA.
std::wstring ClassGuidForText(std::wstring_view text) {
  for (const auto& row : kClasses)
    if (EqualsNoCase(row.text, text)) return row.guid;
  return guids::kClassMedia;
}

DeviceTree DeviceTree::From(const Topology& t) {
  DeviceTree tree;
  tree.nodes_ = Builder(t).Build();
  return tree;
}

// A tree is a function of its topology alone, and a topology stays the same
// object until its file changes: build each one once (most of a setup call's
// cost), keeping it so that its address is not reused by another.
DeviceTree DeviceTree::Snapshot() {
  static std::mutex m;
  static auto* last = new std::pair<std::shared_ptr<const Topology>, DeviceTree>;
  std::shared_ptr<const Topology> t = Topology::Current();
  std::lock_guard lock(m);
  if (last->first != t) *last = {t, From(*t)};
  return last->second;
}

const DevNode* DeviceTree::Find(std::uint32_t devinst) const {
  for (const auto& n : nodes_)
    if (n.devinst == devinst) return &n;
  return nullptr;
}

const DevNode* DeviceTree::FindInstance(std::wstring_view id) const {
  for (const auto& n : nodes_)
    if (EqualsNoCase(n.instanceId, id)) return &n;
  return nullptr;
}

// iface may be null; it is set only on a match and otherwise keeps the caller's value.
const DevNode* DeviceTree::FindInterface(std::wstring_view path, const DeviceInterface** iface) const {
  for (const auto& n : nodes_)
    for (const auto& i : n.interfaces)
      if (EqualsNoCase(i.path, path)) {
        if (iface) *iface = &i;
        return &n;
      }
  return nullptr;
}

}  // namespace sim
