/*
 * Joins resumed audio to concealed audio with Merge and checks that the seam is smooth and that
 * the sample counts add up. Rig acts as the playout loop: Expands conceals and plays 10 ms at a
 * time, then DoMerge feeds decoded samples through Merge::Process. The output of channel 0
 * collects in played, which MaxStep scans for jumps. Each merge that gets usable input follows at
 * least one Expand::Process.
 */
#include "common_audio/neteq/merge.h"

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"
#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/random_vector.h"
#include "common_audio/neteq/sync_buffer.h"
#include "common_audio/neteq/test/test_signals.h"
#include "testing/peer_process.h"

namespace mav_webrtc {
namespace merge_test {
namespace {

// Playout as the jitter buffer runs it: history in the sync buffer with
// the overlap unplayed, concealment blocks appended and 10 ms played each.
struct Rig {
  Rig(int fs, size_t channels, const std::vector<int16_t>& history)
      : fs(fs),
        sync(channels, 8640 * static_cast<size_t>(fs / 8000)),
        bgn(channels),
        expand(&bgn, &sync, &random, fs, channels),
        merge(fs, channels, &expand, &sync),
        mute(channels, 16384) {
    const size_t n = std::min(history.size(), sync.Size());
    for (size_t ch = 0; ch < channels; ++ch)
      sync[ch].OverwriteAt(history.data() + history.size() - n, n,
                           sync.Size() - n);
    sync.set_next_index(sync.Size() - expand.overlap_length());
  }
  void Expands(int n) {
    const size_t block = fs / 100;
    for (int i = 0; i < n; ++i) {
      // The future must cover the block about to be played plus the overlap, 85 samples at 8 kHz,
      // so that at least 5 stay unplayed after Play. A long concealment block can serve several
      // rounds, so a round may need no Process call.
      while (sync.FutureLength() < block + expand.overlap_length()) {
        AudioMultiVector out(sync.Channels());
        expand.Process(&out);
        sync.PushBack(out);
      }
      Play(block);
    }
  }
  void Play(size_t n) {
    // The caller must keep n within FutureLength, or these reads would pass the end of the buffer.
    for (size_t i = 0; i < n; ++i)
      played.push_back(sync[0][sync.next_index() + i]);
    sync.set_next_index(sync.next_index() + n);
  }
  // Merges `in` (mono or duplicated) and plays all of it.
  size_t DoMerge(const std::vector<int16_t>& in) {
    std::vector<int16_t> interleaved;
    for (int16_t s : in)
      for (size_t ch = 0; ch < sync.Channels(); ++ch)
        interleaved.push_back(s);
    AudioMultiVector out(sync.Channels());
    const size_t got = merge.Process(interleaved.data(), interleaved.size(),
                                     mute.data(), &out);
    EXPECT_EQ(got, out.Size());
    // This has to follow Process, because Merge can change how much future the sync buffer holds.
    // The remaining future comes before out in time, so played stays one continuous signal.
    Play(sync.FutureLength());
    for (size_t i = 0; i < out.Size(); ++i)
      played.push_back(out[0][i]);
    return got;
  }
  int fs;
  SyncBuffer sync;
  BackgroundNoise bgn;
  RandomVector random;
  Expand expand;
  mav_webrtc::Merge merge;
  std::vector<int16_t> mute;
  std::vector<int16_t> played;
};

// Largest jump between neighbouring samples within [from, to), with to cut to the vector's size.
// Fewer than two samples give 0. The difference is taken in int because it can reach 65535, which
// int16_t cannot hold.
int MaxStep(const std::vector<int16_t>& v, size_t from, size_t to) {
  int step = 0;
  for (size_t i = from + 1; i < std::min(to, v.size()); ++i)
    step = std::max(step, std::abs(int(v[i]) - int(v[i - 1])));
  return step;
}

TEST(MergeTest, SeamsOnSinesStaySmooth) {
  for (int fs : {8000, 16000, 32000, 48000}) {
    for (size_t channels : {size_t{1}, size_t{2}}) {
      for (int expands : {1, 3, 8}) {
        const size_t block = fs / 100;
        const auto tone = test::Tone(230, fs, 8640 * fs / 8000 + 40 * block,
                                     9000);
        std::vector<int16_t> history(tone.begin(),
                                     tone.begin() + 8640 * fs / 8000);
        Rig rig(fs, channels, history);
        rig.Expands(expands);
        // The decoded audio resumes later in the tone.
        std::vector<int16_t> in(tone.end() - 2 * block, tone.end());
        rig.DoMerge(in);
        // The limit comes from the tone itself, so it tightens as the rate rises and neighbouring
        // samples lie closer together.
        const int signal_step = MaxStep(tone, 0, tone.size());
        EXPECT_LE(MaxStep(rig.played, 0, rig.played.size()), 2 * signal_step)
            << fs << " Hz " << channels << " ch " << expands << " expands";
      }
    }
  }
}

TEST(MergeTest, SeamsOnSpeechStaySmooth) {
  if (!mav_testing::ProgramExists("espeak-ng") ||
      !mav_testing::ProgramExists("sox"))
    GTEST_SKIP() << "espeak-ng or sox not installed";
  mav_base::test::TempTree dir;
  for (int fs : {16000, 48000}) {
    const auto speech =
        test::Speech(dir.root().value(), "seven seas of rhye", fs);
    ASSERT_FALSE(speech.empty());
    const size_t len = 8640 * fs / 8000;
    const size_t block = fs / 100;
    for (size_t end = len; end + 6 * block < speech.size(); end += 7 * block) {
      Rig rig(fs, 1,
              std::vector<int16_t>(speech.begin(), speech.begin() + end));
      rig.Expands(2);
      // Skips the 20 ms that the two concealed blocks stand in for, so the speech resumes about
      // where real time has got to.
      std::vector<int16_t> in(speech.begin() + end + 2 * block,
                              speech.begin() + end + 4 * block);
      rig.DoMerge(in);
      // The steepest step just before the loss or in the resumed speech sets the limit. The floor
      // of 64 keeps near-silent passages from demanding an almost flat seam: a step of 10 allows
      // 64, not 20.
      const int joined = std::max(MaxStep(speech, end - 4 * block, end),
                                  MaxStep(in, 0, in.size()));
      EXPECT_LE(MaxStep(rig.played, 0, rig.played.size()),
                std::max(2 * joined, 64))
          << fs << " at " << end;
    }
  }
}

TEST(MergeTest, LongFutureIsCappedAndNeverReadPast) {
  struct Case {
    int fs;
    size_t future;
    // Future expected after the merge: the smaller of future and 1260, whatever the rate. So 2000
    // is cut to 1260, while 1259 stays as it is.
    size_t kept;
  } const kCases[] = {
      {8000, 2000, 1260}, {8000, 1259, 1259}, {8000, 600, 600},
      {16000, 1300, 1260}, {48000, 5000, 1260}, {48000, 30, 30},
  };
  for (const Case& c : kCases) {
    const auto tone = test::Tone(200, c.fs, 8640 * c.fs / 8000, 5000);
    Rig rig(c.fs, 2, tone);
    rig.sync.set_next_index(rig.sync.Size() - c.future);
    rig.Expands(0);
    // Analyse first, as an expand before a merge does.
    AudioMultiVector block(2);
    // The block is not pushed into the sync buffer, so the future keeps the length that the case
    // asks for.
    rig.expand.Process(&block);
    const size_t input_length = c.fs / 100;
    const auto in = test::Tone(200, c.fs, input_length, 5000);
    std::vector<int16_t> interleaved;
    for (int16_t s : in) {
      interleaved.push_back(s);
      interleaved.push_back(s);
    }
    AudioMultiVector out(2);
    // Called directly, since DoMerge would play the future before its length could be checked.
    const size_t got = rig.merge.Process(interleaved.data(), interleaved.size(),
                                         rig.mute.data(), &out);
    EXPECT_EQ(c.kept, rig.sync.FutureLength()) << c.fs << " " << c.future;
    EXPECT_EQ(got, out.Size());
    // 10 ms plus the overlap at least, counting the handed-back samples.
    EXPECT_GE(got + c.kept, input_length + rig.expand.overlap_length());
    EXPECT_GE(got + c.kept, c.kept + 0);
  }
}

TEST(MergeTest, ShortAndRaggedInput) {
  const auto tone = test::Tone(200, 8000, 8640, 5000);
  for (size_t n : {size_t{1}, size_t{3}, size_t{7}, size_t{40}, size_t{81}}) {
    Rig rig(8000, 1, tone);
    rig.Expands(1);
    const size_t before = rig.sync.FutureLength();
    std::vector<int16_t> in(n, 1000);
    AudioMultiVector out(1);
    const size_t got =
        rig.merge.Process(in.data(), n, rig.mute.data(), &out);
    // Even a single input sample must lead to 10 ms plus the overlap, 80 + 5, counting the future
    // that was already there.
    EXPECT_GE(got + before, 85u) << n;
    EXPECT_EQ(got, out.Size());
  }
  Rig stereo(8000, 2, tone);
  stereo.Expands(1);
  int16_t odd[3] = {1, 2, 3};
  AudioMultiVector out(2);
  // Three samples cannot be split evenly over two channels, so nothing is merged.
  EXPECT_EQ(0u, stereo.merge.Process(odd, 3, stereo.mute.data(), &out));
  EXPECT_EQ(0u, stereo.merge.Process(odd, 0, stereo.mute.data(), &out));
  // This is 20 ms at 8 kHz, with no factor for the two channels.
  EXPECT_EQ(160u, stereo.merge.RequiredFutureSamples());
}

}  // namespace
}  // namespace merge_test
}  // namespace mav_webrtc
