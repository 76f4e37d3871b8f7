/*
 * Maps encoder settings to libopus values in two stages: signal type, application and bandwidth
 * come from the FEC flag or the encode mode, then rate control, complexity and channel forcing are
 * filled in for all cases. A last step corrects the application for stereo. The settings are
 * copied into the result, so its user can read both together.
 */
#include "common_audio/codec/opus/opus_options_manager.h"

#include <opus.h>

#include "base/logging.h"

namespace mavel {
namespace audio {

namespace {

// Super-wideband for one channel, fullband for more, at full-band rates;
// below them the library's own limit stays.
int32_t WideBandwidth(const AudioEncodeParams& params) {
  if (params.sample_rate < 48000)
    return OpusOptionsManager::kUnset;
  return params.num_channels == 1 ? OPUS_BANDWIDTH_SUPERWIDEBAND
                                  : OPUS_BANDWIDTH_FULLBAND;
}

}  // namespace

OpusOptionsManager::EncoderOptions OpusOptionsManager::ConfigEncodeOptions(
    const AudioEncodeParams& params) {
  EncoderOptions options;
  options.params = params;
  const bool stereo48 = params.num_channels == 2 && params.sample_rate == 48000;

  // With in-band FEC on, encode_mode is not consulted.
  if (params.inbandfec_enabled) {
    options.signal = stereo48 ? OPUS_SIGNAL_MUSIC : kUnset;
    options.application = OPUS_APPLICATION_VOIP;
    options.max_bandwidth = WideBandwidth(params);
  } else {
    switch (params.encode_mode) {
      case 0:
        options.signal = stereo48 ? OPUS_SIGNAL_MUSIC : kUnset;
        options.application =
            stereo48 ? OPUS_APPLICATION_AUDIO : OPUS_APPLICATION_VOIP;
        options.max_bandwidth = WideBandwidth(params);
        break;
      case 1:
        options.signal = OPUS_SIGNAL_MUSIC;
        options.application = OPUS_APPLICATION_AUDIO;
        options.max_bandwidth = OPUS_BANDWIDTH_FULLBAND;
        break;
      case 2:
        options.signal = OPUS_SIGNAL_VOICE;
        options.application = OPUS_APPLICATION_VOIP;
        options.max_bandwidth = OPUS_BANDWIDTH_SUPERWIDEBAND;
        break;
      // An unknown mode leaves the application unset, and opus_encoder_create refuses -1, so the
      // encoder's Init fails.
      default:
        break;
    }
  }

  // Constant bitrate has to be asked for, since the library's default is variable. The constraint
  // matters only with VBR and stays unset otherwise.
  options.vbr = 0;
  if (params.bitrate_mode == 2) {
    options.vbr = 1;
    options.vbr_constraint = 0;
  }
  options.complexity = 1;
  // Mono is forced to 1 and stereo at 16 kHz to 2; for 48 kHz stereo the library may decide.
  options.force_channels = stereo48 ? kUnset : params.num_channels;

  // Has to follow the choices above, as FEC and modes 0 and 2 can all select VOIP. Stereo in mode
  // 2 ends with the AUDIO application but keeps the voice signal and super-wideband.
  if (params.num_channels == 2 &&
      options.application == OPUS_APPLICATION_VOIP) {
    LOG(WARNING) << "set opus_application_type with OPUS_APPLICATION_AUDIO "
                    "instead of OPUS_APPLICATION_VOIP while channels == 2";
    options.application = OPUS_APPLICATION_AUDIO;
  }
  return options;
}

std::string OpusOptionsManager::EncoderOptions::ToDebugString() const {
  return "signal=" + std::to_string(signal) +
         " application=" + std::to_string(application) +
         " max_bandwidth=" + std::to_string(max_bandwidth) +
         " force_channels=" + std::to_string(force_channels) +
         " vbr=" + std::to_string(vbr) +
         " vbr_constraint=" + std::to_string(vbr_constraint) +
         " complexity=" + std::to_string(complexity);
}

}  // namespace audio
}  // namespace mavel
