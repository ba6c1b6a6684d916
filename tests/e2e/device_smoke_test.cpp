// The device library end to end on a fresh default bench: start, select,
// read the chip, reset into ROM and find the device again, read its status
// and its flash, close, stop, and nothing of ours is left on the machine.
// A second thread keeps announcing the removal meanwhile, as the UI does.
#include <gtest/gtest.h>

#include <win/console.h>
#include <win/services.h>
#include <win/sync.h>

#include <atomic>
#include <thread>
#include <vector>

#include "device/ZvCamApi.h"
#include "support/fixtures.h"

#include <platform/clock.h>
#include <platform/kobject.h>
#include <sim/chip_model.h>
#include <sim/kernel_services.h>
#include <sim/proxy_driver.h>
#include <tv/vendor_constants.h>

namespace {

constexpr DWORD kFlashBytes = 0x10000;

void Progress(void* user, DWORD n) { static_cast<std::vector<DWORD>*>(user)->push_back(n); }

bool DriverServiceExists() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) return false;
  SC_HANDLE svc = OpenServiceW(scm, L"ZelUpx", SERVICE_ALL_ACCESS);
  if (svc) CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  return svc != nullptr;
}

TEST(DeviceSmoke, SelectReadResetIntoRomReadStatusAndFlashCloseLeavesNothing) {
  tvtest::FreshBench bench;
  sim::InstallChipModel();
  platform::ScopedClockScale fast(25);
  win::console::Capture out;
  const size_t handles = platform::OpenHandleCount();

  ASSERT_TRUE(ZvCam_Init(0, 0));
  const DWORD h = ZvCam_SelectDevice(0);
  ASSERT_NE(h, 0u);

  BYTE id[2] = {};
  ASSERT_TRUE(ZvCam_ReadMem(h, 0xFE21, 2, id, 0));
  EXPECT_EQ(id[0], tv::kDefaultChipId.reg1);
  EXPECT_EQ(id[1], tv::kDefaultChipId.reg2);

  // The UI thread reports the removal whenever it sees one; here it keeps
  // reporting for as long as the reset runs.
  std::atomic<bool> resetting{true};
  std::thread ui([&] {
    while (resetting) {
      ZvCam_SignalReconnect();
      Sleep(20);
    }
  });
  DWORD h2 = 0;
  const BOOL reset = ZvCam_ResetToRomAndReopen(&h2, 0, 5000);
  resetting = false;
  ui.join();
  ASSERT_TRUE(reset) << out.Text();
  EXPECT_NE(h2, h);
  EXPECT_EQ(h2, ZvCam_GetDevInst());

  BYTE page[0x20] = {};
  ASSERT_TRUE(ZvCam_GetDevStatusPage(h2, 0x80, sizeof page, page, 0));

  std::vector<BYTE> flash(kFlashBytes);
  std::vector<DWORD> pieces;
  ASSERT_TRUE(ZvCam_SPI_SF_Read(h2, 0, kFlashBytes, flash.data(), 0, &Progress, &pieces));
  EXPECT_EQ(pieces, std::vector<DWORD>(kFlashBytes / 4096, 4096));
  // The status page shows the code the chip now runs: its memory's when
  // tagged, none in ROM.
  const bool tagged = flash[tv::kTagAddress] == tv::kTagBytes[0] && flash[tv::kTagAddress + 1] == tv::kTagBytes[1];
  std::vector<BYTE> expected(8, 0);
  if (tagged) expected.assign(flash.begin() + tv::kCodeVersionOffset, flash.begin() + tv::kCodeVersionOffset + 8);
  EXPECT_EQ(std::vector<BYTE>(page + 0x0C, page + 0x14), expected);

  EXPECT_TRUE(ZvCam_CloseDevice(h2));
  EXPECT_TRUE(ZvCam_Uninit());

  EXPECT_EQ(sim::ProxyDriver::Get().Attachments(), 0u);
  EXPECT_FALSE(sim::IsKernelServiceRunning(sim::kProxyServiceName));
  EXPECT_FALSE(DriverServiceExists());
  EXPECT_EQ(g_hOperateSync, nullptr);
  EXPECT_EQ(platform::OpenHandleCount(), handles);
}

}  // namespace
