/*
 * Ties the calling thread's sequence manager to the descriptor watching of its kqueue pump. Get
 * and IsSet share one test, so IsSet is false exactly where Get would end the process.
 */
#include "base/threading/message_loop_current.h"

#include "base/logging.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"

namespace mav_base {

namespace {

bool RunsKqueuePump(sequence_manager::internal::SequenceManagerImpl* manager) {
  // The null test comes first because a thread may have no current manager; a manager without a
  // pump also counts as no.
  return manager && manager->GetMessagePump() &&
         manager->settings().message_loop_type == MessagePumpType::IO;
}

}  // namespace

// static
MessageLoopCurrentForIO MessageLoopCurrentForIO::Get() {
  sequence_manager::internal::SequenceManagerImpl* current =
      sequence_manager::internal::SequenceManagerImpl::GetCurrent();
  CHECK(RunsKqueuePump(current))
      << "MessageLoopCurrentForIO needs a thread on the kqueue pump";
  return MessageLoopCurrentForIO(current);
}

// static
bool MessageLoopCurrentForIO::IsSet() {
  return RunsKqueuePump(
      sequence_manager::internal::SequenceManagerImpl::GetCurrent());
}

MessagePumpKqueue* MessageLoopCurrentForIO::GetMessagePumpForIO() const {
  // The cast checks nothing at run time: it relies on Get having confirmed the IO pump type before
  // building this object.
  return static_cast<MessagePumpKqueue*>(current_->GetMessagePump());
}

bool MessageLoopCurrentForIO::WatchFileDescriptor(
    int fd,
    bool persistent,
    int mode,
    MessagePumpKqueue::FdWatchController* controller,
    MessagePumpKqueue::FdWatcher* watcher) {
  return GetMessagePumpForIO()->WatchFileDescriptor(fd, persistent, mode,
                                                    controller, watcher);
}

}  // namespace mav_base
