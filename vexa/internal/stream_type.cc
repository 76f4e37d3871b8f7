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

}  // namespace vexa
