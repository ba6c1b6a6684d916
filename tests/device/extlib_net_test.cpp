// The network camera of the extended library against peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <win/console.h>
#include <win/winsock2.h>

#include <chrono>
#include <cstring>
#include <string>

#include "device/ExtUnitPlain.h"
#include "device/ZvCamApi.h"
#include "device/ZvCamEx.h"
#include "support/fixtures.h"
#include "support/net_peer.h"

#include <platform/clock.h>
#include <platform/kobject.h>
#include <tv/vendor_constants.h>

namespace {

using tvtest::LoopbackPeer;
using Bytes = std::vector<std::uint8_t>;

// Sockets up, console captured, the library's connection closed at the end.
class NetCam {
 public:
  NetCam() : fast_(50) {
    WSADATA d{};
    WSAStartup(MAKEWORD(2, 2), &d);
    old_ = win::console::SetSink([this](std::string_view s) { out_ += s; });
  }
  ~NetCam() {
    ZvCamEx_CloseNetCam();
    WSACleanup();
    win::console::SetSink(old_);
  }
  const std::string& Out() const { return out_; }
  static std::string Address(std::uint16_t port) { return "rtsp://127.0.0.1:" + std::to_string(port) + "/x"; }

 private:
  platform::ScopedClockScale fast_;
  win::console::Sink old_;
  std::string out_;
};

TEST(ExtNet, OpenTakesOnlyRtspAddressesWithAHostBeforeTheLastColon) {
  LoopbackPeer listener({0, {}, false});
  const std::uint16_t port = listener.Port(), closed = LoopbackPeer::UnusedPort();
  struct Case {
    const char* what;
    std::string address;
    std::uint16_t port;
    int result;
    bool message;
  } cases[] = {
      {"empty: the context only", "", port, 0, false},
      {"another scheme", "http://1.2.3.4", port, 1, false},
      {"no colon after the host", "rtsp://1.2.3.4", port, 1, true},
      {"a host that is not dotted IPv4", "rtsp://camera.local:554/x", port, 1, false},
      {"nobody listens", NetCam::Address(closed), closed, -1, false},
      {"a listener", NetCam::Address(port), port, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetCam net;
    ZvCamDeviceContext ctx{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZvCamEx_OpenNetCam(&ctx, c.address.c_str(), FALSE, c.port), c.result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(std::memcmp(ctx.magic, ZV_CONTEXT_MAGIC_IPCD, 4), 0);
    EXPECT_STREQ(ctx.szNetAddress, c.address.c_str());
    EXPECT_EQ(net.Out().find("RTSP address is wrong!") != std::string::npos, c.message);
    EXPECT_EQ(ctx.hNetSocket != INVALID_SOCKET, c.result == 0 && !c.address.empty());
  }
}

TEST(ExtNet, AnOpenConnectionIsKeptUnlessReconnectIsAsked) {
  LoopbackPeer first({0, {}, false}), second({0, {}, false});
  NetCam net;
  ZvCamDeviceContext a{}, b{}, c{};
  ASSERT_EQ(ZvCamEx_OpenNetCam(&a, NetCam::Address(first.Port()).c_str(), FALSE, first.Port()), 0);
  EXPECT_EQ(ZvCamEx_OpenNetCam(&b, NetCam::Address(second.Port()).c_str(), FALSE, second.Port()), 0);
  EXPECT_EQ(b.hNetSocket, a.hNetSocket) << "only the context is written";
  EXPECT_EQ(second.Connections(), 0);
  EXPECT_EQ(ZvCamEx_OpenNetCam(&c, NetCam::Address(second.Port()).c_str(), TRUE, second.Port()), 0);
  second.Request();
  EXPECT_EQ(second.Connections(), 1);
  // Closing a context whose connection is no longer the library's leaves
  // the new one, even when the system gave it the old socket's number.
  ZvCamEx_CloseDeviceInstance(&a);
  const std::uint64_t start = platform::Clock::NowMs();
  BYTE buf[4];
  EXPECT_EQ(ZvCamEx_NetRequest(buf, sizeof buf, nullptr), 1u);
  EXPECT_GE(platform::Clock::NowMs() - start, 2900u) << "the second peer was still connected, and silent";
}

TEST(ExtNet, RequestAgainstPeersThatAnswerMisbehaveOrFallSilent) {
  const Bytes hex = {'0', 'x', '1', 'A', '2', 'B'};
  const Bytes full = LoopbackPeer::Reply(15, 0, 6, hex);
  struct Case {
    const char* what;
    LoopbackPeer::Script script;
    DWORD size;
    DWORD result;
    bool connected;
    Bytes payload;
  } cases[] = {
      {"an answer", {12, LoopbackPeer::Reply(15, 0, 6, hex), false}, 16, 0, true, hex},
      {"more than the reply: the rest is dropped", {12, [&] { Bytes r = LoopbackPeer::Reply(15, 0, 6, hex);
                                                      r.insert(r.end(), 20, 'x'); return r; }(), false},
       16, 0, true, hex},
      {"status 5", {12, LoopbackPeer::Reply(15, 5, 0, {}), false}, 16, 5, true, {}},
      {"a payload larger than the buffer", {12, LoopbackPeer::Reply(15, 0, 6, hex), false}, 4, 1, true, {}},
      {"a length past the staging area", {12, LoopbackPeer::Reply(15, 0, 0xFFFFFFF0, hex), false}, 16, 1, false, {}},
      {"closes mid-reply", {12, Bytes(full.begin(), full.begin() + 14), true}, 16, 1, false, {}},
      {"a short header, then the close", {12, {15, 0, 0}, true}, 16, 1, false, {}},
      {"silence", {12, {}, false}, 16, 1, false, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackPeer peer(c.script);
    NetCam net;
    ZvCamDeviceContext ctx{};
    ASSERT_EQ(ZvCamEx_OpenNetCam(&ctx, NetCam::Address(peer.Port()).c_str(), FALSE, peer.Port()), 0);
    BYTE buf[16] = {};
    DWORD got = 99;
    const std::uint64_t start = platform::Clock::NowMs();
    EXPECT_EQ(ZvCamEx_NetRequest(buf, c.size, &got), c.result);
    EXPECT_LE(platform::Clock::NowMs() - start, 4000u) << "bounded by the receive time-out";
    EXPECT_EQ(peer.Request(), Bytes({15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(buf, buf + (c.result ? 0 : got)), c.payload);
    BYTE again[16];
    if (!c.connected) {
      EXPECT_EQ(ZvCamEx_NetRequest(again, sizeof again, nullptr), 1u) << "the connection was closed";
    }
    ZvCamEx_CloseDeviceInstance(&ctx);
  }
}

TEST(ExtNet, TheCameraReadTakesTheChipKindFromTheReplyText) {
  struct Case {
    const char* what;
    Bytes reply;
    WORD kind;
  } cases[] = {
      {"hex text", LoopbackPeer::Reply(15, 0, 4, {'1', 'a', '2', 'b'}), 0x1A2B},
      {"not hex", LoopbackPeer::Reply(15, 0, 3, {'z', 'z', 'z'}), tv::kNetCameraChipKindDefault},
      {"too large", LoopbackPeer::Reply(15, 0, 5, {'1', '2', '3', '4', '5'}), tv::kNetCameraChipKindDefault},
      {"a failed request", LoopbackPeer::Reply(15, 3, 0, {}), tv::kNetCameraChipKindDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackPeer peer({12, c.reply, false});
    NetCam net;
    ZvCamDeviceContext ctx{};
    ASSERT_EQ(ZvCamEx_OpenNetCam(&ctx, NetCam::Address(peer.Port()).c_str(), FALSE, peer.Port()), 0);
    ASSERT_TRUE(ZvCamEx_ReadDeviceInfo(&ctx, FALSE));
    ASSERT_TRUE(ctx.pInfo);
    EXPECT_EQ(ctx.pInfo->bNetwork, 1u);
    EXPECT_EQ(ctx.pInfo->bIdentitySeen, 1u);
    EXPECT_EQ(ctx.pInfo->wChipKind, c.kind);
    ZvCamEx_CloseDeviceInstance(&ctx);
    EXPECT_EQ(ctx.pInfo, nullptr);
    BYTE b[4];
    EXPECT_EQ(ZvCamEx_NetRequest(b, sizeof b, nullptr), 1u) << "closing the context closed its connection";
  }
}

}  // namespace

namespace {

TEST(ExtStart, StartFillsTheFlatLockAndSocketsAndEndLeavesNothing) {
  tvtest::FreshBench bench;
  const size_t handles = platform::OpenHandleCount();
  ASSERT_TRUE(ZvCamEx_Init());
  EXPECT_NE(g_hExtUnitFlatLock, nullptr);
  EXPECT_NE(g_hOperateSync, nullptr);
  EXPECT_EQ(ExtUnit_Lock(), 0u) << "the named command mutex, held now";
  EXPECT_EQ(ExtUnit_Unlock(), 0u);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_NE(s, INVALID_SOCKET) << "sockets are up";
  closesocket(s);
  ZvCamEx_Uninit();
  EXPECT_EQ(g_hExtUnitFlatLock, nullptr);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(platform::OpenHandleCount(), handles);
}

}  // namespace
