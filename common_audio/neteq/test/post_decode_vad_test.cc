/*
 * Feeds silence and noise to PostDecodeVad and follows its running and active_speech states. It
 * has to be enabled before an update has any effect, and a 48 kHz block or comfort noise then
 * stops it. While stopped it reports active speech, whatever the samples hold.
 */
#include "common_audio/neteq/post_decode_vad.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "common_audio/neteq/test/test_signals.h"

namespace mav_webrtc {
namespace {

TEST(PostDecodeVadTest, RunsAtLowRatesOnly) {
  PostDecodeVad vad;
  std::vector<int16_t> zeros(960, 0);
  vad.Update(zeros.data(), 160, PostDecodeVad::kSpeech, false, 16000);
  EXPECT_FALSE(vad.enabled());
  vad.Enable();
  EXPECT_TRUE(vad.enabled());
  EXPECT_TRUE(vad.running());

  // 480 samples at 16 kHz: one 20 ms and one 10 ms frame of silence.
  vad.Update(zeros.data(), 480, PostDecodeVad::kSpeech, false, 16000);
  EXPECT_TRUE(vad.running());
  EXPECT_FALSE(vad.active_speech());

  auto noise = test::Noise(480, 8000, 1);
  vad.Update(noise.data(), 480, PostDecodeVad::kSpeech, false, 16000);
  EXPECT_TRUE(vad.active_speech());

  vad.Update(zeros.data(), 480, PostDecodeVad::kSpeech, false, 8000);
  vad.Update(zeros.data(), 960, PostDecodeVad::kSpeech, false, 48000);
  EXPECT_FALSE(vad.running());
  EXPECT_TRUE(vad.active_speech());

  // Comfort noise stops it too; it restarts after 3000 calls at 8 kHz.
  PostDecodeVad cn;
  cn.Enable();
  cn.Update(zeros.data(), 80, PostDecodeVad::kComfortNoise, false, 8000);
  EXPECT_FALSE(cn.running());
  // The 2999 calls leave it stopped. The next one restarts it and already judges its own block, so
  // silence reads as inactive at once. At 80 samples per call this is 30 seconds.
  for (int i = 0; i < 2999; ++i)
    cn.Update(zeros.data(), 80, PostDecodeVad::kSpeech, false, 8000);
  EXPECT_FALSE(cn.running());
  cn.Update(zeros.data(), 80, PostDecodeVad::kSpeech, false, 8000);
  EXPECT_TRUE(cn.running());
  EXPECT_FALSE(cn.active_speech());
}

}  // namespace
}  // namespace mav_webrtc
