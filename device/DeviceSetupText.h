// Small helpers over device setup for the discovery code: device sets that
// destroy themselves, property and id reads into fixed fields, and the
// case-insensitive substring search of the shell's StrStrIW.
#pragma once
#include <win/cfgmgr.h>
#include <win/setupapi.h>
#include <win/types.h>

#include <span>
#include <string>

struct ZvCamDeviceContext;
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
  HDEVINFO Handle() const { return set_; }
  void Destroy();

 private:
  HDEVINFO set_ = nullptr;
};

// Case-insensitive (ASCII) search; nullptr when absent.
const WCHAR* StrStrI(const WCHAR* text, const WCHAR* part);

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
// The open of one device instance with the first matching rule, or the
// media fallback (attach mode 3) when none matches.
DWORD OpenInstance(ZvCamDeviceContext* ctx, DEVINST devInst, std::span<const ClassRule> rules);
// Entry `index` of a fresh list, opened with open, named from the list.
DWORD OpenByIndex(ZvCamDeviceContext* ctx, DWORD index, DWORD (*list)(ZvCamDeviceListEntry**, DWORD*, DWORD),
                  DWORD mode, DWORD (*open)(ZvCamDeviceContext*, DEVINST));

}  // namespace zvcam
