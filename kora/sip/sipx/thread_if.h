// ThreadIf: a thread object whose subclass supplies the loop body `thread()`,
// which runs until it returns; the loop checks isShutdown() to end. Created
// not started; run() starts it, shutdown() asks it to end, join() waits for
// it. The owner calls run, shutdown and join from one thread; shutdown and
// isShutdown may be called from any thread (the flag is under a lock).
#ifndef KORA_SIP_SIPX_THREAD_IF_H_
#define KORA_SIP_SIPX_THREAD_IF_H_

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kora {
namespace sipx {

class ThreadIf {
 public:
  ThreadIf();
  ThreadIf(const ThreadIf&) = delete;
  ThreadIf& operator=(const ThreadIf&) = delete;
  // A subclass joins in its own destructor (its loop uses its members).
  virtual ~ThreadIf();

  virtual void run();
  virtual void shutdown();
  bool isShutdown() const;
  // Waits until shutdown() was called or `ms` milliseconds passed; true when
  // shut down.
  virtual bool waitForShutdown(int ms) const;
  // Waits for the thread to end; does nothing when it never ran or was
  // joined already.
  void join();
  bool isRunning() const { return thread_.joinable(); }

 protected:
  virtual void thread() = 0;

 private:
  std::thread thread_;
  // The wait for shutdown needs a time limit, which the base lock's
  // condition variable does not offer.
  mutable std::mutex mutex_;
  mutable std::condition_variable shutdown_cv_;
  bool shutdown_ = false;  // Guarded by mutex_.
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_THREAD_IF_H_
