// Mutex owners: who the calling thread is, whether an owner elsewhere still
// runs, and the list of mutexes a thread gives up when it ends.
#include "sync_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

std::string ProcStatPath(std::int32_t pid) { return "/proc/" + std::to_string(pid) + "/stat"; }

std::string TaskStat(std::int32_t pid, std::uint32_t tid) {
  return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat";
}

// The namespace this process's pids are numbers in, when the /proc it sees
// is that namespace's (else, or where the system does not say, 0: no pid of
// another process can then be looked up).
std::uint64_t PidNamespace() {
  char self[32] = {};
  if (::readlink("/proc/self", self, sizeof self - 1) <= 0 || std::to_string(::getpid()) != self) return 0;
  struct stat st {};
  return ::stat("/proc/self/ns/pid", &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

// /proc's word when it has one; else the signal probe's (signal 0), which
// tells a pid that no longer exists from one that may not be looked at.
template <class Probe>
Liveness Judge(const std::string& statPath, std::uint64_t start, Probe probe) {
  if (auto st = ReadStat(statPath))
    return st->state != 'Z' && st->state != 'X' && st->start == start ? Liveness::kRunning : Liveness::kGone;
  return probe() != 0 && errno == ESRCH ? Liveness::kGone : Liveness::kUnknown;
}

// A pid of another namespace names some other process here, or none.
bool CanLookUp(const ProcessId& p) {
  const std::uint64_t ns = CurrentProcess().pidNamespace;
  return ns != 0 && p.pidNamespace == ns;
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
    const ProcessId process = CurrentProcess();
    auto tid = static_cast<std::uint32_t>(::gettid());
    auto st = ReadStat(TaskStat(process.pid, tid));
    return OwnerId{process, tid, st ? st->start : 0};
  }();
  return self;
}

ProcessId CurrentProcess() {
  static std::mutex m;
  static ProcessId self{};
  std::lock_guard lock(m);
  if (self.pid != ::getpid()) {  // first call, or a forked child
    self.pid = ::getpid();
    auto st = ReadStat(ProcStatPath(self.pid));
    self.start = st ? st->start : 0;
    self.pidNamespace = PidNamespace();
  }
  return self;
}

bool IsCurrentProcess(const ProcessId& p) {
  const ProcessId self = CurrentProcess();
  return p.pid == self.pid && p.start == self.start && p.pidNamespace == self.pidNamespace;
}

Liveness ProcessLiveness(const ProcessId& p) {
  if (IsCurrentProcess(p)) return Liveness::kRunning;
  if (!CanLookUp(p)) return Liveness::kUnknown;
  return Judge(ProcStatPath(p.pid), p.start, [&] { return ::kill(p.pid, 0); });
}

Liveness OwnerLiveness(const OwnerId& owner) {
  if (IsCurrentProcess(owner.process)) return Liveness::kRunning;
  if (!CanLookUp(owner.process)) return Liveness::kUnknown;
  return Judge(TaskStat(owner.process.pid, owner.tid), owner.start,
               [&] { return ::syscall(SYS_tgkill, owner.process.pid, owner.tid, 0); });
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
