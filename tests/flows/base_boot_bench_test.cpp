// ROM-mode resets and boot commands on the bench, and the version a device
// reports after it has booted a programmed image.
#include <gtest/gtest.h>

#include <win/console.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base_bench.h"
#include "config/ICTypeIni.h"
#include "device/CamDev.h"
#include "flows/BootCommand.h"

namespace {

using flowtest::FlowBench;

// The tests move a simulated chip between its ROM and its programmed code and compare three views
// after each step: the flow object's fields, the vendor requests on the wire and the chip model's
// own state. Expected versions are decoded from the image that was programmed, so they follow the
// built-in resources. After a reset the identity has to be read again before its fields are
// checked, and the handle must be taken afresh from the flow object. A name given to RowOf must be
// in the chip table, because the search result is dereferenced directly.
const tv::ChipRow& RowOf(const char* chip) {
  return *std::find_if(std::begin(tv::kChipRows), std::end(tv::kChipRows),
                       [&](const tv::ChipRow& r) { return std::string(r.chip) == chip; });
}

TEST_F(FlowBench, AnOlderChipRunningItsCodeIsResetIntoRomOnceAndThenLeftThere) {
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  int cache = 0;
  flow_.IsCacheMode(cache);
  EXPECT_EQ(1, cache) << "a shipped device runs its code";
  sim::ProxyDriver::Get().ClearEvents();
  EXPECT_EQ(1, flow_.MP_ResetToRomCode());
  // The field tells what the chip was running when the call began, not where it ended: 0 here
  // although the chip is now in ROM, and 1 after the second call, which finds it there.
  EXPECT_EQ(0, flow_.m_byBootMode);
  EXPECT_EQ(sim::ChipMode::kRom, sim::ChipResets::Mode(DeviceName()));
  // The count stays at 1 through the second call as well, because a chip already in ROM is left
  // alone.
  EXPECT_EQ(1u, sim::ChipResets::Count(DeviceName()));
  const auto requests = VendorRequests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [](const Request& r) { return r.type == 0x40 && r.request == 0x20; }))
      << "boot command 7";

  flow_.IsCacheMode(cache);
  EXPECT_EQ(0, cache);
  EXPECT_EQ(1, flow_.MP_ResetToRomCode());
  EXPECT_EQ(1, flow_.m_byBootMode) << "not from its cache";
  EXPECT_EQ(1u, sim::ChipResets::Count(DeviceName())) << "no second reset";
}

TEST_F(FlowBench, WithNormalResetOffTheResetIntoRomIsTheFastOne) {
  // The setting has to be in place before DEV_LoadResetOption, which turns it into the global
  // option that the reset reads.
  SetConfigInt(cfg::kSection, "Normal Reset", 0);
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  flow_.DEV_LoadResetOption();
  ASSERT_EQ(0x17u, g_dwResetOption.load());
  sim::ProxyDriver::Get().ClearEvents();
  EXPECT_EQ(1, flow_.MP_ResetToRomCode());
  std::vector<WORD> arguments;
  for (const auto& e : sim::ProxyDriver::Get().Events())
    if (e.setup.bmRequestType == 0x40 && e.setup.bRequest == 0x20) arguments.push_back(e.setup.wValue);
  // Comparing the whole list also fixes the number of requests: a second boot command, even with
  // the same argument, would fail here.
  EXPECT_EQ(std::vector<WORD>{2}, arguments) << "boot command 7 with argument 2";
  EXPECT_EQ(sim::ChipMode::kRom, sim::ChipResets::Mode(DeviceName()));
  EXPECT_EQ(ZvCam_GetDevInst(), flow_.m_dwDevHandle);
}

TEST_F(FlowBench, ANewerChipReportsTheVersionOfTheImageItBootedFromItsFlash) {
  UseChip("VQ4");
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  ASSERT_EQ(1, flow_.MP_GetDeviceIdentity());
  EXPECT_EQ(1u, flow_.m_dwDevFlag2);
  EXPECT_EQ(L"ROM&&SPI", flow_.m_strBootModeText);
  EXPECT_EQ(L"1.203.0001-0002.0003", flow_.m_strDevDescription) << "the shipped code";

  // Into ROM: the newer chip takes boot command 7 with the reset mode.
  EXPECT_EQ(1, flow_.MP_ResetToRomCode());
  ASSERT_EQ(1, flow_.MP_GetDeviceIdentity());
  EXPECT_EQ(L"ROM", flow_.m_strBootModeText);
  EXPECT_EQ(1, flow_.m_byBootMode);

  // Program the built-in image straight into the flash, then boot it.
  CMpConfig images;
  images.LoadBinaryResource(RowOf("VQ4").imageId);
  // The version field is eight bytes long, so the image has to reach beyond its end before it is
  // decoded.
  ASSERT_GT(images.GetBuiltinImageSize(), tv::kCodeVersionOffset + 8);
  ASSERT_NE(nullptr, Chip());
  // The image goes directly into the chip model, so this test depends on no erase or write command
  // of the library.
  Chip()->Memory(sim::MemoryKind::kSpi).Write(0, images.m_vecBuiltinImage, sim::ChipMemory::Program::kOverwrite);
  EXPECT_EQ(1, flow_.MP_ResetAndReopen(kBootCmdRom, 0));
  // The fields still describe the ROM state until the identity is read again.
  ASSERT_EQ(1, flow_.MP_GetDeviceIdentity());

  char text[32] = {};
  DWORD values[6] = {};
  // The library decodes the expected text and its six numbers from the image, and the device must
  // report the same ones.
  ASSERT_TRUE(ZvCam_GetCodeVersion(images.m_vecBuiltinImage.data(), images.GetBuiltinImageSize(), text, values));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], flow_.m_wDeviceVersion[i]) << i;
  EXPECT_EQ(CString(text), flow_.m_strDevDescription);
  EXPECT_EQ(L"ROM&&SPI", flow_.m_strBootModeText);
  EXPECT_EQ(0, flow_.m_byBootMode);

  EXPECT_EQ(1, flow_.MP_RefreshVersionText());
  // The refresh appends VID and PID to the text, while the identity call above stored it bare.
  EXPECT_EQ(WithVidPid(CString(text), flow_.m_wDevVid, flow_.m_wDevPid), flow_.m_strDevDescription);
}

// This changes the registers in the model without any USB request, so code that reads the chip ID
// afterwards takes the path of the other chip while the memory stays as it was.
void SetChipId(sim::ChipModel& chip, tv::ChipIdBytes id) {
  chip.SetRegister(0xFE21, id.reg1);
  chip.SetRegister(0xFE22, id.reg2);
}

// The built-in image the firmware-key map gives a device of this VID and PID.
int BuiltinImageIdFor(WORD vid, WORD pid) {
  char key[32];
  // The numbers are padded to four upper-case hex digits, so VID 0x4B52 with PID 0x119F gives
  // FFU_4B52_119F.
  std::snprintf(key, sizeof key, "FFU_%04X_%04X", vid, pid);
  int id = 0;
  // A key that is not found is recorded as a failure and the function returns 0; a fatal assertion
  // cannot be used in a function that returns a value.
  EXPECT_TRUE(CICTypeIni().FindFFUResourceId(key, id)) << key;
  return id;
}

TEST_F(FlowBench, TheDefaultChipReportsTheVersionOfTheImageProgrammedThroughTheFlatApi) {
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  ASSERT_EQ(1, flow_.MP_GetDeviceIdentity());
  EXPECT_EQ(0u, flow_.m_dwDevFlag2) << "an older chip: its version comes from status page 0";
  EXPECT_EQ(L"1.203.0001-0002.0003", flow_.m_strDevDescription) << "the shipped code";
  CMpConfig images;
  images.LoadBinaryResource(BuiltinImageIdFor(flow_.m_wDevVid, flow_.m_wDevPid));
  const std::vector<BYTE>& image = images.m_vecBuiltinImage;
  ASSERT_GT(image.size(), tv::kCodeVersionOffset + 8);

  // The flash is programmed from ROM, so the chip is not running the code that is being erased.
  // The reset also renews the device handle used by the next calls.
  ASSERT_EQ(1, flow_.MP_ResetToRomCode());
  const DWORD size = static_cast<DWORD>(image.size());
  // The erase comes before the write, as programming flash only clears bits and old content would
  // otherwise mix with the image.
  ASSERT_TRUE(ZvCam_SPI_SF_EraseChip(flow_.m_dwDevHandle, flow_.m_dwLibFlags, 5000));
  ASSERT_TRUE(ZvCam_SPI_SF_Write(flow_.m_dwDevHandle, 0, size, image.data(), flow_.m_dwLibFlags, nullptr, nullptr));
  ASSERT_EQ(1, flow_.MP_ResetAndReopen(kBootCmdRom, 0));  // the tagged image boots
  ASSERT_EQ(1, flow_.MP_GetDeviceIdentity());

  char text[32] = {};
  DWORD values[6] = {};
  ASSERT_TRUE(ZvCam_GetCodeVersion(image.data(), size, text, values));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], flow_.m_wDeviceVersion[i]) << i;
  EXPECT_EQ(CString(text), flow_.m_strDevDescription);
  EXPECT_EQ(CString(text), flow_.m_strOTPText) << "a code of kind 2 shows its version there too";
  EXPECT_EQ(0, flow_.m_byBootMode) << "it runs from its cache";
  int kind = 0;
  flow_.GetCodeKind(kind);
  EXPECT_EQ(2, kind);
  win::console::Capture out;
  EXPECT_EQ(1, flow_.MP_RefreshVersionText());
  EXPECT_EQ(WithVidPid(CString(text), flow_.m_wDevVid, flow_.m_wDevPid), flow_.m_strDevDescription);
  EXPECT_NE(std::string::npos, out.Text().find("modeEx is 8\n"));

  // The IC byte the device library reads is entry A's first byte: still the chip's.
  CCamDev* obj = nullptr;
  ASSERT_EQ(0u, ZvCam_OpenDeviceObject(ZvCam_GetDevInst(), &obj));
  // The object arrives as a raw pointer that the caller owns; the smart pointer releases it even
  // if a check below ends the test.
  std::unique_ptr<CCamDev> owner(obj);
  auto* cam = dynamic_cast<CZelCam*>(obj);
  ASSERT_NE(nullptr, cam);
  EXPECT_EQ(0, cam->GetChipKind());

  // A chip of the entry-mode set tells its cache execution by the active entry instead.
  ASSERT_NE(nullptr, Chip());
  // Only the chip ID changes, so the answer must stay 1 although it is now found in another way.
  SetChipId(*Chip(), tv::kChipIdVQ1Alt);
  int cache = 0;
  flow_.IsCacheMode(cache);
  EXPECT_EQ(1, cache);
}

TEST_F(FlowBench, TheDefaultChipResetIntoRomReportsNoCodeVersion) {
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  ASSERT_EQ(1, flow_.MP_ResetToRomCode());
  ASSERT_EQ(1, flow_.MP_GetDeviceIdentity());
  // The start value is not a valid answer here, so the 0 below must have been written by the call.
  int kind = -1;
  flow_.GetCodeKind(kind);
  EXPECT_EQ(0, kind);
  // Kind 0: no code byte or code word, then the chip kind bytes 5 and 4.
  EXPECT_EQ(L"0x00-0000-0001", flow_.m_strDevDescription);
  const WORD none[6] = {0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(none[i], flow_.m_wDeviceVersion[i]) << i;
  EXPECT_EQ(1, flow_.m_byBootMode) << "not from its cache";
  ASSERT_NE(nullptr, Chip());
  SetChipId(*Chip(), tv::kChipIdVQ1Alt);
  // It starts at 1 for the same reason: a call that wrote nothing would fail the check.
  int cache = 1;
  flow_.IsCacheMode(cache);
  EXPECT_EQ(0, cache) << "by the active entry of an entry-mode chip too";
  BYTE page128[kStatusPage128Size] = {};
  ASSERT_TRUE(ZvCam_GetDevStatusPage(flow_.m_dwDevHandle, kStatusPage128, kStatusPage128Size, page128, 0));
  // These eight bytes hold the version of the running code, and in ROM there is none.
  EXPECT_EQ(std::vector<BYTE>(8, 0), std::vector<BYTE>(page128 + 0x0C, page128 + 0x14));
}

TEST_F(FlowBench, TheOtpBootKeyIsWrittenBeforeBootCommand9OnlyForAnOtpImage) {
  UseChip("VQ4");
  // Memory type 6 is the case that needs the key. Type 0 repeats the same steps and must send the
  // boot command without it.
  for (int memory : {6, 0}) {
    ASSERT_EQ(1, flow_.MP_OpenDevice(0));
    ASSERT_EQ(1, flow_.MP_GetDeviceIdentity());
    ASSERT_EQ(1u, flow_.m_dwDevFlag2);
    // The text is set by hand after the identity call, which would overwrite it, and before the
    // boot command that depends on it.
    flow_.m_strBootModeText = L"ROM&&OTP";
    g_nMemoryType = memory;
    sim::ProxyDriver::Get().ClearEvents();
    EXPECT_EQ(1, flow_.MP_SendBootCommand(kBootCmdRom, 0)) << memory;
    const auto requests = VendorRequests();
    // The key is recognised by its payload, a single OUT byte 0x2A, whatever request carries it.
    const auto key = std::find_if(requests.begin(), requests.end(),
                                  [](const Request& r) { return r.out == std::vector<BYTE>{0x2A}; });
    const auto boot = std::find_if(requests.begin(), requests.end(),
                                   [](const Request& r) { return r.type == 0x40 && r.request == 0x22; });
    // Both searches must have succeeded before their positions are compared, since the end
    // iterator would also pass as a position.
    ASSERT_NE(requests.end(), boot) << memory;
    if (memory == 6) {
      ASSERT_NE(requests.end(), key);
      EXPECT_LT(key - requests.begin(), boot - requests.begin()) << "the key precedes the boot command";
    } else {
      EXPECT_EQ(requests.end(), key);
    }
  }
}

TEST_F(FlowBench, AnSpiBootChipRunningSpiCodeLosesItsFirstByteAndTakesBootCommand10) {
  UseChip("VQ2");
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  ASSERT_EQ(1, flow_.MP_GetDeviceIdentity());
  ASSERT_EQ(L"ROM&&SPI", flow_.m_strBootModeText);
  ASSERT_NE(nullptr, Chip());
  // A known non-zero first byte is planted, so the 0x00 read at the end can only come from the
  // reset sequence.
  Chip()->Memory(sim::MemoryKind::kSpi).Write(0, {0x5A}, sim::ChipMemory::Program::kOverwrite);
  win::console::Capture out;
  sim::ProxyDriver::Get().ClearEvents();
  EXPECT_EQ(1, flow_.MP_ResetToRomCode());
  const auto requests = VendorRequests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [](const Request& r) { return r.type == 0x40 && r.request == 0x22; }))
      << "command 10 goes out as the vendor request of command 9";
  // The flag must be clear again after the call, or later transfers would also be sent through the
  // extension unit.
  EXPECT_EQ(0u, flow_.m_dwLibFlags & ZV_FLAG_FORCE_XU) << "the extension unit is forced for the one write only";
  EXPECT_EQ(1u, sim::ChipResets::Count(DeviceName()));
  // The model is looked up again after the reset before its memory is read.
  ASSERT_NE(nullptr, Chip());
  EXPECT_EQ(std::vector<std::uint8_t>{0x00}, Chip()->Memory(sim::MemoryKind::kSpi).Read(0, 1));
}

}  // namespace
