/*
 * Keeps the current device flow in g_pDevFlow and replaces it with the class that fits the memory
 * and bus type. The record outlives each flow: it is saved to g_MpConfig before the old object
 * goes and copied into the new one. The pointer stays null when no row matches or the allocation
 * fails.
 */
#include "flows/FlowFactory.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "config/ConfigLocate.h"
#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "flows/EepromInfo.h"
#include "flows/FlashInfo.h"
#include "flows/FlowStatus.h"
#include "flows/OTPInfo.h"

CDevFlow* g_pDevFlow = nullptr;

namespace {

constexpr int kBusUsb = 0;

struct FlowClassRow {
  int nMemoryType;
  int nBusType;
  CDevFlow* (*make)();
};

template <class T>
CDevFlow* Make() {
  return new (std::nothrow) T();
}

constexpr FlowClassRow kFlowClasses[] = {
    {0, kBusUsb, &Make<CSPIFlashInfo_USB>},  {1, kBusUsb, &Make<CNORFlashInfo_USB>},
    {2, kBusUsb, &Make<CEepromInfo8_USB>},   {3, kBusUsb, &Make<CEepromInfo16_USB>},
    {6, kBusUsb, &Make<COTPInfo_USB>},
};

}  // namespace

void DeleteDevFlow(int bSave) {
  if (CDevFlow* flow = g_pDevFlow) {
    flow->FreeBuffers();
    if (bSave) g_MpConfig.CopyRecordFrom(*flow);
    // Cleared before the delete, so the global does not point at an object being destroyed.
    g_pDevFlow = nullptr;
    delete flow;
  }
  g_vecDescList1.clear();
  g_vecDescList2.clear();
  g_vecDescList3.clear();  // its entries belong to others
}

void CreateDevFlow() {
  DeleteDevFlow(1);
  // Only the low byte of each type is compared, so 0x103 selects the row for memory type 3.
  const int nMemory = g_nMemoryType.load() & 0xFF;
  const int nBus = g_nBusType & 0xFF;
  const auto it = std::find_if(std::begin(kFlowClasses), std::end(kFlowClasses),
                               [&](const FlowClassRow& r) { return r.nMemoryType == nMemory && r.nBusType == nBus; });
  if (it != std::end(kFlowClasses)) g_pDevFlow = it->make();
  if (g_pDevFlow) g_pDevFlow->CopyRecordFrom(g_MpConfig);
  g_nLastStatus = 0;
}
