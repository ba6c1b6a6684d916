// Small helpers over device setup for the discovery code: device sets that
// destroy themselves and property and id reads into fixed fields.
#pragma once
#include <win/cfgmgr.h>
#include <win/setupapi.h>
#include <win/shlwapi.h>
#include <win/types.h>

#include <span>

#include "device/proxy_driver.h"
#include <string>

struct ZvCamDeviceContext;
struct ZvCamDeviceInfo;
struct ZvCamDeviceListEntry;

namespace zvcam {

class DevSet {
 public:
  DevSet() = default;
  ~DevSet() { Destroy(); }
  DevSet(const DevSet&) = delete;
  DevSet& operator=(const DevSet&) = delete;
  // 0, or the error of a set that is not valid (a valid set with a stray
  // error is destroyed; an invalid one without error gives 31).
  DWORD Get(const GUID* classGuid, PCWSTR enumerator, DWORD flags);
  // The set of one instance id (present, all classes, interfaces) and its first element.
  DWORD GetInstance(const std::wstring& id, SP_DEVINFO_DATA& d);
  HDEVINFO Handle() const { return set_; }
  void Destroy();

 private:
  HDEVINFO set_ = nullptr;
};

// The property as text into field (chars long, always terminated); 0 or the error.
DWORD ReadText(HDEVINFO set, SP_DEVINFO_DATA* d, DWORD property, WCHAR* field, DWORD chars);
// The first of the location paths, at most maxChars characters; empty when unreadable.
void ReadFirstLocation(HDEVINFO set, SP_DEVINFO_DATA* d, WCHAR* field, DWORD maxChars);
// The device's instance id; empty on failure.
std::wstring InstanceId(DEVINST devInst);

// What an open makes of a setup class text that begins with prefix
// (case-sensitive): the class kinds, the attach mode and the interface class
// tried first (KSCATEGORY_VIDEO is always the second try).
struct ClassRule {
  const WCHAR* prefix;
  DWORD classKind;    // 1 USB, else 0
  DWORD exClassKind;  // 0 media, 1 still image or camera, 2 USB
  DWORD attachMode;
  const GUID* firstInterface;
};
// Name (friendly name, else device description), place (location path, or
// the port address in ancestor entry 0 before Vista) and interface number.
void ReadIdentity(HDEVINFO set, SP_DEVINFO_DATA* d, const std::wstring& id, ZvCamDeviceContext& local);
// The open of one device instance with the first matching rule, or the
// media fallback (attach mode 3) when none matches.
DWORD OpenInstance(ZvCamDeviceContext* ctx, DEVINST devInst, std::span<const ClassRule> rules);
// The whole configuration set into an owned buffer (new[]); null when it
// cannot be read or its header is shorter than itself.
BYTE* ReadConfiguration(ZvProxyToken token);
// Bytes 24-31 of a vendor block are the vendor identity.
bool HasIdentity(const BYTE* vendorInfo);
// Vendor request 6 (value 0) answers.
bool VendorStatusAnswers(ZvProxyToken token);
// The context's information record replaced, the old one released with its buffers.
void ReplaceInfo(ZvCamDeviceContext* ctx, ZvCamDeviceInfo* info);
// The capability probe with the given extension-unit finder.
using UnitFinder = int (*)(const BYTE* config, DWORD length, DWORD interfaceNumber);
BOOL ProbeCapabilities(ZvCamDeviceContext* ctx, UnitFinder finder, DWORD* extUnitId, DWORD* vendorReq6,
                       DWORD* identitySeen);
// The two location paths as the same-place test compares them: from their
// root marker on, cut at "USBMI(" when both have it; false when either is empty.
bool CutLocations(const ZvCamDeviceContext* now, const ZvCamDeviceContext* old, std::wstring& a, std::wstring& b);
// Entry `index` of a fresh list, opened with open, named from the list.
DWORD OpenByIndex(ZvCamDeviceContext* ctx, DWORD index, DWORD (*list)(ZvCamDeviceListEntry**, DWORD*, DWORD),
                  DWORD mode, DWORD (*open)(ZvCamDeviceContext*, DEVINST));

}  // namespace zvcam
