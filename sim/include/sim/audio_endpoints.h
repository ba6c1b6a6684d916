// The bench's audio endpoints, the packet engine behind a running capture
// client, the counters tests read and the injections into the core-audio
// stand-in. Process-local, like the setup injections; Reset() clears them.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// The endpoint states, as DEVICE_STATE_* numbers them.
enum AudioState : std::uint32_t { kAudioActive = 1, kAudioDisabled = 2, kAudioNotPresent = 4, kAudioUnplugged = 8 };
enum class AudioFlow { kRender, kCapture };

struct AudioEndpoint {
  std::wstring id;
  // The friendly-name property: a text, missing (VT_EMPTY) or a number.
  enum class NameKind { kText, kMissing, kNumber };
  NameKind nameKind = NameKind::kText;
  std::wstring friendlyName;
  std::uint32_t state = kAudioActive;
  AudioFlow flow = AudioFlow::kCapture;
  // The mix format (a frame of 4 bytes by default) and the device period.
  std::uint32_t rate = 48000;
  std::uint16_t channels = 2;
  std::uint16_t bits = 16;
  std::uint32_t periodMs = 10;
  bool silent = false;  // its packets carry the silent flag
  std::string device;   // the topology device that publishes it; empty for the machine's own
};

// The machine's own endpoints (AudioBench::AddEndpoint) in the order added,
// then one capture endpoint per topology device that publishes one: active
// while it is plugged, not present while it is not.
std::vector<AudioEndpoint> AudioEndpoints();
// The id a topology device's endpoint has, across plugs and processes.
std::wstring DeviceEndpointId(const std::string& device);

// The stand-in's calls an injection can fail.
enum class AudioCall {
  kCoCreateInstance,
  kEnumAudioEndpoints,
  kGetCount,
  kItem,
  kGetId,
  kOpenPropertyStore,
  kGetValue,
  kActivate,
  kGetMixFormat,
  kInitialize,
  kGetBufferSize,
  kSetEventHandle,
  kGetService,
  kStart,
  kStop,
  kGetBuffer,
  kReleaseBuffer,
};

// The next `count` calls of a kind (only those about collection index
// `index` when it is not -1), after `skip` that match, return `hr`.
struct AudioFault {
  AudioCall call;
  std::int32_t hr;
  int index = -1;
  int skip = 0;
  int count = 1;
};

struct AudioRun {
  std::uint64_t startMs = 0;  // platform clock
  std::uint64_t stopMs = 0;   // 0 while running
};

struct AudioCounters {
  int activates = 0;
  int starts = 0;
  int stops = 0;
  int getBuffers = 0;      // successful GetBuffer calls that gave a packet
  int releaseBuffers = 0;  // successful ReleaseBuffer calls
  std::vector<AudioRun> runs;
  std::vector<std::wstring> activated;  // endpoint ids, in order
};

class AudioBench {
 public:
  static void AddEndpoint(AudioEndpoint endpoint);
  static void AddFault(AudioFault fault);
  // The injected result of this call, or 0 (S_OK) to go on; counts it.
  static std::int32_t Fault(AudioCall call, int index = -1);
  static AudioCounters Counters();
  // Runs on the starting thread after each successful Start, with the number
  // of starts so far (a test acts at an exact burst).
  static void SetStartHook(std::function<void(int starts)> hook);
  static void Reset();

  // Counting hooks of the stand-in.
  static void Activated(const std::wstring& id);
  static void Started();
  static void Stopped();
  static void BufferTaken();
  static void BufferReleased();
};

// A capture stream's packets: while started, every device period on the
// platform clock one packet of rate/100 frames joins the queue (dropped when
// the buffer is full) and `signal` runs.
class CaptureStream {
 public:
  CaptureStream(const AudioEndpoint& endpoint, std::uint32_t bufferFrames, std::function<void()> signal);
  ~CaptureStream();
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  void Start();
  void Stop();
  // The oldest packet; false when the queue is empty. The data stays valid
  // until Release.
  bool Front(const std::uint8_t*& data, std::uint32_t& frames, bool& silent);
  void Release();
  std::uint32_t QueuedFrames();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sim
