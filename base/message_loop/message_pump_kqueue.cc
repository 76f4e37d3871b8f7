/*
 * Runs a thread's loop on one kqueue that reports both watched descriptors and wake-ups sent to a
 * Mach port. Run() alternates between polling the queue and calling the delegate, and blocks in
 * kevent64 once neither has anything to do. Each watched direction is registered under an id from
 * fd_controllers_, and the kernel hands that id back with the event, so an event for a watch that
 * has ended finds nothing. event_count_ follows the number of registered filters, the port set
 * included, and sizes the event buffer.
 */
#include "base/message_loop/message_pump_kqueue.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"

namespace mav_base {

using zy_shim::EV_ADD;
using zy_shim::EV_DELETE;
using zy_shim::EV_ONESHOT;
using zy_shim::EVFILT_MACHPORT;
using zy_shim::EVFILT_READ;
using zy_shim::EVFILT_WRITE;
using zy_shim::kern_return_t;
using zy_shim::KERN_SUCCESS;
using zy_shim::kevent64;
using zy_shim::kevent64_s;
using zy_shim::KEVENT_FLAG_IMMEDIATE;
using zy_shim::KEVENT_FLAG_NONE;
using zy_shim::mach_msg_header_t;
using zy_shim::mach_task_self;

namespace {

// Applies `changes` without taking events, retried while interrupted.
int ChangeEvents(int kq, const kevent64_s* changes, int count) {
  int rv;
  do {
    // With no room for events, a change that fails is reported through the return value and errno
    // rather than as an error event.
    rv = kevent64(kq, changes, count, nullptr, 0, KEVENT_FLAG_NONE, nullptr);
  } while (rv < 0 && errno == EINTR);
  return rv;
}

// For an added filter, udata carries the id of the controller, not its address; deletions pass 0,
// since ident and filter alone name the filter.
kevent64_s MakeEvent(int fd, int16_t filter, uint16_t flags, uint64_t udata) {
  kevent64_s event = {};
  event.ident = static_cast<uint64_t>(fd);
  event.filter = filter;
  event.flags = flags;
  event.udata = udata;
  return event;
}

struct timespec ToTimespec(TimeDelta delta) {
  struct timespec ts = {};
  // An overdue time gives a zero timeout, which makes kevent64 poll instead of failing on a
  // negative value.
  if (delta <= TimeDelta())
    return ts;
  const int64_t us = delta.InMicroseconds();
  // Splits into whole seconds and the rest: 1,500,000 microseconds become 1 s and 500,000,000 ns.
  ts.tv_sec = static_cast<time_t>(us / TimeDelta::kMicrosecondsPerSecond);
  ts.tv_nsec = static_cast<long>((us % TimeDelta::kMicrosecondsPerSecond) *
                                 TimeDelta::kNanosecondsPerMicrosecond);
  return ts;
}

}  // namespace

MessagePumpKqueue::FdWatchController::FdWatchController(
    const Location& from_here)
    : FdWatchControllerInterface(from_here) {}

MessagePumpKqueue::FdWatchController::~FdWatchController() {
  StopWatchingFileDescriptor();
}

bool MessagePumpKqueue::FdWatchController::StopWatchingFileDescriptor() {
  // Null when no watch is active or the pump is already gone; either way there is no filter left
  // to remove.
  if (!pump_)
    return true;
  return pump_->StopWatchingFileDescriptor(this);
}

void MessagePumpKqueue::FdWatchController::Init(WeakPtr<MessagePumpKqueue> pump,
                                                int fd,
                                                int mode,
                                                FdWatcher* watcher) {
  DCHECK_NE(fd, -1);
  // The controller must be idle. WatchFileDescriptor() ensures this by stopping the previous watch
  // first.
  DCHECK(!watcher_);
  DCHECK(watcher);
  DCHECK(pump);
  fd_ = fd;
  mode_ = mode;
  watcher_ = watcher;
  pump_ = std::move(pump);
}

void MessagePumpKqueue::FdWatchController::Reset() {
  // An fd of -1 marks the controller as idle; stopping and starting a watch both test for it.
  fd_ = -1;
  mode_ = 0;
  watcher_ = nullptr;
  pump_ = nullptr;
}

MessagePumpKqueue::MessagePumpKqueue() : kqueue_(zy_shim::kqueue()) {
  // The pump cannot work without its queue and ports, so a failure in any step of this constructor
  // is fatal.
  PCHECK(kqueue_.is_valid()) << "kqueue";

  kern_return_t kr = zy_shim::mach_port_allocate(
      mach_task_self(), zy_shim::MACH_PORT_RIGHT_RECEIVE,
      ScopedMachReceiveRight::Receiver(wakeup_).get());
  CHECK(kr == KERN_SUCCESS) << "mach_port_allocate: " << MachErrorText(kr);

  kr = zy_shim::mach_port_allocate(
      mach_task_self(), zy_shim::MACH_PORT_RIGHT_PORT_SET,
      ScopedMachPortSet::Receiver(port_set_).get());
  CHECK(kr == KERN_SUCCESS)
      << "mach_port_allocate PORT_SET: " << MachErrorText(kr);

  // The set watches the members it has when the kqueue filter is added.
  kr = zy_shim::mach_port_insert_member(mach_task_self(), wakeup_.get(),
                                        port_set_.get());
  CHECK(kr == KERN_SUCCESS) << "mach_port_insert_member: " << MachErrorText(kr);

  kevent64_s event = {};
  // The queue watches the set rather than the port; the event then names the member port that has
  // a message.
  event.ident = port_set_.get();
  event.filter = EVFILT_MACHPORT;
  event.flags = EV_ADD;
  const int rv = ChangeEvents(kqueue_.get(), &event, 1);
  PCHECK(rv == 0) << "kevent64";
}

MessagePumpKqueue::~MessagePumpKqueue() = default;

void MessagePumpKqueue::Run(Delegate* delegate) {
  // Saved for nested runs: an inner Quit() clears the flag, and restoring it on exit lets the
  // outer loop go on.
  const bool saved_keep_running = keep_running_;
  keep_running_ = true;

  while (keep_running_) {
    // The poll can only find a wake-up or a watched descriptor; with
    // neither there is no call to make.
    bool do_more_work = false;
    // A count of 1 is the port set alone, so anything above it means that descriptors are watched.
    if (event_count_ > 1 || wakeup_pending_.load(std::memory_order_acquire))
      do_more_work = DoInternalWork(nullptr);
    // Checked after each step that calls out, since a watcher or the delegate may have called
    // Quit().
    if (!keep_running_)
      break;

    Delegate::NextWorkInfo next_work_info = delegate->DoSomeWork();
    do_more_work |= next_work_info.is_immediate();
    if (!keep_running_)
      break;
    if (do_more_work)
      continue;

    // Reached only when neither the poll nor the delegate found more to do. Idle work that did
    // something sends the loop round again before it may sleep.
    do_more_work |= delegate->DoIdleWork();
    if (!keep_running_)
      break;
    if (do_more_work)
      continue;

    // Blocks until an event or the next delayed run time. The result can be dropped, because the
    // loop calls DoSomeWork() next in any case.
    DoInternalWork(&next_work_info);
  }

  keep_running_ = saved_keep_running;
}

void MessagePumpKqueue::Quit() {
  keep_running_ = false;
  // Clearing the flag does not end a blocked wait, so a message is sent to wake it.
  ScheduleWork();
}

void MessagePumpKqueue::ScheduleWork() {
  // One outstanding message is enough to wake the pump; the flag is cleared
  // right before the pump takes the message.
  if (wakeup_pending_.exchange(true, std::memory_order_acq_rel))
    return;
  mach_msg_header_t message = {};
  // Makes a send-once right from the receive right for this one message, so the pump needs no
  // lasting send right.
  message.msgh_bits =
      zy_shim::MACH_MSGH_BITS(zy_shim::MACH_MSG_TYPE_MAKE_SEND_ONCE, 0);
  message.msgh_size = sizeof(message);
  message.msgh_remote_port = wakeup_.get();
  message.msgh_local_port = zy_shim::MACH_PORT_NULL;
  message.msgh_id = 0;
  const kern_return_t kr = zy_shim::mach_msg_send(&message);
  if (kr != KERN_SUCCESS) {
    // Dropped; the next request sends again.
    zy_shim::mach_msg_destroy(&message);
    wakeup_pending_.store(false, std::memory_order_release);
  }
}

// Nothing to arm: the pump takes its timeout from what DoSomeWork() returns before each sleep.
void MessagePumpKqueue::ScheduleDelayedWork(
    const TimeTicks& delayed_work_time) {}

bool MessagePumpKqueue::WatchFileDescriptor(int fd,
                                            bool persistent,
                                            int mode,
                                            FdWatchController* controller,
                                            FdWatcher* watcher) {
  DCHECK_GE(fd, 0);
  DCHECK(controller);
  DCHECK(watcher);
  DCHECK_NE(0, mode & WATCH_READ_WRITE);

  // A controller serves one descriptor at a time; it must be stopped before it can watch another.
  if (controller->fd() != -1 && controller->fd() != fd)
    return false;
  // A repeated call replaces the earlier watch, so its mode and watcher do not add up with the new
  // ones.
  StopWatchingFileDescriptor(controller);

  const uint16_t flags = EV_ADD | (persistent ? 0 : EV_ONESHOT);
  std::vector<kevent64_s> events;
  // Each direction gets its own id for the same controller. Watching both takes two ids and two
  // filters, say 1 and 2 in a new map.
  if (mode & WATCH_READ) {
    events.push_back(
        MakeEvent(fd, EVFILT_READ, flags,
                  static_cast<uint64_t>(fd_controllers_.Add(controller))));
  }
  if (mode & WATCH_WRITE) {
    events.push_back(
        MakeEvent(fd, EVFILT_WRITE, flags,
                  static_cast<uint64_t>(fd_controllers_.Add(controller))));
  }

  if (ChangeEvents(kqueue_.get(), events.data(),
                   static_cast<int>(events.size())) < 0) {
    // The changes apply in order: undo any that went in, so that no event
    // can reach a controller that is not watching. The caller reads errno.
    const int saved_errno = errno;
    DeleteFilters(fd, mode);
    RemoveControllerIds(controller);
    errno = saved_errno;
    return false;
  }

  // Raised only once the kernel has accepted the filters: with just the port set, a read-write
  // watch takes the count from 1 to 3.
  event_count_ += events.size();
  // The weak pointer lets a controller outlive the pump; its destructor then finds null and does
  // nothing.
  controller->Init(weak_factory_.GetWeakPtr(), fd, mode, watcher);
  return true;
}

bool MessagePumpKqueue::StopWatchingFileDescriptor(
    FdWatchController* controller) {
  // Copied out first, because Reset() clears both.
  const int fd = controller->fd();
  const int mode = controller->mode();
  controller->Reset();

  if (fd == -1)
    return true;

  const int rv = DeleteFilters(fd, mode);
  // The ids and the count are dropped even if the kernel refuses the deletion, as it may for a
  // descriptor already closed; only the return value tells of that.
  const size_t removed = RemoveControllerIds(controller);
  // One filter, the port set's, must remain after any removal.
  DCHECK_LE(removed, event_count_ - 1);
  event_count_ -= removed;
  return rv >= 0;
}

int MessagePumpKqueue::DeleteFilters(int fd, int mode) {
  kevent64_s events[2];
  int count = 0;
  if (mode & WATCH_READ)
    events[count++] = MakeEvent(fd, EVFILT_READ, EV_DELETE, 0);
  if (mode & WATCH_WRITE)
    events[count++] = MakeEvent(fd, EVFILT_WRITE, EV_DELETE, 0);
  if (count == 0)
    return 0;
  return ChangeEvents(kqueue_.get(), events, count);
}

size_t MessagePumpKqueue::RemoveControllerIds(FdWatchController* controller) {
  // Gathers the ids first. The iterator ends with its loop, so unless another one is alive,
  // Remove() erases entries at once instead of marking them.
  std::vector<int> ids;
  for (IDMap<FdWatchController>::Iterator it(&fd_controllers_); !it.IsAtEnd();
       it.Advance()) {
    if (it.GetCurrentValue() == controller)
      ids.push_back(it.GetCurrentKey());
  }
  for (int id : ids)
    fd_controllers_.Remove(id);
  return ids.size();
}

// Takes events from the queue and dispatches them. A null argument means poll and return at once;
// otherwise it may sleep until the delayed run time given. Returns true if a descriptor's watcher
// was called.
bool MessagePumpKqueue::DoInternalWork(Delegate::NextWorkInfo* next_work_info) {
  // One slot for each registered filter, so a single call can return everything that is ready.
  if (events_.size() < event_count_)
    events_.resize(event_count_);

  const bool immediate = next_work_info == nullptr;
  const unsigned int flags =
      immediate ? KEVENT_FLAG_IMMEDIATE : KEVENT_FLAG_NONE;

  int rv;
  for (;;) {
    struct timespec timeout = {};
    const struct timespec* timeout_ptr = &timeout;
    if (!immediate) {
      if (next_work_info->delayed_run_time.is_max()) {
        // A null timeout waits without limit; with no delayed work, just a descriptor or a wake-up
        // ends the sleep.
        timeout_ptr = nullptr;
      } else {
        // Measured from a reading taken right here, and again after an
        // interruption: the time spent since the delegate's reading (idle
        // work, an interrupted wait) would otherwise make the wake-up late
        // by as much.
        next_work_info->recent_now = TimeTicks::Now();
        // With the run time 3 ms ahead this gives 3,000,000 ns; if it has already passed, the call
        // only polls.
        timeout = ToTimespec(next_work_info->remaining_delay());
      }
    }
    rv = kevent64(kqueue_.get(), nullptr, 0, events_.data(),
                  static_cast<int>(events_.size()), flags, timeout_ptr);
    if (rv >= 0 || errno != EINTR)
      break;
  }
  PCHECK(rv >= 0) << "kevent64";
  // A timeout gives a count of 0, so nothing is dispatched and the answer is false.
  return ProcessEvents(rv);
}

bool MessagePumpKqueue::ProcessEvents(int count) {
  bool did_work = false;

  for (int i = 0; i < count; ++i) {
    const kevent64_s& event = events_[static_cast<size_t>(i)];

    if (event.filter == EVFILT_READ || event.filter == EVFILT_WRITE) {
      // Null when the watch ended earlier in this batch (its watcher, or
      // one before it, stopped or destroyed it).
      FdWatchController* controller =
          fd_controllers_.Lookup(static_cast<int>(event.udata));
      if (!controller)
        continue;
      // Watcher and descriptor are copied before the callback and before Reset(), as either may
      // leave the controller without them.
      FdWatcher* const watcher = controller->watcher();
      const int fd = static_cast<int>(event.ident);

      if (event.flags & EV_ONESHOT) {
        // One event ends the whole watch: the kernel dropped this
        // direction's filter, the other direction's goes too, so that no
        // later event finds the controller (which may be gone by then).
        const int other_direction =
            controller->mode() &
            (event.filter == EVFILT_READ ? WATCH_WRITE : WATCH_READ);
        if (other_direction)
          DeleteFilters(fd, other_direction);
        // Drops the ids of both directions: a one-shot read-write watch takes the count from 3
        // back to 1 on its first event.
        event_count_ -= RemoveControllerIds(controller);
        // Comes before the callback, so the watcher can start a new watch with the same controller
        // without this code undoing it.
        controller->Reset();
      }

      if (event.filter == EVFILT_WRITE)
        watcher->OnFileCanWriteWithoutBlocking(fd);
      else
        watcher->OnFileCanReadWithoutBlocking(fd);
      // Tells Run() to go round again instead of turning to idle work or sleep.
      did_work = true;
    } else if (event.filter == EVFILT_MACHPORT) {
      // For a port set, data holds the name of the member port that received the message.
      const zy_shim::mach_port_t port =
          static_cast<zy_shim::mach_port_t>(event.data);
      if (port == wakeup_.get()) {
        // Cleared first: a request made from now on sends a new message.
        wakeup_pending_.exchange(false, std::memory_order_acq_rel);
        mach_msg_header_t* header =
            reinterpret_cast<mach_msg_header_t*>(wakeup_buffer_);
        memset(wakeup_buffer_, 0, sizeof(wakeup_buffer_));
        // The header is also input to the receive call: it gives the room in the buffer and the
        // port to read from.
        header->msgh_size = sizeof(wakeup_buffer_);
        header->msgh_local_port = port;
        const kern_return_t kr = zy_shim::mach_msg_receive(header);
        LOG_IF(ERROR, kr != KERN_SUCCESS)
            << "mach_msg_receive wakeup: " << MachErrorText(kr);
      }
      // A wake-up alone is not work.
    }
  }

  return did_work;
}

}  // namespace mav_base
