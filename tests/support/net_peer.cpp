/*
 * Plays one scripted TCP conversation on a thread of its own. The constructor opens the listener
 * and the stop pipe before it starts Run, which accepts, reads, replies and closes. Request()
 * waits on replied_ from the test's thread, and the destructor uses the pipe to cut Run's waits
 * short.
 */
#include "support/net_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tvtest {
namespace {

constexpr int kWaitMs = 5000;

int Listen(std::uint16_t& port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // The port in the address is still 0, so bind lets the system choose a free one and getsockname
  // reads it back.
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    if (s >= 0) ::close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
}

// Waits for fd to be readable, or the stop pipe; false on either of the latter or a time-out.
bool Readable(int fd, int stop, int ms) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  return ::poll(p, 2, ms) > 0 && (p[0].revents & POLLIN) && !(p[1].revents & POLLIN);
}

}  // namespace

LoopbackPeer::LoopbackPeer(Script script) : script_(std::move(script)) {
  listener_ = Listen(port_);
  // poll ignores negative descriptors, so without a pipe the waits simply run to their time
  // limits.
  if (::pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
  // The byte is never read, so the pipe stays readable and ends each later wait too. The
  // descriptors are closed only after the join, as Run still uses them.
  if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
  thread_.join();
  for (int fd : {listener_, stop_[0], stop_[1]})
    if (fd >= 0) ::close(fd);
}

void LoopbackPeer::Run() {
  if (listener_ < 0 || !Readable(listener_, stop_[0], kWaitMs)) return;
  const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  ++connections_;
  std::vector<std::uint8_t> got;
  // readFirst is a minimum: one recv may bring more, and all of it is kept.
  while (got.size() < script_.readFirst && Readable(c, stop_[0], kWaitMs)) {
    std::uint8_t b[4096];
    const ssize_t n = ::recv(c, b, sizeof b, 0);
    if (n <= 0) break;
    got.insert(got.end(), b, b + n);
  }
  request_ = got;
  // MSG_NOSIGNAL keeps a client that has already closed from killing the test process with
  // SIGPIPE.
  if (!script_.reply.empty()) (void)!::send(c, script_.reply.data(), script_.reply.size(), MSG_NOSIGNAL);
  // Set after request_ is filled, so a reader that sees true finds the request complete.
  replied_ = true;
  if (!script_.closeAfter) {
    pollfd p{stop_[0], POLLIN, 0};
    ::poll(&p, 1, 30000);
  }
  ::close(c);
}

std::vector<std::uint8_t> LoopbackPeer::Request() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!replied_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return request_;
}

std::uint16_t LoopbackPeer::UnusedPort() {
  std::uint16_t port = 0;
  const int s = Listen(port);
  if (s >= 0) ::close(s);
  return port;
}

std::vector<std::uint8_t> LoopbackPeer::Reply(std::uint16_t command, std::uint16_t status, std::uint32_t length,
                                              const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> r = {static_cast<std::uint8_t>(command), static_cast<std::uint8_t>(command >> 8),
                                 static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(status >> 8), 0, 0, 0, 0};
  // Low byte first: 0x1234 is sent as 34 12 00 00. The length is the caller's and need not match
  // the payload.
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

}  // namespace tvtest
