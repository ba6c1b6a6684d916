// The vendor-command interface over USB vendor requests (the second
// generation of the maker's requests): every operation is one or more
// control requests of type vendor, recipient device, sent with the device
// context's token pair. Pieces of data move 4096 bytes at a time.
#pragma once
#include <win/types.h>

#include "device/VendorCmd.h"

struct ZvCamDeviceContext;

#define ZV_VR_PIECE 4096
#define ZV_VR_TIMEOUT 5000

class CVendorRequestV2 : public CVendorCmdCommon {
 public:
  // Borrowed: the device object's context, read at every request, so a
  // reopened device is reached without a new carrier.
  explicit CVendorRequestV2(ZvCamDeviceContext* ctx) : m_ctx(ctx) {}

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
  HRESULT SPI_SF_EraseBlock(DWORD addr, DWORD blockSize, BOOL wait) override;
  HRESULT SPI_SF_WriteTag() override;
  HRESULT I2C_EEP8_Erase(DWORD len) override;
  HRESULT I2C_EEP8_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT I2C_EEP8_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT I2C_EEP16_Erase(DWORD len) override;
  HRESULT I2C_EEP16_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT I2C_EEP16_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) override;
  HRESULT I2C_EEP_Erase(DWORD len) override;
  HRESULT I2C_EEP_Read(DWORD addr, DWORD len, BYTE* buf, DWORD width, ZvProgressCb cb, void* user) override;
  HRESULT I2C_EEP_Write(DWORD addr, DWORD len, const BYTE* buf, DWORD width, ZvProgressCb cb, void* user) override;
  using CVendorCmdCommon::I2CRead;
  using CVendorCmdCommon::I2CWrite;
  HRESULT I2CRead(DWORD widthFlag, DWORD reg, WORD* out) override;
  HRESULT I2CWrite(DWORD widthFlag, DWORD reg, WORD value) override;
  HRESULT I2CGenRead(BYTE slave, DWORD len, BYTE* buf) override;
  HRESULT I2CGenWrite(BYTE slave, DWORD len, BYTE* buf) override;
  HRESULT I2CRandomRead(BYTE slave, DWORD len, BYTE* out) override;
  HRESULT I2CRandomWrite(BYTE slave, DWORD len, BYTE* data) override;
  HRESULT AsyncCmdStart(DWORD arg) override;
  HRESULT AsyncCmdGetStatus(BYTE subCmd, BYTE* buf, BYTE* inOutLen) override;

  virtual HRESULT GetStatusByte(BYTE* out);
  virtual HRESULT SetControlValue(DWORD value);

  // One row of the request table.
  struct Request {
    BYTE type;  // bit 7: device to host
    BYTE request;
    BYTE reserved[2];
    DWORD timeoutMs;
  };

 private:
  HRESULT Send(const Request& r, WORD value, WORD index, BYTE* buf, DWORD len, DWORD* moved = nullptr,
               DWORD timeoutMs = ZV_VR_TIMEOUT);
  // A data-encoded request (address bits 16-19 in wValue), in pieces.
  HRESULT MoveData(const Request& r, DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user,
                   BYTE low = 0);
  // An SPI-encoded request (address bits 16-23 in wValue), in pieces.
  HRESULT MoveSpi(const Request& r, DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user, BYTE extra);

  ZvCamDeviceContext* m_ctx;
};
