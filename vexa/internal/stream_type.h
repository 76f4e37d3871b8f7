// The room's stream types and the bit set of what a user publishes, shared by
// signalling, the channels and reporting.
#ifndef VEXA_INTERNAL_STREAM_TYPE_H_
#define VEXA_INTERNAL_STREAM_TYPE_H_

#include <stdint.h>

#include <string>

namespace vexa {

enum StreamType : uint32_t {
  kStreamTypeAudio = 1,
  kStreamTypeBigVideo = 2,
  kStreamTypeSmallVideo = 3,
  kStreamTypeCustomData = 4,
  kStreamTypeSubVideo = 7,
};

// "Audio", "BigStream", "SmallStream", "CustomData", "SubStream"; any other
// value "Unknown".
const char* StreamTypeToString(uint32_t type);

// A user's published streams (the flags word of the server's user entries).
using MediaState = uint32_t;
inline constexpr MediaState kMediaStateMainVideo = 0x1;
inline constexpr MediaState kMediaStateSmallVideo = 0x2;
inline constexpr MediaState kMediaStateSubVideo = 0x4;
inline constexpr MediaState kMediaStateAudio = 0x8;
inline constexpr MediaState kMediaStateVideoMuted = 0x10;
inline constexpr MediaState kMediaStateSubVideoMuted = 0x20;
inline constexpr MediaState kMediaStateAudioMuted = 0x40;
// A user linked in from another room.
inline constexpr MediaState kMediaStatePk = 0x80;
inline constexpr MediaState kMediaStateCustomData = 0x100;
inline constexpr MediaState kMediaStateCustomDataMuted = 0x200;

// The published bit and the muted bit of a stream type (0 for any other
// type). A stream is available when published and not muted.
inline constexpr MediaState PublishedBitOf(uint32_t stream_type) {
  switch (stream_type) {
    case kStreamTypeAudio:
      return kMediaStateAudio;
    case kStreamTypeBigVideo:
      return kMediaStateMainVideo;
    case kStreamTypeSmallVideo:
      return kMediaStateSmallVideo;
    case kStreamTypeSubVideo:
      return kMediaStateSubVideo;
    case kStreamTypeCustomData:
      return kMediaStateCustomData;
    default:
      return 0;
  }
}
inline constexpr MediaState MutedBitOf(uint32_t stream_type) {
  switch (stream_type) {
    case kStreamTypeAudio:
      return kMediaStateAudioMuted;
    case kStreamTypeBigVideo:
    case kStreamTypeSmallVideo:
      return kMediaStateVideoMuted;
    case kStreamTypeSubVideo:
      return kMediaStateSubVideoMuted;
    case kStreamTypeCustomData:
      return kMediaStateCustomDataMuted;
    default:
      return 0;
  }
}
inline constexpr bool HasMediaState(MediaState state, uint32_t stream_type) {
  return (state & PublishedBitOf(stream_type)) != 0;
}
inline constexpr bool IsMediaStateMuted(MediaState state,
                                        uint32_t stream_type) {
  return (state & MutedBitOf(stream_type)) != 0;
}
inline constexpr bool IsStreamAvailable(MediaState state,
                                        uint32_t stream_type) {
  return HasMediaState(state, stream_type) &&
         !IsMediaStateMuted(state, stream_type);
}

// The log text of a media state: " PK" for a linked-in user, then "[None]"
// or the published streams, e.g. " [Video:MuteAll|Big+Small] [Audio:Has]".
std::string StateToString(MediaState state);

}  // namespace vexa

#endif  // VEXA_INTERNAL_STREAM_TYPE_H_
