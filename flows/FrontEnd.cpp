/*
 * Works the dialog's device combo box through sent messages, so a call from the worker thread
 * waits until the thread that owns the list has handled it.
 */
#include "flows/FrontEnd.h"

#include <vector>

CMainDlgSurface* g_pMainDlg = nullptr;

void CMainDlgSurface::ResetDeviceList() { SendMessageW(GetDeviceListHwnd(), CB_RESETCONTENT, 0, 0); }

int CMainDlgSurface::InsertDeviceText(int nIndex, const CString& strText) {
  return static_cast<int>(SendMessageW(GetDeviceListHwnd(), CB_INSERTSTRING, static_cast<WPARAM>(nIndex),
                                       reinterpret_cast<LPARAM>(strText.GetString())));
}

int CMainDlgSurface::SelectDevice(int nIndex) {
  return static_cast<int>(SendMessageW(GetDeviceListHwnd(), CB_SETCURSEL, static_cast<WPARAM>(nIndex), 0));
}

int CMainDlgSurface::GetDeviceCount() { return static_cast<int>(SendMessageW(GetDeviceListHwnd(), CB_GETCOUNT, 0, 0)); }

CString CMainDlgSurface::GetDeviceListText(int nIndex) {
  HWND hList = GetDeviceListHwnd();
  LRESULT nLen = SendMessageW(hList, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0);
  // CB_ERR is negative, so a bad index ends here with an empty text. The reported length leaves
  // out the terminator, hence the extra element below.
  if (nLen < 0) return CString();
  std::vector<wchar_t> buf(static_cast<size_t>(nLen) + 1, 0);
  SendMessageW(hList, CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(buf.data()));
  return CString(buf.data());
}
