// Test helper: keeps interrupting one thread with SIGUSR1 (handled, without
// SA_RESTART, so blocking calls see EINTR) from a helper thread, until the
// object goes away. Lives on the test's thread; the helper thread is joined
// in the destructor. The counting handler stays installed afterwards: a
// signal still pending (sanitizers may defer delivery) must not meet the
// default action, which ends the process.
#ifndef BASE_THREADING_TEST_SCOPED_SIGNAL_STORM_H_
#define BASE_THREADING_TEST_SCOPED_SIGNAL_STORM_H_

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <thread>

namespace mav_base {

class ScopedSignalStorm {
 public:
  explicit ScopedSignalStorm(pthread_t target) {
    delivered_count().store(0);
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, nullptr);
    sender_ = std::thread([this, target] {
      const struct timespec period = {0, 1000000};  // 1 ms
      while (!stop_.load()) {
        pthread_kill(target, SIGUSR1);
        nanosleep(&period, nullptr);
      }
    });
  }

  ~ScopedSignalStorm() {
    stop_.store(true);
    sender_.join();
  }

  ScopedSignalStorm(const ScopedSignalStorm&) = delete;
  ScopedSignalStorm& operator=(const ScopedSignalStorm&) = delete;

  // Signals the handler has run for so far.
  static int delivered() { return delivered_count().load(); }

 private:
  static std::atomic<int>& delivered_count() {
    static std::atomic<int> count{0};
    return count;
  }
  static void OnSignal(int) { delivered_count().fetch_add(1); }

  std::atomic<bool> stop_{false};
  std::thread sender_;
};

}  // namespace mav_base

#endif  // BASE_THREADING_TEST_SCOPED_SIGNAL_STORM_H_
