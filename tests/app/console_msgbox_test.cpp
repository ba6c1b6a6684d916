// Message boxes of a console run: the box is printed, the answer read from
// the input; an empty answer or no input at all takes the default button.
#include <gtest/gtest.h>

#include <win/console.h>
#include <win/user.h>

#include <sstream>

#include "app/ConsoleMsgBox.h"

namespace {

// No is the second button of a Yes/No box, so MB_DEFBUTTON2 makes it the default.
constexpr UINT kOtpQuestion = MB_YESNO | MB_DEFBUTTON2;

// The whole input is given up front; once it is used up, the box sees the end of input.
int Ask(UINT type, const std::string& input, std::string* printed = nullptr) {
  win::console::Capture out;
  std::istringstream in(input);
  const int answer = ConsoleMessageBox({nullptr, L"Write OTP?", L"CameraOTP", type}, in);
  if (printed) *printed = out.Text();
  return answer;
}

TEST(ConsoleMessageBox, NoInputTakesTheDefaultButtonNoForTheOtpQuestion) {
  std::string printed;
  EXPECT_EQ(Ask(kOtpQuestion, "", &printed), IDNO);
  // rfind from position 0 is a starts-with test, so text after the prompt is not checked.
  EXPECT_EQ(printed.rfind("[CameraOTP] Write OTP?\nYes/No (default No)? ", 0), 0u) << printed;
  EXPECT_EQ(Ask(MB_YESNO, ""), IDYES);
  EXPECT_EQ(Ask(MB_YESNOCANCEL | MB_DEFBUTTON3, ""), IDCANCEL);
}

TEST(ConsoleMessageBox, AnEmptyLineTakesTheDefaultAndANamedButtonIsTaken) {
  EXPECT_EQ(Ask(kOtpQuestion, "\n"), IDNO);
  EXPECT_EQ(Ask(kOtpQuestion, "yes\n"), IDYES);
  // Surrounding spaces, letter case and a one-letter answer are all accepted.
  EXPECT_EQ(Ask(kOtpQuestion, " Y \n"), IDYES);
  EXPECT_EQ(Ask(kOtpQuestion, "n\n"), IDNO);
}

TEST(ConsoleMessageBox, AnAnswerThatNamesNoButtonIsAskedAgain) {
  std::string printed;
  // "maybe" and "ok" name neither Yes nor No, so the prompt appears three times before "yes" is
  // taken.
  EXPECT_EQ(Ask(kOtpQuestion, "maybe\nok\nyes\n", &printed), IDYES);
  size_t asks = 0;
  for (size_t at = 0; (at = printed.find("(default No)? ", at)) != std::string::npos; ++at) ++asks;
  EXPECT_EQ(asks, 3u);
}

TEST(ConsoleMessageBox, AnOkBoxIsPrintedAndNeedsNoAnswer) {
  std::string printed;
  EXPECT_EQ(Ask(MB_OK, "never read\n", &printed), IDOK);
  // Compared in full, which shows that no prompt follows the text.
  EXPECT_EQ(printed, "[CameraOTP] Write OTP?\n");
}

}  // namespace
