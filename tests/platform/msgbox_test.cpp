// Message boxes: a box returns one of its buttons; headless, a script answers.
#include <afx/msgbox.h>
#include <gtest/gtest.h>
#include <platform/msgbox.h>
#include <win/errors.h>
#include <win/user.h>

#include <thread>

namespace {

// Checks what message boxes return and record when a script answers in place of a user. The script
// hands out its answers in order, one for each box, and keeps the text, caption and type of what
// was shown. A box that gets no valid answer returns 0 at once and is listed as unexpected, so a
// test run does not hang on it. The application name and the back end are global settings, which
// the tests that change them put back at the end.
TEST(MessageBox, ScriptRecordsEachBoxAndReturnsItsAnswer) {
  platform::msgbox::Script boxes;
  boxes.Answer(IDNO);
  boxes.Answer(IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"Reboot the device to launch new FW?", L"Warning",
                        MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL),
            IDNO);
  EXPECT_EQ(AfxMessageBox(L"SPI code not exist."), IDOK);
  auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, L"Reboot the device to launch new FW?");
  EXPECT_EQ(shown[0].caption, L"Warning");
  EXPECT_EQ(shown[0].type, MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL);
  // AfxMessageBox was called without a type, which means a plain OK box.
  EXPECT_EQ(shown[1].type, MB_OK);
  EXPECT_TRUE(boxes.Unexpected().empty());
  // Both answers have been used up; a leftover would mean that an expected box never appeared.
  EXPECT_EQ(boxes.Pending(), 0u);
}

TEST(MessageBox, AnUnscriptedBoxOrAnAnswerThatIsNotAButtonNeverBlocks) {
  platform::msgbox::Script boxes;
  boxes.Answer(IDYES);  // an OK box has no Yes button
  EXPECT_EQ(MessageBoxW(nullptr, L"Config file corrupted", nullptr, MB_OK), 0);
  // The script also catches boxes raised on other threads. Joining first makes sure this one is
  // recorded before the list is read.
  std::thread worker([] { EXPECT_EQ(MessageBoxW(nullptr, L"No Available VD Block!", L"", MB_OK), 0); });
  worker.join();
  auto unexpected = boxes.Unexpected();
  ASSERT_EQ(unexpected.size(), 2u);
  EXPECT_EQ(unexpected[0].caption, L"Error");  // what Windows shows for no caption
  EXPECT_EQ(unexpected[1].text, L"No Available VD Block!");
}

TEST(MessageBox, ButtonsOfEachBoxType) {
  using platform::msgbox::ButtonsOf;
  EXPECT_EQ(ButtonsOf(MB_OK), (std::vector<int>{IDOK}));
  // Icon and default button bits share the value with the button type and must not change the
  // result. The order of the buttons is compared too.
  EXPECT_EQ(ButtonsOf(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(ButtonsOf(MB_OKCANCEL), (std::vector<int>{IDOK, IDCANCEL}));
  EXPECT_EQ(ButtonsOf(MB_YESNOCANCEL), (std::vector<int>{IDYES, IDNO, IDCANCEL}));
}

TEST(MessageBox, WithoutABackEndNoBoxIsShown) {
  // The previous back end is returned and has to be set again, or later tests would show no boxes.
  auto old = platform::msgbox::SetBackend(nullptr);
  EXPECT_EQ(MessageBoxW(nullptr, L"x", L"y", MB_OK), 0);
  platform::msgbox::SetBackend(old);
}

TEST(MessageBox, AfxMessageBoxIsCaptionedWithTheApplicationsName) {
  platform::msgbox::Script boxes;
  boxes.Answer(IDOK);
  boxes.Answer(IDOK);
  AfxMessageBox(L"a");
  platform::msgbox::SetAppName(L"Dornell_Ombrix");
  AfxMessageBox(L"b");
  platform::msgbox::SetAppName(L"");
  // The caption is fixed when a box is shown, so the first box keeps the old name although the
  // name was changed afterwards.
  EXPECT_EQ(boxes.Shown()[0].caption, L"platform_tests");  // the program file's name
  EXPECT_EQ(boxes.Shown()[1].caption, L"Dornell_Ombrix");
  EXPECT_STREQ(AfxGetAppName(), L"platform_tests");
}

}  // namespace
