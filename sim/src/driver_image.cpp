/*
 * Decides whether a driver file could load on the simulated machine and answers with a Win32 error
 * code, 0 for success. The file must be a PE image that contains the bench marker, and its machine
 * type must equal that of the machine profile's architecture.
 */
#include <sim/driver_image.h>
#include <sim/machine.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace sim {
namespace {

std::uint32_t Le32(const std::vector<std::uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::uint16_t BenchDriverMachine(const std::vector<std::uint8_t>& image) {
  // The size check keeps the four-byte read at 0x3C within the image, as 0x3C + 4 = 0x40.
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return 0;
  const std::uint32_t pe = Le32(image, 0x3C);
  // pe is compared with the size first so that the subtraction cannot wrap. Six bytes cover the
  // signature and the machine field.
  if (pe > image.size() || image.size() - pe < 6 || std::memcmp(&image[pe], "PE\0\0", 4) != 0) return 0;
  const std::string_view marker(kBenchDriverMarker);
  if (std::search(image.begin(), image.end(), marker.begin(), marker.end()) == image.end()) return 0;
  return static_cast<std::uint16_t>(image[pe + 4] | (image[pe + 5] << 8));
}

std::uint16_t NativeMachine() {
  switch (LoadMachineProfile().arch) {
    case Arch::kX86:
      return 0x014C;
    case Arch::kX64:
      return 0x8664;
    case Arch::kArm64:
      return 0xAA64;
  }
  return 0;
}

std::uint32_t CheckDriverFile(const std::filesystem::path& hostPath) {
  std::error_code ec;
  if (!std::filesystem::is_directory(hostPath.parent_path(), ec)) return 3;  // ERROR_PATH_NOT_FOUND
  if (!std::filesystem::is_regular_file(hostPath, ec)) return 2;             // ERROR_FILE_NOT_FOUND
  std::ifstream in(hostPath, std::ios::binary);
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::uint16_t machine = BenchDriverMachine(image);
  // Machine 0 means the image was rejected, so it must not match a NativeMachine of 0.
  return machine != 0 && machine == NativeMachine() ? 0 : 193;  // ERROR_BAD_EXE_FORMAT
}

}  // namespace sim
