// Message boxes: a box returns one of its buttons; headless, a script answers.
#include <afx/msgbox.h>
#include <gtest/gtest.h>
#include <platform/msgbox.h>
#include <platform/window.h>
#include <win/errors.h>
#include <win/sync.h>
#include <win/user.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Opens boxes through MessageBoxW and AfxMessageBox while a Script plays the user, then checks
// both the returned button and the record kept of each box. Answers queued with Answer are used up
// in order, while rules given to Add are tried before them and can match on text and caption. A
// box left without a usable answer returns 0 and is listed by Unexpected, so no test waits for a
// click. Back end and application name are set outside any Script, and the tests that change them
// set them again afterwards.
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
  // AfxMessageBox was called without a type and is recorded as MB_OK, which makes IDOK a valid
  // answer.
  EXPECT_EQ(shown[1].type, MB_OK);
  EXPECT_TRUE(boxes.Unexpected().empty());
  EXPECT_EQ(boxes.Pending(), 0u);
}

TEST(MessageBox, AnUnscriptedBoxOrAnAnswerThatIsNotAButtonNeverBlocks) {
  platform::msgbox::Script boxes;
  boxes.Answer(IDYES);  // an OK box has no Yes button
  EXPECT_EQ(MessageBoxW(nullptr, L"Config file corrupted", nullptr, MB_OK), 0);
  // Nothing is scripted for this second box, and it opens on another thread, yet the same script
  // records it. The join comes before Unexpected is read, so the entry is there and in second
  // place.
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
  // The icon and default-button bits leave the list of buttons unchanged.
  EXPECT_EQ(ButtonsOf(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(ButtonsOf(MB_OKCANCEL), (std::vector<int>{IDOK, IDCANCEL}));
  EXPECT_EQ(ButtonsOf(MB_YESNOCANCEL), (std::vector<int>{IDYES, IDNO, IDCANCEL}));
}

TEST(MessageBox, WithoutABackEndNoBoxIsShown) {
  // The previous back end is kept and put back below, since later tests in the process would
  // otherwise get 0 from their boxes.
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
  // A box takes the name in force when it opens: the first was recorded before the change, so only
  // this one shows the new name.
  AfxMessageBox(L"b");
  platform::msgbox::SetAppName(L"");
  EXPECT_EQ(boxes.Shown()[0].caption, L"platform_tests");  // the program file's name
  EXPECT_EQ(boxes.Shown()[1].caption, L"Dornell_Ombrix");
  EXPECT_STREQ(AfxGetAppName(), L"platform_tests");
}

}  // namespace

namespace {

TEST(MsgboxRules, TheFirstMatchingRuleAnswersBeforeTheOrderedAnswers) {
  platform::msgbox::Script script;
  script.Add({L"Reboot", true, std::nullopt, IDYES});                     // once, substring
  script.Add({L"FW Verison Error!", false, std::wstring(L"Tool"), IDOK, true});  // sticky, caption
  // Held back while a rule matches: the first Reboot box takes IDYES from its rule, and the
  // second, with that rule spent, gets this IDNO.
  script.Answer(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"Reboot the device to launch new FW?", L"x", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, L"Reboot the device to launch new FW?", L"x", MB_YESNO), IDNO)
      << "a once rule is used up; the ordered answer follows";
  EXPECT_EQ(MessageBoxW(nullptr, L"FW Verison Error!", L"Tool", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"FW Verison Error!", L"Tool", MB_OK), IDOK);
  // The sticky rule wants the caption Tool and the one ordered answer is gone, so nothing is left
  // to answer this box and it becomes the single unexpected entry.
  EXPECT_EQ(MessageBoxW(nullptr, L"FW Verison Error!", L"Other", MB_OK), 0) << "the caption must match";
  const auto shown = script.Shown();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].answer, IDYES);
  EXPECT_EQ(shown[0].thread, GetCurrentThreadId());
  ASSERT_EQ(script.Unexpected().size(), 1u);
  EXPECT_EQ(script.Unexpected()[0].caption, L"Other");
}

TEST(MsgboxRules, TheHookRunsOnTheCallingThreadAfterTheBoxPumpedItsMessages) {
  platform::msgbox::Script script;
  std::vector<std::string> order;
  // The procedure captures nothing; it finds the list through the pointer carried in lParam, so
  // order has to live until the message is handled.
  HWND h = platform::CreateMessageWindow({[](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
    if (m == WM_USER) reinterpret_cast<std::vector<std::string>*>(l)->push_back("posted");
    return 0;
  }});
  DWORD hookThread = 0;
  platform::msgbox::Rule rule{L"q"};
  // Gives the box time to pump the message posted before it opened, so that "posted" enters the
  // list ahead of "hook".
  rule.pumpMs = 20;
  rule.onShow = [&](const platform::msgbox::Box&) {
    hookThread = GetCurrentThreadId();
    order.push_back("hook");
  };
  script.Add(rule);
  PostMessageW(h, WM_USER, 0, reinterpret_cast<LPARAM>(&order));
  EXPECT_EQ(MessageBoxW(nullptr, L"q", L"c", MB_OK), IDOK);
  EXPECT_EQ(order, (std::vector<std::string>{"posted", "hook"}));
  EXPECT_EQ(hookThread, GetCurrentThreadId());
  DestroyWindow(h);
}

}  // namespace
