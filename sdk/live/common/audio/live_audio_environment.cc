#include "sdk/live/common/audio/live_audio_environment.h"

#include "audio/audio_engine.h"
#include "audio/device/audio_device.h"
#include "base/time/default_tick_clock.h"
#include "common_audio/codec/audio_decoder.h"
#include "sdk/common/irisel_config/iirisel_config_service.h"

namespace mavel {
namespace live {

namespace {

// The audio engine's device, looked up on every call: it exists only
// while the engine is initialised. The playout pull asks from inside the
// engine's mixer, so the lookup never waits for the engine's parts (their
// lock comes before the mixer's); while they change there is no answer.
class EnginePlayoutDeviceInfo : public PlayoutDeviceInfo {
 public:
  std::optional<int> GetPlayerBufferLengthMs() override {
    audio::AudioDevice* device = Device();
    if (!device)
      return std::nullopt;
    return device->GetPlayerBufferLengthMs();
  }
  std::optional<int> GetPlayThreadCostMs() override {
    audio::AudioDevice* device = Device();
    if (!device)
      return std::nullopt;
    return device->GetPlayThreadCostMs();
  }

 private:
  static audio::AudioDevice* Device() {
    audio::AudioEngine* engine = audio::AudioEngine::GetInstance();
    return engine ? engine->TryGetDevice() : nullptr;
  }
};

}  // namespace

LiveAudioEnvironment LiveAudioEnvironment::Resolved() const {
  // Made once and never destroyed, like the services they stand for.
  static EnginePlayoutDeviceInfo* const engine_device =
      new EnginePlayoutDeviceInfo();
  static audio::DefaultAudioDecoderFactory* const default_factory =
      new audio::DefaultAudioDecoderFactory();
  LiveAudioEnvironment env = *this;
  if (!env.clock)
    env.clock = mav_base::DefaultTickClock::GetInstance();
  if (!env.config)
    env.config = IIriselConfigService::GetInstance();
  if (!env.decoder_factory)
    env.decoder_factory = default_factory;
  if (!env.device)
    env.device = engine_device;
  return env;
}

}  // namespace live
}  // namespace mavel
