// A TCP peer on 127.0.0.1 for the network-camera tests: it accepts one
// connection, reads the request, sends a scripted reply and then closes or
// stays silent. Every wait is bounded, so a test cannot hang on it.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace tvtest {

class LoopbackPeer {
 public:
  struct Script {
    std::size_t readFirst = 12;        // request bytes awaited before replying (0: none)
    std::vector<std::uint8_t> reply;   // sent in one piece
    bool closeAfter = true;            // false: stays silent until the peer ends
  };
  explicit LoopbackPeer(Script script);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  std::uint16_t Port() const { return port_; }
  // What the client sent, once the peer has replied (waits at most 5 s).
  std::vector<std::uint8_t> Request();
  int Connections() const { return connections_.load(); }

  // A loopback port with no listener behind it.
  static std::uint16_t UnusedPort();
  // The reply header: command, status, reserved 0, payload length; then the payload.
  static std::vector<std::uint8_t> Reply(std::uint16_t command, std::uint16_t status, std::uint32_t length,
                                         const std::vector<std::uint8_t>& payload);

 private:
  void Run();
  Script script_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> replied_{false};
  std::vector<std::uint8_t> request_;
  std::thread thread_;
};

}  // namespace tvtest
