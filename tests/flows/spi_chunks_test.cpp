// The chunk loop: chunks of 4096 with the remainder last, a stop before a
// chunk, a failed step, and the band's progress after each chunk.
#include <gtest/gtest.h>

#include <vector>

#include "fake_main_dlg.h"
#include "flows/SpiFlashChunks.h"

namespace {


struct ChunkCase {
  DWORD len;
  int failAt;  // chunk whose step fails (-1: none)
  int stopAt;  // chunk before which a stop is requested (-1: none)
  int result;
  std::vector<std::pair<DWORD, DWORD>> chunks;
  std::vector<WPARAM> progress;
};

TEST(ChunkLoop, ChunksProgressStopsAndFailures) {
  const ChunkCase cases[] = {
      {0, -1, -1, 0, {}, {}},
      {1, -1, -1, 1, {{0, 1}}, {40}},
      {4096, -1, -1, 1, {{0, 4096}}, {40}},
      {4097, -1, -1, 1, {{0, 4096}, {4096, 1}}, {39, 40}},
      {10000, -1, -1, 1, {{0, 4096}, {4096, 4096}, {8192, 1808}}, {22, 34, 40}},
      {10000, 1, -1, 0, {{0, 4096}, {4096, 4096}}, {22}},
      {10000, -1, 2, 0, {{0, 4096}, {4096, 4096}}, {22, 34}},
  };
  for (const ChunkCase& c : cases) {
    flowtest::FakeMainDlg dlg;
    flowtest::ScopedMainDlg scope(&dlg);
    std::vector<std::pair<DWORD, DWORD>> chunks;
    const int r = RunChunks(41721, ProgressBand{10, 30}, c.len, [&](DWORD o, DWORD n) {
      chunks.push_back({o, n});
      const int i = static_cast<int>(chunks.size()) - 1;
      if (i + 1 == c.stopAt) dlg.SetStopFlag(1);
      return i != c.failAt;
    });
    EXPECT_EQ(c.result, r) << c.len;
    EXPECT_EQ(c.chunks, chunks) << c.len;
    std::vector<WPARAM> progress;
    std::vector<WPARAM> phases;
    for (const auto& p : dlg.Drain()) {
      if (p.message == WM_MP_PROGRESS) progress.push_back(p.wParam);
      if (p.message == WM_MP_STATUS) phases.push_back(p.wParam);
    }
    EXPECT_EQ(c.progress, progress) << c.len;
    EXPECT_EQ(std::vector<WPARAM>{41721}, phases) << "the phase comes first, also for length 0";
  }
}

TEST(ChunkLoop, BandValuesUseTheWholeLengthWithoutOverflow) {
  EXPECT_EQ(65u, BandValue({35, 30}, 0x10000, 0x10000));
  EXPECT_EQ(50u, BandValue({10, 80}, 0x80000000u, 0xFFFFFFFEu));
}

}  // namespace
