// audio-session-config ROUTE VOIP RECORD LOW_LATENCY A2DP FACTOR [--version V]
// [--model ID]: the session configuration the iOS device asks for with
// these factors, on system V (the session's default unless given) and
// device model ID (this machine's unless given), on one line.
#include <stdio.h>

#include <string>

#include "audio/device/ios/zyc_audio_session_config.h"
#include "base/strings/string_number_conversions.h"
#include "shims/avfoundation/av_audio_session.h"
#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

namespace {

// Accepts exactly "0" or "1"; anything else, "true" or an empty string included, fails and leaves
// *value untouched.
bool ParseFlag(const std::string& text, bool* value) {
  if (text != "0" && text != "1")
    return false;
  *value = text == "1";
  return true;
}

}  // namespace

int RunAudioSessionConfig(const std::vector<std::string>& args) {
  constexpr char kName[] = "audio-session-config";
  std::vector<std::string> positional;
  std::string model;
  bool has_model = false;
  // Options may stand anywhere among the positional arguments, and a repeated one takes its last
  // value. An option name at the very end has no value, so it lands among the positionals and the
  // parse below rejects it.
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--version" || args[i] == "--model") &&
        i + 1 < args.size()) {
      if (args[i] == "--version") {
        // Set at once, whatever the place of the option, so the version is in force before the
        // configuration is built below.
        zy_shim::SetAVAudioSessionSystemVersion(args[i + 1]);
      } else {
        model = args[i + 1];
        // A separate flag, so that an empty model given on purpose still differs from no --model
        // at all.
        has_model = true;
      }
      ++i;
    } else {
      positional.push_back(args[i]);
    }
  }
  mavel::audio::AudioSessionFactors factors;
  int route = 0;
  int factor = 0;
  // The count is tested first; the short-circuit keeps the indexing that follows within the six
  // elements.
  if (positional.size() != 6 || !mav_base::StringToInt(positional[0], &route) ||
      !ParseFlag(positional[1], &factors.voip_enabled) ||
      !ParseFlag(positional[2], &factors.recording) ||
      !ParseFlag(positional[3], &factors.low_latency_enabled) ||
      !ParseFlag(positional[4], &factors.bluetooth_a2dp_enabled) ||
      !mav_base::StringToInt(positional[5], &factor)) {
    return UsageError(kName);
  }
  factors.preferred_route = route;
  factors.io_buffer_duration_factor = factor;
  const mavel::audio::ZyCAudioSessionConfig config =
      has_model
          ? mavel::audio::ZyCAudioSessionConfig::configWithFactors(factors,
                                                                   model)
          : mavel::audio::ZyCAudioSessionConfig::configWithFactors(factors);
  // The rate is printed without decimals and the option bits in hex. %g drops trailing zeros, so a
  // duration of 0.020 shows as 0.02.
  printf("category=%s options=0x%lX mode=%s rate=%.0f io=%g in=%lld out=%lld\n",
         config.category.c_str(), config.categoryOptions, config.mode.c_str(),
         config.sampleRate, config.ioBufferDuration,
         static_cast<long long>(config.inputNumberOfChannels),
         static_cast<long long>(config.outputNumberOfChannels));
  return 0;
}

}  // namespace kora_probe
