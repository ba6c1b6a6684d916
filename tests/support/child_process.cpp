/*
 * Starts this test binary again as a child process and turns the way it ended into one int. Both
 * entry points go through Run, which forks, sets the environment in the child only, and waits.
 * TV_CHILD_TEST, set there, is what IsChildTest looks for.
 */
#include "support/child_process.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace tvtest {

namespace {

std::filesystem::path SelfPath() {
  char exe[4096];
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  return n > 0 ? std::filesystem::path(std::string(exe, static_cast<size_t>(n))) : std::filesystem::path();
}

int Run(const std::filesystem::path& program, const std::string& name, const std::filesystem::path& benchFolder,
        const std::vector<std::string>& wrapper) {
  if (program.empty()) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("ZEL_BENCH", benchFolder.c_str(), 1);
    setenv("TV_CHILD_TEST", "1", 1);
    // The wrapper's words come first, so argv[0] is the wrapper when there is one.
    std::vector<std::string> args = wrapper;
    for (std::string a : {program.string(), "--gtest_filter=" + name, std::string("--gtest_brief=1")})
      args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails; _exit skips the exit handlers and stream buffers inherited
    // from the parent.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // Death by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int RunChildTest(const std::string& name, const std::filesystem::path& benchFolder,
                 const std::vector<std::string>& wrapper) {
  return Run(SelfPath(), name, benchFolder, wrapper);
}

int RunChildTestIn(const std::string& name, const std::filesystem::path& benchFolder,
                   const std::filesystem::path& programFolder) {
  const std::filesystem::path self = SelfPath();
  const std::filesystem::path linked = programFolder / self.filename();
  std::error_code ec;
  std::filesystem::create_hard_link(self, linked, ec);
  if (ec && !std::filesystem::copy_file(self, linked, ec)) return -1;
  return Run(linked, name, benchFolder, {});
}

bool IsChildTest() {
  const char* v = std::getenv("TV_CHILD_TEST");
  return v && *v == '1';
}

}  // namespace tvtest
