// The bench's shared table: one file in the bench's objects folder, mapped
// shared by every process on the bench. It holds what Windows keeps in the
// kernel for all processes: the named kernel objects and the share modes of
// open files. A process-shared robust mutex guards it (a process that dies
// holding it does not wedge the others); its generation word is the futex
// every waiter on a named object sleeps on. It belongs to one boot of the
// machine: the first process of a later boot finds it stale and starts it anew.
//
// A new kind of shared state is a new section of SharedTable (and a new
// layout version in the file's name).
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "sync_internal.h"

namespace platform::sync {

inline constexpr int kNamedSlots = 256;      // named mutexes, events and sections
inline constexpr int kSlotProcesses = 32;    // processes holding handles to one named object
inline constexpr int kFileOpens = 1024;      // open file handles of all processes
inline constexpr std::size_t kNameMax = MAX_PATH;
inline constexpr std::size_t kBootIdMax = 40;

// How many handles a process holds to a named object.
struct ProcessRef {
  ProcessId process;
  std::uint32_t handles;
};

struct NamedSlot {
  std::uint32_t kind;  // NamedKind
  std::uint32_t nameLen;
  wchar_t name[kNameMax];
  MutexState mutex;
  EventState event;
  ProcessRef refs[kSlotProcesses];
};
enum NamedKind : std::uint32_t { kFree = 0, kMutex = 1, kEvent = 2, kSection = 3 };

// One open handle of a file: what it may do and what it lets others do.
struct FileOpen {
  ProcessId process;  // pid 0: a free entry
  std::uint64_t dev;
  std::uint64_t ino;
  std::uint32_t access;
  std::uint32_t share;
};

struct SharedTable {
  std::uint32_t magic;
  char bootId[kBootIdMax];  // the kernel's boot id when the table was made
  pthread_mutex_t lock;
  std::atomic<std::uint32_t> generation;
  NamedSlot named[kNamedSlots];
  FileOpen files[kFileOpens];
};

class SharedDomain final : public WaitDomain {
 public:
  explicit SharedDomain(SharedTable* t) : WaitDomain(&t->generation), table(t) {}
  void Lock() override;
  void Unlock() override;
  std::chrono::nanoseconds PollInterval() const override { return std::chrono::milliseconds(10); }
  SharedTable* const table;
};

// The current bench's table, mapped once per table file (a bench folder that
// was removed and made again has a new file; the old mapping stays for the
// handles still open on it). Null with error set when it cannot be mapped.
SharedDomain* SharedDomainOfCurrentBench(DWORD& error);

}  // namespace platform::sync
