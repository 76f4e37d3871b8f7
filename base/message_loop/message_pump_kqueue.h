// MessagePumpKqueue: the pump of I/O threads (pump type 3). One kqueue waits
// at once for descriptor readiness and for wake-ups; a wake-up is a message
// sent to the pump's receive right, which sits in a port set that the
// kqueue watches, so a single kevent64 call sleeps on both. Sockets watch
// their descriptors through WatchFileDescriptor with one FdWatchController
// per direction.
//
// Made, run and destroyed on its thread (by the thread's sequence manager).
// Only ScheduleWork() may be called from other threads; watching, stopping
// and event delivery happen on the pump's thread, so the tables need no
// lock.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_KQUEUE_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_KQUEUE_H_

#include <stddef.h>

#include <atomic>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/id_map.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/scoped_mach_port.h"
#include "base/message_loop/watchable_io_message_pump_posix.h"
#include "shims/epoll_kqueue/kqueue.h"
#include "shims/epoll_kqueue/mach_port.h"

namespace mav_base {

class MessagePumpKqueue : public MessagePump,
                          public WatchableIOMessagePumpPosix {
 public:
  // One watch of one descriptor, for one or both directions. Owned by the
  // socket; used on the pump's thread. It may outlive the pump: stopping it
  // then does nothing.
  class FdWatchController : public FdWatchControllerInterface {
   public:
    explicit FdWatchController(const Location& from_here);
    FdWatchController(const FdWatchController&) = delete;
    FdWatchController& operator=(const FdWatchController&) = delete;
    ~FdWatchController() override;

    // FdWatchControllerInterface:
    bool StopWatchingFileDescriptor() override;

    // -1 when the controller watches nothing.
    int fd() const { return fd_; }
    int mode() const { return mode_; }

   protected:
    friend class MessagePumpKqueue;

    void Init(WeakPtr<MessagePumpKqueue> pump,
              int fd,
              int mode,
              FdWatcher* watcher);
    void Reset();

    FdWatcher* watcher() const { return watcher_; }

   private:
    int fd_ = -1;
    int mode_ = 0;
    FdWatcher* watcher_ = nullptr;
    WeakPtr<MessagePumpKqueue> pump_;
  };

  MessagePumpKqueue();
  MessagePumpKqueue(const MessagePumpKqueue&) = delete;
  MessagePumpKqueue& operator=(const MessagePumpKqueue&) = delete;
  ~MessagePumpKqueue() override;

  // MessagePump:
  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;
  // Nothing to do: the next DoSomeWork answer carries the time.
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  // Starts watching `fd` in `mode` (WATCH_READ, WATCH_WRITE or both) and
  // tells `watcher` on every readiness; a watch that is not `persistent`
  // ends with its first event, whichever direction it is for. A controller
  // that watches another descriptor is refused. False, with errno from the
  // kernel, when the registration fails.
  bool WatchFileDescriptor(int fd,
                           bool persistent,
                           int mode,
                           FdWatchController* controller,
                           FdWatcher* watcher);

  // Ends the controller's watch; true when it had none or the kernel
  // dropped it cleanly.
  bool StopWatchingFileDescriptor(FdWatchController* controller);

  // How many events a wait may return: the port set's plus one per watched
  // direction.
  size_t event_count_for_testing() const { return event_count_; }
  size_t event_buffer_size_for_testing() const { return events_.size(); }

 private:
  // Waits for events and handles them: without waiting when `next_work_info`
  // is null, else until its delayed run time (none: until an event). True
  // when a watcher was called.
  bool DoInternalWork(Delegate::NextWorkInfo* next_work_info);
  bool ProcessEvents(int count);
  // Drops every table entry that names `controller`; returns how many.
  size_t RemoveControllerIds(FdWatchController* controller);
  // EV_DELETE of the directions in `mode`, retried while interrupted.
  int DeleteFilters(int fd, int mode);

  // Room for a header-only message and its trailer.
  alignas(zy_shim::mach_msg_header_t) char wakeup_buffer_[32];
  // The port set the kqueue watches the wake-up port through.
  ScopedMachPortSet port_set_;

  IDMap<FdWatchController> fd_controllers_;

  ScopedFD kqueue_;

  bool keep_running_ = true;

  // Starts at 1: the port set.
  size_t event_count_ = 1;
  std::vector<zy_shim::kevent64_s> events_ =
      std::vector<zy_shim::kevent64_s>(1);

  // What posting threads touch, on a line of its own: the wake-up port, and
  // whether a wake-up message is outstanding, so that they send at most
  // one (the wake-up queue is short and a send waits for room).
  alignas(64) ScopedMachReceiveRight wakeup_;
  std::atomic<bool> wakeup_pending_{false};

  alignas(64) WeakPtrFactory<MessagePumpKqueue> weak_factory_{this};
};

}  // namespace mav_base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_KQUEUE_H_
