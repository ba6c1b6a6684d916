#include "net_host.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::net {
namespace {

struct Mapping {
  int errnoValue;
  int wsa;
};
// Windows Sockets codes of the host's errors.
constexpr Mapping kErrors[] = {
    {EINTR, 10004},        {EBADF, 10038},       {EFAULT, 10014},       {EINVAL, 10022},     {EMFILE, 10024},
    {ENFILE, 10024},       {EWOULDBLOCK, 10035}, {EINPROGRESS, 10035},  {EALREADY, 10037},   {ENOTSOCK, 10038},
    {EMSGSIZE, 10040},     {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},  {EADDRNOTAVAIL, 10049},
    {ENETUNREACH, 10051},  {ECONNABORTED, 10053}, {ECONNRESET, 10054},  {EPIPE, 10054},      {ENOBUFS, 10055},
    {EISCONN, 10056},      {ENOTCONN, 10057},    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},
    {EHOSTUNREACH, 10065},
};
constexpr int kTimedOut = 10060;

int Wsa(int e) {
  for (const Mapping& m : kErrors)
    if (m.errnoValue == e) return m.wsa;
  return 10022;
}

int Fd(std::intptr_t fd) { return static_cast<int>(fd); }

bool Blocking(std::intptr_t fd) {
  const int flags = ::fcntl(Fd(fd), F_GETFL);
  return flags >= 0 && !(flags & O_NONBLOCK);
}

// Reading SO_ERROR clears it; select reads it to tell a failed connect, so
// it is kept here for the caller's own getsockopt.
std::mutex g_keptMutex;
std::map<int, int> g_kept;

int TakeError(std::intptr_t fd, int& error) {
  {
    std::lock_guard lock(g_keptMutex);
    if (auto it = g_kept.find(Fd(fd)); it != g_kept.end()) {
      error = it->second;
      g_kept.erase(it);
      return 0;
    }
  }
  int e = 0;
  socklen_t n = sizeof e;
  if (::getsockopt(Fd(fd), SOL_SOCKET, SO_ERROR, &e, &n) != 0) return Wsa(errno);
  error = e ? Wsa(e) : 0;
  return 0;
}

timeval Timeval(std::chrono::nanoseconds real) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(real).count();
  return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

}  // namespace

int Open(std::intptr_t& fd) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return Wsa(errno);
  fd = s;
  return 0;
}

int Close(std::intptr_t fd) {
  {
    std::lock_guard lock(g_keptMutex);
    g_kept.erase(Fd(fd));
  }
  return ::close(Fd(fd)) == 0 ? 0 : Wsa(errno);
}

int SetBlocking(std::intptr_t fd, bool blocking) {
  const int flags = ::fcntl(Fd(fd), F_GETFL);
  if (flags < 0) return Wsa(errno);
  return ::fcntl(Fd(fd), F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0 ? 0 : Wsa(errno);
}

int Connect(std::intptr_t fd, std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  if (::connect(Fd(fd), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
  return Wsa(errno);
}

int Send(std::intptr_t fd, const void* data, int length, int& sent) {
  const ssize_t n = ::send(Fd(fd), data, static_cast<size_t>(std::max(length, 0)), MSG_NOSIGNAL);
  if (n < 0) return errno == EAGAIN && Blocking(fd) ? kTimedOut : Wsa(errno);
  sent = static_cast<int>(n);
  return 0;
}

int Recv(std::intptr_t fd, void* data, int length, int& received) {
  ssize_t n;
  do n = ::recv(Fd(fd), data, static_cast<size_t>(std::max(length, 0)), 0);
  while (n < 0 && errno == EINTR);
  // A blocking socket that gives up has met its receive time-out.
  if (n < 0) return errno == EAGAIN && Blocking(fd) ? kTimedOut : Wsa(errno);
  received = static_cast<int>(n);
  return 0;
}

int SetTimeout(std::intptr_t fd, bool receive, std::chrono::nanoseconds real) {
  const timeval tv = Timeval(real);
  return ::setsockopt(Fd(fd), SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv) == 0 ? 0 : Wsa(errno);
}

int PendingError(std::intptr_t fd, int& error) { return TakeError(fd, error); }

int Wait(std::vector<Watch>& watches, std::chrono::nanoseconds real, bool forever, int& ready) {
  std::vector<pollfd> fds;
  for (const Watch& w : watches)
    fds.push_back({Fd(w.fd), static_cast<short>((w.read ? POLLIN : 0) | (w.write || w.except ? POLLOUT : 0)), 0});
  const timespec ts{static_cast<time_t>(real.count() / 1000000000), static_cast<long>(real.count() % 1000000000)};
  int n;
  do n = ::ppoll(fds.data(), fds.size(), forever ? nullptr : &ts, nullptr);
  while (n < 0 && errno == EINTR);
  if (n < 0) return Wsa(errno);
  ready = 0;
  for (size_t i = 0; i < watches.size(); ++i) {
    Watch& w = watches[i];
    const short r = fds[i].revents;
    if (r & POLLNVAL) return 10038;
    int pending = 0;
    // A connect that failed shows as an error on the socket, not as a place to write.
    if (r & (POLLERR | POLLHUP) && (w.write || w.except) && TakeError(w.fd, pending) == 0 && pending) {
      std::lock_guard lock(g_keptMutex);
      g_kept[Fd(w.fd)] = pending;
    }
    w.failed = w.except && pending != 0;
    w.writable = w.write && r & POLLOUT && pending == 0;
    w.readable = w.read && r & (POLLIN | POLLHUP | POLLERR);
    ready += w.readable + w.writable + w.failed;
  }
  return 0;
}

}  // namespace platform::net
