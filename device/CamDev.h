// Device objects: one opened device with its own context, a cached copy of
// its information, and for the maker's devices the two command carriers and
// the reconnect event the front end sets when it sees the device leave.
// Also the factory, the open by device instance and reset-and-reopen.
#pragma once
#include <win/types.h>

#include <memory>

#include "device/VendorCmd.h"
#include "device/ZvCamDevice.h"

#include <span>

class CExtUnit;
class CVendorRequestV2;

// A register the second reset variant writes for one chip (the chip word of
// registers 0xFE21/0xFE22 as the reset reads it): before the reset, and again
// after a reset request that failed.
struct ZvResetRegister {
  WORD wChip;
  WORD wAddress;
  BYTE byBefore;
  BYTE byAfterFailure;
};

// How a reset-and-reopen differs from the plain one; the defaults are the plain one.
struct ZvReopenOptions {
  // Fills ancestor entry 0 before the reset (the host-controller walk).
  void (*fillAncestor)(ZvCamDeviceContext* ctx) = nullptr;
  // The reconnect wait in 1 s slices up to twice the wait time, the whole
  // tree re-enumerated after each slice.
  bool slicedWait = false;
  std::span<const ZvResetRegister> registers;
  // The capability probe, the open of list entry n and the same-place test
  // (null: those of the plain library).
  BOOL (*probe)(ZvCamDeviceContext* ctx, DWORD* extUnitId, DWORD* vendorReq6, DWORD* identitySeen) = nullptr;
  DWORD (*open)(const ZvCamDeviceContext* old, ZvCamDeviceContext* ctx, DWORD index) = nullptr;
  BOOL (*samePlace)(const ZvCamDeviceContext* now, const ZvCamDeviceContext* old, DWORD resetMode, DWORD resetCommand,
                    BOOL chain) = nullptr;
};

// The reconnect event lives apart from the device object: a signal from the
// UI thread may still arrive after a failed reset has deleted the object.
class CReconnectEvent {
 public:
  CReconnectEvent();
  ~CReconnectEvent();
  CReconnectEvent(const CReconnectEvent&) = delete;
  CReconnectEvent& operator=(const CReconnectEvent&) = delete;
  HANDLE Handle() const { return m_hEvent; }
  void Set() const;

 private:
  HANDLE m_hEvent;  // manual reset, initially clear
};

class CCamDev {
 public:
  explicit CCamDev(const ZvCamDeviceContext* src);
  virtual ~CCamDev();
  // The carriers hold the address of m_ctx.
  CCamDev(const CCamDev&) = delete;
  CCamDev& operator=(const CCamDev&) = delete;

  ZvCamDeviceInfo* GetDeviceInfo(BOOL refresh);
  ZvCamDeviceContext* GetContext() { return &m_ctx; }
  // True when the object's own open of the device succeeded.
  bool IsOpen() const { return m_bOpened; }
  DWORD GetStringDescriptor(BYTE* buf, DWORD len, BYTE index, WORD langId);

  static DWORD ReopenZvCam(ZvCamDeviceContext* ctx, DWORD mode, DWORD cmd, DWORD xuId, BOOL vr6, BOOL vrSupported,
                           BOOL capsKnown, BOOL forceXu, LONG budgetMs, HANDLE hReconnect, DWORD waitMs,
                           const ZvReopenOptions& options = {});

  // A plain device object has no carriers and no reconnect event.
  virtual CVendorCmdCommon* GetVendorCmd() { return nullptr; }
  virtual CExtUnit* GetExtUnit() { return nullptr; }
  virtual CVendorRequestV2* GetVendorRequest(BOOL) { return nullptr; }
  virtual BOOL RecreateVendorCmd() { return FALSE; }
  virtual void SignalReconnect() {}
  virtual std::shared_ptr<CReconnectEvent> ReconnectEvent() const { return nullptr; }

 protected:
  void CopyToCache();

  ZvCamDeviceContext m_ctx;
  ZvCamDeviceInfo m_cache;
  bool m_bOpened = false;
};

class CZelCam : public CCamDev {
 public:
  explicit CZelCam(const ZvCamDeviceContext* src);
  ~CZelCam() override;

  int GetChipKind();
  HRESULT FlashWriteProtect();
  HRESULT FlashWriteUnprotect();
  HRESULT SetGpioPatternA();
  HRESULT SetGpioPatternB();
  HRESULT SpiControllerCommand(BYTE op, DWORD value24);
  void SignalReconnect() override;

  CVendorCmdCommon* GetVendorCmd() override;
  CExtUnit* GetExtUnit() override;
  CVendorRequestV2* GetVendorRequest(BOOL create) override;
  BOOL RecreateVendorCmd() override;
  std::shared_ptr<CReconnectEvent> ReconnectEvent() const override { return m_reconnect; }

 private:
  void CreateCarriers();
  HRESULT ReadReg(WORD addr, BYTE* value);
  HRESULT WriteReg(WORD addr, BYTE value);
  HRESULT SetFlashProtect(BYTE fea0Bit0, BYTE fea6Bit0, DWORD statusValue);
  HRESULT WaitStatusIdle();
  HRESULT ApplyGpio(const BYTE* set, const BYTE* clear);

  std::unique_ptr<CExtUnit> m_xu;
  std::unique_ptr<CVendorRequestV2> m_vr;
  std::shared_ptr<CReconnectEvent> m_reconnect;
};

// Null for a null context, one whose information cannot be read, or one the
// object could not open for itself.
CCamDev* ZvCam_CreateDeviceObject(ZvCamDeviceContext* ctx);
DWORD ZvCam_OpenDeviceObject(DWORD devInst, CCamDev** out);
// The device set of one instance id (present, all classes, interfaces), or
// INVALID_HANDLE_VALUE when it cannot be had.
HDEVINFO ZvCam_GetInstanceSet(const WCHAR* instanceId);
DWORD GetDevInstPdoName(DWORD devInst, WCHAR* buf, DWORD* ioSizeBytes);
