// Registry properties of a device node, as device setup and the
// configuration manager both report them.
#include <win/registry.h>
#include <win/setupapi.h>

#include "setupapi_internal.h"

namespace platform {
namespace {

void AddText(std::vector<BYTE>& b, const std::wstring& s) {
  const auto* p = reinterpret_cast<const BYTE*>(s.c_str());
  b.insert(b.end(), p, p + (s.size() + 1) * sizeof(WCHAR));
}

Property Sz(const std::wstring& s) {
  Property p{REG_SZ, {}};
  AddText(p.bytes, s);
  return p;
}

Property MultiSz(const std::vector<std::wstring>& list) {
  Property p{REG_MULTI_SZ, {}};
  for (const auto& s : list) AddText(p.bytes, s);
  AddText(p.bytes, L"");
  return p;
}

}  // namespace

std::wstring_view EnumeratorOf(const std::wstring& instanceId) {
  return std::wstring_view(instanceId).substr(0, instanceId.find(L'\\'));
}

bool ReadProperty(const sim::DevNode& n, DWORD property, Property& out) {
  switch (property) {
    case SPDRP_DEVICEDESC:
      out = Sz(n.deviceDesc);
      return true;
    case SPDRP_HARDWAREID:
      if (n.hardwareIds.empty()) return false;
      out = MultiSz(n.hardwareIds);
      return true;
    case SPDRP_SERVICE:
      if (n.service.empty()) return false;
      out = Sz(n.service);
      return true;
    case SPDRP_CLASS:
      if (n.classText.empty()) return false;
      out = Sz(n.classText);
      return true;
    case SPDRP_CLASSGUID:
      if (n.classGuid.empty()) return false;
      out = Sz(n.classGuid);
      return true;
    case SPDRP_DRIVER:
      if (n.driverKey.empty()) return false;
      out = Sz(n.driverKey);
      return true;
    case SPDRP_FRIENDLYNAME:
      if (!n.friendlyName) return false;
      out = Sz(*n.friendlyName);
      return true;
    case SPDRP_PHYSICAL_DEVICE_OBJECT_NAME:
      if (n.pdoName.empty()) return false;
      out = Sz(n.pdoName);
      return true;
    case SPDRP_ENUMERATOR_NAME:
      out = Sz(std::wstring(EnumeratorOf(n.instanceId)));
      return true;
    case SPDRP_LOCATION_PATHS:
      if (n.locationPaths.empty()) return false;
      out = MultiSz(n.locationPaths);
      return true;
    case SPDRP_ADDRESS: {
      if (!n.address) return false;
      out.type = REG_DWORD;
      const DWORD v = *n.address;
      out.bytes.assign(reinterpret_cast<const BYTE*>(&v), reinterpret_cast<const BYTE*>(&v) + sizeof v);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace platform
