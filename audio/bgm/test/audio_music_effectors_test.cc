/*
 * Checks that the pitch and scratch stages returned by Create() do nothing: they accept settings
 * and a frame, yet report themselves disabled and never hand a frame back.
 */
#include <gtest/gtest.h>

#include "audio/bgm/audio_pitch_shifter_effector_interface.h"
#include "audio/bgm/audio_scratch_effector.h"

namespace mavel {
namespace audio {
namespace {

// 10 ms of 48 kHz stereo in 16 bits are 480 x 2 x 2 = 1920 bytes. The first sample is a mark that
// shows whether a stage wrote to the frame.
AudioFrame TenMsOfMusic() {
  AudioFrame frame;
  frame.SetSampleRate(48000);
  frame.SetChannels(2);
  frame.SetSize(1920);
  frame.GetMutablePcm()[0] = 1234;
  return frame;
}

// Whatever is set, the stages stay out of the way: the player reads its
// cache directly.
TEST(AudioMusicEffectorsTest, PitchShifterIsInert) {
  auto shifter = AudioPitchShifterEffectorInterface::Create();
  ASSERT_TRUE(shifter);
  // Pitch and speed both differ from the neutral 1.0, so a working stage would report itself
  // enabled below.
  shifter->SetPitch(1.5f);
  shifter->SetSpeedRate(2.0f);
  AudioFrame frame = TenMsOfMusic();
  shifter->PutFrame(&frame);
  shifter->Process(&frame);
  EXPECT_EQ(frame.GetMutablePcm()[0], 1234);
  EXPECT_FALSE(shifter->IsPitchEnabled());
  EXPECT_FALSE(shifter->IsSpeedRateEnabled());
  EXPECT_FALSE(shifter->NeedProcessed());
  EXPECT_EQ(shifter->AvailableDataSize(), 0u);
  EXPECT_EQ(shifter->RecvFrame(), nullptr);
  EXPECT_EQ(shifter->RecvFrame(10), nullptr);
  AudioFrame kept;
  EXPECT_FALSE(shifter->RecvFrameInto(10, &kept));
  shifter->Flush();
  shifter->Restart();
  shifter->Reset();
}

TEST(AudioMusicEffectorsTest, ScratchEffectorIsInert) {
  auto scratch = AudioScratchEffector::Create();
  ASSERT_TRUE(scratch);
  scratch->SetScratchEffectEnabled(true);
  scratch->SetSpeedRate(-1.0f);
  AudioFrame frame = TenMsOfMusic();
  scratch->PutFrame(&frame);
  // Stays false although the effect was switched on above.
  EXPECT_FALSE(scratch->IsScratchEffectEnabled());
  EXPECT_EQ(scratch->RecvFrame(), nullptr);
  EXPECT_EQ(scratch->RecvFrame(10), nullptr);
  AudioFrame kept;
  EXPECT_FALSE(scratch->RecvFrameInto(10, &kept));
  scratch->Clean();
  scratch->Reset();
}

}  // namespace
}  // namespace audio
}  // namespace mavel
