/*
 * Gives tests temporary folders and switches the process's current bench to one and back.
 */
#include "support/fixtures.h"

#include <sim/bench.h>

#include <cstdlib>
#include <random>
#include <unistd.h>

namespace tvtest {

TempDir::TempDir() {
  static std::mt19937_64 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("tv-" + std::to_string(getpid()) + "-" + std::to_string(rng() % 1000000000));
    // False means the name is taken, so another is tried; other errors throw.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failures without throwing from the destructor.
  std::filesystem::remove_all(path_, ec);
}

FreshBench::FreshBench() : previous_(sim::Bench::Current().Folder()) { sim::Bench::Use(dir_.Path()); }

// Runs before dir_ is destroyed, so the bench is switched back before its folder goes.
FreshBench::~FreshBench() { sim::Bench::Use(previous_); }

std::filesystem::path TestBinaryDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return std::filesystem::path(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0)).parent_path();
}

}  // namespace tvtest
