// CM_* over the bench's current device tree (no snapshot: a removed node's
// DEVINST is invalid at once, as on Windows).
#include <win/cfgmgr.h>

#include <sim/device_tree.h>
#include <sim/setup_faults.h>

#include <cstring>

namespace {

// The caller supplies tree because node points into it; the snapshot must live as long as the node
// is used. Callers return any nonzero result as it is, relying on CR_SUCCESS being 0.
CONFIGRET Node(DEVINST devInst, ULONG flags, sim::DeviceTree& tree, const sim::DevNode*& node) {
  if (flags) return CR_INVALID_FLAG;
  tree = sim::DeviceTree::Snapshot();
  node = tree.Find(devInst);
  return node ? CR_SUCCESS : CR_INVALID_DEVNODE;
}

}  // namespace

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST devInst, ULONG flags) {
  if (!status || !problem) return CR_INVALID_POINTER;
  sim::DeviceTree tree;
  const sim::DevNode* n = nullptr;
  if (CONFIGRET cr = Node(devInst, flags, tree, n)) return cr;
  const ULONG base = DN_DRIVER_LOADED | DN_NT_ENUMERATOR | DN_NT_DRIVER | DN_DISABLEABLE;
  *status = n->problem ? base | DN_HAS_PROBLEM : base | DN_STARTED;
  *problem = n->problem ? CM_PROB_FAILED_START : 0;
  return CR_SUCCESS;
}

// The length leaves out the terminator, so a caller must allocate one character more to get a
// terminated id from CM_Get_Device_IDW.
CONFIGRET CM_Get_Device_ID_Size(PULONG len, DEVINST devInst, ULONG flags) {
  if (!len) return CR_INVALID_POINTER;
  sim::DeviceTree tree;
  const sim::DevNode* n = nullptr;
  if (CONFIGRET cr = Node(devInst, flags, tree, n)) return cr;
  *len = static_cast<ULONG>(n->instanceId.size());
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDW(DEVINST devInst, PWSTR buffer, ULONG bufferLen, ULONG flags) {
  if (!buffer) return CR_INVALID_POINTER;
  sim::DeviceTree tree;
  const sim::DevNode* n = nullptr;
  if (CONFIGRET cr = Node(devInst, flags, tree, n)) return cr;
  const size_t len = n->instanceId.size();
  if (bufferLen < len) return CR_BUFFER_SMALL;
  // Exactly the id's length: copied without a terminator, and still success.
  std::memcpy(buffer, n->instanceId.c_str(), len * sizeof(WCHAR));
  // For an id of 12 characters, a buffer of 13 gets the terminator, 12 gets the bare text and 11
  // fails above.
  if (bufferLen > len) buffer[len] = L'\0';
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags) {
  if (!parent) return CR_INVALID_POINTER;
  *parent = 0;
  sim::DeviceTree tree;
  const sim::DevNode* n = nullptr;
  if (CONFIGRET cr = Node(devInst, flags, tree, n)) return cr;
  // The injected result applies only after devInst was found, so a bad node still reports its own
  // error. The parent stays 0 on these failures.
  if (CONFIGRET injected = sim::SetupFaults::Get().parentResult) return injected;
  if (!n->parent) return CR_NO_SUCH_DEVNODE;
  *parent = n->parent;
  return CR_SUCCESS;
}
