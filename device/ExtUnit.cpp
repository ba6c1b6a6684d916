// The extension unit's primitives: class-interface requests on the command
// control and the data control, and the data-control size.
#include <win/console.h>

#include <algorithm>
#include <cstring>

#include "device/ExtUnit.h"
#include "device/SyncOperate.h"
#include "device/ZvCamDevice.h"

namespace {

constexpr BYTE kTypeOut = 0x21;
constexpr BYTE kTypeIn = 0xA1;
constexpr BYTE kSetCur = 0x01;
constexpr BYTE kGetCur = 0x81;
constexpr BYTE kGetLen = 0x85;
constexpr BYTE kCommandControl = 10;
constexpr BYTE kDataControl = 11;
constexpr DWORD kRequestTimeout = 5000;
constexpr BYTE kChangeDcs[8] = {0x00, 0x16};

}  // namespace

CExtUnit::CExtUnit(ZvCamDeviceContext* ctx, DWORD unitId) : m_unitId(unitId), m_ctx(ctx) {}

HRESULT CExtUnit::Request(BYTE type, BYTE request, BYTE selector, BYTE* buf, DWORD len, bool in) {
  if (!m_ctx) {
    SetLastError(ERROR_INVALID_HANDLE);
    return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  }
  DWORD moved = 0;
  // Cleared so that a failure is turned into this request's error and not a stale one.
  SetLastError(0);
  if (!ZvProxy_ClassInterfaceRequest(m_ctx->hZvProxyDev, type, request, selector, static_cast<BYTE>(m_unitId),
                                     static_cast<BYTE>(m_ctx->dwInterface), buf, len, in ? 1 : 0, &moved,
                                     kRequestTimeout))
    return HrFromLastErrorOrFail();
  return 0;
}

HRESULT CExtUnit::SetCmd(const BYTE tmpl[8], int nParams, WORD p1, WORD p2, WORD p3) {
  BYTE block[8];
  std::memcpy(block, tmpl, sizeof block);
  const WORD params[3] = {p1, p2, p3};
  for (int i = 0; i < nParams && i < 3; ++i) {
    // Each parameter goes low byte first: the second, 0x0400, lands as 00 04 in bytes 4 and 5.
    // Bytes beyond nParams keep the template's values, which some commands use for a fixed count.
    block[2 + 2 * i] = LOBYTE(params[i]);
    block[3 + 2 * i] = HIBYTE(params[i]);
  }
  const HRESULT st = Request(kTypeOut, kSetCur, kCommandControl, block, sizeof block, false);
  if (st) WinPrintf(L"SetCmd failed %d\n", GetLastError());
  return st;
}

HRESULT CExtUnit::GetCmdStatus(BYTE out[8]) {
  const HRESULT st = Request(kTypeIn, kGetCur, kCommandControl, out, 8, true);
  if (st) WinPrintf(L"GetCmdStatus failed %d\n", GetLastError());
  return st;
}

HRESULT CExtUnit::GetData(BYTE* block) {
  const HRESULT st = Request(kTypeIn, kGetCur, kDataControl, block, m_dcs, true);
  if (st) WinPrintf(L"GetData failed %d\n", GetLastError());
  return st;
}

HRESULT CExtUnit::SetData(const BYTE* block) {
  const HRESULT st = Request(kTypeOut, kSetCur, kDataControl, const_cast<BYTE*>(block), m_dcs, false);
  if (st) WinPrintf(L"SetData failed %d\n", GetLastError());
  return st;
}

HRESULT CExtUnit::GetData(BYTE* buf, DWORD len, DWORD* done, ZvProgressCb cb, void* user) {
  // Requests count in 16 bits, so callers must keep len at or below 0xFFFF; 0x10000 would become 0
  // and succeed without moving anything.
  len &= 0xFFFF;
  DWORD at = 0;
  if (done) *done = 0;
  // Whole blocks go straight into the caller's buffer. With 20 bytes and a block size of 8, blocks
  // land at 0 and 8 and the last 4 bytes take the staging path below.
  for (; len - at >= m_dcs; at += m_dcs) {
    if (HRESULT st = GetData(buf + at)) return st;
    if (done) *done = at + m_dcs;
    if (cb) cb(user, m_dcs);
  }
  if (at == len) return 0;
  // The request moves a full block whatever is left, so reading the tail directly would write past
  // the caller's buffer.
  std::memset(m_staging, 0, m_dcs);
  if (HRESULT st = GetData(m_staging)) return st;
  std::memcpy(buf + at, m_staging, len - at);
  if (done) *done = len;
  if (cb) cb(user, len - at);
  return 0;
}

HRESULT CExtUnit::SetData(const BYTE* buf, DWORD len, DWORD* done, ZvProgressCb cb, void* user) {
  len &= 0xFFFF;
  DWORD at = 0;
  if (done) *done = 0;
  for (; len - at >= m_dcs; at += m_dcs) {
    if (HRESULT st = SetData(buf + at)) return st;
    if (done) *done = at + m_dcs;
    if (cb) cb(user, m_dcs);
  }
  if (at == len) return 0;
  // Zeroing first pads the block, so the device does not receive leftovers of an earlier operation
  // behind the tail.
  std::memset(m_staging, 0, m_dcs);
  std::memcpy(m_staging, buf + at, len - at);
  if (HRESULT st = SetData(m_staging)) return st;
  if (done) *done = len;
  if (cb) cb(user, len - at);
  return 0;
}

BOOL CExtUnit::ChangeDataControlSize(WORD* size) {
  if (!size) return 0;
  if (*size == m_dcs) return 1;
  // A size outside the staging would overrun it (or loop forever at 0).
  if (*size == 0 || *size > ZV_XU_STAGING_SIZE) {
    *size = static_cast<WORD>(m_dcs);
    return 0;
  }
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnit::ChangeDataControlSize");
  if (outcome) return 0;
  const WORD wanted = *size;
  // The first parameter is 0 and the size is the second, so 1024 sends 00 16 00 00 00 04 00 00.
  if (HRESULT st = SetCmd(kChangeDcs, 2, 0, wanted)) {
    *size = static_cast<WORD>(m_dcs);
    ReportError(L"ChangeDataControlSize SetCmd", st);
    return 0;
  }
  // The command being accepted does not prove the size, so the control's length is read back and
  // decides what m_dcs becomes.
  std::memset(m_staging, 0, 2);
  if (Request(kTypeIn, kGetLen, kDataControl, m_staging, 2, true)) {
    const DWORD error = GetLastError();
    *size = static_cast<WORD>(m_dcs);
    ReportError(L"ChangeDataControlSize SetCmd", static_cast<HRESULT>(error));
    return 0;
  }
  const WORD answer = static_cast<WORD>(m_staging[0] | m_staging[1] << 8);
  if (answer == wanted) {
    m_dcs = wanted;
    return 1;
  }
  if (answer == 0 || answer > ZV_XU_STAGING_SIZE) {
    *size = static_cast<WORD>(m_dcs);
    ReportError(L"ChangeDataControlSize SetCmd", E_FAIL);
    return 0;
  }
  // The device settled on another usable size. It is adopted, since later blocks must match the
  // device, but the result is 0 because the caller did not get what it asked for.
  m_dcs = answer;
  *size = answer;
  return 0;
}
