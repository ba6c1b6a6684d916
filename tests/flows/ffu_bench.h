// The SPI-flash download on the bench: an IC-type layout with the block at
// 0xF000, 64 KB images with a block and the tag, a device of a chosen
// VID/PID, reads refused at an address, and a dialog that keeps its result
// texts.
#pragma once
#include <platform/clock.h>
#include <platform/msgbox.h>
#include <sim/usb_device.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "spi_bench.h"
#include "support/block_writer.h"
#include "support/fixtures.h"

namespace flowtest {

using tvtest::BlockWriter;
using tvtest::Bytes;

inline constexpr DWORD kBlockAt = 0xF000;
inline constexpr DWORD kKeptAt = 0x1F000;

// Pattern bytes, blank from the block on, the block at 0xF000, the tag.
inline Bytes FfuImage(size_t size, const Bytes& block = BlockWriter(0x55, 0).Build()) {
  Bytes image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<BYTE>(i * 7 + 3);
  std::fill(image.begin() + kBlockAt, image.begin() + 0x10000, 0xFF);
  std::copy(block.begin(), block.end(), image.begin() + kBlockAt);
  image[kTag] = tv::kTagBytes[0];
  image[kTag + 1] = tv::kTagBytes[1];
  return image;
}

// The long record of type 0x50: FF 50, whole length LE16, payload.
inline Bytes LongRecord(const Bytes& payload) {
  const size_t whole = payload.size() + 4;
  using tvtest::operator+;
  return Bytes{0xFF, 0x50, static_cast<BYTE>(whole), static_cast<BYTE>(whole >> 8)} + payload;
}

// Refuses the SPI reads that start at an address, by either carrier: the
// vendor request C0 2E, or the data phase of the extension unit's 02 C2.
inline void FailReadsAt(const std::string& device, DWORD address) {
  std::weak_ptr<sim::ChipModel> model = sim::FindChipModel(device);
  sim::UsbBus::Get().SetFaultHook(device, [=](const sim::ControlRequest& rq) {
    sim::FaultAction a;
    const auto& s = rq.setup;
    const DWORD at = static_cast<DWORD>(s.wValue >> 8) << 16 | s.wIndex;
    bool hit = s.bmRequestType == 0xC0 && s.bRequest == 0x2E && at == address;
    if (s.bmRequestType == 0xA1 && s.bRequest == 0x81 && (s.wValue >> 8) == 11) {
      auto m = model.lock();
      const auto p = m ? m->PendingPhase() : sim::ChipModel::Pending{};
      hit = p.active && p.command.group == 0x02 && p.command.opcode == 0xC2 && p.command.address == address;
    }
    if (!hit) return a;
    a.kind = sim::FaultAction::Kind::kFailIoctl;
    a.error = 31;
    return a;
  });
}

// The dialog's result text as the flow set it, with the platform time.
class ResultTextDlg : public FakeMainDlg {
 public:
  void SetResultText(const CString& text) override {
    std::lock_guard lock(m_);
    texts_.push_back({std::wstring(text.GetString()), platform::Clock::NowMs()});
  }
  struct Text {
    std::wstring text;
    std::uint64_t ms;
  };
  std::vector<Text> Texts() {
    std::lock_guard lock(m_);
    return texts_;
  }

 private:
  std::mutex m_;
  std::vector<Text> texts_;
};

// The product's form of a Linux path: drive Z: is the root.
inline CString WinPath(const std::filesystem::path& path) {
  std::wstring w = L"Z:" + path.wstring();
  std::replace(w.begin(), w.end(), L'/', L'\\');
  return CString(w.c_str());
}

class FfuBench : public SpiBench {
 protected:
  explicit FfuBench(WORD vid = tv::kMakerVendorId, WORD pid = tv::kDefaultProductId) : vid_(vid), pid_(pid) {}
  void SetUp() override {
    sim::Topology::Update([&](sim::Topology& t) {
      t.devices.front().vid = vid_;
      t.devices.front().pid = pid_;
    });
    SpiBench::SetUp();
    UseLayout(0);
    g_nCustomizeUI = 6;  // as start-up leaves it
  }
  void TearDown() override {
    sim::UsbBus::Get().SetFaultHook(name_, nullptr);
    SpiBench::TearDown();
    g_nCustomizeUI = 0;
  }
  static void UseLayout(BYTE ic) {
    ICTypeTableGuard lock(ICTypeTableLock());
    CICTypeIni* t = ResetICTypeTable();
    t->LoadFromText(L"[Vendor Info M1]\nTagAddress=0xEFFE\nConfigAddress=0xF000\nConfigSize=0x1000\n");
    t->SetICType(ic);
  }
  CString WriteFile(const std::string& name, const Bytes& bytes) {
    const auto path = dir_.Path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return WinPath(path);
  }
  // Everything posted so far, once the dialog has handled it.
  std::vector<Posted> Posts() { return dlg_.Drain(); }
  std::vector<WPARAM> PostedOf(UINT message) {
    std::vector<WPARAM> v;
    for (const auto& p : Posts())
      if (p.message == message) v.push_back(p.wParam);
    return v;
  }
  size_t Erases() { return Events({sim::SpiEvent::Kind::kEraseChip, sim::SpiEvent::Kind::kEraseBlock}).size(); }

  WORD vid_, pid_;
  tvtest::TempDir dir_;
};

}  // namespace flowtest
