#include "net/socket/lazy_fd_watch.h"

#include "base/threading/message_loop_current.h"

namespace mav_net {

bool LazyFdWatch::Watch(int fd,
                        mav_base::MessagePumpKqueue::Mode mode,
                        mav_base::MessagePumpKqueue::FdWatcher* watcher) {
  if (controller_.fd() == fd && controller_.mode() == mode)
    return true;
  return mav_base::MessageLoopCurrentForIO::Get().WatchFileDescriptor(
      fd, true, mode, &controller_, watcher);
}

void LazyFdWatch::Stop() {
  controller_.StopWatchingFileDescriptor();
}

}  // namespace mav_net
