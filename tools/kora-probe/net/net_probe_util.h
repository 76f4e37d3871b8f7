// What the socket subcommands of kora-probe share: endpoint text, an IO
// thread (pump type 3) for the sockets, and running one socket operation
// there until it completes.
#ifndef TOOLS_KORA_PROBE_NET_NET_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_NET_NET_PROBE_UTIL_H_

#include <functional>
#include <string>
#include <vector>

#include "base/threading/thread.h"
#include "net/base/ip_endpoint.h"
#include "net/socket/completion_once_callback.h"

namespace kora_probe {

// "1.2.3.4:80" or "[::1]:80".
bool ParseEndpoint(const std::string& text, mav_net::IPEndPoint* endpoint);

// Reads "--name value" pairs from `args` into `values` (names without the
// dashes); false on a name not in `names`, a missing value or a stray
// argument. Positional arguments go to `positional` when it is given.
bool ParseFlags(const std::vector<std::string>& args,
                const std::vector<std::string>& names,
                std::vector<std::pair<std::string, std::string>>* values,
                std::vector<std::string>* positional);

// A value of `values`, or `fallback`.
std::string FlagValue(
    const std::vector<std::pair<std::string, std::string>>& values,
    const std::string& name,
    const std::string& fallback);

// Runs `task` on `runner` and returns when it has run.
void RunAndWait(mav_base::TaskRunner* runner, std::function<void()> task);

// `env` (a room environment's JSON) with an empty "access_host" in its room
// section when it has none: nothing is resolved by name.
std::string WithoutHostName(const std::string& env);

class ProbeIOThread {
 public:
  ProbeIOThread();
  ~ProbeIOThread();

  bool started() const { return started_; }

  // Runs `task` on the IO thread and returns when it has.
  void RunTask(std::function<void()> task);
  scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner() const {
    return thread_.task_runner();
  }

  // Starts an operation on the IO thread with a completion; its result, at
  // once or when the completion runs (ERR_TIMED_OUT after `timeout_ms`).
  int RunOperation(std::function<int(mav_net::CompletionOnceCallback)> start,
                   int timeout_ms);

 private:
  mav_base::Thread thread_;
  bool started_;
};

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_NET_NET_PROBE_UTIL_H_
