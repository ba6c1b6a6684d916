// Windows Sockets 2 over the host's TCP/IP (net_host.cpp).
#include <win/errors.h>
#include <win/winsock2.h>

#include <platform/clock.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "net_host.h"

namespace {

std::atomic<int> g_started{0};

constexpr WORD kHighest = MAKEWORD(2, 2);

// The result of a call: 0, or SOCKET_ERROR with the error kept for WSAGetLastError.
int Result(int error) {
  if (!error) return 0;
  WSASetLastError(error);
  return SOCKET_ERROR;
}

bool Started() {
  if (g_started.load() > 0) return true;
  WSASetLastError(WSANOTINITIALISED);
  return false;
}

std::intptr_t Fd(SOCKET s) { return static_cast<std::intptr_t>(s); }

}  // namespace

int WSAStartup(WORD requested, LPWSADATA data) {
  if (!data) return WSAEFAULT;
  if (LOBYTE(requested) < 1) return WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof *data);
  const bool above = LOBYTE(requested) > 2 || (LOBYTE(requested) == 2 && HIBYTE(requested) > 2);
  data->wVersion = above ? kHighest : requested;
  data->wHighVersion = kHighest;
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_started;
  return 0;
}

int WSACleanup() {
  for (int n = g_started.load(); n > 0;)
    if (g_started.compare_exchange_weak(n, n - 1)) return 0;
  return Result(WSANOTINITIALISED);
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

SOCKET socket(int af, int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  if (af != AF_INET || type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP)) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  std::intptr_t fd = -1;
  if (int e = platform::net::Open(fd)) {
    WSASetLastError(e);
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int closesocket(SOCKET s) {
  if (!Started()) return SOCKET_ERROR;
  return Result(platform::net::Close(Fd(s)));
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  if (!Started()) return SOCKET_ERROR;
  if (cmd != FIONBIO || !argp) return Result(WSAEINVAL);
  return Result(platform::net::SetBlocking(Fd(s), *argp == 0));
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  if (!Started()) return SOCKET_ERROR;
  if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return Result(WSAEFAULT);
  const auto* in = reinterpret_cast<const sockaddr_in*>(name);
  if (in->sin_family != AF_INET) return Result(WSAEAFNOSUPPORT);
  return Result(platform::net::Connect(Fd(s), in->sin_addr.s_addr, in->sin_port));
}

int send(SOCKET s, const char* buf, int len, int) {
  if (!Started()) return SOCKET_ERROR;
  if (!buf || len < 0) return Result(WSAEFAULT);
  int sent = 0;
  if (int e = platform::net::Send(Fd(s), buf, len, sent)) return Result(e);
  return sent;
}

int recv(SOCKET s, char* buf, int len, int) {
  if (!Started()) return SOCKET_ERROR;
  if (!buf || len < 0) return Result(WSAEFAULT);
  int received = 0;
  if (int e = platform::net::Recv(Fd(s), buf, len, received)) return Result(e);
  return received;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  if (!Started()) return SOCKET_ERROR;
  if (level != SOL_SOCKET || (optname != SO_RCVTIMEO && optname != SO_SNDTIMEO)) return Result(WSAEINVAL);
  if (!optval || optlen < static_cast<int>(sizeof(DWORD))) return Result(WSAEFAULT);
  DWORD ms = 0;  // a DWORD of milliseconds, 0 for none
  std::memcpy(&ms, optval, sizeof ms);
  return Result(platform::net::SetTimeout(Fd(s), optname == SO_RCVTIMEO, platform::Clock::RealDuration(ms)));
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  if (!Started()) return SOCKET_ERROR;
  if (level != SOL_SOCKET || optname != SO_ERROR) return Result(WSAEINVAL);
  if (!optval || !optlen || *optlen < static_cast<int>(sizeof(int))) return Result(WSAEFAULT);
  int pending = 0;
  if (int e = platform::net::PendingError(Fd(s), pending)) return Result(e);
  std::memcpy(optval, &pending, sizeof pending);
  *optlen = sizeof pending;
  return 0;
}

int WinSockSelect(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const TIMEVAL* timeout) {
  if (!Started()) return SOCKET_ERROR;
  std::vector<platform::net::Watch> watches;
  for (int fd = 0; fd < FD_SETSIZE; ++fd) {
    const bool r = readfds && FD_ISSET(fd, readfds), w = writefds && FD_ISSET(fd, writefds),
               x = exceptfds && FD_ISSET(fd, exceptfds);
    if (r || w || x) watches.push_back({fd, r, w, x});
  }
  if (watches.empty()) return Result(WSAEINVAL);
  const std::uint64_t ms =
      timeout ? static_cast<std::uint64_t>(timeout->tv_sec) * 1000 + static_cast<std::uint64_t>(timeout->tv_usec) / 1000
              : 0;
  int ready = 0;
  if (int e = platform::net::Wait(watches, platform::Clock::RealDuration(ms), !timeout, ready)) return Result(e);
  for (fd_set* set : {readfds, writefds, exceptfds})
    if (set) FD_ZERO(set);
  for (const auto& w : watches) {
    if (w.readable) FD_SET(static_cast<int>(w.fd), readfds);
    if (w.writable) FD_SET(static_cast<int>(w.fd), writefds);
    if (w.failed) FD_SET(static_cast<int>(w.fd), exceptfds);
  }
  return ready;
}

ULONG inet_addr(const char* cp) {
  if (!cp) return INADDR_NONE;
  ULONG parts[4] = {};
  int n = 0;
  const char* p = cp;
  for (; n < 4; ++n) {
    if (*p < '0' || *p > '9') return INADDR_NONE;
    ULONG v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      v = v * 10 + static_cast<ULONG>(*p - '0');
      if (v > 255) return INADDR_NONE;
    }
    parts[n] = v;
    if (n < 3 && *p++ != '.') return INADDR_NONE;
  }
  if (*p) return INADDR_NONE;
  // Network order: the first part is the lowest byte in memory.
  return parts[0] | parts[1] << 8 | parts[2] << 16 | parts[3] << 24;
}

u_short htons(u_short v) { return static_cast<u_short>(v << 8 | v >> 8); }
u_short ntohs(u_short v) { return htons(v); }
ULONG htonl(ULONG v) { return (v & 0xFF) << 24 | (v & 0xFF00) << 8 | (v >> 8 & 0xFF00) | v >> 24; }
