// A chip memory kept as a file: read and written in place at an offset, so
// processes on one bench share it without loading it whole.
#include <sim/chip_model.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace sim {

namespace {
// Indexed by the value of MemoryKind, so the order here must follow that enum.
const char* const kMemoryNames[] = {"spi", "eeprom8", "eeprom16", "otp"};
}

std::filesystem::path MemoryFile(const std::string& device, MemoryKind kind) {
  return DeviceStateDir(device) / (std::string(kMemoryNames[static_cast<int>(kind)]) + ".bin");
}

ChipMemory::ChipMemory(std::filesystem::path file, std::uint32_t size, std::uint8_t erased,
                       const std::filesystem::path& factory)
    : file_(std::move(file)), size_(size), erased_(erased) {
  // Has to come before the open, which does not create a file. If the open fails, fd_ is negative
  // and reads and writes go through file streams instead.
  Ensure(factory);
  fd_ = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
}

ChipMemory::~ChipMemory() {
  if (fd_ >= 0) ::close(fd_);
}

// A missing file is a memory in its factory state: the factory image, then
// erased bytes up to the size.
void ChipMemory::Ensure(const std::filesystem::path& factory) const {
  std::error_code ec;
  // A file of the right size is left alone. One of another size is rewritten with its old
  // contents, cut short or padded with erased bytes, and the factory image is not used again.
  if (std::filesystem::exists(file_, ec) && std::filesystem::file_size(file_, ec) == size_) return;
  std::vector<char> image(size_, static_cast<char>(erased_));
  if (std::filesystem::exists(file_, ec)) {
    std::ifstream old(file_, std::ios::binary);
    old.read(image.data(), static_cast<std::streamsize>(image.size()));
  } else if (!factory.empty()) {
    std::ifstream f(factory, std::ios::binary);
    if (f) f.read(image.data(), static_cast<std::streamsize>(image.size()));
  }
  std::filesystem::create_directories(file_.parent_path(), ec);
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
}

// Returns exactly length bytes, with erased values for whatever lies past the end. With size
// 0x100, a read of 16 bytes at 0xF8 gives 8 from the file and 8 erased.
std::vector<std::uint8_t> ChipMemory::Read(std::uint32_t address, std::uint32_t length) const {
  std::vector<std::uint8_t> data(length, erased_);
  if (address >= size_) return data;
  const std::uint32_t n = std::min(length, size_ - address);
  // pread takes its own offset, so reads do not disturb a shared file position.
  if (fd_ >= 0 && ::pread(fd_, data.data(), n, address) >= 0) return data;
  std::ifstream in(file_, std::ios::binary);
  in.seekg(address);
  in.read(reinterpret_cast<char*>(data.data()), n);
  return data;
}

void ChipMemory::Write(std::uint32_t address, const std::vector<std::uint8_t>& data, Program how) {
  if (address >= size_ || data.empty()) return;
  const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(data.size()), size_ - address);
  // The old cells are needed because kAnd and kOr combine with them: over 0xF0, data 0x3C gives
  // 0x30 with kAnd and 0xFC with kOr. Data past the end of the memory is ignored.
  std::vector<std::uint8_t> cells = Read(address, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    switch (how) {
      case Program::kOverwrite: cells[i] = data[i]; break;
      case Program::kAnd: cells[i] &= data[i]; break;
      case Program::kOr: cells[i] |= data[i]; break;
    }
  }
  // A short or failed write falls through to the stream, which writes the whole range again.
  if (fd_ >= 0 && ::pwrite(fd_, cells.data(), n, address) == static_cast<ssize_t>(n)) return;
  std::fstream f(file_, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(address);
  f.write(reinterpret_cast<const char*>(cells.data()), n);
}

void ChipMemory::Fill(std::uint32_t address, std::uint32_t length, std::uint8_t value) {
  if (address >= size_) return;
  // The length is cut to the memory before the buffer is allocated, so an oversized length costs
  // nothing.
  Write(address, std::vector<std::uint8_t>(std::min(length, size_ - address), value), Program::kOverwrite);
}

}  // namespace sim
