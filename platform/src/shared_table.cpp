// Mapping the bench's shared table, and starting it anew when it is of an
// earlier boot: its lock may be held and its owners recorded by processes
// that no longer exist, while their pids and start times can be those of
// processes of this boot.
#include "shared_table.h"

#include <sim/bench.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace platform::sync {
namespace {

constexpr std::uint32_t kMagic = 0x324B5654;  // layout version 2
const char kFileName[] = "kernel-objects-v2";

DWORD ErrnoError(int e) { return e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND; }

// The kernel's id of this boot; empty where the system does not tell it.
const std::string& BootId() {
  static const std::string id = [] {
    char buf[kBootIdMax] = {};
    int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }();
  return id;
}

bool OfThisBoot(const SharedTable& t) {
  return t.magic == kMagic && std::strncmp(t.bootId, BootId().c_str(), kBootIdMax) == 0;
}

// A table of an earlier boot (or none yet): everything in it is gone.
void StartAnew(SharedTable& t) {
  // A new file is all zeros already: leave its pages untouched.
  if (t.magic != 0) std::memset(static_cast<void*>(&t), 0, sizeof t);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&t.lock, &attr);
  pthread_mutexattr_destroy(&attr);
  BootId().copy(t.bootId, kBootIdMax - 1);
  t.magic = kMagic;
}

// Maps the table file, creating it or starting it anew under an flock, so
// that no two processes do it at once.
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
  if (::fstat(fd, &st) == 0 && (st.st_size >= static_cast<off_t>(sizeof(SharedTable)) || ::ftruncate(fd, sizeof(SharedTable)) == 0))
    p = ::mmap(nullptr, sizeof(SharedTable), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    error = ErrnoError(errno);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return nullptr;
  }
  auto* t = static_cast<SharedTable*>(p);
  if (!OfThisBoot(*t)) StartAnew(*t);
  dev = st.st_dev;
  ino = st.st_ino;
  // Unlocked by hand: the mapping keeps the open file, and so its flock, alive.
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return new SharedDomain(t);
}

}  // namespace

void SharedDomain::Lock() {
  if (pthread_mutex_lock(&table->lock) == EOWNERDEAD) pthread_mutex_consistent(&table->lock);
}

void SharedDomain::Unlock() { pthread_mutex_unlock(&table->lock); }

SharedDomain* SharedDomainOfCurrentBench(DWORD& error) {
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

}  // namespace platform::sync
