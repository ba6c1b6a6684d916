// Message boxes of a console run: the caption and text are printed, and the
// answer is read from standard input. An empty line or the end of the input
// takes the box's default button (No for the OTP questions, which is the
// safe side for one-time memory).
#pragma once
#include <platform/msgbox.h>

#include <istream>

// The box's default button, by its MB_DEFBUTTONn bits.
int DefaultButtonOf(UINT type);
// The button the answer names (its first letters, any case), else 0.
int ButtonOfAnswer(UINT type, const std::wstring& answer);
// Asks on the console, reading the answer from input.
int ConsoleMessageBox(const platform::msgbox::Box& box, std::istream& input);
// Installs ConsoleMessageBox over standard input for the whole process.
void InstallConsoleMessageBox();
