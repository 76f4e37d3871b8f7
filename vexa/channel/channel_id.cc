/*
 * Joins the user id and the stream type's name into bracketed text.
 */
#include "vexa/channel/channel_id.h"

namespace vexa {

std::string ChannelId::ToString() const {
  std::string text = "[uid:";
  text.append(user_id).append("][type:");
  text.append(StreamTypeToString(stream_type)).append("]");
  return text;
}

}  // namespace vexa
