// libFuzzer target: the video configuration parser and the descriptor
// searches. The first byte is the interface number, the rest the set.
#include <cstdint>
#include <cstring>

#include "device/ZvCamDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  ZvCamDeviceInfo info{};
  const std::uint8_t composite[] = {18, 1, 0x00, 0x02, 0xEF, 0x02, 0x01, 64};
  std::memcpy(info.deviceDescriptor, composite, sizeof composite);
  const auto length = static_cast<DWORD>(size - 1);
  const BYTE* config = data + 1;
  ZvCamParsedConfig parsed{};
  ZvCam_ParseVideoConfig(&info, config, length, &parsed, data[0]);
  ZvCam_FreeParsedConfig(&parsed);
  ZvCam_FindExtensionUnit(config, length);
  for (int at = ZvCam_FindDescriptor(config, length, 0, 0x24, -1); at >= 0;
       at = ZvCam_FindNextFormat(config, length, static_cast<DWORD>(at)))
    ;
  ZvCam_FindInterface(config, length, 0, 14, -1, data[0], -1);
  return 0;
}
