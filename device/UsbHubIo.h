// The hub I/O controls both hub walks send (the inventory and the
// host-controller walk), with the reply checks in one place.
#pragma once
#include <win/types.h>
#include <win/usbioctl.h>

#include <memory>
#include <string>

#include <afx/cstring.h>

namespace zvhub {

// The hub descriptor's port count; 0 when the node information cannot be read.
int PortCount(HANDLE hub);

// The port's connection information in the _EX layout: asked with _EX, else
// with the plain control and its low-speed flag turned into a speed
// (set: 0, clear: 1). bytesReturned of the answering call in *returned.
BOOL ConnectionInfo(HANDLE hub, ULONG port, USB_NODE_CONNECTION_INFORMATION_EX& info, DWORD* returned);

// A name that a control returns in two calls (a fixed header with the whole
// reply's length, then the reply): the driver key of a port, a downstream
// hub's name, a host controller's root hub. Null on failure, when the
// reported length is no more than the header, or past a sane size.
std::unique_ptr<WCHAR[]> DriverKeyName(HANDLE hub, ULONG port);
std::unique_ptr<WCHAR[]> NodeConnectionName(HANDLE hub, ULONG port);
std::unique_ptr<WCHAR[]> RootHubName(HANDLE controller);

// The text of a string descriptor when its header is sound: at least its
// own 2 bytes, type 3, and no longer than the bytes received.
bool StringDescriptorText(const BYTE* data, size_t received, CString* text);

}  // namespace zvhub
