// MessageLoopCurrentForIO: the I/O side of the calling thread's task loop,
// for threads that run the kqueue pump (pump type 3). Sockets use it to
// watch their descriptors on their own thread. A small value that names the
// thread's sequence manager; use it on that thread only.
#ifndef BASE_THREADING_MESSAGE_LOOP_CURRENT_H_
#define BASE_THREADING_MESSAGE_LOOP_CURRENT_H_

#include "base/message_loop/message_pump_kqueue.h"

namespace mav_base {

namespace sequence_manager {
namespace internal {
class SequenceManagerImpl;
}  // namespace internal
}  // namespace sequence_manager

class MessageLoopCurrentForIO {
 public:
  // The calling thread's loop; the thread must run the kqueue pump.
  static MessageLoopCurrentForIO Get();
  // Whether the calling thread runs a task loop on the kqueue pump.
  static bool IsSet();

  MessagePumpKqueue* GetMessagePumpForIO() const;

  // MessagePumpKqueue::WatchFileDescriptor on the thread's pump.
  bool WatchFileDescriptor(int fd,
                           bool persistent,
                           int mode,
                           MessagePumpKqueue::FdWatchController* controller,
                           MessagePumpKqueue::FdWatcher* watcher);

 private:
  explicit MessageLoopCurrentForIO(
      sequence_manager::internal::SequenceManagerImpl* current)
      : current_(current) {}

  sequence_manager::internal::SequenceManagerImpl* current_;
};

}  // namespace mav_base

#endif  // BASE_THREADING_MESSAGE_LOOP_CURRENT_H_
