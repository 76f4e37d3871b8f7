/*
 * Checks a C voice activity detector: which calls it refuses, that digital silence is not flagged,
 * how long it goes on reporting speech after a burst, and whether it tells spoken words from
 * pauses. NewVad hands a test a fresh instance, initialised and then put in a mode, so no filter
 * state or hangover carries over from an earlier case. A frame yields 1 for speech, 0 for none and
 * -1 for a refused call, which lets the tests sum results to count speech frames.
 */
#include "common_audio/neteq/webrtc_vad.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"
#include "common_audio/neteq/test/test_signals.h"
#include "testing/peer_process.h"

namespace {

struct VadDeleter {
  void operator()(Mavel_VadInst* v) const { Mavel_WebRtcVad_Free(v); }
};
using VadPtr = std::unique_ptr<Mavel_VadInst, VadDeleter>;

// Init has to come before set_mode, which returns -1 on an instance that was only created. EXPECT
// is used because a function that returns a value cannot contain ASSERT.
VadPtr NewVad(int mode) {
  VadPtr vad(Mavel_WebRtcVad_Create());
  EXPECT_EQ(0, Mavel_WebRtcVad_Init(vad.get()));
  EXPECT_EQ(0, Mavel_WebRtcVad_set_mode(vad.get(), mode));
  return vad;
}

TEST(WebRtcVadTest, RefusesBadStateModesRatesAndLengths) {
  VadPtr vad(Mavel_WebRtcVad_Create());
  ASSERT_TRUE(vad);
  // 1440 samples are 30 ms at 48 kHz, the longest frame in the table below, so no case reads past
  // the buffer.
  std::vector<int16_t> frame(1440, 0);
  EXPECT_EQ(-1, Mavel_WebRtcVad_Process(vad.get(), 8000, frame.data(), 80));
  EXPECT_EQ(-1, Mavel_WebRtcVad_set_mode(vad.get(), 0));
  EXPECT_EQ(-1, Mavel_WebRtcVad_Init(nullptr));
  ASSERT_EQ(0, Mavel_WebRtcVad_Init(vad.get()));
  EXPECT_EQ(-1, Mavel_WebRtcVad_set_mode(vad.get(), 5));
  EXPECT_EQ(-1, Mavel_WebRtcVad_set_mode(vad.get(), -1));
  EXPECT_EQ(-1, Mavel_WebRtcVad_set_mode(nullptr, 0));
  EXPECT_EQ(-1, Mavel_WebRtcVad_Process(vad.get(), 8000, nullptr, 80));

  struct Case {
    int rate;
    size_t length;
    int result;
  } const kCases[] = {
      {8000, 80, 0},     {8000, 160, 0},    {8000, 240, 0},
      {8000, 120, -1},  // 15 ms
      {16000, 320, 0},   {16000, 240, -1},  {32000, 960, 0},
      {48000, 1440, 0},  {48000, 480, 0},   {48000, 720, -1},
      {44100, 441, -1},  {8000, 0, -1},     {16000, 160, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.result,
              Mavel_WebRtcVad_Process(vad.get(), c.rate, frame.data(), c.length))
        << c.rate << " " << c.length;
    // The validity check takes no instance and must agree with Process: 0 where Process accepts
    // the frame, -1 where it refuses it.
    EXPECT_EQ(c.result == 0 ? 0 : -1,
              Mavel_WebRtcVad_ValidRateAndFrameLength(c.rate, c.length));
  }
}

TEST(WebRtcVadTest, SilenceIsNeverSpeech) {
  for (int rate : {8000, 16000, 32000, 48000}) {
    VadPtr vad = NewVad(0);
    std::vector<int16_t> zeros(rate / 100 * 3, 0);
    for (int i = 0; i < 50; ++i)
      ASSERT_EQ(0, Mavel_WebRtcVad_Process(vad.get(), rate, zeros.data(),
                                           zeros.size()));
  }
}

TEST(WebRtcVadTest, HangoverAfterABurstInModeZero) {
  struct Case {
    int frame_ms;
    // Frames still reported as speech after the burst: 14 * 10 ms and 7 * 20 ms are 140 ms, 5 * 30
    // ms is 150 ms.
    int hangover;
  } const kCases[] = {{10, 14}, {20, 7}, {30, 5}};
  for (const auto& c : kCases) {
    VadPtr vad = NewVad(0);
    const size_t n = static_cast<size_t>(8 * c.frame_ms);
    // A loud noise burst of more than six frames.
    const auto burst = mav_webrtc::test::Noise(n * 10, 6000, 11);
    int speech = 0;
    for (int f = 0; f < 10; ++f)
      speech += Mavel_WebRtcVad_Process(vad.get(), 8000, &burst[f * n], n);
    ASSERT_EQ(10, speech) << c.frame_ms;
    // Without the filters' ringing, the following frames carry no energy at
    // all and only the hangover speaks.
    memset(vad->upper_state, 0, sizeof(vad->upper_state));
    memset(vad->lower_state, 0, sizeof(vad->lower_state));
    memset(vad->hp_filter_state, 0, sizeof(vad->hp_filter_state));
    std::vector<int16_t> zeros(n, 0);
    for (int f = 0; f < c.hangover; ++f)
      EXPECT_EQ(1, Mavel_WebRtcVad_Process(vad.get(), 8000, zeros.data(), n))
          << c.frame_ms << " ms, frame " << f;
    // One frame more must give 0, which pins the hangover to its exact length and not just to a
    // minimum.
    EXPECT_EQ(0, Mavel_WebRtcVad_Process(vad.get(), 8000, zeros.data(), n));
  }
}

TEST(WebRtcVadTest, FlagsSpokenWordsAndNotThePausesAtEveryRate) {
  if (!mav_testing::ProgramExists("espeak-ng") ||
      !mav_testing::ProgramExists("sox"))
    GTEST_SKIP() << "espeak-ng or sox not installed";
  mav_base::test::TempTree dir;
  for (int rate : {8000, 16000, 32000, 48000}) {
    const auto words = mav_webrtc::test::Speech(
        dir.root().value(), "one two three four five six seven", rate);
    ASSERT_FALSE(words.empty()) << rate;
    // A second of a quiet noise floor, the words over that floor, then a
    // pause of a second and a half.
    const size_t lead = static_cast<size_t>(rate);
    std::vector<int16_t> signal =
        mav_webrtc::test::Noise(lead + words.size() + lead * 3 / 2, 30, 5);
    // The sum is formed as int and clamped before the cast, since a loud word on top of the noise
    // could leave the 16-bit range.
    for (size_t i = 0; i < words.size(); ++i)
      signal[lead + i] = static_cast<int16_t>(
          std::clamp(signal[lead + i] + words[i], -32768, 32767));
    VadPtr vad = NewVad(0);
    const size_t n = static_cast<size_t>(rate / 100 * 2);
    int in_words = 0, word_frames = 0, in_pause = 0, pause_frames = 0;
    for (size_t f = 0; (f + 1) * n <= signal.size(); ++f) {
      const int r =
          Mavel_WebRtcVad_Process(vad.get(), rate, &signal[f * n], n);
      ASSERT_GE(r, 0);
      const size_t start = f * n;
      // Only frames wholly inside the words count here. A frame across their end, and the half
      // second after them, go into neither total.
      if (start >= lead && start + n <= lead + words.size()) {
        in_words += r;
        ++word_frames;
      } else if (start + n <= lead ||
                 start >= lead + words.size() + lead / 2) {
        // The floor before the words, and the pause past the hangover.
        in_pause += r;
        ++pause_frames;
      }
    }
    EXPECT_GT(in_words, word_frames / 2) << rate;
    EXPECT_LE(in_pause, pause_frames / 10) << rate;
  }
}

}  // namespace
