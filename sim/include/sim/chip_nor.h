// The chip's NOR-flash requests as the device sees them: chip erase, program
// (bits only go from 1 to 0) and read of the same array the SPI requests
// reach, and the tag command, which the device takes and records. It sits in
// front of the SPI front (chip_spi.h) and hands it everything else.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sim/chip_spi.h>

namespace sim {

struct NorEvent {
  enum class Kind { kErase, kProgram, kRead, kTag };
  Kind kind = Kind::kErase;
  std::uint32_t address = 0;
  std::uint32_t length = 0;
};

class NorFlash {
 public:
  static std::vector<NorEvent> Events(const std::string& device);
  // Events of a device (all devices for "").
  static void Clear(const std::string& device = "");
};

class NorFlashFront : public ControlHandler {
 public:
  NorFlashFront(std::shared_ptr<ChipModel> model, std::shared_ptr<ControlHandler> next);
  Result Control(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                 std::vector<std::uint8_t>& in) override;

 private:
  std::shared_ptr<ChipModel> model_;
  std::shared_ptr<ControlHandler> next_;
};

// Puts the NOR front before the SPI front of every chip model (once).
void InstallNorFlash();

}  // namespace sim
