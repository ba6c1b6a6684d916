// Test fixtures shared by every suite.
#pragma once
#include <filesystem>
#include <string>

namespace tvtest {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes this process work on a new, empty bench for the fixture's lifetime.
class FreshBench {
 public:
  FreshBench();
  ~FreshBench();
  const std::filesystem::path& Folder() const { return dir_.Path(); }

 private:
  TempDir dir_;
  std::filesystem::path previous_;
};

// Folder of the test executables (for helper programs built with them).
std::filesystem::path TestBinaryDir();

}  // namespace tvtest
