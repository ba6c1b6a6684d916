// A virtual X server of the test's own (Xvfb), its display in DISPLAY while
// it runs.
#pragma once
#include <string>
#include <sys/types.h>

namespace tvtest {

// One per test process (a window back end keeps its display to the end):
// started on first use, ended with the process.
class Xvfb {
 public:
  static Xvfb& Shared();
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // Whether the server runs; else why not.
  bool Running() const { return pid_ > 0; }
  const std::string& Why() const { return why_; }

 private:
  pid_t pid_ = -1;
  std::string why_;
  std::string oldDisplay_;
  bool hadDisplay_ = false;
};

}  // namespace tvtest
