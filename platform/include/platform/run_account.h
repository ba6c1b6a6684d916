// What a run spent, by kind, so a benchmark can compare a run with its
// physical limit: the bench's modelled bus and chip time, the waits the
// program asked for (Sleep, wait time-outs that expired), and when the first
// USB request went out. Amounts are platform-clock nanoseconds.
//
// With ZEL_ACCOUNT naming a file, the process writes its account there at
// exit (key=value lines), for the benchmark that ran it as a child.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct RunAccount {
  std::uint64_t busNs = 0;
  std::uint64_t chipNs = 0;
  std::uint64_t waitNs = 0;
  std::uint64_t requests = 0;
  // steady_clock (CLOCK_MONOTONIC) nanoseconds of the first USB request; 0: none.
  std::int64_t firstRequestNs = 0;
  std::uint64_t waitBeforeFirstNs = 0;  // of waitNs, what was asked for before it
  double scale = 1.0;          // the platform clock's at the end
  std::string timing = "off";  // the bench's timing profile
};

namespace account {

void AddBus(std::uint64_t ns);
void AddChip(std::uint64_t ns);
void AddWait(std::uint64_t ns);
// Of those waits, what the calling thread asked for so far.
std::uint64_t ThreadWaitNs();
// A USB request went out (counts it; the first one's instant is kept).
void NoteRequest();
// A name with static storage.
void SetTiming(const char* profile);

RunAccount Snapshot();
void Reset();

std::string Format(const RunAccount& a);
std::optional<RunAccount> Parse(const std::string& text);
std::optional<RunAccount> Read(const std::filesystem::path& file);

}  // namespace account
}  // namespace platform
