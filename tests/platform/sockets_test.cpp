// Windows Sockets facts the network-camera code relies on, against a peer on
// the loopback interface.
#include <gtest/gtest.h>

#include <win/winsock2.h>

#include <platform/clock.h>

#include "support/net_peer.h"

namespace {

using tvtest::LoopbackPeer;

// Drives start-up, connect, receive and address parsing against sockets on 127.0.0.1. Two of the
// tests declare a Started first: it holds one start-up reference for the whole body and, being
// destroyed last, drops it only after the sockets and peers are done. The start-up test does its
// own counting instead, so it needs no reference to be in force when it begins. ConnectAndSelect
// turns one connect attempt into a pair of flags that the caller compares with its table.
class Started {
 public:
  Started() { EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data_), 0); }
  ~Started() { WSACleanup(); }

 private:
  WSADATA data_{};
};

// Takes the port in host order and swaps it with htons; inet_addr already returns network order,
// so the address must not be swapped again.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = inet_addr("127.0.0.1");
  return a;
}

// A non-blocking connect and one select on the write and exception sets.
int ConnectAndSelect(SOCKET s, std::uint16_t port, bool& writable, bool& failed) {
  // A non-zero value switches the socket to non-blocking, and it stays so after the return.
  u_long on = 1;
  EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
  const sockaddr_in a = Loopback(port);
  EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "a connect that does not block reports it would";
  fd_set w, x;
  FD_ZERO(&w);
  FD_ZERO(&x);
  FD_SET(s, &w);
  FD_SET(s, &x);
  const TIMEVAL tv{3, 0};
  // Windows ignores the first argument. select rewrites both sets to hold just the ready sockets
  // and returns their total: 1 means one set has the socket, 2 would mean both, 0 that three
  // seconds ran out.
  const int n = select(0, nullptr, &w, &x, &tv);
  writable = FD_ISSET(s, &w);
  failed = FD_ISSET(s, &x);
  return n;
}

TEST(Sockets, StartupOffersVersionTwoTwoAndCountsItsCleanups) {
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED) << "nothing works before WSAStartup";
  WSADATA d{};
  ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &d), 0);
  EXPECT_EQ(d.wVersion, MAKEWORD(2, 2)) << "a higher request gets the highest offered";
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &d), 0);
  EXPECT_EQ(d.wVersion, MAKEWORD(1, 1));
  // References so far: 3.0 makes one, 1.1 a second, and this refused request adds none. The first
  // clean-up leaves one, the next leaves zero, and a third has nothing to release.
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &d), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSACleanup(), 0);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_NE(s, INVALID_SOCKET) << "one startup is still in force";
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(Sockets, AFailedConnectIsInTheExceptionSetNotWritable) {
  Started started;
  struct Case {
    const char* what;
    bool listener;
    bool writable, failed;
  } cases[] = {{"a listener accepts", true, true, false}, {"nobody listens", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackPeer peer({0, {}, true});
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    bool writable = false, failed = false;
    EXPECT_EQ(ConnectAndSelect(s, c.listener ? peer.Port() : LoopbackPeer::UnusedPort(), writable, failed), 1);
    EXPECT_EQ(writable, c.writable);
    EXPECT_EQ(failed, c.failed);
    // Starts at -1, which matches neither expected result, so a call that stored nothing would be
    // noticed.
    int error = -1, n = sizeof error;
    EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &n), 0);
    EXPECT_EQ(error, c.listener ? 0 : WSAECONNREFUSED);
    closesocket(s);
  }
}

TEST(Sockets, ReceiveTimesOutOnASilentPeerAndGivesZeroAtItsClose) {
  Started started;
  // At a scale of 50 the 3000 ms time-out should take about 60 ms of real time.
  platform::ScopedClockScale fast(50);
  for (bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "closes");
    LoopbackPeer peer({0, {'h', 'i'}, !silent});
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in a = Loopback(peer.Port());
    ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    const DWORD ms = 3000;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    char b[8];
    int got = 0;
    // TCP may hand over the two bytes separately. Asking for 2 - got drains exactly the greeting,
    // so the next recv meets only silence or the close.
    while (got < 2) {
      const int n = recv(s, b + got, 2 - got, 0);
      ASSERT_GT(n, 0);
      got += n;
    }
    const std::uint64_t start = platform::Clock::NowMs();
    if (silent) {
      EXPECT_EQ(recv(s, b, sizeof b, 0), SOCKET_ERROR);
      EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
      EXPECT_GE(platform::Clock::NowMs() - start, 2900u) << "the time-out is platform time";
    } else {
      EXPECT_EQ(recv(s, b, sizeof b, 0), 0) << "an orderly close reads as 0 bytes";
    }
    closesocket(s);
  }
}

TEST(Sockets, InetAddrTakesDottedFourPartsOnly) {
  struct Case {
    const char* text;
    ULONG address;
  } cases[] = {
      {"127.0.0.1", 0x0100007F}, {"10.1.2.3", 0x0302010A}, {"255.255.255.255", INADDR_NONE},
      {"1.2.3", INADDR_NONE},    {"1.2.3.4.5", INADDR_NONE}, {"256.1.1.1", INADDR_NONE},
      {"a.b.c.d", INADDR_NONE},  {"", INADDR_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(inet_addr(c.text), c.address) << c.text;
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
  EXPECT_EQ(htons(0x1234), 0x3412);
}

}  // namespace
