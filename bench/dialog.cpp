// The dialog road against its limit: the operator's Start on the main dialog
// (headless, in this process) on fresh benches with the timing model on, and
// how long the messages posted or sent to the dialog waited to be handled
// during the download, with the waits the program asked for on the dialog's
// thread told apart.
//
//   bench_dialog [--runs N] [--timing full|high]
#include <platform/clock.h>
#include <platform/message_watch.h>
#include <platform/msgbox.h>
#include <platform/paths.h>
#include <platform/resources.h>
#include <platform/run_account.h>
#include <platform/ui_driver.h>
#include <sim/bench.h>
#include <sim/chip_model.h>
#include <sim/chip_spi.h>
#include <sim/usb_topology.h>
#include <win/console.h>
#include <win/file.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "app/GlobalObjects.h"
#include "app/MainDlg.h"
#include "app/ZelThread.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/FlowMessages.h"
#include "flows/TraceLog.h"

namespace fs = std::filesystem;
using platform::ui::Driver;

namespace {

constexpr int kStart = 1003, kResult = 1016;
constexpr DWORD kLimitMs = 600000;
constexpr std::int64_t kTargetNs = 50'000'000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One message the dialog's thread took: its post, its take, and what that
// thread had asked to wait for up to the take.
struct Take {
  UINT message;
  WPARAM wParam;
  std::int64_t postedNs, takenNs;
  std::uint64_t threadWaitNs;
};

struct Log {
  std::mutex m;
  std::vector<Take> takes;
  static void Hook(void* context, const MSG& msg, std::int64_t postedNs, std::int64_t takenNs) {
    auto* self = static_cast<Log*>(context);
    std::lock_guard lock(self->m);
    self->takes.push_back({msg.message, msg.wParam, postedNs, takenNs, platform::account::ThreadWaitNs()});
  }
};

std::string MessageName(UINT m, WPARAM w) {
  static const std::map<UINT, const char*> names = {
      {WM_MP_CLEARSTATUS, "WM_MP_CLEARSTATUS"}, {WM_MP_THREADEXIT, "WM_MP_THREADEXIT"},
      {WM_MP_PROGRESS, "WM_MP_PROGRESS"},       {WM_MP_FAIL, "WM_MP_FAIL"},
      {WM_MP_ERRORBOX, "WM_MP_ERRORBOX"},       {WM_MP_PASS, "WM_MP_PASS"},
      {WM_MP_STATUS, "WM_MP_STATUS"},           {WM_MP_DEVICEINFO, "WM_MP_DEVICEINFO"},
      {WM_MP_FWCHECKED, "WM_MP_FWCHECKED"},     {WM_MP_FWPARSED, "WM_MP_FWPARSED"},
      {WM_MP_DEVICEOPENED, "WM_MP_DEVICEOPENED"}, {WM_COMMAND, "WM_COMMAND"},
      {WM_NULL, "a sent call"},                 {WM_SETTEXT, "WM_SETTEXT"}};
  auto it = names.find(m);
  char text[64];
  if (it == names.end()) std::snprintf(text, sizeof text, "0x%04X", m);
  else if (m == WM_COMMAND) std::snprintf(text, sizeof text, "WM_COMMAND %u", static_cast<unsigned>(w & 0xFFFF));
  else std::snprintf(text, sizeof text, "%s", it->second);
  return text;
}

struct Sample {
  double wall = 0, bus = 0, chip = 0, waits = 0;
  double Limit() const { return bus + chip + waits; }
  double Ratio() const { return wall / Limit(); }
  std::int64_t longestNs = 0;      // post to take, raw
  std::string longestWhat;
  std::int64_t longestLessNs = 0;  // less the dialog thread's requested waits meanwhile
  std::string longestLessWhat;
  size_t messages = 0;
  // Per handler that asked for waits on the dialog's thread: count and longest.
  std::map<std::string, std::pair<int, std::uint64_t>> handlerWaits;
};

double Seconds(std::uint64_t ns) { return static_cast<double>(ns) / 1e9; }

void Analyse(Log& log, std::int64_t from, std::int64_t to, Sample& s) {
  std::vector<Take> all;
  {
    std::lock_guard lock(log.m);
    all = log.takes;
  }
  for (size_t i = 0; i < all.size(); ++i) {
    const Take& t = all[i];
    // The handler that runs from this take to the next one.
    if (t.takenNs >= from && t.takenNs <= to && i + 1 < all.size()) {
      const std::uint64_t w = all[i + 1].threadWaitNs - t.threadWaitNs;
      if (w) {
        auto& e = s.handlerWaits[MessageName(t.message, t.wParam)];
        e.first += 1;
        e.second = std::max(e.second, w);
      }
    }
    if (t.postedNs < from || t.postedNs > to) continue;
    ++s.messages;
    const std::int64_t delay = t.takenNs - t.postedNs;
    // The thread's waits since the take before the post (a handler under way
    // at the post counts whole: the figure errs towards excepting).
    std::uint64_t before = t.threadWaitNs;
    for (size_t j = i; j-- > 0;)
      if (all[j].takenNs <= t.postedNs) {
        before = all[j].threadWaitNs;
        break;
      }
    const std::int64_t less = delay - static_cast<std::int64_t>(t.threadWaitNs - before);
    if (delay > s.longestNs) {
      s.longestNs = delay;
      s.longestWhat = MessageName(t.message, t.wParam) + " after " + (i ? MessageName(all[i - 1].message, all[i - 1].wParam) : "-");
    }
    if (less > s.longestLessNs) {
      s.longestLessNs = less;
      s.longestLessWhat = MessageName(t.message, t.wParam) + " after " + (i ? MessageName(all[i - 1].message, all[i - 1].wParam) : "-");
    }
  }
}

// One Start on a fresh bench; false with a message when it did not pass.
bool RunOne(const fs::path& folder, const std::string& timing, Sample& s) {
  fs::create_directories(folder / "bench");
  fs::create_directories(folder / "results");
  std::ofstream(folder / "bench" / "timing.txt") << timing << "\n";
  sim::Bench::Use(folder / "bench");
  sim::InstallChipModel();
  sim::InstallSpiFlash();
  const std::string text = "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nLogType=1\r\nSaveResultToFile=1\r\n";
  platform::resources::Override(L"ICINI", 3032, {text.begin(), text.end()});
  SetCurrentDirectoryW(platform::FromHostPath((folder / "results").string()).c_str());
  CConfigIni config;
  config.LoadConfig();
  InitTraceLog();
  g_nMemoryType = 0;
  CreateGlobalObjects();
  g_nCustomizeUI = 6;
  if (!ZvCam_Init(0, 0)) {
    std::fprintf(stderr, "no library\n");
    return false;
  }
  win::console::Capture quiet;  // the program's trace
  platform::msgbox::Script script;
  script.Drive(CDornell_Ombrix_ZvproxyDlg::IDD);
  INT_PTR result = 0;
  bool passed = false;
  {
    platform::ui::UiThread ui([&] {
      CDornell_Ombrix_ZvproxyDlg dlg;
      dlg.m_strResultFolder = platform::FromHostPath((folder / "results").string()).c_str();
      g_pMainDlg = &dlg;
      result = dlg.DoModal();
      g_pMainDlg = nullptr;
    });
    const HWND h = Driver::WaitForDialog(L"", kLimitMs);
    Driver driver(h);
    auto worker = [] { return static_cast<CZelThread*>(g_pWorkerThread); };
    const bool ready = h && driver.WaitFor([&] { return driver.Enabled(kStart) && worker() && worker()->PendingWork() == 0; }, kLimitMs);
    if (ready) {
      Log log;
      log.takes.reserve(1 << 20);
      platform::messages::Watch(ui.Tid(), &Log::Hook, &log);
      const auto before = platform::account::Snapshot();
      // The driver's own polling sleeps are not the program's.
      const std::uint64_t ownBefore = platform::account::ThreadWaitNs();
      const std::int64_t from = NowNs();
      driver.Click(kStart);
      // The verdict: the download's end as the operator sees it.
      driver.WaitFor([&] { return driver.Text(kResult) != L"N/A"; }, kLimitMs);
      const std::int64_t to = NowNs();
      const auto after = platform::account::Snapshot();
      const std::uint64_t own = platform::account::ThreadWaitNs() - ownBefore;
      passed = driver.Text(kResult) == L"PASS";
      // The search after the verdict, then the watch ends.
      driver.WaitFor([&] { return driver.Enabled(kStart) && worker() && worker()->PendingWork() == 0; }, kLimitMs);
      platform::messages::Watch(0, nullptr, nullptr);
      const double scale = after.scale;
      s.wall = Seconds(static_cast<std::uint64_t>(to - from));
      s.bus = Seconds(after.busNs - before.busNs) / scale;
      s.chip = Seconds(after.chipNs - before.chipNs) / scale;
      s.waits = Seconds(after.waitNs - before.waitNs - own) / scale;
      Analyse(log, from, to, s);
    }
    if (h) driver.Key(VK_ESCAPE);
    ui.Join(kLimitMs);
  }
  DeleteGlobalObjects();
  ZvCam_Uninit();
  CloseTraceLog();
  sim::SpiFlash::Clear();
  platform::resources::Reset();
  if (!passed) std::fprintf(stderr, "the dialog's download did not pass (%s)\n", folder.c_str());
  return passed;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string timing = "full";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--timing" && i + 1 < argc && (std::string(argv[i + 1]) == "full" || std::string(argv[i + 1]) == "high"))
      timing = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_dialog [--runs N] [--timing full|high]\n");
      return 2;
    }
  }
  std::random_device random;
  const fs::path root = fs::temp_directory_path() / ("tarvolin-dlgbench-" + std::to_string(random()));
  std::vector<Sample> samples;
  bool ok = true;
  for (int run = 0; run < runs && ok; ++run) {
    Sample s;
    ok = RunOne(root / std::to_string(run), timing, s);
    if (ok) samples.push_back(s);
  }
  if (samples.empty()) return 1;

  std::printf("dialog download (Start to verdict) against its limit: timing %s, real clock, %d run(s)\n", timing.c_str(), runs);
  std::printf("all times in real seconds; limit = bus + chip + the program's requested waits\n\n");
  std::printf("%-4s %9s %8s %8s %8s %9s %8s %8s %9s %12s %6s\n", "run", "wall s", "bus s", "chip s", "waits s",
              "limit s", "tot/lim", "ours ms", "msgs", "delay ms", "-w ms");
  std::vector<double> ratios, delays, lessDelays;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    std::printf("%-4zu %9.3f %8.3f %8.3f %8.3f %9.3f %8.4f %8.1f %9zu %12.1f %6.1f\n", i, s.wall, s.bus, s.chip,
                s.waits, s.Limit(), s.Ratio(), (s.wall - s.Limit()) * 1e3, s.messages, s.longestNs / 1e6,
                s.longestLessNs / 1e6);
    ratios.push_back(s.Ratio());
    delays.push_back(static_cast<double>(s.longestNs) / 1e6);
    lessDelays.push_back(static_cast<double>(s.longestLessNs) / 1e6);
  }
  const Sample& last = samples.back();
  std::printf("\nlongest wait (last run): %.1f ms, %s\n", last.longestNs / 1e6, last.longestWhat.c_str());
  std::printf("longest less the dialog thread's requested waits: %.1f ms, %s\n", last.longestLessNs / 1e6,
              last.longestLessWhat.c_str());
  std::printf("waits asked for on the dialog's thread (handler: times, longest ms):%s\n",
              last.handlerWaits.empty() ? " none" : "");
  for (const auto& [what, e] : last.handlerWaits)
    std::printf("  %-24s %4d %9.1f\n", what.c_str(), e.first, e.second / 1e6);
  const double ratio = Median(ratios), less = Median(lessDelays);
  auto mark = [](bool good) { return good ? "ok  " : "MISS"; };
  std::printf("\ntargets (medians): tot/lim <= 1.05 %s (%.4f); a message's wait, requested waits excepted, <= 50 ms %s (%.1f ms)\n",
              mark(ratio <= 1.05), ratio, mark(less <= kTargetNs / 1e6), less);
  std::error_code ec;
  fs::remove_all(root, ec);
  return ok ? 0 : 1;
}
