// The completion of a socket operation: run once, on the socket's thread,
// with the operation's result (a byte count, 0 or a net error code).
#ifndef NET_SOCKET_COMPLETION_ONCE_CALLBACK_H_
#define NET_SOCKET_COMPLETION_ONCE_CALLBACK_H_

#include "base/functional/callback.h"

namespace mav_net {

using CompletionOnceCallback = mav_base::OnceCallback<void(int)>;
using CompletionRepeatingCallback = mav_base::RepeatingCallback<void(int)>;

}  // namespace mav_net

#endif  // NET_SOCKET_COMPLETION_ONCE_CALLBACK_H_
