/*
 * Formats USB requests as one-line JSON objects and appends them to a file while tracing is on.
 * One process-wide state holds the file, its mutex and an atomic flag. The flag lets a request
 * skip formatting and locking when tracing is off; writers and path changes take the mutex. The
 * line formatter touches none of this state, so it also works with no trace file.
 */
#include <sim/usb_trace.h>

#include <platform/clock.h>
#include <win/text.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace sim {
namespace {

struct Trace {
  std::mutex m;
  std::atomic<bool> on{false};
  std::FILE* file = nullptr;
  Trace() {
    if (const char* env = std::getenv("ZEL_USB_TRACE"); env && *env) Open(env);
  }
  // An empty path closes the current file and turns tracing off; a failed fopen does the same,
  // since the flag follows the pointer. Append mode keeps earlier lines.
  void Open(const std::filesystem::path& p) {
    if (file) std::fclose(file);
    file = p.empty() ? nullptr : std::fopen(p.c_str(), "a");
    on = file != nullptr;
  }
};

// Built on first use, which is when ZEL_USB_TRACE is read. It is not deleted, so requests made
// during static destruction still find it.
Trace& T() {
  static Trace* t = new Trace;
  return *t;
}

void Hex(std::string& s, const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
}

std::string JsonString(const std::string& utf8) {
  std::string s = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') s += '\\';
    // The cast keeps bytes from 0x80 up, negative where char is signed, out of this escape.
    if (static_cast<unsigned char>(c) < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      s += b;
      continue;
    }
    s += c;
  }
  return s + "\"";
}

}  // namespace

bool UsbTraceEnabled() { return T().on.load(std::memory_order_relaxed); }

void SetUsbTraceFile(const std::filesystem::path& path) {
  Trace& t = T();
  std::lock_guard lock(t.m);
  t.Open(path);
}

std::string UsbTraceLine(std::uint64_t t, const std::wstring& id, const std::uint8_t (&setup)[8],
                         const std::uint8_t* data, std::size_t length, std::uint32_t status) {
  std::string s = "{\"t\":" + std::to_string(t) + ",\"dev\":" + JsonString(win::WideToAnsi(id)) + ",\"setup\":\"";
  Hex(s, setup, 8);
  s += "\",\"data\":\"";
  Hex(s, data, length);
  s += "\",\"status\":" + std::to_string(status) + "}";
  return s;
}

void TraceUsbRequest(const std::wstring& id, const std::uint8_t (&setup)[8], const std::uint8_t* data,
                     std::size_t length, std::uint32_t status) {
  if (!UsbTraceEnabled()) return;
  std::string line = UsbTraceLine(platform::Clock::NowMs(), id, setup, data, length, status) + "\n";
  Trace& t = T();
  std::lock_guard lock(t.m);
  // Tested again under the lock, because SetUsbTraceFile may have closed the file since the
  // unlocked check.
  if (!t.file) return;
  std::fputs(line.c_str(), t.file);
  std::fflush(t.file);
}

}  // namespace sim
