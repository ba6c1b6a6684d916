// One fuzz input through CIniFile::LoadFromText and its readers. The first
// byte picks the text's form: ANSI bytes, or raw 32-bit wide characters
// (any value, also ones no ANSI text converts to).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/IniFile.h"
#include <win/text.h>

namespace tvfuzz {

// Returns the loaded document, so a test can check its invariants.
inline CIniFile RunIniInput(const std::uint8_t* data, std::size_t size) {
  CIniFile ini;
  if (size == 0) {
    ini.LoadFromText(CString());
    return ini;
  }
  std::wstring text;
  if (data[0] & 1) {
    for (std::size_t i = 1; i + sizeof(wchar_t) <= size; i += sizeof(wchar_t)) {
      wchar_t c;
      std::memcpy(&c, data + i, sizeof c);
      text.push_back(c);
    }
  } else {
    text = win::AnsiToWide(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  ini.LoadFromText(CString(text));
  for (int i = 0; i < ini.GetSectionCount(); ++i) {
    const std::string& name = ini.GetSectionName(i);
    for (const std::string& key : ini.GetSection(i).vecKeys) {
      ini.GetInt(0, name, key);
      ini.GetIntAt(i, -1, key);
      ini.GetString(name, key, "");
    }
  }
  return ini;
}

}  // namespace tvfuzz
