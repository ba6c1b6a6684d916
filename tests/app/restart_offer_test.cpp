// The restart offered after a download: which devices are on the list, the
// operator's question, and the restart the bench records instead of doing.
#include <gtest/gtest.h>
#include <platform/msgbox.h>
#include <sim/shutdown.h>
#include <win/errors.h>
#include <win/security.h>
#include <win/user.h>

#include <set>

#include "app/RestartOffer.h"
#include "flows/FlashDownloadLists.h"
#include "support/fixtures.h"

namespace {

TEST(RestartOffer, TheListHoldsFortyTwoDistinctIdsAndTheDeviceTextMustCarryOne) {
  std::set<std::pair<WORD, WORD>> ids;
  for (const VidPidPair& p : LoadFlashList(kRestartListResource)) ids.insert({p.wVid, p.wPid});
  EXPECT_EQ(42u, ids.size());
  EXPECT_EQ(0u, ids.count({0x2C7D, 0x5E31})) << "the default bench device needs no restart";

  const struct {
    const wchar_t* text;
    bool listed;
  } cases[] = {
      {L"VID_2C7D&PID_1100&REV_0100", true},
      {L"USB\\VID_4B52&PID_230E\\6&1", true},
      {L"VID_2C7D&PID_5E31&REV_0102", false},
      {L"vid_2c7d&pid_1100", false},  // the device text is upper-case
      {L"VID_2C7D&PID_110", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.listed, IsRestartDevice(c.text)) << c.text;
}

TEST(RestartOffer, OnlyAListedDeviceAsksAndYesIsTheOnlyAgreement) {
  platform::msgbox::Script script;
  script.Answer(IDYES);
  script.Answer(IDNO);
  EXPECT_TRUE(OfferRestart(L"VID_2C7D&PID_1100&REV_0100"));
  EXPECT_FALSE(OfferRestart(L"VID_2C7D&PID_1100&REV_0100"));
  EXPECT_FALSE(OfferRestart(L"VID_2C7D&PID_5E31&REV_0102"));
  const auto shown = script.Shown();
  ASSERT_EQ(2u, shown.size());
  for (const auto& box : shown) {
    EXPECT_EQ(nullptr, box.owner);
    EXPECT_EQ(L"Restart Windows System?", box.text);
    EXPECT_EQ(L"Warning", box.caption);
    EXPECT_EQ(MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL, box.type);
  }
}

TEST(RestartOffer, RebootSystemAsksForAForcedPlannedRestartUnlessTheTokenOrTheCallRefuses) {
  struct Case {
    const char* what;
    sim::ShutdownFaults faults;
    bool restarted;
  };
  const Case cases[] = {
      {"granted", {}, true},
      {"no token", {.openTokenError = ERROR_ACCESS_DENIED}, false},
      {"privilege absent", {.privilegeAbsent = true}, false},
      {"the call fails", {.exitError = ERROR_PRIVILEGE_NOT_HELD}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::FreshBench bench;
    sim::ShutdownFaults::Reset();
    sim::ShutdownFaults::Get() = c.faults;
    EXPECT_EQ(c.restarted, RebootSystem());
    const std::vector<sim::ShutdownRequest> want{{EWX_REBOOT | EWX_FORCE, 0x80020003u}};
    EXPECT_EQ(c.restarted ? want : std::vector<sim::ShutdownRequest>{}, sim::RecordedShutdowns());
  }
  sim::ShutdownFaults::Reset();
}

}  // namespace
