// audio-event TEXT CODE MESSAGE [DETAIL]: the device event made of a text,
// a platform error (CODE, MESSAGE) and a detail, as its observers see it.
// Prints "message=<message> detail=<detail> string=<joined text>".
#include <stdio.h>

#include <string>

#include "base/strings/string_number_conversions.h"
#include "common_audio/base/audio_types.h"
#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

int RunAudioEvent(const std::vector<std::string>& args) {
  int64_t code = 0;
  if (args.size() < 3 || args.size() > 4 ||
      !mav_base::StringToInt64(args[1], &code)) {
    return UsageError("audio-event");
  }
  const mavel::audio::AudioEventMsg event(
      args[0], mavel::audio::SystemError(code, args[2]),
      args.size() == 4 ? args[3] : std::string());
  printf("message=%s detail=%s string=%s\n", event.message.c_str(),
         event.detail.c_str(), event.ToString().c_str());
  return 0;
}

}  // namespace kora_probe
