/*
 * Turns music parameters and voice effect types into log text, compares music parameters and
 * converts them to the engine's form. The functions keep no state and work only on their
 * arguments, so they may run on any thread. The enum names come from constant tables read through
 * one bounds-checked lookup. The music functions each list the fields by hand, so a new field in
 * AudioMusicParam has to be added to each of them.
 */
#include "sdk/common/manager/audio_effect_manager_types.h"

#include <iterator>
#include <sstream>

namespace mavel {
namespace manager {
namespace internal {

namespace {

// N is deduced from the table, so a longer table needs no change here. The result is not null, so
// callers can stream it directly. With the two cache mode names, 1 gives "NonClean" and 2 gives
// "".
template <size_t N>
const char* NameOf(const char* const (&names)[N], int32_t value) {
  if (value < 0 || static_cast<size_t>(value) >= N)
    return "";
  return names[value];
}

}  // namespace

const char* AudioMusicCacheCleanModeToString(int32_t mode) {
  // Indexed by enum value, so the order must follow AudioMusicCacheCleanMode.
  static const char* const kNames[] = {"CleanByLRU", "NonClean"};
  return NameOf(kNames, mode);
}

std::string AudioMusicParam::ToString() const {
  std::ostringstream out;
  out << "AudioBgmParams[ "
      << " id:" << id << " path:" << path << " loop_count:" << loop_count
      << " publish:" << (publish ? 1 : 0) << " cache_clean_mode:"
      << AudioMusicCacheCleanModeToString(cache_clean_mode)
      << " start_time_ms:" << start_time_ms << " end_time_ms:" << end_time_ms
      << " enable_seek_precisely:" << (enable_seek_precisely ? 1 : 0) << " ]";
  return out.str();
}

std::string AudioMusicParamToApiLog(const AudioMusicParam& param) {
  std::ostringstream out;
  out << "id:" << param.id << "|path:" << param.path
      << "|loop_count:" << param.loop_count
      << "|publish:" << (param.publish ? 1 : 0) << "|cache_free_mode:"
      << AudioMusicCacheCleanModeToString(param.cache_clean_mode)
      << "|start_time_ms:" << param.start_time_ms
      << "|end_time_ms:" << param.end_time_ms
      << "|enable_seek_precisely:" << (param.enable_seek_precisely ? 1 : 0);
  return out.str();
}

bool IsSameMusicParam(const AudioMusicParam& a, const AudioMusicParam& b) {
  return a.id == b.id && a.path == b.path && a.loop_count == b.loop_count &&
         a.publish == b.publish && a.cache_clean_mode == b.cache_clean_mode &&
         a.start_time_ms == b.start_time_ms && a.end_time_ms == b.end_time_ms &&
         a.enable_seek_precisely == b.enable_seek_precisely;
}

// The id is not copied, so a caller that needs it must carry it beside the result.
audio::AudioBgmParams ToAudioBgmParams(const AudioMusicParam& param) {
  audio::AudioBgmParams out;
  out.path = param.path;
  out.loop_count = param.loop_count;
  out.publish = param.publish;
  out.cache_clean_mode = param.cache_clean_mode;
  out.start_time_ms = param.start_time_ms;
  out.end_time_ms = param.end_time_ms;
  out.enable_seek_precisely = param.enable_seek_precisely;
  return out;
}

const char* VoiceReverbTypeToString(int32_t type) {
  static const char* const kNames[] = {
      "Disable",   "KTV",       "SmallRoom",     "GreateHall",
      "DeepVoice", "LoudVoice", "MetallicSound", "MagneticSound",
      "Ethereal",  "Studio",    "Melodious"};
  return NameOf(kNames, type);
}

const char* VoiceChangerTypeToString(int32_t type) {
  // The position is the enum value: 4 gives "HeavyMetal", 11 gives "Ethereal" and 12 gives "".
  static const char* const kNames[] = {
      "Disable",    "Child",         "Loli",           "Uncle",
      "HeavyMetal", "Sick",          "Foreigner",      "Beast",
      "Fat",        "StrongCurrent", "HeavyMachinery", "Ethereal"};
  return NameOf(kNames, type);
}

}  // namespace internal
}  // namespace manager
}  // namespace mavel
