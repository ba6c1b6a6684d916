/*
 * Turns INI text into sections of keys and values held in memory, and answers lookups by linear
 * search. Both loaders split their input into lines and pass each to ParseLine, which carries the
 * current section name from line to line in a string the loader owns. Reads go from section name
 * to index to key to text; a missing name becomes -1, which ends as the caller's default. Numbers
 * stay text and are parsed at each read.
 */
#include "config/IniFile.h"

#include "config/FileUtil.h"

#include <afx/file.h>
#include <win/console.h>
#include <win/text.h>

#include <cctype>
#include <cstdint>

CIniFile::CIniFile(const CString& strPath) : m_strPath(strPath) {}

CIniFile::~CIniFile() = default;

void CIniFile::SetPath(const CString& strPath) { m_strPath = strPath; }

// False means the first byte is outside printable ASCII; blank lines and unclosed headers are
// skipped with true. A header line replaces current, which later keys and comments then use.
bool CIniFile::ParseLine(std::string line, std::string& current) {
  if (line.empty()) return true;
  if (line.back() == '\r') line.pop_back();
  if (line.empty()) return true;
  auto first = static_cast<unsigned char>(line[0]);
  if (first < 32 || first > 126) {
    WinPrintf(L"Failing on char %d\n", static_cast<int>(static_cast<signed char>(first)));
    return false;
  }
  // The first of these four characters decides the kind of line, so "a=b;c" stores the value
  // "b;c". Spaces around names and values are kept.
  size_t p = line.find_first_of(";#[=");
  if (p == std::string::npos) {
    // A line with no delimiter is a key with an empty value; its section is created if not yet
    // there.
    SetString(current, line, std::string(), true);
    return true;
  }
  switch (line[p]) {
    case ';':
    case '#':
      if (m_vecSections.empty())
        m_vecHeaderComments.push_back(line.substr(p + 1));
      else
        AddSectionComment(current, line.substr(p + 1));
      break;
    case '=':
      SetString(current, line.substr(0, p), line.substr(p + 1), true);
      break;
    case '[': {
      // The last bracket closes the name, so "[a]b]" names the section "a]b"; with none after the
      // opening one the line is ignored.
      size_t q = line.rfind(']');
      if (q == std::string::npos || q <= p) break;
      current = line.substr(p + 1, q - p - 1);
      AddSection(current);
      break;
    }
  }
  return true;
}

bool CIniFile::LoadFromFile() {
  CStdioFile file;
  if (!file.Open(m_strPath, CFile::modeRead | CFile::shareDenyWrite | CFile::typeText)) return false;
  std::string current;
  CString line;
  // A read error ends the loop but keeps the lines parsed so far, and the result then depends on
  // the sections held.
  try {
    while (file.ReadString(line))
      if (!ParseLine(CStringToString(line), current)) return false;
  } catch (CFileException* e) {
    e->Delete();
  }
  return !m_vecSections.empty();
}

bool CIniFile::LoadFromText(CString strText) {
  std::string current;
  const std::wstring& text = strText.str();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find(L'\n', pos);
    if (lf == std::wstring::npos) lf = text.size();
    if (lf > pos && !ParseLine(CStringToString(CString(text.substr(pos, lf - pos))), current)) return false;
    pos = lf + 1;
  }
  return !m_vecSections.empty();
}

std::string CIniFile::NormalizeCase(std::string name) const {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return name;
}

int CIniFile::FindSection(const std::string& section) const {
  std::string want = NormalizeCase(section);
  for (size_t i = 0; i < m_vecSectionNames.size(); ++i)
    if (NormalizeCase(m_vecSectionNames[i]) == want) return static_cast<int>(i);
  return -1;
}

// The range check lets callers pass on the -1 of a failed FindSection.
int CIniFile::FindKey(int nSection, const std::string& key) const {
  if (nSection < 0 || nSection >= GetSectionCount()) return -1;
  std::string want = NormalizeCase(key);
  const auto& keys = m_vecSections[static_cast<size_t>(nSection)].vecKeys;
  for (size_t k = 0; k < keys.size(); ++k)
    if (NormalizeCase(keys[k]) == want) return static_cast<int>(k);
  return -1;
}

// Appends without looking for the name. When a name repeats, FindSection returns the first, so
// keys under the later header join that one. Both vectors must grow together.
int CIniFile::AddSection(const std::string& section) {
  m_vecSectionNames.push_back(section);
  m_vecSections.emplace_back();
  return GetSectionCount() - 1;
}

// Overwrites an existing key, so the last of several equal keys wins, in the place and spelling of
// the first. Without bCreate nothing is added.
bool CIniFile::SetString(const std::string& section, const std::string& key, const std::string& value, bool bCreate) {
  int i = FindSection(section);
  if (i < 0) {
    if (!bCreate) return false;
    i = AddSection(section);
  }
  auto& sec = m_vecSections[static_cast<size_t>(i)];
  int k = FindKey(i, key);
  if (k >= 0) {
    sec.vecValues[static_cast<size_t>(k)] = value;
    return true;
  }
  if (!bCreate) return false;
  sec.vecKeys.push_back(key);
  sec.vecValues.push_back(value);
  return true;
}

std::string CIniFile::GetStringAt(int nSection, const std::string& key, const std::string& def) const {
  int k = FindKey(nSection, key);
  return k < 0 ? def : m_vecSections[static_cast<size_t>(nSection)].vecValues[static_cast<size_t>(k)];
}

std::string CIniFile::GetString(const std::string& section, const std::string& key, const std::string& def) const {
  return GetStringAt(FindSection(section), key, def);
}

// As the C library's strtoul reads a 32-bit unsigned long: white space, a
// sign, then base 16 ("0x"), 8 (leading '0') or 10 up to the first
// non-digit; too large gives 2^32 - 1 whatever the sign.
unsigned int CIniFile::ParseUnsigned(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  // The prefix counts only with a hex digit behind it: "0x1F" gives 31, while "0xg" falls to base
  // 8 and reads 0.
  if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < n &&
      std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
    base = 16, i += 2;
  } else if (i < n && text[i] == '0') {
    base = 8;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < n; ++i) {
    char c = text[i];
    unsigned d = (c >= '0' && c <= '9') ? unsigned(c - '0')
                 : (c >= 'a' && c <= 'z') ? unsigned(c - 'a' + 10)
                 : (c >= 'A' && c <= 'Z') ? unsigned(c - 'A' + 10)
                                          : 99u;
    if (d >= base) break;
    value = value * base + d;
    // Clamping keeps the next multiplication within 64 bits; the flag makes the overflow stick
    // while further digits are consumed.
    if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
  }
  if (overflow) return 0xFFFFFFFFu;
  auto v = static_cast<unsigned int>(value);
  // "-5" becomes 0xFFFFFFFB, which GetIntAt casts back to -5.
  return negative ? 0u - v : v;
}

int CIniFile::GetIntAt(int nSection, int nDefault, const std::string& key) const {
  std::string text = GetStringAt(nSection, key, win::Format("%d", nDefault));
  return static_cast<int>(ParseUnsigned(text));
}

int CIniFile::GetInt(int nDefault, const std::string& section, const std::string& key) const {
  return GetIntAt(FindSection(section), nDefault, key);
}

bool CIniFile::AddSectionComment(const std::string& section, const std::string& comment) {
  int i = FindSection(section);
  if (i < 0) return false;
  m_vecSections[static_cast<size_t>(i)].vecComments.push_back(comment);
  return true;
}

void CIniFile::Clear() {
  m_vecSections.clear();
  m_vecSectionNames.clear();
  m_vecHeaderComments.clear();
}
