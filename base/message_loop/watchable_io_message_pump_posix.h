// WatchableIOMessagePumpPosix: what a pump that watches file descriptors
// offers its users. A socket implements FdWatcher to be told that its
// descriptor can be read or written, and owns one FdWatchController per
// watched direction; both live on the pump's thread.
#ifndef BASE_MESSAGE_LOOP_WATCHABLE_IO_MESSAGE_PUMP_POSIX_H_
#define BASE_MESSAGE_LOOP_WATCHABLE_IO_MESSAGE_PUMP_POSIX_H_

#include "base/location.h"

namespace mav_base {

class WatchableIOMessagePumpPosix {
 public:
  // Told on the pump's thread; may stop or restart its own watch.
  class FdWatcher {
   public:
    virtual void OnFileCanReadWithoutBlocking(int fd) = 0;
    virtual void OnFileCanWriteWithoutBlocking(int fd) = 0;

   protected:
    virtual ~FdWatcher() = default;
  };

  // One watch registration. Destroying it stops the watch.
  class FdWatchControllerInterface {
   public:
    explicit FdWatchControllerInterface(const Location& from_here);
    FdWatchControllerInterface(const FdWatchControllerInterface&) = delete;
    FdWatchControllerInterface& operator=(const FdWatchControllerInterface&) =
        delete;
    virtual ~FdWatchControllerInterface();

    // Ends the watch; true when there was none or it ended cleanly.
    virtual bool StopWatchingFileDescriptor() = 0;

    const Location& created_from_location() const {
      return created_from_location_;
    }

   private:
    const Location created_from_location_;
  };

  // Directions, as bits.
  enum Mode {
    WATCH_READ = 1 << 0,
    WATCH_WRITE = 1 << 1,
    WATCH_READ_WRITE = WATCH_READ | WATCH_WRITE,
  };
};

}  // namespace mav_base

#endif  // BASE_MESSAGE_LOOP_WATCHABLE_IO_MESSAGE_PUMP_POSIX_H_
