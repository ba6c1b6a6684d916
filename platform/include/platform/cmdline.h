// The program-name rule of a Windows command line: argv[0] ends at the
// closing quote when it begins with one, else at the first blank.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::size_t CommandLineProgramEnd(std::wstring_view line);
// What follows the program name, leading blanks skipped (WinMain's lpCmdLine).
std::wstring CommandLineTail(std::wstring_view line);

}  // namespace platform
