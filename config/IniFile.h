// CIniFile: an INI document held in memory, filled from a file or a text and
// never written back. Names, values and comments are 8-bit text of the ANSI
// code page, kept exactly as read; lookups ignore the case of ASCII letters.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <string>
#include <vector>

struct CIniSection {
  std::vector<std::string> vecKeys;
  std::vector<std::string> vecValues;  // parallel to vecKeys
  std::vector<std::string> vecComments;
};

class CIniFile {
 public:
  explicit CIniFile(const CString& strPath = CString());
  virtual ~CIniFile();

  void SetPath(const CString& strPath);
  // Both loads add to the document; true when it then holds a section.
  bool LoadFromFile();
  bool LoadFromText(CString strText);

  int FindSection(const std::string& section) const;
  int FindKey(int nSection, const std::string& key) const;
  int AddSection(const std::string& section);
  bool SetString(const std::string& section, const std::string& key, const std::string& value, bool bCreate);
  std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
  // Decimal, "0x" hexadecimal or leading-zero octal; present but not a number reads 0.
  int GetInt(int nDefault, const std::string& section, const std::string& key) const;
  std::string GetStringAt(int nSection, const std::string& key, const std::string& def) const;
  int GetIntAt(int nSection, int nDefault, const std::string& key) const;
  bool AddSectionComment(const std::string& section, const std::string& comment);
  // Empties the document; the path and the flags stay.
  void Clear();
  std::string NormalizeCase(std::string name) const;

  // Read access to the document, in stored order.
  int GetSectionCount() const { return static_cast<int>(m_vecSections.size()); }
  const std::string& GetSectionName(int nSection) const { return m_vecSectionNames.at(static_cast<size_t>(nSection)); }
  const CIniSection& GetSection(int nSection) const { return m_vecSections.at(static_cast<size_t>(nSection)); }
  const std::vector<std::string>& GetHeaderComments() const { return m_vecHeaderComments; }
  const CString& GetPath() const { return m_strPath; }

 protected:
  // One line of either loader; false stops the load.
  bool ParseLine(std::string line, std::string& current);
  static unsigned int ParseUnsigned(const std::string& text);

  BYTE m_bAppend = 0;
  BYTE m_bCaseInsensitive = 1;
  CString m_strPath;
  std::vector<CIniSection> m_vecSections;
  std::vector<std::string> m_vecSectionNames;  // parallel to m_vecSections
  std::vector<std::string> m_vecHeaderComments;
};
