/*
 * Forks an Xvfb server, learns its display number through a pipe and points DISPLAY at it until
 * the object is destroyed. A failed start leaves pid_ at -1, DISPLAY untouched and the reason in
 * why_.
 */
#include "support/xvfb.h"

#include <poll.h>
#include <sys/prctl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tvtest {

Xvfb& Xvfb::Shared() {
  static Xvfb x;
  return x;
}

Xvfb::Xvfb() {
  if (const char* d = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = d;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    why_ = "no pipe";
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // It ends with the test, also when the test is killed; its output is not the test's.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, a child that dies early shows as end of file instead of
  // using up the time limit.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    why_ = "no fork";
    return;
  }
  // The server writes its display number once it takes connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    // The newline marks the number as complete.
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  // Covers a failed exec, an early exit and silence for 10 seconds; the child is reaped here, and
  // pid_ stays unset so the destructor leaves it alone.
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    why_ = "Xvfb could not be started (is the xvfb package installed? scripts/bootstrap installs it)";
    return;
  }
  pid_ = pid;
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (hadDisplay_) setenv("DISPLAY", oldDisplay_.c_str(), 1);
  else unsetenv("DISPLAY");
}

}  // namespace tvtest
