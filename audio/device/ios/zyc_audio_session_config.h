// ZyCAudioSessionConfig: one complete target configuration of the platform
// audio session (category, options, mode, sample rate, I/O buffer duration,
// channel counts), and AudioSessionFactors, the few decision inputs the iOS
// device derives it from. Plain values; use on any thread.
#ifndef AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_CONFIG_H_
#define AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_CONFIG_H_

#include <stdint.h>

#include <string>

#include "common_audio/base/audio_types.h"

namespace mavel {
namespace audio {

struct AudioSessionFactors {
  // The route type the device wants to play on.
  int32_t preferred_route = kAudioRouteUnknown;
  bool voip_enabled = false;
  bool recording = false;
  bool low_latency_enabled = false;
  // The app allows Bluetooth A2DP output.
  bool bluetooth_a2dp_enabled = false;
  // The media-mode I/O buffer duration in steps of 10 ms (1 to 4).
  int32_t io_buffer_duration_factor = 1;
};

class ZyCAudioSessionConfig {
 public:
  // Play-and-record, AllowBluetooth, default mode, 48000 Hz, 0.02 s, one
  // input and one output channel.
  ZyCAudioSessionConfig();

  // "<ZyCAudioSessionConfig:0x...> category:... mode:... option:N NAMES
  // sampleRate:... ioBufferDuration:... inputChannels:N outputChannels:N".
  std::string description() const;

  // What the live session holds (current, not preferred, rate and
  // duration).
  static ZyCAudioSessionConfig currentConfig();
  static std::string categoryFromFactors(const AudioSessionFactors& factors);
  static unsigned long optionsForCategoryPlayback();
  static unsigned long optionsForCategoryPlayAndRecord(bool prefer_a2dp,
                                                       int32_t expect_route);
  static bool needBluetoothHeadSet(const AudioSessionFactors& factors);
  // For this device's model, or for the model `identifier` names.
  static ZyCAudioSessionConfig configWithFactors(
      const AudioSessionFactors& factors);
  static ZyCAudioSessionConfig configWithFactors(
      const AudioSessionFactors& factors,
      const std::string& model_identifier);

  std::string category;
  unsigned long categoryOptions;
  std::string mode;
  double sampleRate;
  double ioBufferDuration;
  int64_t inputNumberOfChannels;
  int64_t outputNumberOfChannels;

 private:
  static ZyCAudioSessionConfig ConfigWithFactors(
      const AudioSessionFactors& factors,
      bool low_performance);
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_ZYC_AUDIO_SESSION_CONFIG_H_
