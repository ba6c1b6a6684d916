/*
 * Chooses one IC-type INI, loads it, and answers queries from its values and from a map of
 * firmware keys to image ids. The mode in g_nIniType decides where the text comes from: files in
 * the program's folder or resources inside the program. In external mode the INI list must be
 * filled before a selection, because selecting works from that list; built-in selection uses the
 * constructor's table instead. The shared tables at the end are owned by static pointers, and the
 * globals just point at them under a common lock.
 */
#include "config/ICTypeIni.h"

#include <tv/vendor_constants.h>
#include <win/file.h>
#include <win/resources.h>

#include <memory>

#include "config/FileUtil.h"

CICTypeIni* g_pICTypeIni = nullptr;
CICTypeIni* g_pVidPidIni = nullptr;
int g_nIniType = 0;
int g_nBusType = 0;

namespace {

constexpr char kConfigSection[] = "Tarvolin Config";
// Same resource as the VQ1 row; SelectDefaultICIni loads it when no row matches the current name.
constexpr WORD kFallbackICIniId = 2030;
constexpr int kExternalIniType = 1;

// The order in which the IC-type search tries the chips.
const CICTypeIni::BuiltinRow kBuiltinTable[] = {
    {"VQ4", 2032}, {"VQ6", 2035}, {"VQ5", 2033}, {"VQ1", 2030}, {"VQ2", 2034}, {"VQ3", 2031},
};

// A board with vid 0x1234 and pid 0xAB gives FFU_1234_00AB followed by its letter; a lookup must
// use this exact form, upper-case hex and leading zeros included.
std::string FirmwareKey(const tv::BoardRow& b) {
  CString key;
  key.Format(L"FFU_%04X_%04X%S", b.vid, b.pid, b.letter);
  return CStringToString(key);
}

std::unique_ptr<CICTypeIni>& Table() {
  static std::unique_ptr<CICTypeIni> table;
  return table;
}

std::unique_ptr<CICTypeIni>& VidPidTable() {
  static std::unique_ptr<CICTypeIni> table;
  return table;
}

}  // namespace

CICTypeIni::CICTypeIni()
    : m_strCurICIniName(L"VQ3.INI"),
      m_mapBusType{{"USB", 0}, {"PCIE", 1}, {"MIPI", 2}},
      m_vecBuiltinTable(std::begin(kBuiltinTable), std::end(kBuiltinTable)) {
  for (const tv::ChipRow& c : tv::kChipRows) m_mapFwKey[std::string("FFU_") + c.chip] = c.imageId;
  for (const tv::BoardRow& b : tv::kBoardRows) m_mapFwKey[FirmwareKey(b)] = b.imageId;
}

void CICTypeIni::BuildICIniList() {
  m_vecICIniList.clear();
  m_nICIniCount = 0;
  if (g_nIniType != kExternalIniType) {
    for (const BuiltinRow& row : m_vecBuiltinTable) AddICIniName(StringToCString(row.strChip + ".ini"));
    return;
  }
  CString pattern;
  GetModuleDir(pattern);
  pattern += L"*.INI";
  WIN32_FIND_DATAW fd{};
  HANDLE find = FindFirstFileW(pattern, &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const CString name(fd.cFileName);
    if (name == L"." || name == L".." || (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    AddICIniName(name);
  } while (FindNextFileW(find, &fd));
  FindClose(find);
}

void CICTypeIni::AddICIniName(const CString& strName) {
  if (strName == L"config.ini") return;
  m_vecICIniList.push_back(strName);
  // The count is kept equal to the list's size because GetICIniName checks its index against it.
  m_nICIniCount = static_cast<int>(m_vecICIniList.size());
}

CString CICTypeIni::GetICIniName(int nIndex) const {
  if (nIndex < 0 || nIndex >= m_nICIniCount) return CString();
  return m_vecICIniList[static_cast<size_t>(nIndex)];
}

BOOL CICTypeIni::IsCurrentICIniListed() const {
  for (const CString& name : m_vecICIniList)
    if (name == m_strCurICIniName) return TRUE;
  return FALSE;
}

int CICTypeIni::GetSearchCount() const {
  return g_nIniType == kExternalIniType ? m_nICIniCount : GetBuiltinTableCount();
}

void CICTypeIni::ClearSelection() {
  Clear();
  m_strChipName.Empty();
}

void CICTypeIni::SelectDefaultICIni() {
  ClearSelection();
  if (g_nIniType == kExternalIniType) {
    if (m_nICIniCount == 0) {
      m_strCurICIniName.Empty();
      return;
    }
    // The current name survives just when several INIs exist and it is one of them; otherwise the
    // first listed file replaces it.
    if (m_nICIniCount == 1 || m_strCurICIniName.IsEmpty() || !IsCurrentICIniListed())
      m_strCurICIniName = m_vecICIniList.front();
    LoadICIniFile();
    return;
  }
  WORD id = kFallbackICIniId;
  for (const BuiltinRow& row : m_vecBuiltinTable) {
    CString name = StringToCString(row.strChip + ".ini");
    // The comparison is case-sensitive, so the current name must be upper case: VQ3.INI matches
    // the VQ3 row and loads 2031.
    name.MakeUpper();
    if (name == m_strCurICIniName) {
      id = row.wResourceId;
      break;
    }
  }
  LoadIniResource(id);
}

void CICTypeIni::SelectICIni(int nIndex) {
  ClearSelection();
  if (g_nIniType == kExternalIniType) {
    if (m_nICIniCount == 0) {
      m_strCurICIniName.Empty();
      return;
    }
    m_strCurICIniName = GetICIniName(nIndex);
    LoadICIniFile();
    return;
  }
  if (nIndex >= 0 && nIndex < GetBuiltinTableCount()) LoadIniResource(m_vecBuiltinTable[static_cast<size_t>(nIndex)].wResourceId);
}

BOOL CICTypeIni::SelectICIniForChip(BYTE byReg1, BYTE byReg2, int nIndex) {
  if (g_nIniType == kExternalIniType) {
    ClearSelection();
    m_strCurICIniName = GetICIniName(nIndex);
    // With an index outside the list the name is empty and the path would be the bare program
    // folder, so nothing is loaded.
    if (!m_strCurICIniName.IsEmpty()) LoadICIniFile();
  } else {
    SelectICIni(nIndex);
  }
  return MatchChipRegisters(byReg1, byReg2);
}

void CICTypeIni::LoadICIniFile() {
  CString path;
  GetModuleDir(path);
  path += m_strCurICIniName;
  SetPath(path);
  LoadFromFile();
}

BOOL CICTypeIni::LoadIniResource(WORD wId) {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(wId), L"ICINI");
  if (!res) return FALSE;
  const DWORD size = SizeofResource(nullptr, res);
  HGLOBAL data = size ? LoadResource(nullptr, res) : nullptr;
  const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
  if (!bytes) return FALSE;
  // Resource data has no terminating zero to rely on, so its size sets the string's end.
  m_strLoadedText = StringToCString(std::string(bytes, size));
  LoadFromText(m_strLoadedText);
  return TRUE;
}

void CICTypeIni::ReadICTypeConfig() {
  auto bus = m_mapBusType.find(GetString(kConfigSection, "Bus Type", ""));
  // A missing or unknown bus name leaves g_nBusType at its previous value.
  if (bus != m_mapBusType.end()) g_nBusType = bus->second;
  ReadICName();
}

void CICTypeIni::ReadICName() { m_strChipName = StringToCString(GetString(kConfigSection, "Ic Name", "")); }

BOOL CICTypeIni::GetDefBinResourceId(int& nId) const {
  return FindFFUResourceId(GetString(kConfigSection, "Def Bin", ""), nId);
}

BOOL CICTypeIni::FindFFUResourceId(const std::string& strKey, int& nId) const {
  auto it = m_mapFwKey.find(strKey);
  if (it == m_mapFwKey.end()) return FALSE;
  nId = it->second;
  return TRUE;
}

// An unknown key leaves nId as the caller set it, so the caller needs a start value; an empty INI
// list gives 0 whatever the key.
void CICTypeIni::GetFwResourceId(const CString& strKey, int& nId) const {
  if (m_nICIniCount == 0) {
    nId = 0;
    return;
  }
  FindFFUResourceId(CStringToString(strKey), nId);
}

// Without the register section the caller's value stays and is stored as m_byICType. Only the low
// byte of ChipInfo counts: 277 gives 21.
BOOL CICTypeIni::GetChipInfo(BYTE* pICType) {
  if (!pICType) return FALSE;
  const std::string section = GetRegisterSectionName(0);
  if (FindSection(section) >= 0) *pICType = static_cast<BYTE>(GetInt(0, section, "ChipInfo") & 0xFF);
  m_byICType = *pICType;
  return TRUE;
}

std::recursive_mutex& ICTypeTableLock() {
  static std::recursive_mutex m;
  return m;
}

// The old object is destroyed here, so pointers taken earlier must not be used. The new one starts
// with an empty INI list and the default name, so external mode needs BuildICIniList again.
CICTypeIni* ResetICTypeTable() {
  ICTypeTableGuard lock(ICTypeTableLock());
  Table() = std::make_unique<CICTypeIni>();
  g_pICTypeIni = Table().get();
  return g_pICTypeIni;
}

CICTypeIni* GetVidPidIni() {
  ICTypeTableGuard lock(ICTypeTableLock());
  if (!VidPidTable()) {
    VidPidTable() = std::make_unique<CICTypeIni>();
    VidPidTable()->LoadIniResource(tv::kVidPidListResourceId);
    g_pVidPidIni = VidPidTable().get();
  }
  return g_pVidPidIni;
}

void DeleteICTypeTables() {
  ICTypeTableGuard lock(ICTypeTableLock());
  Table().reset();
  VidPidTable().reset();
  g_pICTypeIni = nullptr;
  g_pVidPidIni = nullptr;
}

CString GetMemoryTypeCaption(int nMemoryType) {
  struct Caption {
    int nType;
    UINT uStringId;
  };
  // Types 3, 4 and 6 share the texts of 1, 2 and 3; the rest take 42000 + type.
  static constexpr Caption kShared[] = {{3, 42001}, {4, 42002}, {6, 42003}};
  // Type 5 gives 42005, while type 3 is redirected by the loop to 42001.
  UINT id = 42000u + static_cast<UINT>(nMemoryType);
  for (const Caption& c : kShared)
    if (c.nType == nMemoryType) id = c.uStringId;
  CString text;
  text.LoadString(id);
  CString caption;
  caption.Format(L"Camera%s", text.GetString());
  return caption;
}
