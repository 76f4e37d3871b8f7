// Stand-in for the platform's cross-process notifications (notify_post and
// notify_register_dispatch) on Linux.
//
// Each process that registers binds one Unix datagram socket in a shared
// directory, only its owner may enter (0700). Posting sends the full name to
// every socket in that directory, the poster's own included; the process's
// receiving thread hands each name to the handlers registered for it, on
// their queues. Names carry no payload. A socket whose process is gone is
// removed by the next post that finds it.
//
// The directory is, in this order: the one given to NotifySetDirectory,
// $KORA_NOTIFY_DIR, or /tmp/kora-notify-<uid>; it is made (0700) when it
// does not exist. All calls are thread-safe.
#ifndef SHIMS_NOTIFY_NOTIFY_H_
#define SHIMS_NOTIFY_NOTIFY_H_

#include <stdint.h>

#include <functional>
#include <string>

#include "shims/dispatch/dispatch.h"

namespace zy_shim {

inline constexpr uint32_t NOTIFY_STATUS_OK = 0;
inline constexpr uint32_t NOTIFY_STATUS_INVALID_NAME = 1;
inline constexpr uint32_t NOTIFY_STATUS_INVALID_TOKEN = 2;
inline constexpr uint32_t NOTIFY_STATUS_FAILED = 1000000;

// Longest name a notification may have (one datagram).
inline constexpr size_t kNotifyMaxNameLength = 1024;

using notify_handler_t = std::function<void(int token)>;

// Sends `name` to every registered process.
uint32_t notify_post(const char* name);

// Calls `handler` on `queue` for each post of `name` (in any process using
// the same directory) until the token is cancelled.
uint32_t notify_register_dispatch(const char* name,
                                  int* out_token,
                                  dispatch_queue_t queue,
                                  notify_handler_t handler);

uint32_t notify_cancel(int token);

// Moves this process to `dir` (made 0700 when missing); an empty one goes
// back to the default. Posts from before the move may still be delivered.
void NotifySetDirectory(const std::string& dir);
std::string NotifyDirectory();

}  // namespace zy_shim

#endif  // SHIMS_NOTIFY_NOTIFY_H_
