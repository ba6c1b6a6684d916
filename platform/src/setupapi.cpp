// SetupDi* over a snapshot of the bench's device tree.
#include <win/errors.h>
#include <win/setupapi.h>

#include <platform/kobject.h>
#include <sim/device_tree.h>
#include <sim/setup_faults.h>

#include "setupapi_internal.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace platform {

std::wstring GuidText(const GUID& g) {
  // The text is 38 characters with braces and dashes, plus the terminator, so 40 is enough. The
  // hex digits are lower case, which is why GUID texts are compared with EqualsNoCase.
  wchar_t b[40];
  std::swprintf(b, 40, L"{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3, g.Data4[0],
                g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return b;
}

// Reads the 11 hex fields into plain unsigned values, then narrows them into the GUID. Nothing is
// written to g unless all 11 were read, so a failed parse leaves the caller's value intact.
bool ParseGuid(std::wstring_view text, GUID& g) {
  unsigned d[11];
  std::wstring s(text);
  if (std::swscanf(s.c_str(), L"{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                   &d[6], &d[7], &d[8], &d[9], &d[10]) != 11)
    return false;
  g.Data1 = d[0];
  g.Data2 = static_cast<WORD>(d[1]);
  g.Data3 = static_cast<WORD>(d[2]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(d[3 + i]);
  return true;
}

}  // namespace platform

namespace {

// A device information set: the nodes and interfaces present when it was made.
class DeviceInfoSet : public platform::KernelObject {
 public:
  // Copies of the tree's nodes, filled once by SetupDiGetClassDevsW and not changed afterwards.
  // Later changes to the device tree do not show here, and indexes and pointers into the vector
  // hold for the life of the set.
  std::vector<sim::DevNode> nodes;
  struct Iface {
    // Position in nodes; index is the position in that node's own interface list.
    size_t node;
    size_t index;
  };
  std::vector<Iface> interfaces;  // handed out by SetupDiEnumDeviceInterfaces, by Reserved - 1

  const sim::DevNode* Node(const SP_DEVINFO_DATA* d) const {
    // The caller must have set cbSize, as Windows requires. Null, a wrong size and a DevInst that
    // is not in this set all give null. The result points into the set, so the caller must keep
    // its shared_ptr while using it.
    if (!d || d->cbSize != sizeof(SP_DEVINFO_DATA)) return nullptr;
    for (const auto& n : nodes)
      if (n.devinst == d->DevInst) return &n;
    return nullptr;
  }
};

std::shared_ptr<DeviceInfoSet> Lookup(HDEVINFO set) {
  if (!set || set == INVALID_HANDLE_VALUE) return nullptr;
  return platform::LookupHandleAs<DeviceInfoSet>(set);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

GUID ToGuid(const std::wstring& text) {
  // Text that does not parse, such as an empty class GUID, yields a zeroed GUID, because ParseGuid
  // then leaves g alone.
  GUID g{};
  platform::ParseGuid(text, g);
  return g;
}

void FillDevInfo(SP_DEVINFO_DATA* d, const sim::DevNode& n) {
  d->ClassGuid = ToGuid(n.classGuid);
  d->DevInst = n.devinst;
  d->Reserved = n.devinst;
}

bool HasInterface(const sim::DevNode& n, const std::wstring* classGuid) {
  // A null classGuid accepts an interface of any class, so the node then needs just one interface
  // to qualify.
  for (const auto& i : n.interfaces)
    if (!classGuid || sim::EqualsNoCase(i.classGuid, *classGuid)) return true;
  return false;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND, DWORD flags) {
  const bool all = flags & DIGCF_ALLCLASSES, interfaces = flags & DIGCF_DEVICEINTERFACE;
  if (!all && !classGuid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const auto& faults = sim::SetupFaults::Get();
  if (faults.classDevsError) {
    SetLastError(faults.classDevsError);
    return INVALID_HANDLE_VALUE;
  }
  const std::wstring guid = classGuid && !all ? platform::GuidText(*classGuid) : std::wstring();
  const std::wstring filter = enumerator ? enumerator : L"";
  // With DIGCF_DEVICEINTERFACE the enumerator may name one device instance.
  const bool byInstance = interfaces && filter.find(L'\\') != std::wstring::npos;

  auto set = std::make_shared<DeviceInfoSet>();
  const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
  for (const auto& n : tree.Nodes()) {
    if (!filter.empty()) {
      if (byInstance ? !sim::EqualsNoCase(n.instanceId, filter) : !sim::EqualsNoCase(platform::EnumeratorOf(n.instanceId), filter))
        continue;
    }
    if (interfaces ? !HasInterface(n, guid.empty() ? nullptr : &guid) : (!guid.empty() && !sim::EqualsNoCase(n.classGuid, guid)))
      continue;
    set->nodes.push_back(n);
  }
  HDEVINFO h = platform::InsertHandle(set);
  SetLastError(faults.classDevsLastError);
  return h;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  if (!Lookup(set)) return Fail(ERROR_INVALID_HANDLE);
  platform::RemoveHandle(set);
  return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA data) {
  auto set = Lookup(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  if (data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (index >= set->nodes.size()) {
    // A configured error replaces the normal end of the enumeration; zero keeps
    // ERROR_NO_MORE_ITEMS, which callers' loops use to stop.
    const DWORD end = sim::SetupFaults::Get().enumEndError;
    return Fail(end ? end : ERROR_NO_MORE_ITEMS);
  }
  FillDevInfo(data, set->nodes[index]);
  return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA device, const GUID* interfaceClass, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data) {
  auto set = Lookup(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (!interfaceClass || !data) return Fail(ERROR_INVALID_PARAMETER);
  if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  const sim::DevNode* only = nullptr;
  // A null device searches the whole set, while one that is given must belong to it.
  if (device && !(only = set->Node(device))) return Fail(ERROR_INVALID_PARAMETER);
  const std::wstring guid = platform::GuidText(*interfaceClass);
  DWORD seen = 0;
  for (size_t n = 0; n < set->nodes.size(); ++n) {
    if (only && set->nodes[n].devinst != only->devinst) continue;
    const auto& list = set->nodes[n].interfaces;
    for (size_t i = 0; i < list.size(); ++i) {
      // The class test comes first, so only matching interfaces advance seen. For index 1 the
      // first match compares 0 with 1 and is skipped, and the second compares 1 with 1 and is
      // returned. The count runs on across nodes.
      if (!sim::EqualsNoCase(list[i].classGuid, guid) || seen++ != index) continue;
      set->interfaces.push_back({n, i});
      data->InterfaceClassGuid = *interfaceClass;
      data->Flags = SPINT_ACTIVE;
      // Taken after the push, so it is the new entry's position plus one. Zero is therefore never
      // handed out, and SetupDiGetDeviceInterfaceDetailW can reject a structure that was not
      // filled in here. Enumerating the same interface again adds another entry, and earlier
      // values stay valid.
      data->Reserved = set->interfaces.size();
      return TRUE;
    }
  }
  return Fail(ERROR_NO_MORE_ITEMS);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize, PDWORD requiredSize,
                                      PSP_DEVINFO_DATA device) {
  auto set = Lookup(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
      data->Reserved > set->interfaces.size())
    return Fail(ERROR_INVALID_PARAMETER);
  if (!detail && detailSize) return Fail(ERROR_INVALID_USER_BUFFER);
  if (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (device && device->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  const auto& ref = set->interfaces[data->Reserved - 1];
  const sim::DevNode& node = set->nodes[ref.node];
  const std::wstring& path = node.interfaces[ref.index].path;
  // Size in bytes: the offset of DevicePath plus the path and its terminator. A path of 10
  // characters needs the offset plus 11 characters.
  const DWORD needed =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(WCHAR));
  // Written before the size check, so a caller can first pass a null detail with size 0, read the
  // size from the ERROR_INSUFFICIENT_BUFFER failure, then call again with enough room.
  if (requiredSize) *requiredSize = needed;
  if (!detail || detailSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  if (device) FillDevInfo(device, node);
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD property, PDWORD regType,
                                       PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
  auto set = Lookup(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  const sim::DevNode* node = set->Node(device);
  if (!node) return Fail(ERROR_INVALID_PARAMETER);
  if (!buffer && bufferSize) return Fail(ERROR_INVALID_USER_BUFFER);
  platform::Property p;
  if (!platform::ReadProperty(*node, property, p)) return Fail(ERROR_INVALID_DATA);
  const DWORD needed = static_cast<DWORD>(p.bytes.size());
  if (requiredSize) *requiredSize = needed;
  if (regType) *regType = p.type;
  if (bufferSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, p.bytes.data(), needed);
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO handle, PSP_DEVINFO_DATA device, PWSTR id, DWORD idSize,
                                 PDWORD requiredSize) {
  auto set = Lookup(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  const sim::DevNode* node = set->Node(device);
  if (!node) return Fail(ERROR_INVALID_PARAMETER);
  if (!id && idSize) return Fail(ERROR_INVALID_USER_BUFFER);
  // Counted in characters including the terminator, unlike the byte counts of the other queries:
  // an id of 12 characters needs 13.
  const DWORD needed = static_cast<DWORD>(node->instanceId.size() + 1);
  if (requiredSize) *requiredSize = needed;
  if (idSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(id, node->instanceId.c_str(), needed * sizeof(WCHAR));
  return TRUE;
}
