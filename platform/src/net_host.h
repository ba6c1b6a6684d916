// The host's TCP/IP for the Windows Sockets stand-in, in plain types (the
// host's socket headers and the Windows ones cannot meet in one file).
// Each returns 0 or the Windows Sockets error of the failure.
#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

namespace platform::net {

int Open(std::intptr_t& fd);  // TCP over IPv4
int Close(std::intptr_t fd);
int SetBlocking(std::intptr_t fd, bool blocking);
// Address and port in network order. A socket that does not block answers WSAEWOULDBLOCK.
int Connect(std::intptr_t fd, std::uint32_t address, std::uint16_t port);
int Send(std::intptr_t fd, const void* data, int length, int& sent);
int Recv(std::intptr_t fd, void* data, int length, int& received);
// Zero is no time-out.
int SetTimeout(std::intptr_t fd, bool receive, std::chrono::nanoseconds real);
int PendingError(std::intptr_t fd, int& error);

struct Watch {
  std::intptr_t fd;
  bool read, write, except;
  bool readable = false, writable = false, failed = false;
};
// Negative: no time-out.
int Wait(std::vector<Watch>& watches, std::chrono::nanoseconds real, bool forever, int& ready);

}  // namespace platform::net
