/*
 * Supplies the controller interface's constructor, which records where the controller was created,
 * and its virtual destructor.
 */
#include "base/message_loop/watchable_io_message_pump_posix.h"

namespace mav_base {

WatchableIOMessagePumpPosix::FdWatchControllerInterface::
    FdWatchControllerInterface(const Location& from_here)
    : created_from_location_(from_here) {}

WatchableIOMessagePumpPosix::FdWatchControllerInterface::
    ~FdWatchControllerInterface() = default;

}  // namespace mav_base
