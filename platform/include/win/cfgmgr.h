// The configuration manager (CM_*) over the bench's device tree.
#pragma once
#include <win/types.h>

using DEVINST = DWORD;
using PDEVINST = DEVINST*;
using DEVNODE = DWORD;
using CONFIGRET = DWORD;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_BUFFER_SMALL 0x0000001A
#define CR_NO_SUCH_VALUE 0x00000025
#define CR_INVALID_PROPERTY 0x00000035

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001
#define CM_LOCATE_DEVNODE_CANCELREMOVE 0x00000002
#define CM_LOCATE_DEVNODE_NOVALIDATION 0x00000004
#define CM_LOCATE_DEVNODE_BITS 0x00000007

// Registry properties of a node: the SPDRP_ numbers plus one.
#define CM_DRP_DEVICEDESC 0x00000001
#define CM_DRP_HARDWAREID 0x00000002
#define CM_DRP_SERVICE 0x00000005
#define CM_DRP_CLASS 0x00000008
#define CM_DRP_CLASSGUID 0x00000009
#define CM_DRP_DRIVER 0x0000000A
#define CM_DRP_FRIENDLYNAME 0x0000000D
#define CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME 0x0000000F
#define CM_DRP_ENUMERATOR_NAME 0x00000017
#define CM_DRP_ADDRESS 0x0000001D
#define CM_DRP_LOCATION_PATHS 0x00000024
#define CM_DRP_MIN 0x00000001
#define CM_DRP_MAX 0x00000025

#define DN_DRIVER_LOADED 0x00000002
#define DN_STARTED 0x00000008
#define DN_HAS_PROBLEM 0x00000400
#define DN_DISABLEABLE 0x00002000
#define DN_NT_ENUMERATOR 0x00800000
#define DN_NT_DRIVER 0x01000000

#define CM_PROB_FAILED_START 0x0000000A

#define MAX_DEVICE_ID_LEN 200

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Device_IDW(DEVINST devInst, PWSTR buffer, ULONG bufferLen, ULONG flags);
CONFIGRET CM_Get_Device_ID_Size(PULONG len, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG flags);
// A null or empty id locates the root of the tree.
CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, PCWSTR deviceId, ULONG flags);
CONFIGRET CM_Locate_DevNodeA(PDEVINST devInst, LPCSTR deviceId, ULONG flags);
CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST devInst, ULONG property, PULONG regType, PVOID buffer,
                                            PULONG length, ULONG flags);

#define CM_REENUMERATE_NORMAL 0x00000000
#define CM_REENUMERATE_SYNCHRONOUS 0x00000001
#define CM_REENUMERATE_RETRY_INSTALLATION 0x00000002
#define CM_REENUMERATE_ASYNCHRONOUS 0x00000004
#define CM_REENUMERATE_BITS 0x00000007
// Looks for arrivals and removals below the node: on the bench, every plug,
// unplug or re-enumeration already due has happened when it returns.
CONFIGRET CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags);
