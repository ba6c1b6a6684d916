// Named mutexes and events: a table in a file of the bench's objects folder,
// mapped shared by every process on the bench. A process-shared robust mutex
// guards it (a process that dies holding it does not wedge the others); the
// table's generation word is the futex every waiter on a named object sleeps on.
// Each object counts the handles every process holds, so it disappears with
// its last handle, also when a process dies without closing them.
#include <sim/bench.h>
#include <win/sync.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "sync_internal.h"

namespace platform::sync {
namespace {

constexpr std::uint32_t kMagic = 0x314B5654;  // layout version 1
constexpr int kSlots = 256;
constexpr int kRefs = 32;
constexpr size_t kNameMax = MAX_PATH;
const char kFileName[] = "kernel-objects-v1";

enum Kind : std::uint32_t { kFree = 0, kMutex = 1, kEvent = 2 };

struct ProcessRef {
  std::int32_t pid;
  std::uint32_t handles;
  std::uint64_t start;
};

struct Slot {
  std::uint32_t kind;
  std::uint32_t nameLen;
  wchar_t name[kNameMax];
  MutexState mutex;
  EventState event;
  ProcessRef refs[kRefs];
};

struct Table {
  std::uint32_t magic;
  pthread_mutex_t lock;
  std::atomic<std::uint32_t> generation;
  Slot slots[kSlots];
};

class SharedDomain final : public WaitDomain {
 public:
  explicit SharedDomain(Table* t) : WaitDomain(&t->generation), table(t) {}
  void Lock() override {
    if (pthread_mutex_lock(&table->lock) == EOWNERDEAD) pthread_mutex_consistent(&table->lock);
  }
  void Unlock() override { pthread_mutex_unlock(&table->lock); }
  std::chrono::nanoseconds PollInterval() const override { return std::chrono::milliseconds(10); }
  Table* const table;
};

DWORD ErrnoError(int e) { return e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND; }

// Maps the table file, creating and initialising it under an flock.
SharedDomain* MapTable(const std::string& file, dev_t& dev, ino_t& ino, DWORD& error) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = ErrnoError(errno);
    return nullptr;
  }
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st {};
  void* p = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && (st.st_size >= static_cast<off_t>(sizeof(Table)) || ::ftruncate(fd, sizeof(Table)) == 0))
    p = ::mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    error = ErrnoError(errno);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return nullptr;
  }
  auto* t = static_cast<Table*>(p);
  if (t->magic != kMagic) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&t->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    t->magic = kMagic;
  }
  dev = st.st_dev;
  ino = st.st_ino;
  // Unlocked by hand: the mapping keeps the open file, and so its flock, alive.
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return new SharedDomain(t);
}

// One mapping per table file. A bench folder that was removed and made again
// has a new file: its old mapping stays for the handles still open on it.
SharedDomain* DomainOfCurrentBench(DWORD& error) {
  struct Mapped {
    dev_t dev;
    ino_t ino;
    SharedDomain* domain;
  };
  static std::mutex m;
  static auto* mapped = new std::map<std::string, Mapped>;
  std::filesystem::path dir = sim::Bench::Current().ObjectsDir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string file = (dir / kFileName).string();
  std::lock_guard lock(m);
  struct stat st {};
  auto it = mapped->find(file);
  if (it != mapped->end() && ::stat(file.c_str(), &st) == 0 && st.st_dev == it->second.dev &&
      st.st_ino == it->second.ino)
    return it->second.domain;
  Mapped fresh{};
  fresh.domain = MapTable(file, fresh.dev, fresh.ino, error);
  if (fresh.domain) (*mapped)[file] = fresh;
  return fresh.domain;
}

bool NameIs(const Slot& s, std::wstring_view name) {
  return s.kind != kFree && s.nameLen == name.size() && std::wstring_view(s.name, s.nameLen) == name;
}

bool HasRefs(const Slot& s) {
  for (const auto& r : s.refs)
    if (r.handles) return true;
  return false;
}

// Handles of processes that died are closed, as the system does for them.
void PurgeDeadRefs(Slot& s) {
  for (auto& r : s.refs)
    if (r.handles && !ProcessAlive(r.pid, r.start)) r = {};
  if (!HasRefs(s)) s = {};
}

bool AddRef(Slot& s) {
  auto pid = static_cast<std::int32_t>(::getpid());
  ProcessRef* spare = nullptr;
  for (auto& r : s.refs) {
    if (r.handles && r.pid == pid) {
      ++r.handles;
      return true;
    }
    if (!r.handles && !spare) spare = &r;
  }
  if (!spare) return false;
  *spare = {pid, 1, ProcessStart()};
  return true;
}

void DropRef(Slot& s) {
  auto pid = static_cast<std::int32_t>(::getpid());
  for (auto& r : s.refs)
    if (r.handles && r.pid == pid && --r.handles == 0) r = {};
  if (!HasRefs(s)) s = {};
}

Slot* FindFree(Table& t) {
  for (auto& s : t.slots)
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
  SharedMutex(SharedDomain& d, Slot& s) : MutexObject(d, &s.mutex), ref_(d, s) {}

 private:
  SlotRef ref_;
};

class SharedEvent final : public EventObject {
 public:
  SharedEvent(SharedDomain& d, Slot& s) : EventObject(d, &s.event), ref_(d, s) {}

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
  Table& t = *d.table;
  Found f{&d};
  for (auto& s : t.slots)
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
    for (auto& s : t.slots)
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

// Finds or makes the slot and builds the object over it in one locked step;
// init runs on a newly created object only.
template <class Object, class Init>
NamedResult Open(std::wstring_view name, Kind kind, bool create, Init init) {
  NamedResult r;
  if (name.size() > kNameMax) {
    r.error = ERROR_FILENAME_EXCED_RANGE;
    return r;
  }
  SharedDomain* d = DomainOfCurrentBench(r.error);
  if (!d) return r;
  DomainLock lock(*d);
  Found f = Reference(*d, name, kind, create);
  if (f.error != ERROR_SUCCESS) {
    r.error = f.error;
    return r;
  }
  auto object = std::make_shared<Object>(*d, *f.slot);
  if (f.created) init(*f.slot, *object);
  r.existed = !f.created;
  r.object = std::move(object);
  return r;
}

}  // namespace

NamedResult OpenNamedMutex(std::wstring_view name, bool create, bool initialOwner) {
  return Open<SharedMutex>(name, kMutex, create, [&](Slot&, SharedMutex& m) {
    if (initialOwner) m.Take();
  });
}

NamedResult OpenNamedEvent(std::wstring_view name, bool create, bool manualReset, bool initialState) {
  return Open<SharedEvent>(name, kEvent, create, [&](Slot& s, SharedEvent&) {
    s.event = {initialState ? 1u : 0u, manualReset ? 1u : 0u};
  });
}

}  // namespace platform::sync
