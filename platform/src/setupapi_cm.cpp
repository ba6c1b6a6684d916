// CM_* over the bench's current device tree (no snapshot: a removed node's
// DEVINST is invalid at once, as on Windows).
#include <win/cfgmgr.h>

#include <sim/device_tree.h>
#include <sim/hotplug.h>
#include <sim/setup_faults.h>
#include <win/text.h>

#include <cstring>
#include <optional>
#include <string>

#include "setupapi_internal.h"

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
  std::wstring id;
  if (CONFIGRET cr = Node(devInst, flags, tree, n)) {
    std::optional<std::wstring> phantom = flags ? std::nullopt : sim::PhantomInstanceId(devInst);
    if (!phantom) return cr;
    id = *phantom;
  } else {
    id = n->instanceId;
  }
  const size_t len = id.size();
  if (bufferLen < len) return CR_BUFFER_SMALL;
  // Exactly the id's length: copied without a terminator, and still success.
  std::memcpy(buffer, id.c_str(), len * sizeof(WCHAR));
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

CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags) {
  if (!child) return CR_INVALID_POINTER;
  *child = 0;
  sim::DeviceTree tree;
  const sim::DevNode* n = nullptr;
  if (CONFIGRET cr = Node(devInst, flags, tree, n)) return cr;
  for (const auto& c : tree.Nodes())
    if (c.parent == n->devinst) {
      *child = c.devinst;
      return CR_SUCCESS;
    }
  return CR_NO_SUCH_DEVNODE;
}

CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG flags) {
  if (!sibling) return CR_INVALID_POINTER;
  *sibling = 0;
  sim::DeviceTree tree;
  const sim::DevNode* n = nullptr;
  if (CONFIGRET cr = Node(devInst, flags, tree, n)) return cr;
  if (!n->parent) return CR_NO_SUCH_DEVNODE;  // the root has none
  bool after = false;
  for (const auto& c : tree.Nodes()) {
    if (after && c.parent == n->parent) {
      *sibling = c.devinst;
      return CR_SUCCESS;
    }
    after = after || &c == n;
  }
  return CR_NO_SUCH_DEVNODE;
}

CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, PCWSTR deviceId, ULONG flags) {
  if (!devInst) return CR_INVALID_POINTER;
  *devInst = 0;
  if (flags & ~CM_LOCATE_DEVNODE_BITS) return CR_INVALID_FLAG;
  const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
  // The tree holds present nodes only: a phantom is not there either.
  const sim::DevNode* n = deviceId && *deviceId ? tree.FindInstance(deviceId) : tree.Find(1);
  if (!n) return CR_NO_SUCH_DEVNODE;
  *devInst = n->devinst;
  return CR_SUCCESS;
}

CONFIGRET CM_Locate_DevNodeA(PDEVINST devInst, LPCSTR deviceId, ULONG flags) {
  const std::wstring id = deviceId ? win::AnsiToWide(deviceId) : std::wstring();
  return CM_Locate_DevNodeW(devInst, deviceId ? id.c_str() : nullptr, flags);
}

CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST devInst, ULONG property, PULONG regType, PVOID buffer,
                                            PULONG length, ULONG flags) {
  if (!length || (!buffer && *length)) return CR_INVALID_POINTER;
  if (property < CM_DRP_MIN || property > CM_DRP_MAX) return CR_INVALID_PROPERTY;
  sim::DeviceTree tree;
  const sim::DevNode* n = nullptr;
  if (CONFIGRET cr = Node(devInst, flags, tree, n)) return cr;
  platform::Property p;
  if (!platform::ReadProperty(*n, property - 1, p)) return CR_NO_SUCH_VALUE;
  const ULONG needed = static_cast<ULONG>(p.bytes.size());
  const ULONG room = *length;
  *length = needed;
  if (room < needed) return CR_BUFFER_SMALL;
  if (regType) *regType = p.type;
  std::memcpy(buffer, p.bytes.data(), needed);
  return CR_SUCCESS;
}
