/*
 * Carries out device operations as a command block on one control, with any data following on
 * another in pieces of at most 8 bytes. The operations pack their tokens and ids into a Unit and
 * hand a body to Framed, which takes the flat lock, runs the body and, on failure, calls
 * ExtUnit_RecoverError before the lock is given up. A body stops at its first failed request. The
 * last error carries the cause, so recovery saves and restores it.
 */
#include "device/ExtUnitPlain.h"

#include <win/sync.h>

#include <algorithm>
#include <cstring>

#include <tv/vendor_constants.h>

HANDLE g_hExtUnitFlatLock = nullptr;

namespace {

constexpr BYTE kCommandControl = 10;
constexpr BYTE kDataControl = 11;
constexpr DWORD kPiece = 8;
constexpr DWORD kTimeout = 5000;
constexpr DWORD kLockTimeout = 10000;

struct Unit {
  ZvProxyToken token;
  BYTE id;
  BYTE iface;
};

BOOL Send(const Unit& u, BYTE selector, BYTE* buf, DWORD len) {
  DWORD moved = 0;
  SetLastError(0);
  if (ZvProxy_ClassInterfaceRequest(u.token, 0x21, 0x01, selector, u.id, u.iface, buf, len, 0, &moved, kTimeout))
    return TRUE;
  // The error was zeroed before the request, so zero here means the request failed without setting
  // one; the substitute keeps a failure from showing error 0.
  if (!GetLastError()) SetLastError(ERROR_GEN_FAILURE);
  return FALSE;
}

BOOL Receive(const Unit& u, BYTE selector, BYTE* buf, DWORD len) {
  DWORD moved = 0;
  SetLastError(0);
  if (ZvProxy_ClassInterfaceRequest(u.token, 0xA1, 0x81, selector, u.id, u.iface, buf, len, 1, &moved, kTimeout))
    return TRUE;
  if (!GetLastError()) SetLastError(ERROR_GEN_FAILURE);
  return FALSE;
}

BOOL Command(const Unit& u, BYTE opcode, WORD p1, WORD p2) {
  // Words go low byte first: a p1 of 0x1234 fills bytes 2 and 3 with 0x34 and 0x12.
  BYTE block[8] = {0x00, opcode, LOBYTE(p1), HIBYTE(p1), LOBYTE(p2), HIBYTE(p2), 0, 0};
  return Send(u, kCommandControl, block, sizeof block);
}

// Holds the flat lock for one function. With a lock that exists but is not
// obtained the function sends nothing: going on would interleave its phases
// with the holder's.
class FlatLock {
 public:
  FlatLock() : held_(ExtUnit_Lock() == 0) {}
  ~FlatLock() {
    if (held_) ExtUnit_Unlock();
  }
  FlatLock(const FlatLock&) = delete;
  FlatLock& operator=(const FlatLock&) = delete;
  // A null handle also fails the wait, yet it is no refusal: the function then runs unlocked.
  bool Refused() const { return g_hExtUnitFlatLock && !held_; }
  bool Held() const { return held_; }
  void Drop() { held_ = false; }

 private:
  bool held_;
};

BOOL Done(BOOL ok) {
  if (ok) SetLastError(0);
  return ok;
}

// Runs body under the lock; a failure recovers the unit and keeps the error.
template <typename Body>
BOOL Framed(const Unit& u, Body body) {
  FlatLock lock;
  if (lock.Refused()) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  if (body()) return Done(TRUE);
  // Recovery runs while the lock is still held and then releases it, so Drop must follow or the
  // destructor would release the mutex a second time.
  ExtUnit_RecoverError(u.token.dwTokenA, u.token.dwTokenB, u.id, u.iface, !lock.Held());
  lock.Drop();
  return FALSE;
}

}  // namespace

DWORD ExtUnit_Lock() {
  const DWORD r = WaitForSingleObject(g_hExtUnitFlatLock, kLockTimeout);
  // An abandoned mutex still passes to the waiter, so it counts as obtained and has to be
  // released.
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED ? 0 : 1;
}

DWORD ExtUnit_Unlock() {
  ReleaseMutex(g_hExtUnitFlatLock);
  return 0;
}

void ExtUnit_RecoverError(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface, BOOL notHeld) {
  // Both requests below can overwrite the last error, and their own results are ignored.
  const DWORD saved = GetLastError();
  const Unit u{{tokenA, tokenB}, unitId, iface};
  BYTE status[8] = {};
  Receive(u, kCommandControl, status, sizeof status);
  BYTE clear[8] = {0xFF};
  Send(u, kCommandControl, clear, sizeof clear);
  if (!notHeld) ExtUnit_Unlock();
  SetLastError(saved);
}

BOOL ExtUnit_DevQualify(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface) {
  const Unit u{{tokenA, tokenB}, unitId, iface};
  BYTE answer[kPiece] = {};
  if (!Framed(u, [&] { return Command(u, 0xD0, 0, 8) && Receive(u, kDataControl, answer, kPiece); })) return FALSE;
  // A mismatch returns FALSE with last error 0, because the exchange itself succeeded.
  return std::memcmp(answer, tv::kVendorIdentity, sizeof tv::kVendorIdentity) == 0;
}

// Page i is start + i: the same bytes as the plain form for every caller
// (start 0, short lengths), the right page for any other start.
BOOL ExtUnit_GetDevStatus(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface, WORD start, WORD length, BYTE* out) {
  const Unit u{{tokenA, tokenB}, unitId, iface};
  return Framed(u, [&] {
    // Length 20 reads three pages and copies 8, 8 and 4 bytes, so out is not overrun; length 0
    // sends nothing and succeeds.
    for (DWORD at = 0, page = start; at < length; at += kPiece, ++page) {
      BYTE piece[kPiece] = {};
      if (!Command(u, 0xCD, static_cast<WORD>(page), 8) || !Receive(u, kDataControl, piece, kPiece)) return FALSE;
      std::memcpy(out + at, piece, std::min<DWORD>(kPiece, length - at));
    }
    return TRUE;
  });
}

BOOL ExtUnit_Reset(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface, BYTE argument, BYTE kind) {
  // The kind doubles as the opcode, so other values are refused before the lock is taken or
  // anything is sent.
  if (kind != 7 && kind != 8 && kind != 9) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Unit u{{tokenA, tokenB}, unitId, iface};
  return Framed(u, [&] { return Command(u, kind, kind == 9 ? 0 : argument, 0); });
}

BOOL ExtUnit_ReadMem(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface, WORD address, WORD length, BYTE* buf) {
  const Unit u{{tokenA, tokenB}, unitId, iface};
  return Framed(u, [&] {
    if (!Command(u, 0xC2, address, length)) return FALSE;
    DWORD at = 0;
    // With length 20 the loop stops at 16 and the tail asks for 4 bytes; with length 16 the early
    // return avoids a zero-length request.
    for (; length - at >= kPiece; at += kPiece)
      if (!Receive(u, kDataControl, buf + at, kPiece)) return FALSE;
    if (at == length) return TRUE;
    BYTE staging[kPiece] = {};
    if (!Receive(u, kDataControl, staging, length - at)) return FALSE;
    std::memcpy(buf + at, staging, length - at);
    return TRUE;
  });
}

BOOL ExtUnit_WriteMem(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface, WORD address, WORD length,
                      const BYTE* buf) {
  const Unit u{{tokenA, tokenB}, unitId, iface};
  return Framed(u, [&] {
    if (!Command(u, 0x82, address, length)) return FALSE;
    DWORD at = 0;
    for (; length - at >= kPiece; at += kPiece)
      if (!Send(u, kDataControl, const_cast<BYTE*>(buf) + at, kPiece)) return FALSE;
    if (at == length) return TRUE;
    BYTE staging[kPiece] = {};
    std::memcpy(staging, buf + at, length - at);
    // The tail goes out at its real length, not padded to 8.
    return Send(u, kDataControl, staging, length - at);
  });
}
