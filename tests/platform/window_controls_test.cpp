// The system's controls as the program uses them: a drop-down list, buttons,
// edits and progress bars answer their messages; calls from another thread
// are made on the control's own thread.
#include <gtest/gtest.h>
#include <afx/controls.h>
#include <afx/gdi.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "messages_pump.h"

namespace {

// Makes small controls and plain windows, drives them with messages and wrapper calls, and checks
// the answers and the state left behind. Several tests attach a handle from MakeControl to a
// wrapper object, then detach it before destroying the window, so the wrapper no longer holds the
// handle when it goes out of scope. The cross-thread tests have a pump thread create the control
// on WM_USER, then call it from the test thread and compare thread ids. The last group checks
// screen and client coordinates, and fonts.
HWND MakeControl(const wchar_t* cls, DWORD style, HWND parent = nullptr, int id = 0) {
  return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 20, parent,
                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
}

// Reads the list by index, so the result has the order the control keeps, which is what the
// insertion and sorting tests compare.
std::vector<std::wstring> Items(CComboBox& c) {
  std::vector<std::wstring> out;
  for (int i = 0; i < c.GetCount(); ++i) {
    CString s;
    c.GetLBText(i, s);
    out.emplace_back(s.GetString());
  }
  return out;
}

TEST(ComboBox, InsertStringPutsTheItemAtTheIndexWithoutSortingAndRefusesAnIndexPastTheEnd) {
  CComboBox combo;
  combo.Attach(MakeControl(WC_COMBOBOXW, CBS_DROPDOWNLIST | CBS_SORT));
  EXPECT_EQ(combo.InsertString(-1, L"b"), 0);
  EXPECT_EQ(combo.InsertString(-1, L"a"), 1) << "-1 is the end, even with CBS_SORT";
  EXPECT_EQ(combo.InsertString(0, L"c"), 0);
  // The list holds three items here, so index 3 would still append; 4 is the first index refused,
  // and the list below shows that nothing was added.
  EXPECT_EQ(combo.InsertString(4, L"x"), CB_ERR);
  EXPECT_EQ(Items(combo), (std::vector<std::wstring>{L"c", L"b", L"a"}));
  ::DestroyWindow(combo.Detach());
}

TEST(ComboBox, AddStringSortsOnlyWithCbsSortAndWithoutRegardToCase) {
  CComboBox sorted, plain;
  sorted.Attach(MakeControl(WC_COMBOBOXW, CBS_DROPDOWNLIST | CBS_SORT));
  plain.Attach(MakeControl(WC_COMBOBOXW, CBS_DROPDOWNLIST));
  for (const wchar_t* s : {L"b", L"C", L"a"}) {
    sorted.AddString(s);
    plain.AddString(s);
  }
  // An ordinal comparison would put L"C" before L"a", since capitals have the lower codes; a, b, C
  // shows that case is ignored.
  EXPECT_EQ(Items(sorted), (std::vector<std::wstring>{L"a", L"b", L"C"}));
  EXPECT_EQ(Items(plain), (std::vector<std::wstring>{L"b", L"C", L"a"}));
  ::DestroyWindow(sorted.Detach());
  ::DestroyWindow(plain.Detach());
}

TEST(ComboBox, SelectionAndTextOfItemsOutOfRangeAnswerCbErr) {
  CComboBox combo;
  combo.Attach(MakeControl(WC_COMBOBOXW, CBS_DROPDOWNLIST));
  EXPECT_EQ(combo.GetCurSel(), CB_ERR) << "nothing selected";
  combo.AddString(L"one");
  combo.AddString(L"two");
  EXPECT_EQ(combo.SetCurSel(1), 1);
  CString text;
  combo.GetWindowText(text);
  EXPECT_EQ(text, L"two") << "a drop-down list shows its selected item";
  // Two items give the valid indexes 0 and 1, so 2 is just past the end. CB_ERR is the answer
  // here, yet the call still has an effect: the selection made above is gone.
  EXPECT_EQ(combo.SetCurSel(2), CB_ERR);
  EXPECT_EQ(combo.GetCurSel(), CB_ERR) << "an out-of-range selection clears it";
  EXPECT_EQ(combo.GetLBTextLen(2), CB_ERR);
  // The buffer starts with known text so that a refused GetLBText can be seen to leave it
  // untouched.
  wchar_t buf[8] = L"keep";
  EXPECT_EQ(combo.GetLBText(-1, buf), CB_ERR);
  EXPECT_STREQ(buf, L"keep");
  // Selects "two" again, since the refused call cleared the selection. Deleting item 0 then moves
  // "two" from index 1 to 0, and the selection moves with it.
  combo.SetCurSel(1);
  EXPECT_EQ(combo.DeleteString(0), 1) << "the count left";
  EXPECT_EQ(combo.GetCurSel(), 0) << "the selection follows its item";
  // A start of -1 searches from the first item. The match is on the whole string but ignores case,
  // so L"TWO" finds "two".
  EXPECT_EQ(combo.FindStringExact(-1, L"TWO"), 0);
  combo.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);
  ::DestroyWindow(combo.Detach());
}

TEST(ComboBox, CallsFromAnotherThreadAreMadeOnTheOwnerThread) {
  // Atomic because the pump thread stores the handle and the test thread reads it.
  std::atomic<HWND> combo{nullptr};
  std::vector<DWORD> ranOn;
  msgtest::PumpThread ui([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) combo = MakeControl(WC_COMBOBOXW, CBS_DROPDOWNLIST, hwnd, 1050);
    return 0;
  });
  // SendMessageW returns only after the pump thread has handled WM_USER, so the handle is set from
  // here on.
  SendMessageW(ui.Hwnd(), WM_USER, 0, 0);
  // Every message the list gets runs on the UI thread before the system's list answers it.
  static std::vector<DWORD>* s_ranOn;
  // The replacement procedure must be a plain function pointer, so its lambda can capture nothing
  // and reaches the vector and the old procedure through statics. Both are set before the
  // procedure is installed, as a message may arrive at once.
  static WNDPROC s_proc;
  s_ranOn = &ranOn;
  s_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(combo, GWLP_WNDPROC));
  SetWindowLongPtrW(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) {
                      s_ranOn->push_back(GetCurrentThreadId());
                      return CallWindowProcW(s_proc, h, m, w, l);
                    }));
  CComboBox* list = static_cast<CComboBox*>(CWnd::FromHandle(combo));
  EXPECT_EQ(list->InsertString(-1, L"VID_2C7D&PID_5E31&REV_0100"), 0);
  EXPECT_EQ(list->SetCurSel(0), 0);
  EXPECT_EQ(list->GetCurSel(), 0);
  // Three calls give three messages, each recorded with the pump thread's id. A call answered on
  // the test thread would show another id, and an extra message would make the vector longer.
  EXPECT_EQ(ranOn, std::vector<DWORD>(3, ui.Tid()));
}

TEST(WindowState, EnableWindowFromAnotherThreadIsMadeOnTheOwnerThreadAndGivesThePreviousState) {
  std::atomic<HWND> button{nullptr};
  std::atomic<DWORD> enableSeenOn{0};
  // 99 is neither TRUE nor FALSE, so if WM_ENABLE never came the check below would fail instead of
  // matching by chance.
  std::atomic<WPARAM> enableArg{99};
  msgtest::PumpThread ui([&](HWND hwnd, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_USER) button = MakeControl(WC_BUTTONW, BS_PUSHBUTTON, hwnd, 1003);
    if (msg == WM_ENABLE) {
      enableSeenOn = GetCurrentThreadId();
      enableArg = w;
    }
    return 0;
  });
  SendMessageW(ui.Hwnd(), WM_USER, 0, 0);
  // EnableWindow answers whether the window was disabled before, not whether the call worked:
  // FALSE here, and nonzero when the window is enabled again below.
  EXPECT_EQ(EnableWindow(ui.Hwnd(), FALSE), FALSE) << "it was enabled";
  EXPECT_EQ(enableSeenOn.load(), ui.Tid());
  EXPECT_EQ(enableArg.load(), WPARAM{FALSE});
  EXPECT_FALSE(IsWindowEnabled(ui.Hwnd()));
  EXPECT_NE(EnableWindow(ui.Hwnd(), TRUE), FALSE) << "it was disabled";
  EXPECT_TRUE(IsWindowEnabled(ui.Hwnd()));
  CWnd* b = CWnd::FromHandle(button);
  EXPECT_EQ(b->EnableWindow(FALSE), FALSE);
  EXPECT_FALSE(b->IsWindowEnabled());
}

TEST(WindowState, AWindowIsVisibleOnlyWhenItAndItsParentsAreShown) {
  HWND top = CreateWindowExW(0, L"", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND child = MakeControl(WC_STATICW, 0, top, 1);
  EXPECT_FALSE(IsWindowVisible(child)) << "the parent is hidden";
  // ShowWindow also gives the earlier state: FALSE as the window was hidden, then TRUE for the
  // child, which was showing.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(child, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(child));
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(child)) << "children go with their parent";
}

TEST(WindowState, AnAutomaticRadioButtonIsCheckedBeforeItsParentHearsOfTheClick) {
  std::vector<UINT> checkAtClick;
  HWND radio = nullptr;
  // The window procedure below captures nothing, so it finds this test's vector through a static.
  static std::vector<UINT>* s_seen;
  s_seen = &checkAtClick;
  ASSERT_TRUE(msgtest::FinishesWithin([&] {
    HWND parent = CreateWindowExW(0, L"", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                        if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED)
                          s_seen->push_back(static_cast<UINT>(SendMessageW(reinterpret_cast<HWND>(l), BM_GETCHECK, 0, 0)));
                        return DefWindowProcW(h, m, w, l);
                      }));
    radio = MakeControl(WC_BUTTONW, BS_AUTORADIOBUTTON | WS_GROUP, parent, 1182);
    // The click sets the check first and then sends WM_COMMAND to the parent, whose procedure asks
    // the button for its state at that moment. The second click, after disabling, must add no
    // entry.
    SendMessageW(radio, BM_CLICK, 0, 0);
    EnableWindow(radio, FALSE);
    SendMessageW(radio, BM_CLICK, 0, 0);
    DestroyWindow(parent);
  }));
  EXPECT_EQ(checkAtClick, std::vector<UINT>{BST_CHECKED}) << "a disabled button takes no click";
}

TEST(WindowState, AProgressBarKeepsItsPositionInsideItsRange) {
  CProgressCtrl bar;
  bar.Attach(MakeControl(PROGRESS_CLASSW, 0));
  EXPECT_EQ(bar.SetPos(40), 0) << "the range is 0-100 at first";
  // SetPos returns the position it replaces, so 40 is the answer while 140 is cut to the upper
  // limit of 100.
  EXPECT_EQ(bar.SetPos(140), 40);
  EXPECT_EQ(bar.GetPos(), 100);
  // Narrowing the range pulls a position that is now outside it back to the new limit, from 100 to
  // 50.
  bar.SetRange(0, 50);
  EXPECT_EQ(bar.GetPos(), 50);
  ::DestroyWindow(bar.Detach());
}

TEST(WindowState, AnEditReplacesItsSelection) {
  CEdit edit;
  // ES_READONLY stops typing by the user, but text can still be replaced by message, which is how
  // the loop below fills the edit.
  edit.Attach(MakeControl(WC_EDITW, ES_MULTILINE | ES_READONLY));
  for (const wchar_t* p : {L"one\r\n", L"two"}) {
    const int len = edit.GetWindowTextLength();
    // An empty selection at the end turns ReplaceSel into an append: the first pass inserts at 0,
    // the second at 5, after "one" and its line break.
    edit.SetSel(len, len);
    edit.ReplaceSel(p);
  }
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, L"one\r\ntwo");
  // The end of a selection is exclusive, so 0 to 3 covers "one" and leaves the line break in
  // place.
  edit.SetSel(0, 3);
  edit.ReplaceSel(L"1");
  edit.GetWindowText(text);
  EXPECT_EQ(text, L"1\r\ntwo");
  ::DestroyWindow(edit.Detach());
}

}  // namespace

namespace {

TEST(WindowPlace, AChildsRectangleIsOnTheScreenAndScreenToClientGivesItsParentsCoordinates) {
  // A popup without border or caption has its client area at its own corner, so the child's place
  // on the screen is 100 + 10 and 50 + 20, and its far corner lies 30 and 40 further.
  HWND top = CreateWindowExW(0, L"", L"", WS_POPUP, 100, 50, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, WC_STATICW, L"", WS_CHILD, 10, 20, 30, 40, top, nullptr, nullptr, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(child, &r));
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 70);
  EXPECT_EQ(r.right, 140);
  EXPECT_EQ(r.bottom, 110);
  POINT p{r.left, r.top};
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  // A client rectangle starts at 0,0, so right and bottom are the width and height.
  ASSERT_TRUE(GetClientRect(child, &r));
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 40);
  // MoveWindow takes a child's place in its parent's coordinates: left becomes 100 + 1, and bottom
  // 50 + 2 + 4.
  MoveWindow(child, 1, 2, 3, 4, TRUE);
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 101);
  EXPECT_EQ(r.bottom, 56);
  DestroyWindow(top);
}

TEST(WindowPlace, AFontKeepsItsLogFontAndAWindowItsFont) {
  CFont font;
  // The size is in tenths of a point: 28 * 96 / 72 is 37.3, kept as -37, where the minus sign asks
  // for character height and not cell height.
  ASSERT_TRUE(font.CreatePointFont(280, L"Arial"));
  LOGFONTW lf{};
  ASSERT_EQ(font.GetLogFont(&lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -37) << "28 points at 96 dots per inch";
  EXPECT_STREQ(lf.lfFaceName, L"Arial");
  lf.lfWeight = FW_BOLD;
  // Declared before the window, so the font still exists while the window refers to it.
  CFont bold;
  bold.CreateFontIndirect(&lf);
  CWnd w;
  ASSERT_TRUE(w.CreateEx(0, WC_STATICW, L"", WS_POPUP, RECT{}, nullptr, 0));
  w.SetFont(&bold);
  LOGFONTW got{};
  w.GetFont()->GetLogFont(&got);
  EXPECT_EQ(got.lfWeight, FW_BOLD);
  w.DestroyWindow();
}

}  // namespace
