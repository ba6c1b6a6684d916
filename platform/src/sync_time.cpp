// Sleep and the tick counts, on the platform clock.
#include <platform/clock.h>
#include <platform/run_account.h>
#include <win/sync.h>

#include <thread>

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  platform::Clock::Settle();  // the modelled work before it, then the wait
  platform::account::AddWait(std::uint64_t{dwMilliseconds} * 1000000);
  // Until the platform clock says so, even if the scale changes meanwhile.
  const std::uint64_t until = platform::Clock::NowMs() + dwMilliseconds;
  for (std::uint64_t now; (now = platform::Clock::NowMs()) < until;)
    std::this_thread::sleep_for(platform::Clock::RealDuration(until - now) + std::chrono::microseconds(50));
}

ULONGLONG GetTickCount64() { return platform::Clock::NowMs(); }

DWORD GetTickCount() { return static_cast<DWORD>(platform::Clock::NowMs()); }
