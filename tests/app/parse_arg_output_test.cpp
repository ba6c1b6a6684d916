// What the command-line object prints: on the console at most 259
// characters and only once attached, in Result.txt the whole text.
#include <gtest/gtest.h>

#include <win/console.h>
#include <win/text.h>

#include <string>

#include "app/ParseArg.h"
#include "app_test_util.h"
#include "support/fixtures.h"

namespace {

// Drives a CParseArg object through its print calls and compares the captured console text with
// the bytes of Result.txt. The order of calls matters: text printed before AttachParentConsole
// does not reach the console, OpenResultFile starts the file in m_strResultDir, and
// CloseResultFile appends the result word last.
TEST(ParseArgOutput, TheConsoleGetsAtMost259CharactersAndResultTxtTheWholeText) {
  tvtest::TempDir dir;
  CParseArg arg;
  arg.m_strResultDir = apptest::WinPath(dir.Path()).c_str();
  win::console::Capture out;
  arg.PrintMessage(CString(L"before the attach\n"));
  EXPECT_EQ(out.Text(), "");

  arg.AttachParentConsole();
  arg.OpenResultFile();
  const std::string longText(300, 'x');
  arg.PrintMessage(CString(std::wstring(longText.begin(), longText.end()).c_str()));
  // Outside texts are arguments, never the format.
  arg.PrintFormat(L"Current FW Version: %s!\r\n", L"%s%n");
  arg.PrintPrompt();
  arg.CloseResultFile(L"pass");

  const std::string prompt = win::WideToAnsi(apptest::WinPath(dir.Path())) + ">";
  EXPECT_EQ(out.Text(), std::string(259, 'x') + "Current FW Version: %s%n!\r\n" + prompt);
  // The file has \r\r\n where the console has \r\n, because writing turns \n into \r\n behind the
  // \r that the format already holds.
  EXPECT_EQ(apptest::ReadBytes(dir.Path() / "Result.txt"),
            longText + "Current FW Version: %s%n!\r\r\n" + prompt + "pass");
}

TEST(ParseArgOutput, AResultTxtThatCannotBeCreatedIsSkippedSilently) {
  tvtest::TempDir dir;
  CParseArg arg;
  // This folder does not exist, so the open fails, and the later print and close have to work
  // without a file.
  arg.m_strResultDir = apptest::WinPath(dir.Path() / "missing-folder").c_str();
  arg.AttachParentConsole();
  win::console::Capture out;
  arg.OpenResultFile();
  arg.PrintMessage(CString(L"still printed\n"));
  arg.CloseResultFile(L"fail");
  EXPECT_EQ(out.Text(), "still printed\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing-folder"));
}

}  // namespace
