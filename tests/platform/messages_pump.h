// A thread that owns one window and runs a message loop until WM_QUIT, for
// the message tests.
#pragma once
#include <platform/window.h>
#include <win/messages.h>
#include <win/sync.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace msgtest {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD tid;
};

// Records every message its window's procedure gets; `answer` gives the result.
class PumpThread {
 public:
  using Answer = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
  explicit PumpThread(Answer answer = nullptr) : answer_(std::move(answer)) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
      hwnd_ = platform::CreateMessageWindow({&PumpThread::Proc, reinterpret_cast<LONG_PTR>(this)});
      tid_ = GetCurrentThreadId();
      ready.set_value();
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    });
    started.wait();
  }
  ~PumpThread() {
    PostThreadMessageW(tid_, WM_QUIT, 0, 0);
    thread_.join();
  }
  PumpThread(const PumpThread&) = delete;
  PumpThread& operator=(const PumpThread&) = delete;

  HWND Hwnd() const { return hwnd_; }
  DWORD Tid() const { return tid_; }
  std::vector<Seen> Log() {
    std::lock_guard lock(m_);
    return seen_;
  }
  // Waits (real time) until the window has seen n messages.
  bool WaitForCount(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(m_);
        if (seen_.size() >= n) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<PumpThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    {
      std::lock_guard lock(self->m_);
      self->seen_.push_back({hwnd, message, wParam, lParam, GetCurrentThreadId()});
    }
    return self->answer_ ? self->answer_(hwnd, message, wParam, lParam) : 0;
  }

  Answer answer_;
  std::thread thread_;
  HWND hwnd_ = nullptr;
  DWORD tid_ = 0;
  std::mutex m_;
  std::vector<Seen> seen_;
};

// Runs f on a new thread; false when it has not returned within the limit
// (the thread is then left behind: the test has failed anyway).
inline bool FinishesWithin(std::function<void()> f, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  std::thread([f = std::move(f), done] {
    f();
    done->set_value();
  }).detach();
  return fut.wait_for(limit) == std::future_status::ready;
}

}  // namespace msgtest
