/*
 * Runs one program until it ends or its time is up, with both output streams in one file, and
 * measures its time and memory. Argument and environment strings are built first, then the child's
 * file actions, then it is spawned; the wait that reaps it also delivers its resource use. If the
 * spawn fails, only startNs is set in the result.
 */
#include <sim/child_run.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace sim {

namespace {

std::int64_t Ns(const timeval& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + std::int64_t{t.tv_usec} * 1000; }
std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ChildRun RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const std::filesystem::path& cwd, const std::vector<std::pair<std::string, std::string>>& env,
                  const std::filesystem::path& output, double timeoutS) {
  std::vector<std::string> argStore{program.string()}, envStore;
  argStore.insert(argStore.end(), args.begin(), args.end());
  for (char** e = environ; *e; ++e) {
    // The '=' test keeps a replacement for PATH from also dropping a variable such as PATHS.
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const auto& kv) {
      return std::strncmp(*e, kv.first.c_str(), kv.first.size()) == 0 && (*e)[kv.first.size()] == '=';
    });
    if (!replaced) envStore.emplace_back(*e);
  }
  for (const auto& [key, value] : env) envStore.push_back(key + "=" + value);
  auto pointers = [](std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  };
  // These point into the strings' own buffers, so both stores must stay unchanged until
  // posix_spawn returns.
  std::vector<char*> argv = pointers(argStore), envp = pointers(envStore);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child runs these in order: a relative output path resolves inside cwd, and stderr copies
  // stdout once that is the file.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  ChildRun run;
  run.startNs = SteadyNs();
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return run;
  int status = 0;
  rusage use{};
  const std::int64_t deadline = run.startNs + static_cast<std::int64_t>(timeoutS * 1e9);
  for (;;) {
    // With a timeout of 0 or less this blocks and the deadline is not consulted; otherwise 0 means
    // still running.
    const pid_t w = wait4(pid, &status, timeoutS > 0 ? WNOHANG : 0, &use);
    if (w == pid || (w < 0 && errno != EINTR)) break;
    if (w == 0 && SteadyNs() > deadline) {
      run.killed = true;
      kill(pid, SIGKILL);
      // A killed child must still be reaped, which also fills in status and use.
      while (wait4(pid, &status, 0, &use) < 0 && errno == EINTR) {
      }
      break;
    }
    if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.wallNs = SteadyNs() - run.startNs;
  run.userNs = Ns(use.ru_utime);
  run.systemNs = Ns(use.ru_stime);
  run.maxRssKb = use.ru_maxrss;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace sim
