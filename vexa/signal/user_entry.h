// Reading the server's user entries (enter-room answer, host push): tinyid,
// user id, the optional attribute value and the media flags word.
#ifndef VEXA_SIGNAL_USER_ENTRY_H_
#define VEXA_SIGNAL_USER_ENTRY_H_

#include <stdint.h>

#include "mavel_base/core/pb_base.h"
#include "vexa/internal/user_info.h"
#include "vexa/signal/field_read.h"

namespace vexa {
namespace signal_internal {

// The tinyid the server gives its mixing stream; never a room user.
inline constexpr uint64_t kMixingPseudoTinyId = 0x7EEEEEEE22222222;

// With `flags_rule`, a flags word with bit 0x80 set has bit 0x02 cleared.
inline UserInfo ReadUserEntry(const mavel::pb::PbBase* m, bool flags_rule) {
  UserInfo user;
  user.tinyid = ReadUint64(m, 1);
  user.user_id = ReadString(m, 2);
  if (HasNumber(m, 3))
    user.user_attr = ReadUint32(m, 3);
  user.media_state = ReadUint32(m, 4);
  if (flags_rule && (user.media_state & 0x80))
    user.media_state &= ~kMediaStateSmallVideo;
  return user;
}

}  // namespace signal_internal
}  // namespace vexa

#endif  // VEXA_SIGNAL_USER_ENTRY_H_
