// CM_Reenumerate_DevNode: the bench's timed events run on the scheduler's
// thread; a re-enumeration waits until those already due have run.
#include <win/cfgmgr.h>

#include <sim/device_tree.h>
#include <sim/scheduler.h>

CONFIGRET CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags) {
  if (flags & ~static_cast<ULONG>(CM_REENUMERATE_BITS)) return CR_INVALID_FLAG;
  if (!sim::DeviceTree::Snapshot().Find(devInst)) return CR_INVALID_DEVNODE;
  sim::Scheduler::Get().WaitDue();
  return CR_SUCCESS;
}
