// Small helpers over device setup for the discovery code: device sets that
// destroy themselves, property and id reads into fixed fields, and the
// case-insensitive substring search of the shell's StrStrIW.
#pragma once
#include <win/cfgmgr.h>
#include <win/setupapi.h>
#include <win/types.h>

#include <string>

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

}  // namespace zvcam
