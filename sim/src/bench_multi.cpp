/*
 * Fills in device specs that carry the maker's vendor id, and writes a register of a device's chip
 * model, bringing that chip up through the bus first.
 */
#include <sim/bench_multi.h>

#include <sim/chip_model.h>
#include <sim/usb_device.h>
#include <tv/vendor_constants.h>

namespace sim {

DeviceSpec MakerDeviceAt(const std::string& name, const std::string& parent, int port, std::uint16_t pid,
                         std::uint16_t rev) {
  DeviceSpec d;
  d.name = name;
  d.parent = parent;
  d.port = port;
  d.vid = tv::kMakerVendorId;
  d.pid = pid;
  d.rev = rev;
  return d;
}

bool SetLiveRegister(const std::string& device, std::uint16_t address, std::uint8_t value) {
  const Topology t = Topology::Load();
  const DeviceSpec* spec = t.FindDevice(device);
  // Brings the device's chip up as its first request would.
  if (!spec || !UsbBus::Get().Device(*spec)) return false;
  // Null when the device's handler is no ChipModel or the model is gone; nothing is written then.
  const std::shared_ptr<ChipModel> chip = FindChipModel(device);
  if (!chip) return false;
  chip->SetRegister(address, value);
  return true;
}

}  // namespace sim
