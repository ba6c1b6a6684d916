// What the FLTK back end's files share. FLTK is not thread-safe: one thread
// at a time draws (it holds FLTK's lock), the one that shows a dialog or a
// box while no other thread draws; everything here runs on it.
#pragma once
#include <platform/msgbox.h>
#include <win/window.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::ui::fltk {

// Makes the calling thread the drawing one, or counts one more use when it
// is already; false when another thread draws. Release undoes one Claim.
bool Claim();
void Release();
bool Draws();

// One turn of the drawing thread's idle wait: the boxes other threads asked
// for, the shown windows brought up to date with their records, then FLTK's
// events until something comes or the thread's next timer falls due.
void Turn();

// From any thread: the drawing thread's event wait ends.
void WakeDrawing();

// On the drawing thread: brings every shown dialog up to date with its records.
void SyncDialogs();

// On the drawing thread: shows the box and runs its loop until it is answered
// (the thread's messages are dispatched meanwhile).
int ShowBox(const platform::msgbox::Box& box);
// On the drawing thread: the boxes other threads are waiting for.
void ServeBoxes();
// From any thread: the box shown by the drawing thread (or by the caller when
// none draws), the caller waiting for the answer.
int MessageBox(const platform::msgbox::Box& box);

// On the drawing thread: the picture of a shown dialog.
bool SavePng(HWND dialog, const std::string& path);
// RGB pixels, 3 bytes each, row by row, as a PNG file.
bool WritePng(const unsigned char* rgb, int width, int height, const std::string& path);

// Where the shown windows are on the X server, for the tests' pointer and
// pictures (any thread reads). xid is the X window.
void DialogOnScreen(HWND dialog, unsigned long xid);
void DialogOffScreen(HWND dialog);
struct BoxOnScreen {
  std::wstring text;
  DWORD thread = 0;
  unsigned long xid = 0;
  std::vector<std::pair<int, RECT>> buttons;  // id and place
};
int BoxUp(BoxOnScreen box);
void BoxDown(int token);

// Text for FLTK: UTF-8, CR LF as LF; for a label, '@' kept from being a symbol.
std::string Utf8(const std::wstring& text, bool label);
// The face for a text: the CJK face when it has CJK characters.
int FaceFor(const std::wstring& text, bool bold);

}  // namespace platform::ui::fltk
