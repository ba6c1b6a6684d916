// The device enumerator, its endpoint collections, the endpoints and their
// property stores, over the bench's endpoint table. A collection is a
// snapshot; an endpoint taken from it checks the table again when activated.
#include <cstring>
#include <vector>

#include "com_object.h"
#include "coreaudio_internal.h"

using sim::AudioBench;
using sim::AudioCall;

namespace platform::coreaudio {
namespace {

// The call's injected result; index -1 for calls not about one endpoint.
HRESULT Injected(AudioCall call, int index = -1) { return static_cast<HRESULT>(AudioBench::Fault(call, index)); }

// Holds a single property at most, the friendly name. The endpoint's nameKind decides whether it
// is absent, a number or text, so a caller can meet each case.
class PropertyStore final : public com::Object<IPropertyStore, IID_IPropertyStore> {
 public:
  PropertyStore(sim::AudioEndpoint endpoint, int index) : endpoint_(std::move(endpoint)), index_(index) {}

  HRESULT GetCount(DWORD* cProps) override {
    if (!cProps) return E_POINTER;
    *cProps = endpoint_.nameKind == sim::AudioEndpoint::NameKind::kMissing ? 0 : 1;
    return S_OK;
  }
  HRESULT GetAt(DWORD iProp, PROPERTYKEY* pkey) override {
    if (!pkey) return E_POINTER;
    DWORD count = 0;
    GetCount(&count);
    // With the name missing the count is 0, so every index is refused.
    if (iProp >= count) return E_INVALIDARG;
    *pkey = PKEY_Device_FriendlyName;
    return S_OK;
  }
  HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override {
    if (!pv) return E_POINTER;
    // Emptied before anything can fail, so the caller may pass the value to PropVariantClear
    // whatever the result.
    PropVariantInit(pv);
    if (const HRESULT hr = Injected(AudioCall::kGetValue, index_)) return hr;
    // An unknown key is not an error: the call succeeds and leaves the value empty. A missing name
    // is answered in the same way.
    if (!(key == PKEY_Device_FriendlyName)) return S_OK;
    switch (endpoint_.nameKind) {
      case sim::AudioEndpoint::NameKind::kMissing:
        return S_OK;
      case sim::AudioEndpoint::NameKind::kNumber:
        // A successful answer that is not a string: the caller has to check vt before it reads
        // pwszVal.
        pv->vt = VT_UI4;
        pv->ulVal = 0;
        return S_OK;
      case sim::AudioEndpoint::NameKind::kText:
        break;
    }
    pv->pwszVal = TaskMemText(endpoint_.friendlyName);
    if (!pv->pwszVal) return E_OUTOFMEMORY;
    // The type is set only once the text exists, so after a failed allocation the value still
    // reads as empty. PropVariantClear later frees the string because of this type.
    pv->vt = VT_LPWSTR;
    return S_OK;
  }

 private:
  sim::AudioEndpoint endpoint_;
  int index_;
};

class Device final : public com::Object<IMMDevice, IID_IMMDevice> {
 public:
  // The index is the position in the collection the device was taken from, or -1 for the default
  // endpoint. It selects injected faults and is passed on to the property store and the audio
  // client.
  Device(sim::AudioEndpoint endpoint, int index) : endpoint_(std::move(endpoint)), index_(index) {}

  HRESULT Activate(REFIID iid, DWORD, PROPVARIANT*, void** ppInterface) override {
    if (!ppInterface) return E_POINTER;
    *ppInterface = nullptr;
    if (const HRESULT hr = Injected(AudioCall::kActivate, index_)) return hr;
    if (!IsEqualIID(iid, IID_IAudioClient)) return E_NOINTERFACE;
    const sim::AudioEndpoint* now = nullptr;
    // The table is copied into a local because now points into it and is used until the client has
    // been made.
    const auto all = sim::AudioEndpoints();
    for (const auto& e : all)
      if (e.id == endpoint_.id) now = &e;
    // The endpoint may have vanished or changed state since the snapshot. The client is then built
    // from the current row, not from the copy held here.
    if (!now || now->state != sim::kAudioActive) return AUDCLNT_E_DEVICE_INVALIDATED;
    IAudioClient* client = NewAudioClient(*now, index_);
    if (!client) return E_OUTOFMEMORY;
    AudioBench::Activated(endpoint_.id);
    *ppInterface = client;
    return S_OK;
  }
  HRESULT OpenPropertyStore(DWORD, IPropertyStore** ppProperties) override {
    if (!ppProperties) return E_POINTER;
    *ppProperties = nullptr;
    if (const HRESULT hr = Injected(AudioCall::kOpenPropertyStore, index_)) return hr;
    *ppProperties = new PropertyStore(endpoint_, index_);
    return S_OK;
  }
  HRESULT GetId(LPWSTR* ppstrId) override {
    if (!ppstrId) return E_POINTER;
    *ppstrId = nullptr;
    if (const HRESULT hr = Injected(AudioCall::kGetId, index_)) return hr;
    *ppstrId = TaskMemText(endpoint_.id);
    return *ppstrId ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetState(DWORD* pdwState) override {
    // Answers the state copied when the device was made, which can differ from the current one
    // that Activate checks.
    if (!pdwState) return E_POINTER;
    *pdwState = endpoint_.state;
    return S_OK;
  }

 private:
  sim::AudioEndpoint endpoint_;
  int index_;
};

class Collection final : public com::Object<IMMDeviceCollection, IID_IMMDeviceCollection> {
 public:
  explicit Collection(std::vector<sim::AudioEndpoint> endpoints) : endpoints_(std::move(endpoints)) {}

  HRESULT GetCount(UINT* pcDevices) override {
    if (!pcDevices) return E_POINTER;
    if (const HRESULT hr = Injected(AudioCall::kGetCount)) return hr;
    *pcDevices = static_cast<UINT>(endpoints_.size());
    return S_OK;
  }
  HRESULT Item(UINT nDevice, IMMDevice** ppDevice) override {
    if (!ppDevice) return E_POINTER;
    *ppDevice = nullptr;
    // The fault is asked for before the range check, so an injected result can also answer an
    // index past the end.
    if (const HRESULT hr = Injected(AudioCall::kItem, static_cast<int>(nDevice))) return hr;
    if (nDevice >= endpoints_.size()) return E_INVALIDARG;
    *ppDevice = new Device(endpoints_[nDevice], static_cast<int>(nDevice));
    return S_OK;
  }

 private:
  std::vector<sim::AudioEndpoint> endpoints_;
};

std::vector<sim::AudioEndpoint> Matching(EDataFlow flow, DWORD stateMask) {
  std::vector<sim::AudioEndpoint> out;
  for (auto& e : sim::AudioEndpoints()) {
    // Both sides of the comparison ask "is it capture?". For eRender and a render endpoint both
    // are false, which matches; eAll skips the question.
    const bool flowMatches = flow == eAll || (flow == eCapture) == (e.flow == sim::AudioFlow::kCapture);
    // One shared bit is enough, so a mask of several states collects endpoints in any of them, and
    // a mask of 0 collects none.
    if (flowMatches && (e.state & stateMask)) out.push_back(std::move(e));
  }
  return out;
}

class Enumerator final : public com::Object<IMMDeviceEnumerator, IID_IMMDeviceEnumerator> {
 public:
  HRESULT EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask, IMMDeviceCollection** ppDevices) override {
    if (!ppDevices) return E_POINTER;
    *ppDevices = nullptr;
    if (dataFlow < eRender || dataFlow > eAll || (dwStateMask & ~DEVICE_STATEMASK_ALL)) return E_INVALIDARG;
    if (const HRESULT hr = Injected(AudioCall::kEnumAudioEndpoints)) return hr;
    *ppDevices = new Collection(Matching(dataFlow, dwStateMask));
    return S_OK;
  }
  HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole, IMMDevice** ppEndpoint) override {
    if (!ppEndpoint) return E_POINTER;
    *ppEndpoint = nullptr;
    if (dataFlow != eRender && dataFlow != eCapture) return E_INVALIDARG;
    // The default is the first active endpoint in table order, the same for every role.
    auto active = Matching(dataFlow, DEVICE_STATE_ACTIVE);
    if (active.empty()) return E_NOTFOUND;
    *ppEndpoint = new Device(active.front(), -1);
    return S_OK;
  }
  HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) override {
    return pClient ? S_OK : E_POINTER;
  }
  HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) override {
    return pClient ? S_OK : E_POINTER;
  }
};

}  // namespace

// The object's first reference goes to CoCreateInstance, which releases it after its
// QueryInterface.
HRESULT NewDeviceEnumerator(IUnknown** out) {
  if (const HRESULT hr = Injected(AudioCall::kCoCreateInstance)) return hr;
  *out = new Enumerator;
  return S_OK;
}

LPWSTR TaskMemText(const std::wstring& text) {
  // The terminator is included: "abc" needs room for four characters. The block is counted as task
  // memory until CoTaskMemFree takes it back.
  const size_t bytes = (text.size() + 1) * sizeof(WCHAR);
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (p) std::memcpy(p, text.c_str(), bytes);
  return p;
}

}  // namespace platform::coreaudio
