/*
 * Derives a full audio session configuration from a few decision inputs, and reads or prints one.
 * The category is chosen first, because the options depend on it; mode, buffer duration and
 * channel counts then follow from the call, latency, route and device-speed inputs. The two public
 * configWithFactors() overloads differ only in how they learn whether the device is slow. Nothing
 * here changes the session: the result is a value for the caller to apply.
 */
#include "audio/device/ios/zyc_audio_session_config.h"

#include <stdio.h>

#include "audio/device/ios/audio_device_model.h"
#include "audio/device/ios/zyc_audio_session.h"
#include "shims/avfoundation/av_audio_session.h"

namespace mavel {
namespace audio {

// ConfigWithFactors() overwrites all seven of these, so they matter only to code that builds a
// configuration by hand.
ZyCAudioSessionConfig::ZyCAudioSessionConfig()
    : category(zy_shim::AVAudioSessionCategoryPlayAndRecord),
      categoryOptions(zy_shim::AVAudioSessionCategoryOptionAllowBluetooth),
      mode(zy_shim::AVAudioSessionModeDefault),
      sampleRate(48000.0),
      ioBufferDuration(0.02),
      inputNumberOfChannels(1),
      outputNumberOfChannels(1) {}

std::string ZyCAudioSessionConfig::description() const {
  char numbers[256];
  // snprintf cuts text that does not fit and still terminates it, so an extreme value shortens the
  // output and cannot overrun the buffer.
  snprintf(numbers, sizeof(numbers),
           " sampleRate:%f ioBufferDuration:%f inputChannels:%ld "
           "outputChannels:%ld",
           sampleRate, ioBufferDuration,
           static_cast<long>(inputNumberOfChannels),
           static_cast<long>(outputNumberOfChannels));
  char head[64];
  snprintf(head, sizeof(head), "<ZyCAudioSessionConfig:%p>",
           static_cast<const void*>(this));
  return std::string(head) + " category:" + category + " mode:" + mode +
         " option:" + std::to_string(categoryOptions) + " " +
         CategoryOptionToNSString(categoryOptions) + numbers;
}

// static
ZyCAudioSessionConfig ZyCAudioSessionConfig::currentConfig() {
  zy_shim::AVAudioSession* session = zy_shim::AVAudioSession::sharedInstance();
  ZyCAudioSessionConfig config;
  // The fields are read one call at a time, so a session change in between can leave a mix of old
  // and new values.
  config.category = session->category();
  config.categoryOptions = session->categoryOptions();
  config.mode = session->mode();
  config.sampleRate = session->sampleRate();
  config.ioBufferDuration = session->IOBufferDuration();
  config.inputNumberOfChannels = session->inputNumberOfChannels();
  config.outputNumberOfChannels = session->outputNumberOfChannels();
  return config;
}

// static
std::string ZyCAudioSessionConfig::categoryFromFactors(
    const AudioSessionFactors& factors) {
  // The earpiece is reachable only under play-and-record, and playback allows no capture, so any
  // one of the three inputs forces it. A speaker route with no call and no recording gets
  // playback.
  if (factors.preferred_route == kAudioRouteEarPhone || factors.voip_enabled ||
      factors.recording) {
    return zy_shim::AVAudioSessionCategoryPlayAndRecord;
  }
  return zy_shim::AVAudioSessionCategoryPlayback;
}

// static
unsigned long ZyCAudioSessionConfig::optionsForCategoryPlayback() {
  return zy_shim::AVAudioSessionCategoryOptionMixWithOthers;
}

// static
unsigned long ZyCAudioSessionConfig::optionsForCategoryPlayAndRecord(
    bool prefer_a2dp,
    int32_t expect_route) {
  unsigned long options = zy_shim::AVAudioSessionCategoryOptionMixWithOthers;
  // Play-and-record sends sound to the earpiece by default, so a wanted speaker has to be asked
  // for.
  if (expect_route == kAudioRouteSpeakerPhone)
    options |= zy_shim::AVAudioSessionCategoryOptionDefaultToSpeaker;
  if (IsAudioSessionSystemAtLeast("10.0")) {
    options |= zy_shim::AVAudioSessionCategoryOptionAllowBluetoothA2DP |
               zy_shim::AVAudioSessionCategoryOptionAllowAirPlay;
    // Allowing HFP as well would make the system pick it over A2DP.
    if (!prefer_a2dp)
      options |= zy_shim::AVAudioSessionCategoryOptionAllowBluetooth;
  } else {
    // Older systems get HFP even when A2DP is preferred, so prefer_a2dp has no effect here.
    options |= zy_shim::AVAudioSessionCategoryOptionAllowBluetooth;
  }
  return options;
}

// static
bool ZyCAudioSessionConfig::needBluetoothHeadSet(
    const AudioSessionFactors& factors) {
  return factors.preferred_route == kAudioRouteBluetoothHeadset;
}

// static
ZyCAudioSessionConfig ZyCAudioSessionConfig::configWithFactors(
    const AudioSessionFactors& factors) {
  return ConfigWithFactors(factors, IsLowPerformanceDevice());
}

// static
ZyCAudioSessionConfig ZyCAudioSessionConfig::configWithFactors(
    const AudioSessionFactors& factors,
    const std::string& model_identifier) {
  return ConfigWithFactors(factors, IsLowPerformanceModel(model_identifier));
}

// static
ZyCAudioSessionConfig ZyCAudioSessionConfig::ConfigWithFactors(
    const AudioSessionFactors& factors,
    bool low_performance) {
  ZyCAudioSessionConfig config;
  config.category = categoryFromFactors(factors);
  if (config.category == zy_shim::AVAudioSessionCategoryPlayback) {
    config.categoryOptions = optionsForCategoryPlayback();
  } else {
    // A2DP carries output only, so a call, which needs the headset's microphone, keeps HFP allowed
    // even when the app permits A2DP.
    const bool prefer_a2dp =
        factors.bluetooth_a2dp_enabled && !factors.voip_enabled;
    config.categoryOptions =
        optionsForCategoryPlayAndRecord(prefer_a2dp, factors.preferred_route);
  }
  config.mode = factors.voip_enabled ? zy_shim::AVAudioSessionModeVoiceChat
                                     : zy_shim::AVAudioSessionModeDefault;
  config.sampleRate = 48000.0;
  // The order sets the priority. A Bluetooth headset with low latency on gets 0.006, not 0.005; a
  // slow device with low latency on gets 0.04, which at 48000 Hz is 1920 frames per buffer.
  if (needBluetoothHeadSet(factors)) {
    config.ioBufferDuration = 0.006;
  } else if (low_performance) {
    config.ioBufferDuration = 0.04;
  } else if (factors.voip_enabled || factors.low_latency_enabled) {
    // Low latency wins over the call setting: both on gives 0.005 s (240 frames), a call alone
    // 0.02 s (960 frames).
    config.ioBufferDuration = factors.low_latency_enabled ? 0.005 : 0.02;
  } else {
    // A factor of 3 gives 0.03 s. The factor is not range-checked here, so the caller must keep it
    // within its documented 1 to 4.
    config.ioBufferDuration = factors.io_buffer_duration_factor * 0.01;
  }
  const int64_t channels = factors.voip_enabled ? 1 : 2;
  config.inputNumberOfChannels = channels;
  config.outputNumberOfChannels = channels;
  return config;
}

}  // namespace audio
}  // namespace mavel
