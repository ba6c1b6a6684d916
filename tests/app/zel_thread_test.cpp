// The worker thread on the bench, with the fake main dialog in front of it:
// the download and the loop test's next press, a device that moved, close
// versus version (reset into ROM or not), the close request during a
// download, the version compare, the header search and the tool download.
#include <gtest/gtest.h>
#include <platform/msgbox.h>
#include <win/user.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>

#include "app/ZelThread.h"
#include "flows/DevListSteps.h"
#include "flows/FlowFactory.h"
#include "flows/TraceLog.h"
#include "flows/ffu_bench.h"

namespace {

using flowtest::FfuImage;
using flowtest::Posted;
using tvtest::Bytes;

constexpr DWORD kImageSize = 0x10000;
constexpr INT32 kPass = 41755;
constexpr INT32 kCompareFail = 41709;
constexpr DWORD kJoinMs = 3000000;  // platform time: half a minute at the fast clock

// The main dialog as the download sees it: the loop members, and Start's
// part that the loop needs (one off the count, then the post).
class LoopDlg : public flowtest::FakeMainDlg, public CDownloadCaller {
 public:
  HWND GetCallerHwnd() const override { return GetMainHwnd(); }
  BOOL IsLoopTest() const override { return loopTest.load(); }
  int GetLoopsLeft() const override { return loopsLeft.load(); }

  void Start(CZelThread* worker) {
    if (loopTest) --loopsLeft;
    worker->PostWork(WM_THREAD_DOWNLOAD, reinterpret_cast<WPARAM>(static_cast<CDownloadCaller*>(this)), 0);
  }
  std::atomic<BOOL> loopTest{FALSE};
  std::atomic<int> loopsLeft{1};
};

class Worker : public flowtest::FlowBench {
 protected:
  void SetUp() override {
    sim::InstallSpiFlash();
    FlowBench::SetUp();
    name_ = DeviceName();
    {
      ICTypeTableGuard lock(ICTypeTableLock());
      CICTypeIni* t = ResetICTypeTable();
      t->LoadFromText(L"[Vendor Info M1]\nTagAddress=0xEFFE\nConfigAddress=0xF000\nConfigSize=0x1000\n");
    }
    g_nCustomizeUI = 6;
    CreateDevFlow();
    ASSERT_NE(g_pDevFlow, nullptr);
    g_pDevFlow->m_vecFileImage = image_;
    g_pDevFlow->m_nSelIndex = 0;
    const auto [port, hub] = Place();
    dlg_.SetHubLocation(port, hub);
    dlg_.OnMainMessage([this](UINT msg, WPARAM w, LPARAM l) {
      if (msg == WM_COMMAND && LOWORD(w) == flowtest::FakeMainDlg::kIdStart && l == 0) {
        ++presses_;
        dlg_.Start(worker_);
      }
    });
    sim::SpiFlash::ClearEvents(name_);
    worker_ = static_cast<CZelThread*>(AfxBeginThread(RUNTIME_CLASS(CZelThread)));
    ASSERT_NE(worker_, nullptr);
    worker_->m_bAutoDelete = FALSE;  // the test joins it
  }
  void TearDown() override {
    dlg_.OnMainMessage(nullptr);
    if (worker_) {
      Quit();
      delete worker_;
    }
    DeleteDevFlow(0);
    sim::SpiFlash::Clear();
    DeleteICTypeTables();
    g_nCustomizeUI = 0;
    g_nLastStatus = 0;
    FlowBench::TearDown();
  }

  // Ends the worker as the close request does; true when it ended in time.
  bool Quit() {
    worker_->PostThreadMessage(WM_QUIT, 0, 0);
    return WaitForSingleObject(worker_->m_hThread, kJoinMs) == WAIT_OBJECT_0;
  }
  // Waits until the worker has run everything posted to it.
  // Real time: a slow build included.
  void Idle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (worker_->PendingWork() > 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(0, worker_->PendingWork());
  }
  // Where the device is plugged, as the open reads it.
  static std::pair<DWORD, DWORD> Place() {
    CDevFlow& flow = *g_pDevFlow;
    EXPECT_EQ(1, flow.MP_OpenDevice(0));
    devsteps::ReadHubLocation(flow);
    devsteps::CloseOpenDevice(flow);
    return {flow.m_dwHubPort, flow.m_dwHubLocation};
  }
  std::vector<WPARAM> PostedOf(UINT message) {
    std::vector<WPARAM> v;
    for (const Posted& p : dlg_.Drain())
      if (p.message == message) v.push_back(p.wParam);
    return v;
  }
  size_t Printed(const std::string& text) {
    const std::string all = quiet_.Text();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  void Configure(const std::function<void(sim::SpiFlashSettings&)>& edit) { sim::SpiFlash::Configure(name_, edit); }

  Bytes image_ = FfuImage(kImageSize);
  LoopDlg dlg_;
  flowtest::ScopedMainDlg scope_{&dlg_};
  std::string name_;
  CZelThread* worker_ = nullptr;
  std::atomic<int> presses_{0};
};

TEST_F(Worker, TheRunTimeClassMakesTheWorker) {
  EXPECT_TRUE(worker_->IsKindOf(RUNTIME_CLASS(CWinThread)));
  EXPECT_STREQ("CZelThread", worker_->GetRuntimeClass()->m_lpszClassName);
  EXPECT_EQ(0, worker_->m_nLastResult);
  EXPECT_EQ(0xFF, worker_->m_byHeaderChip);
  EXPECT_EQ(0xFF, worker_->m_byHeaderMemoryKind);
}

TEST_F(Worker, ADownloadProgramsTheDeviceAndDisablesStart) {
  dlg_.Start(worker_);
  Idle();
  EXPECT_EQ(1, worker_->m_nLastResult);
  auto flash = sim::FindChipModel(name_)->Memory(sim::MemoryKind::kSpi).Read(0, kImageSize);
  EXPECT_EQ(image_, Bytes(flash.begin(), flash.end()));
  EXPECT_EQ(std::vector<WPARAM>({kPass}), PostedOf(WM_MP_PASS));
  EXPECT_FALSE(IsWindowEnabled(dlg_.StartButton()));
  EXPECT_EQ(1u, Printed("Start Download\n"));
  EXPECT_EQ(1u, Printed("End Download\n"));
  EXPECT_EQ(0, presses_.load()) << "no loop test";
}

TEST_F(Worker, TheLoopTestPressesStartAfterEachPassUntilTheCountIsSpent) {
  dlg_.loopTest = TRUE;
  dlg_.loopsLeft = 3;
  dlg_.Start(worker_);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((presses_ < 2 || worker_->PendingWork() > 0) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Idle();
  EXPECT_EQ(2, presses_.load());
  EXPECT_EQ(0, dlg_.loopsLeft.load());
  EXPECT_EQ(3u, Printed("Start Download\n"));
  EXPECT_EQ(2u, Printed("Auto next loop text\n"));
  EXPECT_EQ(std::vector<WPARAM>({kPass, kPass, kPass}), PostedOf(WM_MP_PASS));
  // The last download's refresh: the dialog re-forms "Left : 0" from the count.
  const auto posts = dlg_.Drain();
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(static_cast<UINT>(WM_MP_STATUS), posts.back().message);
  EXPECT_EQ(0u, posts.back().wParam);
}

TEST_F(Worker, AFailedDownloadEndsTheLoopAndKeepsTheCount) {
  dlg_.loopTest = TRUE;
  dlg_.loopsLeft = 3;
  Configure([](sim::SpiFlashSettings& s) { s.unprogrammable[0x100] = 0xFF; });
  dlg_.Start(worker_);
  Idle();
  Sleep(1500);  // a press would come after the 1000 ms pause
  Idle();
  EXPECT_EQ(0, worker_->m_nLastResult);
  EXPECT_EQ(0, presses_.load());
  EXPECT_EQ(2, dlg_.loopsLeft.load());
  EXPECT_EQ(1u, Printed("Start Download\n"));
  EXPECT_EQ(std::vector<WPARAM>({kCompareFail}), PostedOf(WM_MP_FAIL));
  EXPECT_TRUE(PostedOf(WM_MP_PASS).empty());
  EXPECT_EQ(0u, Printed("Auto next loop text"));
}

TEST_F(Worker, ADeviceMovedBeforeStartIsNotDownloaded) {
  sim::Topology::Update([&](sim::Topology& t) {
    sim::DeviceSpec& d = *t.FindDevice(name_);
    t.Unplug(d);
    d.port += 1;
    t.Plug(d);
  });
  dlg_.Start(worker_);
  Idle();
  EXPECT_EQ(0u, Printed("Start Download"));
  EXPECT_EQ(std::vector<WPARAM>({devsteps::kStatusNoDevice}), PostedOf(WM_MP_DEVICEINFO));
  EXPECT_TRUE(IsWindowEnabled(dlg_.StartButton())) << "the worker left Start alone";
  for (const auto& e : sim::SpiFlash::Events(name_))
    EXPECT_TRUE(e.kind != sim::SpiEvent::Kind::kProgram && e.kind != sim::SpiEvent::Kind::kEraseChip &&
                e.kind != sim::SpiEvent::Kind::kEraseBlock);
}

TEST_F(Worker, CloseSendsNoResetAndGetVersionResetsIntoRom) {
  worker_->PostWork(WM_THREAD_CLOSEDEVICE, 0, 0);
  Idle();
  EXPECT_EQ(1u, Printed("CDevFlow::DEV_CloseDevice()\n")) << "the name, with nothing open";

  worker_->PostWork(WM_THREAD_OPENDEVICE, 0, 0);
  Idle();
  ASSERT_NE(0u, g_pDevFlow->m_dwDevHandle);
  const auto resets = sim::ChipResets::Count(name_);
  worker_->PostWork(WM_THREAD_CLOSEDEVICE, 0, 0);
  Idle();
  EXPECT_EQ(0u, g_pDevFlow->m_dwDevHandle);
  EXPECT_EQ(resets, sim::ChipResets::Count(name_));

  worker_->PostWork(WM_THREAD_GETFWVERSION, 0, 0);
  Idle();
  EXPECT_EQ(0u, g_pDevFlow->m_dwDevHandle);
  EXPECT_EQ(resets + 1, sim::ChipResets::Count(name_));
}

TEST_F(Worker, ACloseRequestDuringTheEraseEndsTheDownloadAndThenTheWorker) {
  std::atomic<bool> asked{false};
  dlg_.OnMainMessage([&](UINT msg, WPARAM w, LPARAM) {
    // The close request: the stop flag, then the quit behind the download.
    if (msg == WM_MP_STATUS && w == spiid::kErasing && !asked.exchange(true)) {
      dlg_.SetStopFlag(1);
      worker_->PostThreadMessage(WM_QUIT, 0, 0);
    }
  });
  g_nLastStatus = 0;
  dlg_.Start(worker_);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker_->m_hThread, kJoinMs));
  EXPECT_TRUE(asked.load());
  EXPECT_EQ(0, worker_->m_nLastResult);
  const auto posts = dlg_.Drain();
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(static_cast<UINT>(WM_MP_THREADEXIT), posts.back().message);
  EXPECT_TRUE(PostedOf(WM_MP_PASS).empty());
  EXPECT_EQ(1u, PostedOf(WM_MP_FAIL).size());
}

TEST_F(Worker, TheExitClearsASuccessIdStillHeldAndKeepsAFailure) {
  struct Case {
    INT32 held, after;
  };
  for (const Case c : {Case{41755, 0}, Case{41931, 0}, Case{kCompareFail, kCompareFail}}) {
    SCOPED_TRACE(c.held);
    if (!worker_) {
      worker_ = static_cast<CZelThread*>(AfxBeginThread(RUNTIME_CLASS(CZelThread)));
      worker_->m_bAutoDelete = FALSE;
    }
    g_nLastStatus = c.held;
    ASSERT_TRUE(Quit());
    EXPECT_EQ(c.after, g_nLastStatus.load());
    EXPECT_EQ(static_cast<UINT>(WM_MP_THREADEXIT), dlg_.Drain().back().message);
    delete worker_;
    worker_ = nullptr;
  }
}

TEST_F(Worker, AnAutoDeletingWorkerEndsAlone) {
  CWinThread* t = AfxBeginThread(RUNTIME_CLASS(CZelThread));
  ASSERT_NE(t, nullptr);
  const DWORD tid = t->m_nThreadID;
  ASSERT_TRUE(t->PostThreadMessage(WM_QUIT, 0, 0));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (PostThreadMessageW(tid, WM_NULL, 0, 0) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(PostThreadMessageW(tid, WM_NULL, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_THREAD_ID), GetLastError());
}

TEST_F(Worker, PendingWorkCountsPostsUntilTheirHandlersReturn) {
  std::atomic<bool> entered{false}, release{false};
  dlg_.OnListMessage([&](UINT) {
    entered = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  worker_->PostWork(WM_THREAD_SEARCHDEVICE, 1, 0);  // sends to the list: held there
  worker_->PostWork(WM_THREAD_RESERVED1, 0, 0);
  worker_->PostWork(WM_USER + 0x7A, 0, 0);  // no handler
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(3, worker_->PendingWork());
  release = true;
  Idle();
  dlg_.OnListMessage(nullptr);
}

// ---- without the bench's device work ----

ZvCodeVersion Version(std::initializer_list<BYTE> b) {
  ZvCodeVersion v{};
  std::memcpy(&v, std::data(b), sizeof v);
  return v;
}

TEST_F(Worker, TheVersionCompareNeedsAllEightBytesAndTracesEachField) {
  const ZvCodeVersion base = Version({1, 2, 3, 4, 5, 6, 7, 8});
  struct Case {
    int byte;  // -1: equal
    int want;
  };
  for (const Case c : {Case{-1, 1}, Case{0, 0}, Case{3, 0}, Case{4, 0}, Case{7, 0}}) {
    SCOPED_TRACE(c.byte);
    ZvCodeVersion other = base;
    if (c.byte >= 0) reinterpret_cast<BYTE*>(&other)[c.byte] ^= 0x80;
    EXPECT_EQ(c.want, worker_->ZvCodeVersion_Compare(base, other));
  }
  InitTraceLog();
  win::console::Capture out;
  worker_->ZvCodeVersion_Compare(base, Version({0x11, 2, 3, 4, 5, 6, 7, 0xA8}));
  CloseTraceLog();
  const std::string text = out.Text();
  const char* lines[] = {"START --->>>",
                         "v1.CodeType 1 v2.CodeType 11",
                         "v1.PID 2 v2.PID 2",
                         "v1.ProjVer 3 v2.ProjVer 3",
                         "v1.CusID 4 v2.CusID 4",
                         "v1.LibVer[0] 5 v2.LibVer[0] 5",
                         "v1.LibVer[1] 6 v2.LibVer[1] 6",
                         "v1.CusVer[0] 7 v2.CusVer[0] 7",
                         "v1.CusVer[1] 8 v2.CusVer[1] a8",
                         "EXIT <<<---"};
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(std::string::npos, found) << line << " in order in\n" << text;
    at = found;
  }
  EXPECT_NE(std::string::npos, text.find("CZelThread::ZvCodeVersion_Compare"));
}

TEST_F(Worker, TheHeaderIsFoundAtTheConfigAddressElseAtTheStart) {
  // Header bytes: memory kind, tag, IC type << 3, length, count.
  auto header = [](BYTE kind, BYTE ic) { return Bytes{kind, 0xA5, static_cast<BYTE>(ic << 3), 6, 0, 0}; };
  auto place = [](Bytes image, size_t at, const Bytes& h) {
    std::copy(h.begin(), h.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    return image;
  };
  const Bytes blank(0x10000, 0xFF);
  struct Case {
    const char* name;
    Bytes image;
    std::ptrdiff_t at;  // -1: null
    BYTE chip, kind;
  };
  const Case cases[] = {
      {"at ConfigAddress", place(place(blank, 0xF000, header(0x55, 9)), 0, header(0x11, 3)), 0xF000, 9, 0x55},
      {"only at the start", place(blank, 0, header(0x12, 4)), 0, 4, 0x12},
      {"none", blank, -1, 0xFF, 0xFF},
      {"ConfigAddress past the end", place(Bytes(0x8000, 0xFF), 0, header(0x60, 5)), 0, 5, 0x60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    worker_->m_byHeaderChip = worker_->m_byHeaderMemoryKind = 0;
    const BYTE* p = worker_->ParseFirmwareHeader(c.image.data(), static_cast<DWORD>(c.image.size()));
    EXPECT_EQ(c.at < 0 ? nullptr : c.image.data() + c.at, p);
    EXPECT_EQ(c.chip, worker_->m_byHeaderChip);
    EXPECT_EQ(c.kind, worker_->m_byHeaderMemoryKind);
  }
}

// The internal production front end's window, as the tool operations read it.
class FakeToolCaller : public IToolCaller {
 public:
  HWND GetToolHwnd() const override { return hwnd; }
  BOOL IsTwoImages() const override { return TRUE; }
  Image GetSingleImage() const override { return {image1.data(), static_cast<DWORD>(image1.size())}; }
  Image GetImage(int n) const override {
    const Bytes& b = n == 1 ? image1 : image2;
    return {b.data(), static_cast<DWORD>(b.size())};
  }
  ZvCodeVersion GetExpectedVersion(int n) const override { return n == 1 ? expected1 : expected2; }
  void SetBusy(BOOL b) override { busy = b; }
  void SetTimeStamp(DWORD t) override { stamp = t; }
  int GetLoopsLeft() const override { return 0; }
  CString GetOptionalPath(int) const override { return CString(); }

  HWND hwnd = nullptr;
  Bytes image1, image2;
  ZvCodeVersion expected1{}, expected2{};
  std::atomic<BOOL> busy{TRUE};
  std::atomic<DWORD> stamp{0};
};

TEST_F(Worker, TheToolDownloadStopsAtTheFirstImagesVersionMismatch) {
  platform::msgbox::Script boxes;
  boxes.Answer(IDOK);
  FakeToolCaller caller;
  caller.hwnd = dlg_.GetMainHwnd();
  caller.image1 = caller.image2 = image_;
  caller.expected1 = Version({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_EQ(1, g_pDevFlow->DEV_OpenDeviceByICIni());
  worker_->PostWork(WM_THREAD_TOOLDOWNLOAD, reinterpret_cast<WPARAM>(&caller), 0);
  Idle();
  ASSERT_EQ(1u, boxes.Shown().size());
  EXPECT_EQ(L"FW Verison Error!", boxes.Shown()[0].text);
  EXPECT_EQ(std::vector<WPARAM>({41716}), PostedOf(WM_MP_FAIL));
  EXPECT_FALSE(caller.busy.load());
  EXPECT_EQ(0u, caller.stamp.load()) << "the second image never started";
  EXPECT_EQ(1u, Printed("Start Download FW1\n"));
  EXPECT_EQ(0u, Printed("Start Download FW2"));
  EXPECT_EQ(1u, Printed("CDevFlow::DEV_GetDeviceInfoForInternalTool()\n"));
  EXPECT_EQ(0, g_nLastStatus.load());
}

}  // namespace
