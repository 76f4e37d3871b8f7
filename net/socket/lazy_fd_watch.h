// LazyFdWatch: a persistent descriptor watch in one direction that stays
// registered after the operation it served completes, and is dropped only
// when an event finds no operation waiting.
//
// Design note. A socket owner that is told an operation completed nearly
// always starts the next one at once (a read loop, a write loop). Stopping
// the watch at each completion and starting it again at the next pending
// operation costs two registrations with the pump (epoll_ctl under the
// kqueue stand-in) per cycle; bench/net_socket_bench.cc (UDP echo with 32
// datagrams in flight, TCP stream in 1 KiB writes) showed the socket layer
// below its targets against a bare epoll loop for that reason. Keeping the
// watch costs at most one extra wake-up when no operation follows: the
// watcher then calls OnEventWithoutOperation(), which stops it.
//
// Owned by a socket and used on its thread (the IO pump's).
#ifndef NET_SOCKET_LAZY_FD_WATCH_H_
#define NET_SOCKET_LAZY_FD_WATCH_H_

#include "base/location.h"
#include "base/message_loop/message_pump_kqueue.h"

namespace mav_net {

class LazyFdWatch {
 public:
  explicit LazyFdWatch(const mav_base::Location& from_here)
      : controller_(from_here) {}
  LazyFdWatch(const LazyFdWatch&) = delete;
  LazyFdWatch& operator=(const LazyFdWatch&) = delete;

  // Makes sure `fd` is watched in `mode` for `watcher`; false, with errno,
  // when the pump refuses.
  bool Watch(int fd,
             mav_base::MessagePumpKqueue::Mode mode,
             mav_base::MessagePumpKqueue::FdWatcher* watcher);

  // An event came and no operation waits for it: the watch goes.
  void OnEventWithoutOperation() { Stop(); }

  // Stops the watch now (closing, cancelling).
  void Stop();

 private:
  mav_base::MessagePumpKqueue::FdWatchController controller_;
};

}  // namespace mav_net

#endif  // NET_SOCKET_LAZY_FD_WATCH_H_
