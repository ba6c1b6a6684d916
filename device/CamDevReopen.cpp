// Reset-and-reopen: send a reset, let go of the old device, wait for it to
// leave and come back at the same place, and re-attach the caller's context
// to the new device.
#include <win/cfgmgr.h>
#include <win/console.h>
#include <win/sync.h>

#include <tv/vendor_constants.h>

#include <cstring>
#include <cwchar>

#include "device/CamDev.h"
#include "device/ExtUnitPlain.h"

namespace {

// The route is chosen once and used for the reset, the chip read and the ready poll alike.
enum class Path { kV2, kFirstGen, kXu };

constexpr DWORD kCmdRom = 9, kCmdRomV2 = 10;
constexpr DWORD kNotReadyRetryMs = 300;
constexpr DWORD kNoDeviceMs = 200;
constexpr DWORD kIndexPastEndMs = 500;
constexpr DWORD kReconnectPollMs = 300;
constexpr DWORD kSlowChipMs = 2000;
constexpr DWORD kWaitSliceMs = 1000;
// A size in bytes, as GetDevInstPdoName expects; the buffers hold 100 characters.
constexpr DWORD kPdoNameBytes = 200;
constexpr WORD kChipIdAddress = 0xFE21;
constexpr WORD kBootMarkAddress = 0xFF92;

// The high nibble of reg2 becomes bits 12 to 15 above reg1: reg2 0x53 and reg1 0x21 give 0x5021.
// ReadChipWord must build its word the same way or the comparison with kSlowChips fails.
constexpr WORD ChipWord(tv::ChipIdBytes id) { return static_cast<WORD>(((id.reg2 >> 4) << 12) + id.reg1); }
// These two need longer after a reset before they enumerate again.
constexpr WORD kSlowChips[] = {ChipWord(tv::kChipIdVQ5), ChipWord(tv::kChipIdVQ6)};

bool IsSlowChip(WORD chip) {
  for (WORD c : kSlowChips)
    if (c == chip) return true;
  return false;
}

// Outcome of a plain extension-unit call: its own failure only, never an
// older last error after a success.
DWORD Outcome(BOOL ok) {
  if (ok) return 0;
  const DWORD e = GetLastError();
  return e ? e : static_cast<DWORD>(ERROR_GEN_FAILURE);
}

// Elapsed time runs on the platform clock from the first reset request on,
// except for the reconnect and chip waits, which the device needs to leave.
// Measured rather than summed, so passes that sleep nothing of their own
// (another device at another place) still use the budget up.
class Budget {
 public:
  explicit Budget(LONG budgetMs) : m_budget(budgetMs), m_start(GetTickCount64()) {}
  // Pause and Resume must come in pairs, with no Spent between them, since a running pause is not
  // yet subtracted.
  void Pause() { m_pausedAt = GetTickCount64(); }
  void Resume() { m_paused += GetTickCount64() - m_pausedAt; }
  bool Spent() const {
    // Zero or a negative budget means no limit, and the loops then run until the device answers.
    if (m_budget <= 0) return false;
    // With a budget of 15000, 20000 ms since the start and 6000 ms paused count as 14000, so time
    // is left.
    return GetTickCount64() - m_start - m_paused > static_cast<ULONGLONG>(m_budget);
  }

 private:
  LONG m_budget;
  ULONGLONG m_start;
  ULONGLONG m_paused = 0;
  ULONGLONG m_pausedAt = 0;
};

struct Device {
  ZvProxyToken tok;
  BYTE xuId;
  BYTE ifnum;
};

DWORD SendReset(Path path, const Device& d, DWORD arg, DWORD cmd) {
  switch (path) {
    case Path::kV2: return ZvProxy_ResetDeviceV2(d.tok, static_cast<WORD>(arg), cmd);
    case Path::kFirstGen: return ZvProxy_VendorReset(d.tok, static_cast<WORD>(arg), static_cast<WORD>(cmd));
    case Path::kXu:
      return Outcome(ExtUnit_Reset(d.tok.dwTokenA, d.tok.dwTokenB, d.xuId, d.ifnum, static_cast<BYTE>(arg),
                                   static_cast<BYTE>(cmd)));
  }
  return ERROR_INVALID_PARAMETER;
}

// Just the result code is of use to the caller; the status bytes are read and dropped.
DWORD AskReady(Path path, const Device& d, DWORD mode) {
  if (path == Path::kXu) {
    BYTE status[8] = {};
    return Outcome(ExtUnit_GetDevStatus(d.tok.dwTokenA, d.tok.dwTokenB, d.xuId, d.ifnum, 0, 8, status));
  }
  BYTE b = 0;
  return ZvProxy_GetVendorStatus(d.tok, static_cast<WORD>(mode), &b);
}

void WriteByte(Path path, const Device& d, WORD address, BYTE value) {
  if (path == Path::kV2)
    ZvProxy_WriteMem(d.tok, address, 1, &value);
  else
    ExtUnit_WriteMem(d.tok.dwTokenA, d.tok.dwTokenB, d.xuId, d.ifnum, address, 1, &value);
}

WORD ReadChipWord(Path path, const Device& d) {
  BYTE id[2] = {0xFF, 0xFF};
  if (path == Path::kV2)
    ZvProxy_ReadMem(d.tok, kChipIdAddress, 2, id);
  else
    ExtUnit_ReadMem(d.tok.dwTokenA, d.tok.dwTokenB, d.xuId, d.ifnum, kChipIdAddress, 2, id);
  WriteByte(path, d, kBootMarkAddress, 1);
  return static_cast<WORD>(((id[1] >> 4) << 12) + id[0]);
}

// The chip's registers of the second reset variant; results are not used.
void WriteRegisters(std::span<const ZvResetRegister> table, Path path, const Device& d, WORD chip, bool afterFailure) {
  for (const ZvResetRegister& r : table)
    if (r.wChip == chip) WriteByte(path, d, r.wAddress, afterFailure ? r.byAfterFailure : r.byBefore);
}

// The reconnect wait of the variants: 1 s slices, the tree re-enumerated
// after each, until the event is set or twice the wait time has passed
// (without an event, the wait time itself).
void SlicedWait(HANDLE hReconnect, DWORD waitMs) {
  DEVINST root = 0;
  const bool haveRoot = CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS;
  const ULONGLONG limit = hReconnect ? 2ull * waitMs : waitMs;
  for (ULONGLONG waited = 0; waited < limit;) {
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(kWaitSliceMs, limit - waited));
    if (hReconnect) {
      if (WaitForSingleObject(hReconnect, slice) == WAIT_OBJECT_0) return;
    } else {
      Sleep(slice);
    }
    waited += slice;
    if (haveRoot) CM_Reenumerate_DevNode(root, 0);
  }
}

}  // namespace

DWORD CCamDev::ReopenZvCam(ZvCamDeviceContext* ctx, DWORD mode, DWORD cmd, DWORD xuId, BOOL vr6, BOOL vrSupported,
                           BOOL capsKnown, BOOL forceXu, LONG budgetMs, HANDLE hReconnect, DWORD waitMs,
                           const ZvReopenOptions& options) {
  if (!ZvCam_IsOpenContext(ctx)) return ERROR_INVALID_PARAMETER;
  if (options.fillAncestor) options.fillAncestor(ctx);

  // Which way the reset goes.
  Path path = Path::kV2;
  if (cmd != kCmdRomV2) {
    if (!capsKnown) {
      DWORD unit = 0, req6 = 0, identity = 0;
      const auto probe = options.probe ? options.probe : ZvCam_ProbeCapabilities;
      if (!probe(ctx, &unit, &req6, &identity)) return static_cast<DWORD>(E_FAIL);
      xuId = unit;
      vr6 = req6;
      vrSupported = identity;
    }
    if (forceXu && xuId > 0) vr6 = vrSupported = FALSE;
    path = vrSupported ? Path::kV2 : vr6 ? Path::kFirstGen : Path::kXu;
  }

  DWORD arg = mode;
  if (mode == 2) {
    arg = 2;
  } else if (path == Path::kXu && mode <= 1) {
    arg = mode ^ 1;  // the extension unit numbers the two modes the other way round
  }
  const bool fast = arg == 2 || arg == 5;
  const DWORD sameMode = mode == 2 ? 1 : mode;

  WCHAR oldName[kPdoNameBytes / sizeof(WCHAR)] = {};
  DWORD nameSize = sizeof oldName;
  GetDevInstPdoName(ctx->devInst, oldName, &nameSize);

  const Device old{ctx->hZvProxyDev, static_cast<BYTE>(xuId), static_cast<BYTE>(ctx->dwInterface)};
  bool slowChip = false;
  WORD chip = 0xFFFF;
  if (cmd == kCmdRomV2) {
    cmd = kCmdRom;
  } else {
    chip = ReadChipWord(path, old);
    slowChip = IsSlowChip(chip);
  }
  WriteRegisters(options.registers, path, old, chip, false);

  Budget budget(budgetMs);
  DWORD r = SendReset(path, old, arg, cmd);
  while (r == ERROR_NOT_READY) {
    if (budget.Spent()) {
      WriteRegisters(options.registers, path, old, chip, true);
      return ERROR_TIMEOUT;
    }
    Sleep(kNotReadyRetryMs);
    r = SendReset(path, old, arg, cmd);
  }
  if (r) {
    WinPrintf(L"Reset device failed %d\n", r);
    WriteRegisters(options.registers, path, old, chip, true);
    return r;
  }

  // Let go of the old device.
  CloseHandle(ctx->hInterface);
  ZvProxy_Release(ctx->hZvProxyDev.dwTokenA, ctx->hZvProxyDev.dwTokenB);
  ctx->hZvProxyDev = ZvProxyToken{};
  ctx->hInterface = nullptr;

  budget.Pause();
  if (!fast && options.slicedWait) {
    if (hReconnect) ResetEvent(hReconnect);
    SlicedWait(hReconnect, waitMs);
    if (slowChip) Sleep(kSlowChipMs);
  } else if (!fast) {
    if (hReconnect) {
      ResetEvent(hReconnect);
      WaitForSingleObject(hReconnect, waitMs);
    } else {
      Sleep(waitMs);
    }
    if (slowChip) Sleep(kSlowChipMs);
  }
  if (ctx->dwClassKind == 1) ctx->dwClassKind = 0;
  budget.Resume();

  ZvCamDeviceContext nctx;
  DWORD n = 0;
  for (;;) {
    if (budget.Spent()) {
      ZvCam_CloseDeviceInstance(ctx);
      WinPrintf(L"Re-open device timeout, return ERROR_TIMEOUT, Old device closed \n\n");
      return ERROR_TIMEOUT;
    }
    std::memset(&nctx, 0, sizeof nctx);
    r = options.open ? options.open(ctx, &nctx, n) : ZvCam_OpenDevice(&nctx, n);
    ++n;
    WinPrintf(L"ZvCam_OpenDevice return %d\n", r);
    if (r == ERROR_NO_MORE_ITEMS) {
      n = 0;
      Sleep(kNoDeviceMs);
      continue;
    }
    if (r) {
      WinPrintf(L"Error while ReopenZvCam %d\n", r);
      if (r == ERROR_FILE_NOT_FOUND) {
        n = 0;
        Sleep(kIndexPastEndMs);
      }
      continue;
    }
    WinPrintf(L"Checking new device %d\n", n);
    const auto samePlace = options.samePlace ? options.samePlace : ZvCam_IsSameLocation;
    if (!samePlace(&nctx, ctx, sameMode, cmd, FALSE)) {
      WinPrintf(L"Close device that is not match\n");
      ZvCam_CloseDeviceInstance(&nctx);
      continue;
    }
    WinPrintf(L"Is same dev location\n");
    WCHAR newName[kPdoNameBytes / sizeof(WCHAR)] = {};
    DWORD newSize = sizeof newName;
    const DWORD nameResult = GetDevInstPdoName(nctx.devInst, newName, &newSize);
    if (fast) {
      WinPrintf(L"Fast reset mode, not checking old device disconnect\n");
      break;
    }
    if (nameResult == 0 && newName[0] && std::wcscmp(newName, oldName) != 0) {
      WinPrintf(L"Old device %ws [0x%08X] disconnected, new device %ws [0x%08X]\n", oldName,
                ctx->hZvProxyDev.dwTokenA, newName, nctx.hZvProxyDev.dwTokenA);
      break;
    }
    WinPrintf(L"Pdo device name still match, old device not completely disconnected\n");
    WinPrintf(L"Close device that is not match\n");
    ZvCam_CloseDeviceInstance(&nctx);
  }

  WinPrintf(L"Old device safe to be closed \n\n");
  const Device now{nctx.hZvProxyDev, static_cast<BYTE>(xuId), static_cast<BYTE>(nctx.dwInterface)};
  while (AskReady(path, now, sameMode) == ERROR_DEVICE_NOT_CONNECTED) {
    WinPrintf(L"Waiting for device %08X reconnect...\n", nctx.hZvProxyDev.dwTokenA);
    Sleep(kReconnectPollMs);
    if (budget.Spent()) {
      ZvCam_CloseDeviceInstance(&nctx);
      return ERROR_TIMEOUT;
    }
  }

  WinPrintf(L"Device reset ok\n");
  ZvCam_CloseDeviceInstance(ctx);
  // The caller's record now describes the new device; nctx's buffers go with it.
  std::memcpy(ctx, &nctx, sizeof *ctx);
  WinPrintf(L"New hZvProxyDev=%08X\n", ctx->hZvProxyDev.dwTokenA);
  return 0;
}
