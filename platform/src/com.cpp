/*
 * Keeps the COM runtime's state: an initialization count and model for each thread, and
 * process-wide atomic counts of objects, references and task memory blocks. CoCreateInstance finds
 * the class in a table, makes the object and asks it for the wanted interface. The object template
 * in com_object.h reports its construction, references and destruction through the hooks at the
 * end.
 */
#include <win/com.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "com_object.h"
#include "coreaudio_internal.h"

namespace {
thread_local int t_initCount = 0;
thread_local DWORD t_model = 0;
std::atomic<long> g_objects{0};
std::atomic<long> g_references{0};
std::atomic<long> g_taskMem{0};

struct ComClass {
  const CLSID* clsid;
  HRESULT (*make)(IUnknown** out);
};
const ComClass kClasses[] = {
    {&CLSID_MMDeviceEnumerator, &platform::coreaudio::NewDeviceEnumerator},
};
}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved) return E_INVALIDARG;
  // The model is compared only while the count is above zero, so a thread that has balanced its
  // calls may choose another.
  if (t_initCount > 0 && t_model != coInit) return RPC_E_CHANGED_MODE;
  t_model = coInit;
  return t_initCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  for (const ComClass& c : kClasses) {
    if (!IsEqualGUID(*c.clsid, rclsid)) continue;
    if (!(dwClsContext & CLSCTX_INPROC_SERVER)) break;
    IUnknown* object = nullptr;
    if (const HRESULT hr = c.make(&object); FAILED(hr)) return hr;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // Drops the creating reference: after success the caller's one from QueryInterface remains;
    // after a failure the count reaches zero and the object deletes itself.
    object->Release();
    return hr;
  }
  return REGDB_E_CLASSNOTREG;
}

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  // A request for zero bytes still gets a block, so null means only that the allocation failed.
  void* p = std::malloc(cb ? cb : 1);
  if (p) ++g_taskMem;
  return p;
}

void CoTaskMemFree(LPVOID pv) {
  if (!pv) return;
  --g_taskMem;
  std::free(pv);
}

LONG InterlockedIncrement(LONG volatile* addend) {
  return std::atomic_ref<LONG>(*const_cast<LONG*>(addend)).fetch_add(1) + 1;
}

LONG InterlockedDecrement(LONG volatile* addend) {
  return std::atomic_ref<LONG>(*const_cast<LONG*>(addend)).fetch_sub(1) - 1;
}

void PropVariantInit(PROPVARIANT* pvar) { std::memset(pvar, 0, sizeof *pvar); }

HRESULT PropVariantClear(PROPVARIANT* pvar) {
  if (!pvar) return S_OK;
  if (pvar->vt == VT_LPWSTR) CoTaskMemFree(pvar->pwszVal);
  PropVariantInit(pvar);
  return S_OK;
}

namespace platform {
int ComInitCount() { return t_initCount; }
long ComObjectCount() { return g_objects; }
long ComReferenceCount() { return g_references; }
long TaskMemCount() { return g_taskMem; }
}  // namespace platform

namespace platform::com {
void ObjectMade() { ++g_objects; }
void ObjectGone() { --g_objects; }
void Referenced() { ++g_references; }
void Dereferenced() { --g_references; }
}  // namespace platform::com
