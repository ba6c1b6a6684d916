// The network camera: one TCP connection of the library and its one request.
#include <win/console.h>
#include <win/winsock2.h>

#include <cstring>
#include <memory>
#include <new>

#include "device/DescriptorWalk.h"
#include "device/ZvCamEx.h"
#include "device/ZvCamExInternal.h"

namespace {

SOCKET g_connection = INVALID_SOCKET;
DWORD g_serial = 0;

constexpr char kScheme[] = "rtsp://";
constexpr size_t kHostChars = 64;

bool SendAll(SOCKET s, const BYTE* data, int length) {
  for (int sent = 0; sent < length;) {
    const int n = send(s, reinterpret_cast<const char*>(data) + sent, length - sent, 0);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

// Reads until `have` reaches `want`; a close or a failure (the receive
// time-out included) gives false.
bool ReceiveTo(SOCKET s, BYTE* data, DWORD& have, DWORD want) {
  while (have < want) {
    const int n = recv(s, reinterpret_cast<char*>(data) + have, static_cast<int>(want - have), 0);
    if (n <= 0) return false;
    have += static_cast<DWORD>(n);
  }
  return true;
}

void SetTimeouts(SOCKET s) {
  const DWORD receive = ZV_NET_RECEIVE_MS;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive), sizeof receive);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&receive), sizeof receive);
}

// Connects without blocking, waiting at most the connect time.
bool Connect(SOCKET s, ULONG address, WORD port) {
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = address;
  if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    const TIMEVAL wait{ZV_NET_CONNECT_MS / 1000, (ZV_NET_CONNECT_MS % 1000) * 1000};
    if (select(0, nullptr, &writable, &failed, &wait) <= 0 || FD_ISSET(s, &failed) || !FD_ISSET(s, &writable))
      return false;
  }
  u_long off = 0;
  return ioctlsocket(s, FIONBIO, &off) == 0;
}

}  // namespace

UINT_PTR zvcamex::NetConnection() { return g_connection; }
DWORD zvcamex::NetConnectionSerial() { return g_serial; }

void ZvCamEx_CloseNetCam() {
  if (g_connection == INVALID_SOCKET) return;
  closesocket(g_connection);
  g_connection = INVALID_SOCKET;
}

int ZvCamEx_OpenNetCam(ZvCamDeviceContext* ctx, const char* address, BOOL reconnect, WORD port) {
  if (!ctx) return 1;
  if (reconnect) ZvCamEx_CloseNetCam();
  // A network context keeps its information record across a reconnect.
  ZvCamDeviceInfo* info = std::memcmp(ctx->magic, ZV_CONTEXT_MAGIC_IPCD, 4) == 0 ? ctx->pInfo : nullptr;
  std::memset(ctx, 0, sizeof *ctx);
  ctx->pInfo = info;
  std::memcpy(ctx->magic, ZV_CONTEXT_MAGIC_IPCD, 4);
  ctx->dwExClassKind = ZV_EXCLASS_CAMERA;
  ctx->hNetSocket = g_connection;
  ctx->dwNetConnection = g_serial;
  if (address) std::strncpy(ctx->szNetAddress, address, sizeof ctx->szNetAddress - 1);
  if (!address || !address[0] || g_connection != INVALID_SOCKET) return 0;

  if (std::strncmp(address, kScheme, sizeof kScheme - 1) != 0) return 1;
  const char* host = address + sizeof kScheme - 1;
  const char* colon = std::strrchr(host, ':');
  if (!colon) {
    WinPrintf(L"RTSP address is wrong!\n");
    return 1;
  }
  const size_t n = static_cast<size_t>(colon - host);
  char text[kHostChars] = {};
  if (n >= sizeof text) return 1;
  std::memcpy(text, host, n);
  const ULONG ip = inet_addr(text);
  if (ip == INADDR_NONE) return 1;

  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  if (!Connect(s, ip, port)) {
    closesocket(s);
    return -1;
  }
  SetTimeouts(s);
  g_connection = s;
  ctx->hNetSocket = s;
  ctx->dwNetConnection = ++g_serial;
  return 0;
}

DWORD ZvCamEx_NetRequest(BYTE* buf, DWORD size, DWORD* received) {
  if (received) *received = 0;
  if (g_connection == INVALID_SOCKET || (!buf && size)) return 1;
  auto fail = [] {
    ZvCamEx_CloseNetCam();
    return DWORD{1};
  };
  const BYTE request[ZV_NET_HEADER_SIZE] = {ZV_NET_COMMAND_INFO};
  if (!SendAll(g_connection, request, sizeof request)) return fail();

  std::unique_ptr<BYTE[]> staging(new (std::nothrow) BYTE[ZV_NET_STAGING_SIZE]);
  if (!staging) return 1;
  // The first read takes what has come, up to the staging size; more than
  // the reply is dropped.
  const int first = recv(g_connection, reinterpret_cast<char*>(staging.get()), ZV_NET_STAGING_SIZE, 0);
  if (first <= 0) return fail();
  DWORD have = static_cast<DWORD>(first);
  if (!ReceiveTo(g_connection, staging.get(), have, ZV_NET_HEADER_SIZE)) return fail();
  const WORD status = zvcam::Le16(staging.get() + 2);
  const DWORD length = zvcam::Le32(staging.get() + 8);
  // The length is the peer's: a reply that cannot fit the staging area
  // leaves the stream unreadable.
  if (length > ZV_NET_STAGING_SIZE - ZV_NET_HEADER_SIZE) return fail();
  if (!ReceiveTo(g_connection, staging.get(), have, ZV_NET_HEADER_SIZE + length)) return fail();
  if (status) return status;
  if (length > size) return 1;
  if (length) std::memcpy(buf, staging.get() + ZV_NET_HEADER_SIZE, length);
  if (received) *received = length;
  return 0;
}
