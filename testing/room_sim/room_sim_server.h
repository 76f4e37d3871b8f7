// The simulator on real sockets: every server of a RoomSimCore bound on one
// loopback address (UDP and TCP on each port), run by one thread of its own
// ("room_sim") that owns the core. Other threads reach the core only through
// Run(), which executes a function on that thread and waits for it, and
// WaitFor(), which re-checks a predicate there after every step of the loop.
// A port that cannot be bound is reported in unbound() and is not fatal,
// except the access servers' ports and the signal ports other than 443.
#ifndef TESTING_ROOM_SIM_ROOM_SIM_SERVER_H_
#define TESTING_ROOM_SIM_ROOM_SIM_SERVER_H_

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/room_sim/room_sim_core.h"

namespace room_sim {

class RoomSimServer {
 public:
  struct Options {
    // Empty: the first 127.0.0.N (N from 2) where the servers can bind.
    std::string ip;
    int access_count = 1;
    SimOptions sim;  // its ip and access ports are filled in by Start()
  };

  explicit RoomSimServer(const Options& options);
  ~RoomSimServer();
  RoomSimServer(const RoomSimServer&) = delete;
  RoomSimServer& operator=(const RoomSimServer&) = delete;

  // Binds and starts the thread. False with `error` when no address fits.
  bool Start(std::string* error);
  void Stop();

  std::string ip() const { return ip_text_; }
  // "PORT/udp" or "PORT/tcp" for each port that could not be bound.
  const std::vector<std::string>& unbound() const { return unbound_; }
  std::string public_key() const { return public_key_; }
  std::vector<Endpoint> access_endpoints() const { return access_; }
  // The custom environment that points a client at this simulator.
  std::string EnvJson() const;
  void SetTranscript(RoomSimCore::TranscriptSink sink);

  // Runs `fn` on the simulator's thread and returns when it has run.
  void Run(const std::function<void(RoomSimCore&)>& fn);
  // True as soon as `pred` holds on the simulator's thread; false after
  // `timeout_ms`.
  bool WaitFor(const std::function<bool(RoomSimCore&)>& pred,
               int64_t timeout_ms);

  // Faults that touch sockets as well as the core.
  void KillAccess(int index);
  void RestartAccess(int index);
  // Closes every TCP connection (listeners stay).
  void CloseTcp();

 private:
  struct Sockets;

  bool BindAll(uint32_t ip, std::string* error);
  void Loop();
  void Post(std::function<void()> task);

  Options options_;
  std::string ip_text_;
  std::string public_key_;
  std::vector<std::string> unbound_;
  std::vector<Endpoint> access_;
  std::unique_ptr<Sockets> sockets_;
  std::unique_ptr<RoomSimCore> core_;
  std::thread thread_;
  int wake_[2] = {-1, -1};

  std::mutex mutex_;
  std::condition_variable stepped_;
  std::vector<std::function<void()>> tasks_;  // guarded by mutex_
  uint64_t steps_ = 0;                        // guarded by mutex_
  bool stop_ = false;                         // guarded by mutex_
};

}  // namespace room_sim

#endif  // TESTING_ROOM_SIM_ROOM_SIM_SERVER_H_
