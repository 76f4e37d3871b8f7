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

// The log text of a media state: " PK" for a linked-in user, then "[None]"
// or the published streams, e.g. " [Video:MuteAll|Big+Small] [Audio:Has]".
std::string StateToString(MediaState state);

}  // namespace vexa

#endif  // VEXA_INTERNAL_STREAM_TYPE_H_
