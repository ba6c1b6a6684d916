#include <sim/bench.h>
#include <sim/kernel_services.h>

#include <fstream>

namespace sim {
namespace {

std::filesystem::path FlagPath(const std::string& name) {
  return Bench::Current().Folder() / "services" / (name + ".running");
}

}  // namespace

bool IsKernelServiceRunning(const std::string& name) { return std::filesystem::exists(FlagPath(name)); }

void SetKernelServiceRunning(const std::string& name, bool running) {
  auto path = FlagPath(name);
  std::error_code ec;
  if (running) {
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path) << "1\n";
  } else {
    std::filesystem::remove(path, ec);
  }
}

}  // namespace sim
