// Helpers of the application tests: files as bytes, a temporary current
// folder, Windows paths of host folders.
#pragma once
#include <win/file.h>
#include <win/resources.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <platform/paths.h>

namespace apptest {

inline constexpr WORD kDefaultBoardImage = 3021;  // the default bench device's built-in image

inline std::string BuiltinImage() {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(kDefaultBoardImage), L"BINARY");
  const auto* p = static_cast<const char*>(LockResource(LoadResource(nullptr, res)));
  return p ? std::string(p, SizeofResource(nullptr, res)) : std::string();
}

inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::wstring WinPath(const std::filesystem::path& p) { return platform::FromHostPath(p.string()); }

// Makes the folder the process's current folder while it lives.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& p) : previous_(std::filesystem::current_path()) {
    SetCurrentDirectoryW(WinPath(p).c_str());
  }
  ~CurrentFolder() { SetCurrentDirectoryW(WinPath(previous_).c_str()); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace apptest
