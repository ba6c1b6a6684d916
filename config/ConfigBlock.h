// The firmware configuration block: a 6-byte global header and a chain of
// records. A CConfigBlock either reads a block (Load, then ParseHeader and the
// record walk) or builds one (BeginBuild, AddDescriptor, FinishBuild).
#pragma once
#include "config/Descriptor.h"

#include <functional>
#include <memory>
#include <span>
#include <vector>

// The global header: memory kind, tag, block kind and IC type, total length
// (little-endian) and record count.
struct CDescGlobal {
  static constexpr size_t kSize = 6;

  BYTE m_byMemoryKind = 0;
  BYTE m_byTag = 0;
  BYTE m_byBlockKind = 0;  // bits 0-2 of byte 2
  DWORD m_dwICType = 0;    // bits 3-7 of byte 2
  WORD m_wTotalLength = 0;
  BYTE m_byCount = 0;

  // 0, with every field cleared, when fewer than 6 bytes are there.
  int Parse(std::span<const BYTE> bytes);
  // out holds at least 6 bytes.
  void Build(std::span<BYTE> out) const;
};

enum class WalkEnd {
  Done,     // end of the records, or of the data, with no record left counted
  Corrupt,  // a record could be neither read nor skipped while records were counted
  Stopped,  // the handler asked to stop
};

struct WalkResult {
  WalkEnd end = WalkEnd::Done;
  int nSkipped = 0;  // records stepped over because they could not be read
};

class CConfigBlock {
 public:
  static constexpr DWORD kMaxLoad = 0x200000;
  static constexpr DWORD kBuildCapacity = 0x20000;
  static constexpr BYTE kValidTag = 0xA5;
  static constexpr WORD kDefaultHwApVersion = 0x1060;
  static constexpr size_t kFinishSlack = 128;

  CConfigBlock() = default;

  // --- reading ---
  // Copies at most 2 MB and parses the header; a new load forgets the last.
  CDescGlobal* Load(std::span<const BYTE> data);
  // Null when nothing is loaded. Header records are looked for once, on the
  // first call; later calls return the same header and count.
  CDescGlobal* ParseHeader();
  // The next record, or null at the end or on a record that cannot be read.
  std::unique_ptr<CDescriptor> NextDescriptor();
  // 1 when the cursor moved over one record, else 0.
  int SkipDescriptor();
  // The walk of every reader: records in order, unreadable ones skipped
  // while the count says records remain. The handler returns false to stop.
  WalkResult WalkDescriptors(const std::function<bool(CDescriptor&)>& onRecord);

  // --- building ---
  // Starts a block from the header and header records that source has read.
  void BeginBuild(const CConfigBlock& source, BOOL withHwAp);
  // 1, or 0 when the record declines or the block cannot take it (255 records,
  // 64 KB of records, or a second code-information record).
  int AddDescriptor(CDescriptor& record);
  // 1 when the block and its code were copied to out, which must have room
  // for them and 128 bytes more; else 0 and nothing is copied.
  int FinishBuild(std::span<BYTE> out);

  // --- state ---
  const CDescGlobal& Header() const { return m_header; }
  std::span<const BYTE> Data() const { return {m_vecBlock.data(), m_dwLoadedSize}; }
  DWORD LoadedSize() const { return m_dwLoadedSize; }
  DWORD CursorOffset() const { return m_dwCursor; }
  // Code of the last code-information or small-cache record read, or of the
  // code-information record added.
  std::span<const BYTE> Code() const { return m_vecCode; }
  BOOL HasEEPInfo() const { return m_bEEPPresent; }
  BYTE EEPInfo() const { return m_byEEPValue; }
  WORD HwApVersion() const { return m_wHwApVersion; }
  BOOL HasBankCopy() const { return m_bBankCopyPresent; }
  BYTE BankCopy() const { return m_byBankCopyValue; }
  BOOL HasForceUpdate() const { return m_bForceUpdatePresent; }
  BYTE ForceUpdate() const { return m_byForceUpdateValue; }

 private:
  std::span<const BYTE> AtCursor() const;
  void ScanHeaderRecords();
  bool TakeHeaderRecord(BYTE type, WORD length);
  bool TakeCode(CDescriptor& record);

  bool m_bLoaded = false;
  bool m_bBuilding = false;
  bool m_bHeaderScanned = false;
  std::vector<BYTE> m_vecBlock;  // the loaded copy, or the block being built
  DWORD m_dwLoadedSize = 0;
  DWORD m_dwCursor = 0;
  std::vector<BYTE> m_vecCode;
  CDescGlobal m_header;
  BYTE m_byRawCount = 0;
  int m_nHeaderRecords = 0;

  BOOL m_bEEPPresent = FALSE;
  BYTE m_byEEPValue = 0;
  WORD m_wHwApVersion = 0;
  BOOL m_bBankCopyPresent = FALSE;
  BYTE m_byBankCopyValue = 0;
  BOOL m_bForceUpdatePresent = FALSE;
  BYTE m_byForceUpdateValue = 0;

  bool m_bHasCodeRecord = false;
  DWORD m_dwCodeOffsetPos = 0;
};
