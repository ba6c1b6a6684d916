#include "support/child_process.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace tvtest {

int RunChildTest(const std::string& name, const std::filesystem::path& benchFolder,
                 const std::vector<std::string>& wrapper) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1;
  exe[n] = 0;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("ZEL_BENCH", benchFolder.c_str(), 1);
    setenv("TV_CHILD_TEST", "1", 1);
    std::vector<std::string> args = wrapper;
    for (std::string a : {std::string(exe), "--gtest_filter=" + name, std::string("--gtest_brief=1")}) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool IsChildTest() {
  const char* v = std::getenv("TV_CHILD_TEST");
  return v && *v == '1';
}

}  // namespace tvtest
