// The one flow object: built for the memory type and bus type, replaced at
// start-up, on every Start and in the console mode after the image is parsed.
// Its record's texts and numbers survive a replacement in g_MpConfig; the
// image buffers, the device handle, the flags word and the check results do not.
#pragma once
#include "flows/DevFlow.h"

// Null when the memory type and bus type have no flow class (MTP, a bus other
// than USB): every caller checks it and reports kStatusNotSupport.
extern CDevFlow* g_pDevFlow;

// Deletes the current object keeping its record, builds the one for
// (g_nMemoryType, g_nBusType) from g_MpConfig and clears g_nLastStatus.
void CreateDevFlow();
// Frees the record's buffers, keeps the record in g_MpConfig when bSave is
// set, and deletes the object; also empties the descriptor lists.
void DeleteDevFlow(int bSave);
