// The connection state of a player network.
#ifndef SDK_LIVE_COMMON_LIVE_STATE_H_
#define SDK_LIVE_COMMON_LIVE_STATE_H_

#include <stdint.h>

namespace mavel {
namespace live {

enum State : int32_t {
  kStateNone = 0,
  kStateConnecting = 1,
  kStateConnected = 2,
  kStateReconnecting = 3,
  kStateDisconnected = 4,
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_LIVE_STATE_H_
