// Runs a program as a child process and reports what it cost the host, for
// the benchmarks that run the real program against a bench.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct ChildRun {
  int exitCode = -1;             // -1: it did not start or did not exit normally
  std::int64_t startNs = 0;      // steady clock (CLOCK_MONOTONIC) just before the start
  std::int64_t wallNs = 0;       // start to exit
  std::int64_t userNs = 0;       // its CPU time (wait4's resource use)
  std::int64_t systemNs = 0;
  std::int64_t maxRssKb = 0;     // peak resident memory
  int signal = 0;                // the signal that ended it, if one did
  bool killed = false;           // still running at the time-out: killed
};

// Runs `program args...` in folder `cwd` with this process's environment
// plus `env`; its standard output and error go to `output`. With a time-out
// (seconds of real time), a child still running then is killed.
ChildRun RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const std::filesystem::path& cwd, const std::vector<std::pair<std::string, std::string>>& env,
                  const std::filesystem::path& output, double timeoutS = 0);

}  // namespace sim
