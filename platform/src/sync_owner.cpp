// Mutex owners: who the calling thread is, whether an owner elsewhere still
// runs, and the list of mutexes a thread gives up when it ends.
#include "sync_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::sync {
namespace {

struct ProcStat {
  char state;
  std::uint64_t start;
};

// /proc/.../stat: "pid (comm) state ppid ..." with starttime the 22nd field.
std::optional<ProcStat> ReadStat(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (!p) return std::nullopt;
  ProcStat st{};
  int field = 2;
  for (const char* tok = p + 1; *tok && field < 22;) {
    while (*tok == ' ') ++tok;
    ++field;
    if (field == 3) st.state = *tok;
    if (field == 22) st.start = std::strtoull(tok, nullptr, 10);
    while (*tok && *tok != ' ') ++tok;
  }
  if (field < 22) return std::nullopt;
  return st;
}

bool Running(const std::optional<ProcStat>& st, std::uint64_t start) {
  return st && st->state != 'Z' && st->state != 'X' && st->start == start;
}

std::string TaskStat(std::int32_t pid, std::uint32_t tid) {
  return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat";
}

// The mutexes this thread owns; given up when the thread ends, however it ends.
struct OwnedList {
  std::vector<std::shared_ptr<MutexObject>> mutexes;
  ~OwnedList() { AbandonOwnedMutexes(); }
};
thread_local OwnedList t_owned;

}  // namespace

OwnerId CurrentOwner() {
  thread_local const OwnerId self = [] {
    auto pid = static_cast<std::int32_t>(::getpid());
    auto tid = static_cast<std::uint32_t>(::gettid());
    auto st = ReadStat(TaskStat(pid, tid));
    return OwnerId{pid, tid, st ? st->start : 0, ProcessStart()};
  }();
  return self;
}

std::uint64_t ProcessStart() {
  static std::mutex m;
  static std::int32_t pid = 0;
  static std::uint64_t start = 0;
  std::lock_guard lock(m);
  if (pid != ::getpid()) {
    pid = ::getpid();
    auto st = ReadStat("/proc/" + std::to_string(pid) + "/stat");
    start = st ? st->start : 0;
  }
  return start;
}

bool ProcessAlive(std::int32_t pid, std::uint64_t start) {
  if (pid == ::getpid() && start == ProcessStart()) return true;
  return Running(ReadStat("/proc/" + std::to_string(pid) + "/stat"), start);
}

bool OwnerAlive(const OwnerId& owner) {
  if (owner.pid == ::getpid() && owner.processStart == ProcessStart()) return true;
  return Running(ReadStat(TaskStat(owner.pid, owner.tid)), owner.start);
}

void NoteOwned(std::shared_ptr<MutexObject> mutex) { t_owned.mutexes.push_back(std::move(mutex)); }

void NoteReleased(const MutexObject* mutex) {
  auto& v = t_owned.mutexes;
  auto it = std::find_if(v.begin(), v.end(), [&](const auto& m) { return m.get() == mutex; });
  if (it == v.end()) return;
  // Dropped outside the vector: the last reference may close a named object.
  auto last = std::move(*it);
  v.erase(it);
}

void AbandonOwnedMutexes() {
  auto owned = std::move(t_owned.mutexes);
  t_owned.mutexes.clear();
  for (auto& m : owned) m->AbandonByCurrentThread();
}

}  // namespace platform::sync
