/*
 * Builds the list of audio endpoints from two sources, the ones given to AddEndpoint and one for
 * each topology device whose mic is not "none". Faults, counters, added endpoints and the start
 * hook sit in one table behind one mutex, which each AudioBench method locks for its own short
 * step. The list is put together afresh on each call, and an unplugged device stays in it with the
 * not-present state.
 */
#include <sim/audio_endpoints.h>
#include <sim/usb_topology.h>

#include <platform/clock.h>

#include <cstdio>

namespace sim {
namespace {

struct Table {
  std::mutex m;
  std::vector<AudioEndpoint> own;
  std::vector<AudioFault> faults;
  AudioCounters counters;
  std::function<void(int)> startHook;
};

Table& T() {
  static Table* t = new Table;  // used by threads that may outlive static destruction
  return *t;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void ReadFormat(const std::string& text, AudioEndpoint& e) {
  unsigned rate = 0, channels = 0, bits = 0;
  // All three numbers must parse or the endpoint keeps the format it already had: "48000/2" yields
  // two matches and changes nothing.
  if (std::sscanf(text.c_str(), "%u/%u/%u", &rate, &channels, &bits) != 3) return;
  e.rate = rate;
  e.channels = static_cast<std::uint16_t>(channels);
  e.bits = static_cast<std::uint16_t>(bits);
}

}  // namespace

std::wstring DeviceEndpointId(const std::string& device) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a: the same name gives the same id everywhere
  for (unsigned char c : device) h = (h ^ c) * 1099511628211ull;
  wchar_t id[64];
  // The hash's upper half fills the first group, bits 16-31 and 0-15 the next two, and the low 48
  // bits the last, so the final eight digits repeat groups two and three.
  std::swprintf(id, 64, L"{0.0.1.00000000}.{%08x-%04x-%04x-%04x-%012llx}", static_cast<unsigned>(h >> 32),
                static_cast<unsigned>((h >> 16) & 0xFFFF), static_cast<unsigned>(h & 0xFFFF), 0x8000u,
                static_cast<unsigned long long>(h & 0xFFFFFFFFFFFFull));
  return id;
}

std::vector<AudioEndpoint> AudioEndpoints() {
  std::vector<AudioEndpoint> all;
  {
    std::lock_guard lock(T().m);
    all = T().own;
  }
  const auto topology = Topology::Current();
  for (const DeviceSpec& d : topology->devices) {
    if (d.mic == "none") continue;
    AudioEndpoint e;
    e.device = d.name;
    e.id = DeviceEndpointId(d.name);
    e.friendlyName = d.mic.empty() ? L"Microphone (" + Wide(d.product) + L")" : Wide(d.mic);
    e.state = d.plugged ? kAudioActive : kAudioNotPresent;
    ReadFormat(d.micFormat, e);
    all.push_back(e);
  }
  return all;
}

void AudioBench::AddEndpoint(AudioEndpoint endpoint) {
  std::lock_guard lock(T().m);
  T().own.push_back(std::move(endpoint));
}

void AudioBench::AddFault(AudioFault fault) {
  std::lock_guard lock(T().m);
  T().faults.push_back(fault);
}

// Entries are tried in the order they were added, and an index of -1 matches any index. With skip
// 2 and count 1, two matching calls pass, the third returns hr and the entry is erased. A skipped
// entry does not end the search, so a later one may still answer the same call.
std::int32_t AudioBench::Fault(AudioCall call, int index) {
  std::lock_guard lock(T().m);
  auto& faults = T().faults;
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->call != call || (it->index != -1 && it->index != index)) continue;
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    const std::int32_t hr = it->hr;
    if (--it->count <= 0) faults.erase(it);
    return hr;
  }
  return 0;
}

AudioCounters AudioBench::Counters() {
  std::lock_guard lock(T().m);
  return T().counters;
}

void AudioBench::Reset() {
  std::lock_guard lock(T().m);
  T().own.clear();
  T().faults.clear();
  T().counters = {};
  T().startHook = nullptr;
}

void AudioBench::SetStartHook(std::function<void(int starts)> hook) {
  std::lock_guard lock(T().m);
  T().startHook = std::move(hook);
}

void AudioBench::Activated(const std::wstring& id) {
  std::lock_guard lock(T().m);
  ++T().counters.activates;
  T().counters.activated.push_back(id);
}

void AudioBench::Started() {
  std::function<void(int)> hook;
  int starts;
  {
    std::lock_guard lock(T().m);
    starts = ++T().counters.starts;
    T().counters.runs.push_back({platform::Clock::NowMs(), 0});
    hook = T().startHook;
  }
  // The hook runs on a copy after the lock is released, because a hook that calls back into
  // AudioBench would otherwise deadlock on the mutex.
  if (hook) hook(starts);
}

void AudioBench::Stopped() {
  std::lock_guard lock(T().m);
  ++T().counters.stops;
  // Closes the latest run; a stop before any start is only counted.
  if (!T().counters.runs.empty()) T().counters.runs.back().stopMs = platform::Clock::NowMs();
}

void AudioBench::BufferTaken() {
  std::lock_guard lock(T().m);
  ++T().counters.getBuffers;
}

void AudioBench::BufferReleased() {
  std::lock_guard lock(T().m);
  ++T().counters.releaseBuffers;
}

}  // namespace sim
