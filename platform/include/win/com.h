// COM: the per-thread apartment bookkeeping, IUnknown, object creation by
// class id, the task allocator and property values. The only classes are the
// core-audio stand-in's (win/coreaudio.h).
#pragma once
#include <win/errors.h>
#include <win/types.h>

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

#define STGM_READ 0x00000000L

#define CO_E_NOTINITIALIZED (static_cast<HRESULT>(0x800401F0L))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154L))
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110L))

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

using REFCLSID = const CLSID&;

inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects delete themselves in Release
};
using LPUNKNOWN = IUnknown*;

// Needs COM on the calling thread (else CO_E_NOTINITIALIZED); an outer
// object is refused (CLASS_E_NOAGGREGATION), an unknown class is
// REGDB_E_CLASSNOTREG.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);  // null is allowed

LONG InterlockedIncrement(LONG volatile* addend);
LONG InterlockedDecrement(LONG volatile* addend);

// Property values: only the kinds the stand-in stores.
using VARTYPE = USHORT;
enum : VARTYPE { VT_EMPTY = 0, VT_UI4 = 19, VT_LPWSTR = 31 };

struct PROPVARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    ULONG ulVal;
    LPWSTR pwszVal;  // CoTaskMem; PropVariantClear frees it
    ULONGLONG uhVal;
  };
};

struct PROPERTYKEY {
  GUID fmtid;
  DWORD pid;
};
using REFPROPERTYKEY = const PROPERTYKEY&;
inline bool operator==(const PROPERTYKEY& a, const PROPERTYKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

void PropVariantInit(PROPVARIANT* pvar);
HRESULT PropVariantClear(PROPVARIANT* pvar);

namespace platform {
// How many CoInitialize calls of this thread are not yet paired (tests).
int ComInitCount();
// The stand-in's COM objects alive now and the references held on them, over
// all threads; a leak or a double release moves them off their baseline.
long ComObjectCount();
long ComReferenceCount();
// CoTaskMem blocks not yet freed.
long TaskMemCount();
}  // namespace platform
