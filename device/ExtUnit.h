// The vendor-command interface over the device's extension unit: an 8-byte
// command block on the command control (selector 10) and the data in blocks
// of the data-control size on the data control (selector 11).
#pragma once
#include <win/types.h>

#include "device/VendorCmd.h"

struct ZvCamDeviceContext;

#define ZV_XU_STAGING_SIZE 1024
#define ZV_XU_DEFAULT_DCS 8

// The framing of every operation, over the primitives the subclass sends.
class CExtUnitBase : public CVendorCmdCommon {
 public:
  CExtUnitBase();
  ~CExtUnitBase() override;

  HRESULT GetDevStatus(DWORD startPage, BYTE* buf, DWORD len) override;
  HRESULT ResetToUpdateFW(DWORD arg) override;
  HRESULT ResetToNewCode(DWORD arg) override;
  HRESULT ResetToRom() override;
  HRESULT ReadIMem(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT ReadMem(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT WriteMem(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT ReadCode(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT ReadPhy(DWORD addr, DWORD len, BYTE* buf) override;
  HRESULT WritePhy(DWORD addr, DWORD len, const BYTE* buf) override;
  HRESULT NorFlash_Erase() override;
  HRESULT NorFlash_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT NorFlash_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT NorFlash_WriteTag() override;
  HRESULT SPI_SF_ReadID(BYTE out[8]) override;
  HRESULT SPI_SF_Read(DWORD addr, DWORD len, BYTE* buf, BYTE extra, ZvProgressCb cb, void* user) override;
  HRESULT SPI_SF_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT SPI_SF_ReadSr(BYTE* out) override;
  HRESULT SPI_SF_WriteSr(DWORD value) override;
  HRESULT SPI_SF_EraseChip(DWORD timeoutMs) override;
  HRESULT SPI_SF_EraseSector(DWORD addr, DWORD sectorSize) override;
  HRESULT SPI_SF_WriteTag() override;
  HRESULT I2C_EEP8_Erase(DWORD len) override;
  HRESULT I2C_EEP8_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT I2C_EEP8_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT I2C_EEP16_Erase(DWORD len) override;
  HRESULT I2C_EEP16_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT I2C_EEP16_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT I2CRead(BYTE slave, DWORD len, BYTE* out) override;
  HRESULT I2CRead(DWORD widthFlag, DWORD reg, WORD* out) override;
  HRESULT I2CWrite(BYTE slave, DWORD len, const BYTE* data) override;
  HRESULT I2CWrite(DWORD widthFlag, DWORD reg, WORD value) override;
  HRESULT I2CGenRead(BYTE slave, DWORD len, BYTE* buf) override;
  HRESULT I2CGenWrite(BYTE slave, DWORD len, BYTE* buf) override;
  HRESULT I2CRandomRead(BYTE slave, DWORD len, BYTE* out) override;
  HRESULT I2CRandomWrite(BYTE slave, DWORD len, BYTE* data) override;
  HRESULT I2CSuperRead(BYTE slave, DWORD len, BYTE* buf) override;
  HRESULT I2CSuperWrite(BYTE slave, DWORD len, BYTE* buf) override;
  HRESULT I2CLongRead(BYTE slave, DWORD reg, DWORD len, BYTE* buf, DWORD x1, DWORD x2) override;
  HRESULT I2CLongWrite(BYTE slave, DWORD reg, DWORD unused, DWORD len, const BYTE* buf, DWORD x1,
                       DWORD x2) override;
  HRESULT OTP_Write(DWORD addr, DWORD len, WORD failBudget, const BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT OTP_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT OTP_BlankCheck(DWORD addr, DWORD len, BYTE* buf) override;
  HRESULT OTP_AllBlankCheck(DWORD param, DWORD len, BYTE* buf) override;
  HRESULT OTP_ReadProgramFailAdr(DWORD len, BYTE* buf) override;

  // Appends the device's command status to the step text, prints the line
  // and clears the device's command state; st stays the operation's result.
  virtual void ReportError(const wchar_t* step, HRESULT st);
  // 1 when the unit answers the maker's vendor identity, else 0.
  virtual BOOL DevQualify();
  // 1 when the device took *size; else 0 and *size is what it uses.
  virtual BOOL ChangeDataControlSize(WORD* size) = 0;
  virtual HRESULT OTPTestDec(DWORD addr, DWORD len, BYTE* buf);
  virtual HRESULT OTPWriteTest(DWORD addr, DWORD param, DWORD len, const BYTE* buf);

  // Primitives; the caller holds the lock. SetCmd writes the first nParams
  // parameters over bytes 2-3, 4-5, 6-7 of the template.
  virtual HRESULT SetCmd(const BYTE tmpl[8], int nParams, WORD p1 = 0, WORD p2 = 0, WORD p3 = 0) = 0;
  virtual HRESULT GetCmdStatus(BYTE out[8]) = 0;
  virtual HRESULT GetData(BYTE* buf, DWORD len, DWORD* done, ZvProgressCb cb, void* user) = 0;
  HRESULT GetData(BYTE* buf, DWORD len, DWORD* done) { return GetData(buf, len, done, nullptr, nullptr); }
  virtual HRESULT GetData(BYTE* block) = 0;
  virtual HRESULT SetData(const BYTE* buf, DWORD len, DWORD* done, ZvProgressCb cb, void* user) = 0;
  HRESULT SetData(const BYTE* buf, DWORD len, DWORD* done) { return SetData(buf, len, done, nullptr, nullptr); }
  virtual HRESULT SetData(const BYTE* block) = 0;

  BYTE GetLastStatus() const { return m_lastStatus; }
  DWORD GetDataControlSize() const { return m_dcs; }

  struct Transfer;  // one table row per data-moving operation

 protected:
  HRESULT Move(const Transfer& op, DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user, WORD p3 = 0);
  HRESULT MovePiece(const Transfer& op, DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user, WORD p3);
  HRESULT CommandOnly(const char* lock, const BYTE tmpl[8], int nParams, WORD p1, WORD p2, WORD p3,
                      const wchar_t* step);
  HRESULT EepromErase(const BYTE tmpl[8], const char* lock, const wchar_t* cmdStep, const wchar_t* dataStep,
                      DWORD len);
  HRESULT StagedBlock(const BYTE tmpl[8], int nParams, WORD p1, WORD p2, bool in,
                      const wchar_t* cmdStep, const wchar_t* dataStep);
  HRESULT LongTransfer(bool in, BYTE slave, DWORD reg, DWORD len, BYTE* buf);

  BYTE m_staging[ZV_XU_STAGING_SIZE];
  DWORD m_dcs;
  HANDLE m_hMutex;
  BYTE m_lastStatus;
};

class CExtUnit : public CExtUnitBase {
 public:
  CExtUnit(ZvCamDeviceContext* ctx, DWORD unitId);

  BOOL ChangeDataControlSize(WORD* size) override;
  HRESULT SetCmd(const BYTE tmpl[8], int nParams, WORD p1 = 0, WORD p2 = 0, WORD p3 = 0) override;
  HRESULT GetCmdStatus(BYTE out[8]) override;
  using CExtUnitBase::GetData;
  using CExtUnitBase::SetData;
  HRESULT GetData(BYTE* buf, DWORD len, DWORD* done, ZvProgressCb cb, void* user) override;
  HRESULT GetData(BYTE* block) override;
  HRESULT SetData(const BYTE* buf, DWORD len, DWORD* done, ZvProgressCb cb, void* user) override;
  HRESULT SetData(const BYTE* block) override;

 private:
  // One class-interface request; 0 or the failure as a status (no print).
  HRESULT Request(BYTE type, BYTE request, BYTE selector, BYTE* buf, DWORD len, bool in);

  DWORD m_unitId;
  ZvCamDeviceContext* m_ctx;  // borrowed: a reopened device is reached through it
};
