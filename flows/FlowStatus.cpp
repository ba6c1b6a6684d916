#include "flows/FlowStatus.h"

#include <algorithm>
#include <array>

#include "flows/FrontEnd.h"

std::atomic<INT32> g_nLastStatus{0};

namespace {

constexpr std::array<INT32, 7> kClearingSuccessIds = {41751, 41755, 41851, 41854, 41910, 41913, 41931};

}  // namespace

bool IsClearingSuccessId(INT32 nStatus) {
  return std::find(kClearingSuccessIds.begin(), kClearingSuccessIds.end(), nStatus) != kClearingSuccessIds.end();
}

void PostToMainWnd(UINT nMsg, WPARAM wParam, LPARAM lParam) {
  // The status is stored before the post, so the window that handles the
  // message reads the value that goes with it.
  if (nMsg == WM_MP_THREADEXIT) {
    INT32 nHeld = g_nLastStatus.load();
    while (IsClearingSuccessId(nHeld) && !g_nLastStatus.compare_exchange_weak(nHeld, 0)) {
    }
  } else {
    const auto nStatus = static_cast<INT32>(wParam);
    g_nLastStatus = IsClearingSuccessId(nStatus) ? 0 : nStatus;
  }
  if (CMainDlgSurface* pDlg = g_pMainDlg) PostMessageW(pDlg->GetMainHwnd(), nMsg, wParam, lParam);
}

bool IsStopRequested() {
  CMainDlgSurface* pDlg = g_pMainDlg;
  if (!pDlg) return false;
  return pDlg->GetStopFlag() == 1;
}
