// Timed sequences: C++20 coroutines owned by a component.
//
//   Task CountUp() { for (...) { ...; co_await WaitSeconds(0.035f); } }
//   StartCoroutine(CountUp());
//
// A sequence runs at once up to its first wait, then resumes after Update in
// the frame its wait is over. Waits count integer engine ticks, so a thousand
// waits of 0.02 s end exactly at 20 s. A sequence ends when its owner is
// destroyed or its object deactivated; its frame is freed then (locals'
// destructors run). Nested steps: `co_await OtherTask();`.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

// WebAssembly without its tail-call feature cannot hand one coroutine's
// resumption to another's (symmetric transfer): the web build resumes a
// nested step with a plain call instead.
#if defined(__EMSCRIPTEN__) && !defined(__wasm_tail_call__)
#define ENDZONE_NO_SYMMETRIC_TRANSFER
#endif

namespace endzone {
#ifdef ENDZONE_NO_SYMMETRIC_TRANSFER
namespace detail {
// Out of line, so the compiler does not turn a resume just before a suspend
// back into the tail call this build cannot make.
[[gnu::noinline]] inline void ResumeNested(std::coroutine_handle<> h) {
  h.resume();
}
}  // namespace detail
#endif

class Task {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct promise_type {
    std::coroutine_handle<> continuation;
#ifdef ENDZONE_NO_SYMMETRIC_TRANSFER
    bool runningInline = false;
#endif
    Task get_return_object() {
      return Task(Handle::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept {
      return {};
    }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
#ifdef ENDZONE_NO_SYMMETRIC_TRANSFER
      // A nested step that ends while its awaiter still runs it returns
      // there; one that ends later resumes its awaiter itself.
      void await_suspend(Handle h) noexcept {
        if (h.promise().continuation && !h.promise().runningInline) detail::ResumeNested(h.promise().continuation);
      }
#else
      std::coroutine_handle<> await_suspend(Handle h) noexcept {
        auto next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
      }
#endif
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept {
      return {};
    }
    void return_void() {}
    void unhandled_exception() {
      std::terminate();
    }
  };

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    Reset();
  }

  // Awaiting a task runs it as a nested step of the awaiting sequence.
  bool await_ready() const noexcept {
    return !h_ || h_.done();
  }
#ifdef ENDZONE_NO_SYMMETRIC_TRANSFER
  bool await_suspend(std::coroutine_handle<> awaiting) noexcept {
    h_.promise().continuation = awaiting;
    h_.promise().runningInline = true;
    detail::ResumeNested(h_);
    h_.promise().runningInline = false;
    return !h_.done();  // ended already: the awaiter goes on at once
  }
#else
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    h_.promise().continuation = awaiting;
    return h_;
  }
#endif
  void await_resume() noexcept {}

  Handle Release() {
    return std::exchange(h_, {});
  }
  bool valid() const {
    return bool(h_);
  }

 private:
  void Reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

namespace detail {
// Parks the running sequence at `resumeAt`; wakes after `ticks` of game time,
// or on the next frame when nextFrame is set.
void SuspendRunningSequence(std::coroutine_handle<> resumeAt, int64_t ticks, bool nextFrame);
int64_t SecondsToTicks(double seconds);
}  // namespace detail

// Waits this many seconds of scaled game time. 0 or less waits one frame.
struct WaitSeconds {
  float seconds;
  explicit WaitSeconds(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const noexcept {
    int64_t t = detail::SecondsToTicks(seconds);
    detail::SuspendRunningSequence(h, t, t <= 0);
  }
  void await_resume() const noexcept {}
};

// Waits until the next frame's sequence processing.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const noexcept { detail::SuspendRunningSequence(h, 0, true); }
  void await_resume() const noexcept {}
};

// Names one started sequence; stale once it ends.
struct Coroutine {
  uint32_t index = 0;
  uint32_t generation = 0;
  explicit operator bool() const { return index != 0; }
};

}  // namespace endzone
