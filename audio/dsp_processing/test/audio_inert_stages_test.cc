// The engine's own DSP configuration, 3A, effects, spatial and howling
// stages: they answer defaults and leave audio unchanged.
#include <stdint.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/dsp_processing/audio_3a_base_processor.h"
#include "audio/dsp_processing/audio_dsp_config_manager.h"
#include "audio/dsp_processing/audio_effects_manager.h"
#include "audio/dsp_processing/audio_howling_processor.h"
#include "audio/dsp_processing/audio_spatial_effector_interface.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace {

// Builds 20 ms of 16-bit samples that climb by 37 from -16000. At 48 kHz that is 960 samples for
// mono and 1920 for stereo, where the ramp wraps past 32767 at index 1319. No sample of either
// comes out as zero, so a stage that silences audio cannot pass as one that leaves it alone.
AudioFrame MakeRamp(int sample_rate, int channels) {
  std::vector<int16_t> pcm(static_cast<size_t>(sample_rate / 50 * channels));
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(i * 37 - 16000);
  AudioFrame frame;
  frame.SetSampleRate(sample_rate);
  frame.SetChannels(channels);
  frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()),
                pcm.size() * sizeof(int16_t));
  return frame;
}

bool SameBytes(const AudioFrame& a, const AudioFrame& b) {
  // The size comparison comes first and short-circuits, which keeps memcmp within both buffers.
  return a.GetSize() == b.GetSize() &&
         memcmp(a.GetData(), b.GetData(), a.GetSize()) == 0;
}

// Runs each stage on a mono and a stereo ramp and compares the result with a copy taken
// beforehand. The stage objects are shared by the cases, so settings made in one run are still in
// place for the next unless the case resets them.
TEST(AudioInertStagesTest, LeaveAudioUnchanged) {
  // Declared before the processor, which receives a raw pointer to it, so it is also destroyed
  // after the processor.
  std::unique_ptr<AudioDspConfigManager> dsp_config =
      AudioDspConfigManager::Create();
  std::unique_ptr<Audio3aBaseProcessor> processor =
      Audio3aBaseProcessor::Create(dsp_config.get());
  std::unique_ptr<AudioEffectsManager> effects = AudioEffectsManager::Create();
  std::unique_ptr<AudioSpatialEffectorInterface> spatial =
      AudioSpatialEffectorInterface::Create();
  AudioHowlingProcessor howling;
  struct Case {
    const char* name;
    std::function<void(AudioFrame*)> run;
  };
  // The lambdas capture the stages by reference and run only in the loop below, so the stages have
  // to live until the end of the test.
  const Case kCases[] = {
      {"built-in 3A, recorded frame",
       [&](AudioFrame* f) {
         processor->SetConfig(dsp_config->GetConfig());
         processor->ProcessRecordedData(f);
       }},
      {"built-in 3A, recorded bytes",
       [&](AudioFrame* f) {
         // This overload works on the frame's own storage, so any in-place change shows up in the
         // same byte comparison.
         processor->ProcessRecordedData(f->GetMutableData(),
                                        static_cast<int>(f->GetSize()),
                                        f->GetSampleRate(), f->GetChannels());
       }},
      {"built-in 3A, played frame",
       [&](AudioFrame* f) {
         processor->ProcessPlayoutData(f);
         processor->Reset();
       }},
      {"effects with every setting",
       [&](AudioFrame* f) {
         // Reverb, changer and pitch are all set before Process, so a stage that acted on one of
         // them would alter the ramp.
         effects->SetReverbType(static_cast<AudioReverbType>(3));
         effects->SetChangerType(static_cast<AudioChangerType>(7));
         effects->SetPitch(0.7f);
         effects->Process(f);
         effects->Reset();
       }},
      {"spatial with positions",
       [&](AudioFrame* f) {
         int self[3] = {1, 2, 3};
         float forward[3] = {1, 0, 0};
         float right[3] = {0, 1, 0};
         float up[3] = {0, 0, 1};
         // The spatializer is enabled and given both positions before Process, so the unchanged
         // audio is not merely the result of missing input.
         spatial->SetSpatializerEnabled(true);
         spatial->SetSpatializerAttenuationCurve(0.5f);
         spatial->SetSpatializerReceivingRange("user", 100);
         spatial->UpdateSelfPosition(self, forward, right, up);
         int remote[3] = {4, 5, 6};
         spatial->UpdateRemotePosition("user", remote);
         spatial->Process("user", f, f->GetSampleRate());
         spatial->RemoveUser("user");
         spatial->Clean();
       }},
      {"howling",
       [&](AudioFrame* f) {
         howling.SetServerConfig(ServerAudioConfig());
         howling.HowlingPredetect(f);
         mav_base::Optional<int32_t> value = howling.HowlingDetect(f);
         // ASSERT_TRUE returns from this lambda only, which protects the dereference below; the
         // surrounding loop still goes on to its comparisons.
         ASSERT_TRUE(value.has_value());
         EXPECT_EQ(*value, 0);
         howling.Reset();
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int channels : {1, 2}) {
      AudioFrame frame = MakeRamp(48000, channels);
      // Taken before the stage runs; the comparison needs a copy with its own bytes, as the stage
      // gets the frame itself.
      const AudioFrame original = frame.Clone();
      c.run(&frame);
      EXPECT_TRUE(SameBytes(frame, original));
      EXPECT_EQ(frame.GetSampleRate(), 48000);
      EXPECT_EQ(frame.GetChannels(), channels);
    }
  }
  // The spatial case called SetSpatializerEnabled(true) in both of its runs, yet the answer is
  // false once they are over.
  EXPECT_FALSE(spatial->IsSpatializerEnabled());
  EXPECT_EQ(processor->GetEchoDelayInMS(), 0);
  EXPECT_EQ(processor->GetResetCountAndClean(), 0);
}

// Calls the setters with values that differ from the expected defaults where possible, then checks
// that the getters do not reflect them. For instance, 99 goes in as the AI expiry time and
// ai_expire_time_ms still reads 0.
TEST(AudioInertStagesTest, DspConfigurationAnswersDefaults) {
  std::unique_ptr<AudioDspConfigManager> dsp_config =
      AudioDspConfigManager::Create();
  // Settings are accepted and change no answer.
  dsp_config->SetAecEnabledByCustom(120);
  dsp_config->SetAnsEnabledByCustom(120);
  dsp_config->SetAgcEnabledByCustom(100);
  dsp_config->SetVadEnabled(true);
  dsp_config->SetAecBeginningMuted(true);
  dsp_config->SetAIDenoiseEnabled(true);
  dsp_config->SetCustomImplement(1, 2);
  dsp_config->SetAIEnabledWithExpireTime(99);
  dsp_config->SetServerConfig(ServerAudioConfig());
  dsp_config->SetAudioQuality(kAudioQualityMusic);
  // With a null provider the status query below must still answer from defaults.
  dsp_config->SetDeviceStatusProvider(nullptr);
  dsp_config->SetCustomAudioCaptureEnabled(true);
  dsp_config->SetCustomAudioRenderingEnabled(true);
  dsp_config->SetAudioAbnormalStats(7);
  dsp_config->Notify3AProcessOverloaded();
  dsp_config->Start(true);

  const Audio3aConfig config = dsp_config->GetConfig();
  EXPECT_EQ(config.aec_mode, 0);
  EXPECT_EQ(config.ans_mode, 0);
  EXPECT_EQ(config.agc_mode, 0);
  EXPECT_EQ(config.ai_expire_time_ms, 0);
  EXPECT_FALSE(config.vad_enabled);
  EXPECT_FALSE(config.aec_beginning_muted);
  // The defaults are not a zeroed struct: quality is 2, the feeding strategy is 1, and soft 3A and
  // the high-pass filter are on.
  EXPECT_EQ(config.audio_quality, 2);
  EXPECT_TRUE(config.soft_3a_enabled);
  EXPECT_EQ(config.player_buffer_length_ms, 0);
  EXPECT_EQ(config.recorder_buffer_length_ms, 0);
  EXPECT_TRUE(config.high_pass_filter_enabled);
  EXPECT_EQ(config.data_feeding_strategy, 1);

  const AudioDeviceStatus status = dsp_config->GetCurrentDeviceStatus();
  EXPECT_FALSE(status.playing);
  EXPECT_FALSE(status.recording);
  EXPECT_EQ(status.reserved_block[0], 0);
  EXPECT_EQ(status.reserved_block[1], 0);
  EXPECT_FALSE(status.soft_3a);
  EXPECT_FALSE(status.has_remote_play_source);
  EXPECT_FALSE(status.reserved_flag);
  EXPECT_FALSE(status.low_latency);
  EXPECT_EQ(status.current_route, kAudioRouteUnknown);

  // Has to agree with data_feeding_strategy in the configuration read above.
  EXPECT_EQ(dsp_config->GetDataFeedingStrategy(), 1);
  EXPECT_EQ(dsp_config->GetPlayerBufferLengthMs(), 0);
  EXPECT_EQ(dsp_config->GetRecorderBufferLengthMs(), 0);
  // SetAudioAbnormalStats(7) was called earlier, and the answer is still 0.
  EXPECT_EQ(dsp_config->GetAudioAbnormalStats(), 0u);
  EXPECT_FALSE(dsp_config->CheckAndResetDspState());
  // Nothing is left to compare; these two calls only have to complete after Start.
  dsp_config->Clean();
  dsp_config->Stop();
}

TEST(AudioInertStagesTest, HowlingSwitchesOnlyLog) {
  struct Case {
    const char* name;
    // A member pointer lets both switches share one loop.
    void (AudioHowlingProcessor::*call)(bool);
    bool enabled;
    const char* text;
  };
  const Case kCases[] = {
      {"detect on", &AudioHowlingProcessor::EnableHowlingDetect, true,
       "EnableHowlingDetect not support"},
      {"detect off", &AudioHowlingProcessor::EnableHowlingDetect, false,
       "EnableHowlingDetect not support"},
      {"suppression on", &AudioHowlingProcessor::EnableHowlingSuppression, true,
       "EnableHowlingSuppression not support"},
      {"suppression off", &AudioHowlingProcessor::EnableHowlingSuppression,
       false, "EnableHowlingSuppression not support"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new recorder and processor for each case keep the counts below at exactly one, with
    // nothing carried over.
    mav_testing::ScopedLogRecorder log;
    AudioHowlingProcessor howling;
    (howling.*c.call)(c.enabled);
    // Checked before HowlingDetect runs, so whatever that call might log stays out of these
    // counts.
    EXPECT_EQ(log.Count(c.text), 1);
    EXPECT_EQ(log.Errors(), 1);
    // Detection stays off whatever was asked.
    const AudioFrame frame = MakeRamp(16000, 1);
    // The fallback of -1 keeps an empty result from passing as the expected 0.
    EXPECT_EQ(howling.HowlingDetect(&frame).value_or(-1), 0);
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
