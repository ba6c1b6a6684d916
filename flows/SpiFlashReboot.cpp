// After a write cycle: the device's ECDSA check of the new code, and the
// reboot into it that boards of IC types 23, 26 and 30 confirm first (the
// operator, a loop test or the direct-reboot list) and need a pin pulse for.
#include <win/sync.h>
#include <win/user.h>

#include "config/Settings.h"
#include "config/SettingsKeys.h"
#include "device/ZvCamApi.h"
#include "flows/FlashInfo.h"
#include "flows/SpiFlash.h"

namespace {

constexpr DWORD kEcdsaStart = 1, kEcdsaStop = 0;
constexpr BYTE kEcdsaSubCmd = 6;
constexpr int kEcdsaPolls = 8;
constexpr DWORD kEcdsaRunningMs = 5000;
constexpr BYTE kEcdsaRunning = 1, kEcdsaPassed = 2, kEcdsaFailed = 4;

constexpr DWORD kPulseMs = 20;
constexpr BYTE kPulseBit = 0x01;
constexpr DWORD kPinsIC26[] = {0xF970, 0xF971};
constexpr DWORD kPinsIC23[] = {0x0000};

// Customer devices that reboot without asking: three makers' product ids.
struct RebootMaker {
  WORD wVid;
  std::initializer_list<WORD> pids;
};
const RebootMaker kDirectReboot[] = {
    {0x3A41, {0x2101, 0x2102, 0x2103, 0x2104, 0x2105, 0x2106, 0x2107, 0x2108, 0x2109, 0x210A, 0x210B}},
    {0x4B52, {0x3201, 0x3202, 0x3203, 0x3204, 0x3205, 0x3206, 0x3207, 0x3208, 0x3209, 0x320A, 0x320B, 0x320C,
              0x320D, 0x320E, 0x320F, 0x3210, 0x3211, 0x3212, 0x3213, 0x3214, 0x3215, 0x3216, 0x3217}},
    {0x5C63, {0x4301, 0x4302, 0x4303, 0x4304, 0x4305, 0x4306, 0x4307, 0x4308}},
};

bool IsDirectReboot(WORD vid, WORD pid) {
  for (const RebootMaker& m : kDirectReboot)
    if (m.wVid == vid)
      for (WORD p : m.pids)
        if (p == pid) return true;
  return false;
}

// The default is narrowed to a byte, so a default above 255 would lose its upper bits.
int Setting(const IntSetting& s) { return GetConfigInt(static_cast<BYTE>(s.def), cfg::kSection, s.key); }

}  // namespace

// Starts the check, polls at most eight times and stops it again on every path. A running check
// costs 5 s per poll, so the wait is bounded by about 40 s. Without a device handle the status
// stays 0, the polls run out at once and the result is false.
bool CMpFlow_Flash::FF_EcdsaPassed() {
  if (m_dwDevHandle) ZvCam_AsyncCmdStart(kEcdsaStart);
  bool passed = false;
  for (int poll = 0; poll < kEcdsaPolls; ++poll) {
    // Cleared first: a status read that fails must not repeat the last answer.
    BYTE status = 0, len = 1;
    if (m_dwDevHandle) ZvCam_AsyncCmdGetStatus(kEcdsaSubCmd, &status, &len);
    if (status == kEcdsaRunning) {
      Sleep(kEcdsaRunningMs);
      continue;
    }
    if (status == kEcdsaPassed) passed = true;
    // A status that is none of the three known ones uses up a poll without a pause and is asked
    // for again.
    if (status == kEcdsaPassed || status == kEcdsaFailed) break;
  }
  if (m_dwDevHandle) ZvCam_AsyncCmdStart(kEcdsaStop);
  return passed;
}

// Raises bit 0 of each pin register, holds it for 20 ms and lowers it again. The registers are
// read once beforehand so that both writes keep the other seven bits. IC type 30 has no pins here
// and returns untouched.
void CMpFlow_Flash::FF_PulseResetPin(BYTE byICType) {
  const std::span<const DWORD> pins = byICType == 26 ? std::span<const DWORD>(kPinsIC26)
                                      : byICType == 23 ? std::span<const DWORD>(kPinsIC23)
                                                       : std::span<const DWORD>();
  if (pins.empty()) return;
  std::vector<BYTE> v;
  for (DWORD pin : pins) v.push_back(ReadRegByte(pin, 0));
  for (size_t i = 0; i < pins.size(); ++i) {
    v[i] |= kPulseBit;
    WriteMem(pins[i], 1, &v[i]);
  }
  Sleep(kPulseMs);
  for (size_t i = 0; i < pins.size(); ++i) {
    v[i] &= static_cast<BYTE>(~kPulseBit);
    WriteMem(pins[i], 1, &v[i]);
  }
}

// True lets the caller go on to its reset; false leaves the device running, which
// FF_UpdateEx_Standard still counts as success. The first test comes before the console-mode one,
// so other IC types, or a disabled check, proceed even in console mode and without a pin pulse.
bool CMpFlow_Flash::FF_ConfirmReboot(BYTE byICType) {
  const bool asks = byICType == 23 || byICType == 26 || byICType == 30;
  if (Setting(cfg::kDisableRebootCheck) != 0 || !asks) return true;
  if (g_bCmdLineMode) return false;
  if (Setting(cfg::kLoopTest) != 0) {
    if (Setting(cfg::kLoopTestReboot) == 0) return false;
  } else if (!IsDirectReboot(m_wDevVid, m_wDevPid)) {
    const int answer = MessageBoxW(nullptr, L"Reboot the device to launch new FW?", L"Warning",
                                   MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL);
    // Only an explicit No refuses; a message box that could not be shown returns 0 and counts as
    // consent.
    if (answer == IDNO) return false;
  }
  FF_PulseResetPin(byICType);
  return true;
}
