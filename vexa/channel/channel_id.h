// ChannelId: the id of a media channel as the channels and the pipelines
// above them name it in their log lines: the user id and the stream type.
#ifndef VEXA_CHANNEL_CHANNEL_ID_H_
#define VEXA_CHANNEL_CHANNEL_ID_H_

#include <string>
#include <utility>

#include "vexa/internal/stream_type.h"

namespace vexa {

struct ChannelId {
  ChannelId() = default;
  ChannelId(std::string user_id, StreamType stream_type)
      : user_id(std::move(user_id)), stream_type(stream_type) {}

  bool operator==(const ChannelId& other) const = default;

  // "[uid:%s][type:%s]" with the stream type's name.
  std::string ToString() const;

  std::string user_id;
  StreamType stream_type = kStreamTypeAudio;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_CHANNEL_ID_H_
