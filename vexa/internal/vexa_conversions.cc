/*
 * Turns enum values and message numbers into log text or other small numbers, either by indexing a
 * name table through one bounds-checked helper or by a switch whose default takes the remaining
 * values.
 */
#include "vexa/internal/vexa_conversions.h"

#include "vexa/internal/stream_type.h"
#include "vexa/internal/vexa_init_params.h"

namespace vexa {

namespace {

// N is deduced from the array itself, so the bounds check follows the table when a name is added.
// With the seven environment names, 6 gives "Custom" and 7 gives the fallback.
template <size_t N>
std::string FromTable(const char* const (&names)[N],
                      uint32_t value,
                      const char* fallback) {
  return value < N ? names[value] : fallback;
}

}  // namespace

std::string EnvToString(uint32_t env) {
  // The position of a name is its ServerEnv value, so the order here must stay that of the enum.
  static constexpr const char* kNames[] = {
      "Official", "Development", "Experimental", "Pstn",
      "OldOfficial", "Oversea", "Custom"};
  return FromTable(kNames, env, "unknown");
}

std::string RoleToString(uint32_t role) {
  switch (role) {
    case kVexaRoleAnchor:
      return "anchor";
    case kVexaRoleAudience:
      return "audience";
    default:
      return "none";
  }
}

std::string StreamTypeToMainString(uint32_t type) {
  switch (type) {
    case kStreamTypeAudio:
      return "audio";
    case kStreamTypeBigVideo:
    case kStreamTypeSmallVideo:
    case kStreamTypeSubVideo:
      return "video";
    case kStreamTypeCustomData:
      return "custom";
    default:
      return "unknown";
  }
}

std::string RecvModeToString(uint32_t mode) {
  switch (mode) {
    case kStreamRecvModeAuto:
      return "auto";
    case kStreamRecvModeAudioOnly:
      return "audio_only";
    case kStreamRecvModeVideoOnly:
      return "video_only";
    default:
      return "manual";
  }
}

std::string PerformanceModeToString(uint32_t mode) {
  switch (mode) {
    case kPerformanceModeHighPerformance:
      return "high_performance";
    case kPerformanceModeHighQuality:
      return "high_quality";
    default:
      return "default";
  }
}

std::string LogUploadModeToString(uint32_t mode) {
  switch (mode) {
    case kLogUploadModeOnJoinAndQuitRoom:
      return "on_join_and_quit_room";
    case kLogUploadModeOnQuitRoom:
      return "on_quit_room";
    default:
      return "none";
  }
}

std::string MediaTypeToString(uint32_t type) {
  static constexpr const char* kNames[] = {"audio", "video"};
  return FromTable(kNames, type, "unknown");
}

std::string ConnectionStateToString(uint32_t state) {
  // Indexed by ConnectionState in the same way: 2 gives "CONNECTING", 4 gives "UNKNOWN".
  static constexpr const char* kNames[] = {"INIT", "DISCONNECTED",
                                           "CONNECTING", "CONNECTED"};
  return FromTable(kNames, state, "UNKNOWN");
}

std::string TransportProtocolToString(uint32_t protocol) {
  // The mask drops the upper 24 bits, so 0x0102 is read as 2 and gives "TCP".
  switch (protocol & 0xFF) {
    case 1:
      return "UDP";
    case 2:
      return "TCP";
    default:
      return "Unknown";
  }
}

// Each video type has its own bit, so results can be combined with OR: big and sub together make
// 5.
uint32_t StreamTypeToVideoSupportBitMask(uint32_t type) {
  switch (type) {
    case kStreamTypeBigVideo:
      return 1;
    case kStreamTypeSmallVideo:
      return 2;
    case kStreamTypeSubVideo:
      return 4;
    default:
      return 0;
  }
}

uint32_t GetVideoRotationFromProtoValue(uint8_t value) {
  switch (value) {
    case 1:
      return 90;
    case 2:
      return 180;
    case 3:
      return 270;
    // Zero and values above 3 count as no rotation.
    default:
      return 0;
  }
}

}  // namespace vexa
