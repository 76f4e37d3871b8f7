// audio-text route|iosource|scene|quality|volumetype VALUE: the log text
// the engine gives the value of an audio enumeration, alone on its line.
#include <stdio.h>
#include <string.h>

#include <string>

#include "base/strings/string_number_conversions.h"
#include "common_audio/base/audio_types.h"
#include "common_audio/base/audio_value_texts.h"
#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

namespace {

using mavel::audio::AppScene;
using mavel::audio::AudioDeviceSystemVolumeType;
using mavel::audio::AudioQuality;
using mavel::audio::AudioRouteType;
using mavel::audio::IOSource;

// Gives the converters, whose enum parameters differ, one common signature. The lambdas in the
// table capture nothing, so they convert to this plain function pointer.
struct TextKind {
  const char* name;
  const char* (*text)(int32_t value);
};

// RunAudioText() finds a kind by this table alone; a further enumeration needs just an entry here
// and its name in the usage text.
const TextKind kKinds[] = {
    {"route",
     [](int32_t v) {
       return mavel::audio::AudioRouteTypeToString(
           static_cast<AudioRouteType>(v));
     }},
    {"iosource",
     [](int32_t v) {
       return mavel::audio::IOSourceToString(static_cast<IOSource>(v));
     }},
    {"scene",
     [](int32_t v) {
       return mavel::audio::AppSceneToString(static_cast<AppScene>(v));
     }},
    {"quality",
     [](int32_t v) {
       return mavel::audio::AudioQualityToString(static_cast<AudioQuality>(v));
     }},
    {"volumetype",
     [](int32_t v) {
       return mavel::audio::VolumeTypeToString(
           static_cast<AudioDeviceSystemVolumeType>(v));
     }},
};

}  // namespace

int RunAudioText(const std::vector<std::string>& args) {
  int value = 0;
  // The number is parsed before the kind is looked up, so a bad number is a usage error even with
  // a known kind.
  if (args.size() != 2 || !mav_base::StringToInt(args[1], &value))
    return UsageError("audio-text");
  // Names match exactly, case included. The value is cast without a check against the enumerators,
  // so the converter alone decides the text for a number outside them.
  for (const TextKind& kind : kKinds) {
    if (args[0] == kind.name) {
      printf("%s\n", kind.text(value));
      return 0;
    }
  }
  return UsageError("audio-text");
}

}  // namespace kora_probe
