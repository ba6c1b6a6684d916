// Named mutexes, events and sections: slots of the bench's shared table. Each object
// counts the handles every process holds, so it disappears with its last
// handle, also when a process dies without closing them.
#include <win/console.h>
#include <win/sync.h>
#include <win/text.h>

#include <string>

#include "section_internal.h"
#include "shared_table.h"

namespace platform::sync {
namespace {

using Slot = NamedSlot;
using Kind = NamedKind;

bool NameIs(const Slot& s, std::wstring_view name) {
  return s.kind != kFree && s.nameLen == name.size() && std::wstring_view(s.name, s.nameLen) == name;
}

bool HasRefs(const Slot& s) {
  for (const auto& r : s.refs)
    if (r.handles) return true;
  return false;
}

// Handles of processes that died are closed, as the system does for them.
// One that cannot be looked up keeps its handles.
void PurgeDeadRefs(Slot& s) {
  for (auto& r : s.refs)
    if (r.handles && ProcessLiveness(r.process) == Liveness::kGone) r = {};
  if (!HasRefs(s)) s = {};
}

bool AddRef(Slot& s) {
  ProcessRef* spare = nullptr;
  for (auto& r : s.refs) {
    if (r.handles && IsCurrentProcess(r.process)) {
      ++r.handles;
      return true;
    }
    if (!r.handles && !spare) spare = &r;
  }
  if (!spare) return false;
  *spare = {CurrentProcess(), 1};
  return true;
}

void DropRef(Slot& s) {
  for (auto& r : s.refs)
    if (r.handles && IsCurrentProcess(r.process) && --r.handles == 0) r = {};
  if (!HasRefs(s)) s = {};
}

Slot* FindFree(SharedTable& t) {
  for (auto& s : t.named)
    if (s.kind == kFree) return &s;
  return nullptr;
}

// One process's reference to a slot, for the life of one kernel object.
class SlotRef {
 public:
  SlotRef(SharedDomain& d, Slot& s) : d_(d), s_(s) {}
  ~SlotRef() {
    DomainLock lock(d_);
    DropRef(s_);
  }
  SlotRef(const SlotRef&) = delete;
  SlotRef& operator=(const SlotRef&) = delete;

 private:
  SharedDomain& d_;
  Slot& s_;
};

class SharedMutex final : public MutexObject {
 public:
  SharedMutex(SharedDomain& d, Slot& s) : MutexObject(d, &s.mutex), slot_(s), ref_(d, s) {}

 private:
  // Never silently taken as gone: the run says what it waits for.
  void OwnerUnknown(const OwnerId& owner) override {
    win::console::Write(win::Format(L"Waiting for the mutex \"%s\": its owner, process %d, cannot be looked up from "
                                    L"here (another pid namespace, or /proc hides it), so it is taken as running\n",
                                    std::wstring(slot_.name, slot_.nameLen).c_str(), owner.process.pid));
  }
  Slot& slot_;
  SlotRef ref_;
};

class SharedEvent final : public EventObject {
 public:
  SharedEvent(SharedDomain& d, Slot& s) : EventObject(d, &s.event), slot_(s), ref_(d, s) {}
  std::wstring_view Name() const override { return {slot_.name, slot_.nameLen}; }

 private:
  Slot& slot_;
  SlotRef ref_;
};

class SharedSection final : public SectionObject {
 public:
  SharedSection(SharedDomain& d, Slot& s, std::shared_ptr<SectionFile> file)
      : SectionObject(std::move(file)), ref_(d, s) {}

 private:
  SlotRef ref_;
};

struct Found {
  SharedDomain* domain = nullptr;
  Slot* slot = nullptr;
  bool created = false;
  DWORD error = ERROR_SUCCESS;
};

// With the domain locked: the slot named name (referenced once more for this
// process), or a new one when create is set.
Found Reference(SharedDomain& d, std::wstring_view name, Kind kind, bool create) {
  SharedTable& t = *d.table;
  Found f{&d};
  for (auto& s : t.named)
    if (NameIs(s, name)) {
      PurgeDeadRefs(s);
      if (NameIs(s, name)) f.slot = &s;
      break;
    }
  if (f.slot) {
    f.error = f.slot->kind != kind ? ERROR_INVALID_HANDLE : AddRef(*f.slot) ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
    return f;
  }
  if (!create) {
    f.error = ERROR_FILE_NOT_FOUND;
    return f;
  }
  f.slot = FindFree(t);
  if (!f.slot) {
    for (auto& s : t.named)
      if (s.kind != kFree) PurgeDeadRefs(s);
    f.slot = FindFree(t);
  }
  if (!f.slot) {
    f.error = ERROR_NOT_ENOUGH_MEMORY;
    return f;
  }
  *f.slot = {};
  f.slot->kind = kind;
  f.slot->nameLen = static_cast<std::uint32_t>(name.size());
  name.copy(f.slot->name, name.size());
  AddRef(*f.slot);
  f.created = true;
  return f;
}

// Finds or makes the slot and builds the object over it in one locked step:
// build(domain, slot, created, error) gives the object, or null (the
// reference is then dropped).
template <class Build>
NamedResult Open(std::wstring_view name, Kind kind, bool create, Build build) {
  NamedResult r;
  if (name.size() > kNameMax) {
    r.error = ERROR_FILENAME_EXCED_RANGE;
    return r;
  }
  SharedDomain* d = SharedDomainOfCurrentBench(r.error);
  if (!d) return r;
  DomainLock lock(*d);
  Found f = Reference(*d, name, kind, create);
  if (f.error != ERROR_SUCCESS) {
    r.error = f.error;
    return r;
  }
  r.object = build(*d, *f.slot, f.created, r.error);
  if (!r.object) {
    DropRef(*f.slot);
    return r;
  }
  r.existed = !f.created;
  return r;
}

}  // namespace

NamedResult OpenNamedMutex(std::wstring_view name, bool create, bool initialOwner) {
  return Open(name, kMutex, create, [&](SharedDomain& d, Slot& s, bool created, DWORD&) {
    auto m = std::make_shared<SharedMutex>(d, s);
    if (created && initialOwner) m->Take();
    return m;
  });
}

NamedResult OpenNamedEvent(std::wstring_view name, bool create, bool manualReset, bool initialState) {
  return Open(name, kEvent, create, [&](SharedDomain& d, Slot& s, bool created, DWORD&) {
    if (created) s.event = {initialState ? 1u : 0u, manualReset ? 1u : 0u};
    return std::make_shared<SharedEvent>(d, s);
  });
}

NamedResult OpenNamedSection(std::wstring_view name, bool create, DWORD size) {
  return Open(name, kSection, create,
              [&](SharedDomain& d, Slot& s, bool created, DWORD& error) -> std::shared_ptr<KernelObject> {
                auto file = OpenSectionFile(static_cast<int>(&s - d.table->named), created, size, error);
                if (!file) return nullptr;
                return std::make_shared<SharedSection>(d, s, std::move(file));
              });
}

}  // namespace platform::sync
