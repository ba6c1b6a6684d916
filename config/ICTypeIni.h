// CICTypeIni: the IC-type table. It knows which IC-type INIs exist (the
// built-in texts, or the *.INI files beside the program when "Ini Type" is 1),
// loads one of them into itself and answers for the chip it describes: bus,
// chip name, default image, configuration-area values and the built-in image
// of a firmware key.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "config/UserIni.h"

class CICTypeIni : public CUserIni {
 public:
  struct BuiltinRow {
    std::string strChip;
    WORD wResourceId;
  };

  CICTypeIni();
  ~CICTypeIni() override = default;

  void BuildICIniList();
  void AddICIniName(const CString& strName);
  CString GetICIniName(int nIndex) const;
  BOOL IsCurrentICIniListed() const;

  void SelectDefaultICIni();
  void SelectICIni(int nIndex);
  BOOL SelectICIniForChip(BYTE byReg1, BYTE byReg2, int nIndex);

  void LoadICIniFile();
  BOOL LoadIniResource(WORD wId);

  void ReadICTypeConfig();
  void ReadICName();

  BOOL GetDefBinResourceId(int& nId) const;
  BOOL FindFFUResourceId(const std::string& strKey, int& nId) const;
  void GetFwResourceId(const CString& strKey, int& nId) const;
  BOOL GetChipInfo(BYTE* pICType);

  int GetICIniCount() const { return m_nICIniCount; }
  int GetBuiltinTableCount() const { return static_cast<int>(m_vecBuiltinTable.size()); }
  // Entries an IC-type search walks: the list in external mode, else the built-in table.
  int GetSearchCount() const;
  const std::vector<BuiltinRow>& GetBuiltinTable() const { return m_vecBuiltinTable; }
  const std::map<std::string, int>& GetFwKeyMap() const { return m_mapFwKey; }
  const CString& GetCurrentICIniName() const { return m_strCurICIniName; }
  void SetCurrentICIniName(const CString& strName) { m_strCurICIniName = strName; }
  const CString& GetChipName() const { return m_strChipName; }
  const CString& GetLoadedText() const { return m_strLoadedText; }

 private:
  void ClearSelection();

  CString m_strCurICIniName;
  std::vector<CString> m_vecICIniList;
  int m_nICIniCount = 0;
  CString m_strChipName;
  std::map<std::string, int> m_mapBusType;
  std::map<std::string, int> m_mapFwKey;
  std::vector<BuiltinRow> m_vecBuiltinTable;
  CString m_strLoadedText;
};

// The IC-type table of the program. The worker re-creates it for every entry
// an IC-type search tries while the UI thread may read it, so every use holds
// the table lock (recursive: a search holds it across its tries and readers
// inside it take it again), and only ResetICTypeTable replaces the object.
extern CICTypeIni* g_pICTypeIni;
// The built-in VID/PID list; created on first use by GetVidPidIni.
extern CICTypeIni* g_pVidPidIni;
// "Ini Type" as read at start-up: 1 external IC-type INIs, else built-in.
extern int g_nIniType;
// 0 USB, 1 PCIE, 2 MIPI.
extern int g_nBusType;

std::recursive_mutex& ICTypeTableLock();
using ICTypeTableGuard = std::lock_guard<std::recursive_mutex>;
// Replaces g_pICTypeIni by a fresh table (under the lock) and returns it.
CICTypeIni* ResetICTypeTable();
// g_pVidPidIni, created and given resource 3034 on first use.
CICTypeIni* GetVidPidIni();
// Deletes both tables; the exit path, and the start state of tests.
void DeleteICTypeTables();

// "Camera%s" with the string-table text of the memory type; callers pass
// g_nMemoryType, which the block locator owns.
CString GetMemoryTypeCaption(int nMemoryType);
