// The main dialog follows its device: an unplug while idle (here and from the
// bench tool in another process) searches again and shows that no device is
// there, a plug finds it again, and a download's resets only tell the device
// library that its device went away.
#include "main_dlg_bench.h"

#include <cstdlib>
#include <sstream>

#include <sim/hotplug.h>
#include <sim/scheduler.h>

namespace {

using namespace dlgtest;

class DialogDevices : public MainDialog {
 protected:
  void TearDown() override {
    MainDialog::TearDown();
    sim::HotPlugFaults::Reset();
  }
  std::vector<std::string> Conditions() const {
    std::vector<std::string> out;
    std::istringstream in(quiet_.Text());
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Condition", 0) == 0) out.push_back(line);
    return out;
  }
  void WaitForStatus(const std::wstring& text) {
    ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Text(kStatus) == text; }, kLimitMs))
        << win::WideToAnsi(driver_->Text(kStatus));
  }
  void WaitForDevice(bool ready) {
    ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Enabled(kStart) == ready; }, kLimitMs));
  }
};

TEST_F(DialogDevices, AnUnplugWhileIdleSearchesAndShowsNoDeviceAndAPlugFindsItAgain) {
  Open();
  quiet_.Clear();
  sim::SetPlugged(name_, false);
  WaitForStatus(L"No USB Audio");
  WaitForDevice(false);
  EXPECT_EQ(Conditions(), std::vector<std::string>{"Condition3"}) << "nothing is open between operations";
  quiet_.Clear();
  sim::SetPlugged(name_, true);
  WaitForDevice(true);
  EXPECT_EQ(Conditions(), std::vector<std::string>{"Condition4"});
  Close();
}

TEST_F(DialogDevices, AnUnplugByTheBenchToolInAnotherProcessIsSeen) {
  const auto tool = tvtest::TestBinaryDir().parent_path() / "app" / "tarvolin-bench";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "tarvolin-bench is not built";
  Open();
  const std::string cmd =
      "ZEL_BENCH='" + bench_.Folder().string() + "' '" + tool.string() + "' unplug " + name_ + " >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  WaitForStatus(L"No USB Audio");
  Close();
}

TEST_F(DialogDevices, ADownloadsResetsAreOnlyTheOpenDevicesRemovalsAndItPasses) {
  Open();
  quiet_.Clear();
  StartAndWait();
  EXPECT_EQ(L"PASS", driver_->Text(kResult));
  const auto conditions = Conditions();
  EXPECT_FALSE(conditions.empty());
  for (const auto& c : conditions) EXPECT_EQ(c, "Condition1");
  Close();
}

TEST_F(DialogDevices, AFailedAudioRegistrationIsPrintedAndTheStartUpSearchStillFindsTheDevice) {
  sim::HotPlugFaults::Knobs k;
  k.registerError[sim::guids::kKsAudio] = ERROR_NOT_ENOUGH_MEMORY;
  sim::HotPlugFaults::Set(k);
  Open();  // the device was found
  const std::string text = quiet_.Text();
  EXPECT_NE(text.find("RegisterDeviceNotification failed: 8\nRegister device notification fail\n"), std::string::npos);
  quiet_.Clear();
  sim::SetPlugged(name_, false);
  ASSERT_TRUE(driver_->WaitFor([&] { return quiet_.Text().find("DevNodes changed") != std::string::npos; }, kLimitMs));
  EXPECT_TRUE(Conditions().empty()) << "the audio removal is not told";
  EXPECT_EQ(L"USB Audio Connected", driver_->Text(kStatus));
  Close();
}

}  // namespace
