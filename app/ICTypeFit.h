// The search for the IC-type entry that fits a firmware image, shared by the
// console's preparation and the worker's firmware check: the entry that
// describes the chip and whose configuration block the image carries picks
// the flow object's class.
#pragma once
#include <win/types.h>

// Entries a search walks (the table is created when there is none).
int ICTypeSearchCount();
// A new flow object for g_nMemoryType with the open device handed over. With
// no class for the memory type the device is closed and the status says why.
bool RecreateFlowKeepingDevice();
enum class ICTypeFit {
  kFitted,    // the flow object is the one for the entry's memory type
  kNoFlow,    // the fitting entry's memory type has no flow class
  kUnparsed,  // a block carries the tag, but the flow could not parse it
  kNone,
};
// Walks the entries for the chip g_pDevFlow has read; the first whose block
// the file image carries and the flow parses becomes the current entry. A
// memory type other than 0 re-creates the flow object and loads its file
// again.
ICTypeFit FitICTypeOfImage();
