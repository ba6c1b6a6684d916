// The stand-in's COM objects: a reference count that starts at 1, answers
// IUnknown and its own interfaces, and the process-wide counts tests read.
#pragma once
#include <win/com.h>

#include <atomic>
#include <initializer_list>

namespace platform::com {

void ObjectMade();
void ObjectGone();
void Referenced();
void Dereferenced();

// I is the object's one interface, named by iid.
template <class I, const IID& iid>
class Object : public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, iid)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override {
    Referenced();
    return ++refs_;
  }
  ULONG Release() override {
    Dereferenced();
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  Object() {
    ObjectMade();
    Referenced();
  }
  virtual ~Object() { ObjectGone(); }

 private:
  std::atomic<ULONG> refs_{1};
};

// Gives the caller the new object (its one reference) through ppv.
template <class T>
HRESULT Hand(T* object, void** ppv) {
  if (!ppv) {
    object->Release();
    return E_POINTER;
  }
  *ppv = object;
  return S_OK;
}

}  // namespace platform::com
