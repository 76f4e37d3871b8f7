// LoopbackHttpSink: an in-process HTTP/1.1 server on 127.0.0.1 (a port the
// system picks) that reads each POST and answers 200 with "{}", keeping the
// connection open, for benchmarks of senders. Serves one connection at a
// time on its own thread; stopped and joined by its destructor.
#ifndef BENCH_COMMON_LOOPBACK_HTTP_SINK_H_
#define BENCH_COMMON_LOOPBACK_HTTP_SINK_H_

#include <atomic>
#include <string>
#include <thread>

namespace mav_bench {

class LoopbackHttpSink {
 public:
  LoopbackHttpSink();
  ~LoopbackHttpSink();
  LoopbackHttpSink(const LoopbackHttpSink&) = delete;
  LoopbackHttpSink& operator=(const LoopbackHttpSink&) = delete;

  // "http://127.0.0.1:PORT"; empty when the socket could not be set up.
  std::string base() const;
  int64_t requests() const { return requests_.load(); }

 private:
  void Serve();
  void ServeConnection(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> requests_{0};
  std::thread thread_;
};

}  // namespace mav_bench

#endif  // BENCH_COMMON_LOOPBACK_HTTP_SINK_H_
