/*
 * Turns stream types and published-stream bit sets into log text, testing the bits in a fixed
 * order so that equal states give equal text.
 */
#include "vexa/internal/stream_type.h"

namespace vexa {

const char* StreamTypeToString(uint32_t type) {
  switch (type) {
    case kStreamTypeAudio:
      return "Audio";
    case kStreamTypeBigVideo:
      return "BigStream";
    case kStreamTypeSmallVideo:
      return "SmallStream";
    case kStreamTypeCustomData:
      return "CustomData";
    case kStreamTypeSubVideo:
      return "SubStream";
  }
  return "Unknown";
}

std::string StateToString(MediaState state) {
  constexpr MediaState kVideo =
      kMediaStateMainVideo | kMediaStateSmallVideo | kMediaStateSubVideo;
  std::string text;
  if (state & kMediaStatePk)
    text += " PK";
  // Mute bits alone do not count as a stream: 0x50 gives "[None]", and a linked-in user with
  // nothing published, 0x80, gives " PK[None]".
  if (!(state & (kVideo | kMediaStateAudio | kMediaStateCustomData))) {
    text += "[None]";
    return text;
  }
  if (state & kVideo) {
    text += " [Video:";
    // One prefix stands for the whole video group, whichever of the two video mute bits is set.
    if (state & (kMediaStateVideoMuted | kMediaStateSubVideoMuted))
      text += "MuteAll|";
    if (state & kMediaStateMainVideo)
      text += "Big";
    if (state & kMediaStateSmallVideo)
      text += (state & kMediaStateMainVideo) ? "+Small" : "Small";
    if (state & kMediaStateSubVideo) {
      // The plus sign appears only after an earlier name: 0x4 gives " [Video:Aux]", 0x5 gives "
      // [Video:Big+Aux]".
      text += (state & (kMediaStateMainVideo | kMediaStateSmallVideo)) ? "+Aux"
                                                                       : "Aux";
    }
    text += "]";
  }
  if (state & kMediaStateAudio)
    text += (state & kMediaStateAudioMuted) ? " [Audio:Mute]" : " [Audio:Has]";
  if (state & kMediaStateCustomData) {
    text += (state & kMediaStateCustomDataMuted) ? " [Custom:Mute]"
                                                 : " [Custom:Has]";
  }
  return text;
}

}  // namespace vexa
