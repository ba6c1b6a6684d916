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
#include <platform/resources.h>

#include "app/GlobalObjects.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/TraceLog.h"

namespace apptest {

inline constexpr WORD kDefaultBoardImage = 3021;  // the default bench device's built-in image

inline std::string BuiltinImage() {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(kDefaultBoardImage), L"BINARY");
  const auto* p = static_cast<const char*>(LockResource(LoadResource(nullptr, res)));
  return p ? std::string(p, SizeofResource(nullptr, res)) : std::string();
}

// The start-up steps an in-process run needs before its front end: the
// configuration from the given text, the trace log, the app-wide objects and
// the device library. False when the library does not start.
inline bool StartWithConfig(const std::string& configText) {
  platform::resources::Override(L"ICINI", 3032, {configText.begin(), configText.end()});
  CConfigIni config;
  config.LoadConfig();
  InitTraceLog();
  g_nMemoryType = 0;
  CreateGlobalObjects();
  g_nCustomizeUI = 6;
  return ZvCam_Init(0, 0) != 0;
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
