// A bench is a state folder holding one simulated machine. Every process that
// opens the same folder sees the same machine; named kernel objects are
// scoped to it. Later layers (registry hive, services, USB topology, devices)
// keep their state in sub-folders of it.
#pragma once
#include <filesystem>
#include <string>

namespace sim {

class Bench {
 public:
  // The bench this process works on: the one set by Use(), else the folder
  // ZEL_BENCH names, else the default one. Created on first use.
  static Bench& Current();
  // Switches this process to the bench in folder (created when missing).
  static void Use(const std::filesystem::path& folder);
  // $XDG_STATE_HOME/tarvolin/bench, else ~/.local/state/tarvolin/bench.
  static std::filesystem::path DefaultFolder();

  const std::filesystem::path& Folder() const { return folder_; }
  // The simulated machine's C: drive.
  std::filesystem::path SystemDrive() const { return folder_ / "C"; }
  // Where named kernel objects of this machine live.
  std::filesystem::path ObjectsDir() const { return folder_ / "objects"; }

  explicit Bench(std::filesystem::path folder);

 private:
  void Create();
  std::filesystem::path folder_;
};

}  // namespace sim
