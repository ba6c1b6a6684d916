// AfxMessageBox: a message box captioned with the application's name.
#pragma once
#include <win/user.h>

int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
// The string-table text of promptId.
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = UINT(-1));
LPCWSTR AfxGetAppName();
