// The packet engine: ticks on the bench scheduler (the platform clock). A
// tick that belongs to an earlier start, or to a stream that is gone, does
// nothing, so Stop needs no cancelling.
#include <sim/audio_endpoints.h>
#include <sim/scheduler.h>

#include <deque>

namespace sim {

// Kept apart from the stream so that a scheduled tick can hold it weakly: once the stream is gone,
// the tick finds nothing to lock and ends.
struct CaptureStream::State {
  std::mutex m;
  std::uint32_t frameBytes = 0;
  std::uint32_t packetFrames = 0;
  std::uint32_t periodMs = 10;
  std::uint32_t bufferFrames = 0;
  bool silent = false;
  std::function<void()> signal;
  bool running = false;
  std::uint64_t generation = 0;
  std::uint32_t made = 0;  // packets made, for the data pattern
  std::deque<std::vector<std::uint8_t>> packets;
  std::uint32_t queuedFrames = 0;
};

namespace {

void Tick(const std::weak_ptr<CaptureStream::State>& weak, std::uint64_t generation) {
  auto s = weak.lock();
  if (!s) return;
  std::lock_guard lock(s->m);
  if (!s->running || s->generation != generation) return;
  // When the buffer has no room for a whole packet, the packet is dropped but still counted in
  // made, so the data pattern shows the gap.
  if (s->queuedFrames + s->packetFrames <= s->bufferFrames) {
    std::vector<std::uint8_t> data(std::size_t{s->packetFrames} * s->frameBytes);
    // Byte i of packet n is n + i modulo 256, so packet 3 begins 3, 4, 5.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(s->made + i);
    s->packets.push_back(std::move(data));
    s->queuedFrames += s->packetFrames;
  }
  ++s->made;
  // Called with the state locked, so the signal must not call this stream's methods itself. It
  // also fires for a dropped packet.
  s->signal();
  Scheduler::Get().After(s->periodMs, [weak, generation] { Tick(weak, generation); });
}

}  // namespace

CaptureStream::CaptureStream(const AudioEndpoint& endpoint, std::uint32_t bufferFrames, std::function<void()> signal)
    : state_(std::make_shared<State>()) {
  state_->frameBytes = std::uint32_t{endpoint.channels} * (endpoint.bits / 8u);
  // A packet is a hundredth of a second of audio whatever the period: 48000 Hz gives 480 frames,
  // or 1920 bytes for two 16-bit channels.
  state_->packetFrames = endpoint.rate / 100;
  state_->periodMs = endpoint.periodMs ? endpoint.periodMs : 10;
  state_->bufferFrames = bufferFrames;
  state_->silent = endpoint.silent;
  state_->signal = std::move(signal);
}

CaptureStream::~CaptureStream() { Stop(); }

void CaptureStream::Start() {
  std::lock_guard lock(state_->m);
  if (state_->running) return;
  state_->running = true;
  const std::uint64_t generation = ++state_->generation;
  std::weak_ptr<State> weak = state_;
  Scheduler::Get().After(state_->periodMs, [weak, generation] { Tick(weak, generation); });
}

void CaptureStream::Stop() {
  std::lock_guard lock(state_->m);
  state_->running = false;
  // The new generation retires the tick already scheduled, even if Start runs again before it is
  // due. Queued packets stay readable.
  ++state_->generation;
}

bool CaptureStream::Front(const std::uint8_t*& data, std::uint32_t& frames, bool& silent) {
  std::lock_guard lock(state_->m);
  if (state_->packets.empty()) return false;
  // Points into the queued packet, not at a copy, and holds until Release drops it. Ticks may
  // append meanwhile, since push_back on a deque leaves references to its elements valid.
  data = state_->packets.front().data();
  frames = state_->packetFrames;
  silent = state_->silent;
  return true;
}

void CaptureStream::Release() {
  std::lock_guard lock(state_->m);
  if (state_->packets.empty()) return;
  state_->packets.pop_front();
  state_->queuedFrames -= state_->packetFrames;
}

std::uint32_t CaptureStream::QueuedFrames() {
  std::lock_guard lock(state_->m);
  return state_->queuedFrames;
}

}  // namespace sim
