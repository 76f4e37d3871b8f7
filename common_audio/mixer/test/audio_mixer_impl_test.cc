/*
 * Drives the mixer with fake sources that hand out known samples, and compares the blocks it
 * returns sample by sample. Most tests use constant signals, so that an expected sum can be worked
 * out by hand. Others cover allocations once the buffers have grown, sources added and removed
 * while another thread mixes, and a comparison with the sox program. Sources are declared before
 * the mixer that points to them, so they are destroyed after it.
 */
#include "common_audio/mixer/audio_mixer_impl.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/test/temp_tree.h"
#include "testing/allocation_counter.h"
#include "testing/peer_process.h"

namespace mavel {
namespace audio {
namespace audio_mixer_impl_test {
namespace {

using Info = AudioMixer::Source::AudioFrameInfo;

// Hands out `samples` (interleaved, `channels`) on every pull, or when
// `blocks` is set, the next requested block of them until they run out.
class FakeSource : public AudioMixer::Source {
 public:
  FakeSource(std::vector<int16_t> samples, int channels, Info info)
      : samples_(std::move(samples)), channels_(channels), info_(info) {}
  ~FakeSource() override = default;

  // Without blocks the whole vector is handed out whatever duration was asked, which is how tests
  // produce frames that are too short or too long. A muted source fills its frame as well, so its
  // samples would show up in the output if the mixer failed to skip it.
  Info GetAudioFrameWithInfo(int sample_rate_hz,
                             int duration_ms,
                             AudioFrame* frame) override {
    ++calls_;
    if (removed_.load())
      called_after_removal_.store(true);
    if (blocks_) {
      // For 20 ms at 48 kHz stereo this is 48000 x 20 / 1000 x 2 = 1920 samples.
      const size_t n = static_cast<size_t>(sample_rate_hz) * duration_ms /
                       1000 * static_cast<size_t>(channels_);
      // Running out is reported as an error, so once the sources are exhausted Mix returns false,
      // which ends a loop over a whole signal.
      if (next_ >= samples_.size())
        return Info::kError;
      const size_t take = std::min(n, samples_.size() - next_);
      Fill(frame, &samples_[next_], take);
      next_ += take;
      return info_;
    }
    if (info_ != Info::kError)
      Fill(frame, samples_.data(), samples_.size());
    return info_;
  }

  void set_blocks() { blocks_ = true; }
  int calls() const { return calls_.load(); }
  // Whether the test has seen RemoveSource return for it.
  void set_removed(bool removed) { removed_.store(removed); }
  bool called_after_removal() const { return called_after_removal_.load(); }

 private:
  void Fill(AudioFrame* frame, const int16_t* samples, size_t count) {
    // Overrides the channel count the mixer has set, so that the mixer has to remix.
    frame->SetChannels(channels_);
    frame->SetData(reinterpret_cast<const uint8_t*>(samples), count * 2);
  }

  const std::vector<int16_t> samples_;
  const int channels_;
  const Info info_;
  // Plain fields suffice here: the switch is set before mixing starts, and the position moves only
  // inside a pull. The counters and flags below are atomic because the test's thread may use them
  // while another one mixes.
  bool blocks_ = false;
  size_t next_ = 0;
  std::atomic<int> calls_{0};
  std::atomic<bool> removed_{false};
  std::atomic<bool> called_after_removal_{false};
};

std::vector<int16_t> Pcm(const AudioFrame& frame) {
  // The size is in bytes, two per sample.
  std::vector<int16_t> out(frame.GetSize() / 2);
  if (!out.empty())
    memcpy(out.data(), frame.GetData(), out.size() * 2);
  return out;
}

std::vector<int16_t> Constant(size_t n, int16_t v) {
  return std::vector<int16_t>(n, v);
}

TEST(AudioMixerImplTest, NothingToMixGivesSilenceOfTheRequestedLength) {
  struct Case {
    uint32_t channels;
    int rate;
    int ms;
    size_t bytes;
  } const kCases[] = {
      {2, 48000, 20, 3840},
      {1, 44100, 10, 882},
      {2, 44100, 20, 3528},
      {1, 22050, 10, 440},
  };
  FakeSource muted(Constant(960, 5000), 2, Info::kMuted);
  FakeSource failed(Constant(960, 5000), 2, Info::kError);
  for (const Case& c : kCases) {
    // The first pass has no sources, the second one muted and one failing source; both leave the
    // combiner without frames.
    for (int with_sources = 0; with_sources < 2; ++with_sources) {
      AudioMixerImpl mixer;
      if (with_sources) {
        ASSERT_TRUE(mixer.AddSource(&muted));
        ASSERT_TRUE(mixer.AddSource(&failed));
      }
      AudioFrame out;
      // Stale non-zero content of another size, which the mixer has to replace with silence.
      out.SetData(std::vector<uint8_t>(16, 0x55).data(), 16);
      EXPECT_FALSE(mixer.Mix(c.channels, c.rate, c.ms, &out));
      EXPECT_EQ(c.bytes, out.GetSize()) << c.rate << " " << c.channels;
      EXPECT_EQ(static_cast<int>(c.channels), out.GetChannels());
      EXPECT_EQ(c.rate, out.GetSampleRate());
      const auto pcm = Pcm(out);
      EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(),
                              [](int16_t s) { return s == 0; }));
    }
  }
}

TEST(AudioMixerImplTest, OneSourceComesOutUnchangedWithItsLength) {
  // The ramp runs from -15000 to 14900 without repeating a value, so a shifted or scaled copy
  // would not compare equal.
  std::vector<int16_t> ramp(300);
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<int16_t>(i * 100 - 15000);
  struct Case {
    // The request comes to 960 samples. A lone frame is copied rather than added into a block, so
    // 300 and 1200 samples keep their length.
    size_t samples;  // of the source; the request is 480 stereo frames
  } const kCases[] = {{960}, {300}, {1200}};
  for (const Case& c : kCases) {
    std::vector<int16_t> data(c.samples);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = ramp[i % ramp.size()];
    FakeSource source(data, 2, Info::kNormal);
    // The muted source is pulled but not combined, so the other one still counts as alone.
    FakeSource muted(Constant(960, 7000), 2, Info::kMuted);
    AudioMixerImpl mixer;
    mixer.AddSource(&muted);
    mixer.AddSource(&source);
    AudioFrame out;
    EXPECT_TRUE(mixer.Mix(2, 48000, 10, &out));
    EXPECT_EQ(data, Pcm(out)) << c.samples;
  }
}

TEST(AudioMixerImplTest, SumsSaturate) {
  struct Case {
    int16_t a, b, sum;
  } const kCases[] = {
      {30000, 30000, 32767}, {-30000, -30000, -32768}, {20000, -30000, -10000},
      {1000, 2000, 3000},    {-32768, -1, -32768},     {32767, 1, 32767},
  };
  for (const Case& c : kCases) {
    FakeSource a(Constant(960, c.a), 2, Info::kNormal);
    FakeSource b(Constant(960, c.b), 2, Info::kNormal);
    AudioMixerImpl mixer;
    mixer.AddSource(&a);
    mixer.AddSource(&b);
    AudioFrame out;
    EXPECT_TRUE(mixer.Mix(2, 48000, 10, &out));
    EXPECT_EQ(Constant(960, c.sum), Pcm(out)) << c.a << " + " << c.b;
  }
}

TEST(AudioMixerImplTest, RemixesEachSourceToTheRequestedChannels) {
  // Mono (5, -7, ...), stereo (L = 3, R = 0 / L = -3, R = 0) and four
  // channels (4, 8, -4, 0 / -5, 0, 0, 0) sources.
  std::vector<int16_t> mono(480);
  for (size_t i = 0; i < mono.size(); ++i)
    mono[i] = static_cast<int16_t>(i % 2 ? -7 : 5);
  std::vector<int16_t> stereo(960);
  for (size_t i = 0; i < 480; ++i) {
    stereo[2 * i] = static_cast<int16_t>(i % 2 ? -3 : 3);
    stereo[2 * i + 1] = 0;
  }
  std::vector<int16_t> quad(1920);
  for (size_t i = 0; i < 480; ++i) {
    const int16_t even[] = {4, 8, -4, 0};
    const int16_t odd[] = {-5, 0, 0, 0};
    std::copy_n(i % 2 ? odd : even, 4, &quad[4 * i]);
  }
  struct Case {
    uint32_t channels;
    bool with_mono, with_stereo, with_quad;
    std::vector<int16_t> first_four;
    size_t samples;
  } const kCases[] = {
      {2, true, false, false, {5, 5, -7, -7}, 960},
      {1, false, true, false, {1, -1, 1, -1}, 480},
      {2, true, true, false, {8, 5, -10, -7}, 960},
      {1, true, true, false, {6, -8, 6, -8}, 480},
      {2, false, false, true, {2, 2, -1, -1}, 960},
      {1, true, false, true, {7, -8, 7, -8}, 480},
  };
  for (const Case& c : kCases) {
    FakeSource m(mono, 1, Info::kNormal);
    FakeSource s(stereo, 2, Info::kNormal);
    FakeSource q(quad, 4, Info::kNormal);
    AudioMixerImpl mixer;
    if (c.with_mono)
      mixer.AddSource(&m);
    if (c.with_stereo)
      mixer.AddSource(&s);
    if (c.with_quad)
      mixer.AddSource(&q);
    AudioFrame out;
    EXPECT_TRUE(mixer.Mix(c.channels, 48000, 10, &out));
    const auto pcm = Pcm(out);
    // Checked before the comparison below, which reads four samples: two stereo frames or four
    // mono ones.
    ASSERT_EQ(c.samples, pcm.size());
    EXPECT_EQ(c.first_four, std::vector<int16_t>(pcm.begin(), pcm.begin() + 4))
        << c.channels << " " << c.with_mono << c.with_stereo << c.with_quad;
    EXPECT_EQ(static_cast<int>(c.channels), out.GetChannels());
  }
}

TEST(AudioMixerImplTest, AddsTheLoudestSourceFirst) {
  // After a full-scale source, +5000 is lost to saturation only when it
  // comes before -300: the order 5000, 300, 100 alone gives 32567.
  const int16_t kValues[] = {5000, -300, 100};
  int order[] = {0, 1, 2};
  do {
    // A deque builds its elements in place and does not move them when it grows. The sources hold
    // atomics and cannot be moved, and the mixer keeps their addresses.
    std::deque<FakeSource> sources;
    AudioMixerImpl mixer;
    sources.emplace_back(Constant(480, 32767), 1, Info::kNormal);
    for (int i : order)
      sources.emplace_back(Constant(480, kValues[i]), 1, Info::kNormal);
    // The full-scale one last, so that list order cannot be what counts.
    for (size_t i = sources.size(); i-- > 0;)
      ASSERT_TRUE(mixer.AddSource(&sources[i]));
    AudioFrame out;
    EXPECT_TRUE(mixer.Mix(1, 48000, 10, &out));
    EXPECT_EQ(Constant(480, 32567), Pcm(out))
        << order[0] << order[1] << order[2];
  } while (std::next_permutation(order, order + 3));
}

TEST(AudioMixerImplTest, DuplicatesAndUnknownSources) {
  FakeSource a(Constant(960, 100), 2, Info::kNormal);
  FakeSource b(Constant(960, 10), 2, Info::kNormal);
  AudioMixerImpl mixer;
  EXPECT_FALSE(mixer.RemoveSource(&a));
  EXPECT_TRUE(mixer.AddSource(&a));
  EXPECT_FALSE(mixer.AddSource(&a));
  EXPECT_TRUE(mixer.AddSource(&b));
  AudioFrame out;
  EXPECT_TRUE(mixer.Mix(2, 48000, 10, &out));
  // The refused second add left no second entry: one pull, and a sum of 110 rather than 210.
  EXPECT_EQ(1, a.calls());
  EXPECT_EQ(Constant(960, 110), Pcm(out));

  EXPECT_TRUE(mixer.RemoveSource(&a));
  EXPECT_FALSE(mixer.RemoveSource(&a));
  EXPECT_TRUE(mixer.Mix(2, 48000, 10, &out));
  // The count stays at 1, so the removed source was not even asked.
  EXPECT_EQ(1, a.calls());
  EXPECT_EQ(2, b.calls());
  EXPECT_EQ(Constant(960, 10), Pcm(out));
}

TEST(AudioMixerImplTest, EachFrameAddsAtMostTheBlockLength) {
  // 10 ms at 48 kHz stereo is 960 samples; the output has room beyond its
  // end, which must stay as it was.
  struct Case {
    size_t long_samples;
    size_t samples_with_sum;  // the rest hold the other source alone
  } const kCases[] = {{1920, 960}, {961, 960}, {500, 500}, {0, 0}};
  for (const Case& c : kCases) {
    FakeSource odd(Constant(c.long_samples, 1000), 2, Info::kNormal);
    FakeSource full(Constant(960, 3), 2, Info::kNormal);
    AudioMixerImpl mixer;
    mixer.AddSource(&odd);
    mixer.AddSource(&full);
    AudioFrame out;
    // 2000 samples make 4000 bytes, so 1040 samples lie beyond the block that is mixed.
    const std::vector<int16_t> sentinel(2000, 0x7171);
    out.SetData(reinterpret_cast<const uint8_t*>(sentinel.data()), 4000);
    EXPECT_TRUE(mixer.Mix(2, 48000, 10, &out));
    const auto pcm = Pcm(out);
    ASSERT_EQ(960u, pcm.size()) << c.long_samples;
    for (size_t i = 0; i < pcm.size(); ++i) {
      ASSERT_EQ(i < c.samples_with_sum ? 1003 : 3, pcm[i])
          << c.long_samples << " at " << i;
    }
    // Widens the frame again to expose what lies behind the block; an add running past its end
    // would have changed the pattern there.
    out.SetSize(4000);
    const auto all = Pcm(out);
    EXPECT_TRUE(std::all_of(all.begin() + 960, all.end(), [](int16_t s) {
      return s == 0x7171;
    })) << c.long_samples;
  }
}

TEST(AudioMixerImplTest, MixAllocatesNothingOnceWarm) {
  std::vector<int16_t> tone(960);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  FakeSource stereo(tone, 2, Info::kNormal);
  FakeSource mono(std::vector<int16_t>(tone.begin(), tone.begin() + 480), 1,
                  Info::kNormal);
  FakeSource muted(tone, 2, Info::kMuted);
  FakeSource failed(tone, 2, Info::kError);
  struct Case {
    uint32_t channels;
    std::vector<FakeSource*> sources;
  } const kCases[] = {
      {2, {}},
      {2, {&stereo}},
      {2, {&mono}},
      {1, {&stereo}},
      {2, {&stereo, &mono, &muted, &failed}},
      {1, {&stereo, &mono, &muted}},
  };
  for (const Case& c : kCases) {
    AudioMixerImpl mixer;
    for (FakeSource* s : c.sources)
      mixer.AddSource(s);
    AudioFrame out;
    // The first block may allocate while the frames and the output grow, so it is mixed before
    // counting starts.
    mixer.Mix(c.channels, 48000, 10, &out);
    mav_testing::ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
      mixer.Mix(c.channels, 48000, 10, &out);
    EXPECT_EQ(0, counter.total())
        << c.channels << " channels, " << c.sources.size() << " sources";
  }
}

TEST(AudioMixerImplTest, SourcesComeAndGoWhileMixing) {
  constexpr int kSources = 4;
  std::deque<FakeSource> sources;
  for (int i = 0; i < kSources; ++i)
    sources.emplace_back(Constant(960, static_cast<int16_t>(1 << i)), 2,
                         Info::kNormal);
  AudioMixerImpl mixer;
  std::atomic<bool> done{false};
  // A failed ASSERT returns only from this lambda. The thread below therefore still sets the done
  // flag, without which the loop that changes the set would not end.
  auto mix_many = [&] {
    AudioFrame out;
    for (int i = 0; i < 2000; ++i) {
      mixer.Mix(2, 48000, 10, &out);
      // Whatever the set, every sample holds the same sum of distinct bits.
      const auto pcm = Pcm(out);
      // The length holds for each set, as the sources deliver exactly the 960 samples of 10 ms in
      // stereo.
      ASSERT_EQ(960u, pcm.size());
      ASSERT_TRUE(std::all_of(pcm.begin(), pcm.end(),
                              [&](int16_t s) { return s == pcm[0]; }));
    }
  };
  std::thread mixing([&] {
    mix_many();
    done.store(true);
  });
  // Changes the set for as long as the other thread mixes.
  for (int round = 0; round < 300 || !done.load(); ++round) {
    FakeSource& s = sources[round % kSources];
    // Cleared while it is out of the mixer, so no pull can see it.
    s.set_removed(false);
    // The result is not checked, since the source is often still there from an earlier round.
    mixer.AddSource(&s);
    // Every third round removes its source. As 3 and 4 share no factor, the removals reach each
    // source in turn: rounds 2, 5, 8 and 11 take sources 2, 1, 0 and 3.
    if (round % 3 == 2) {
      EXPECT_TRUE(mixer.RemoveSource(&s));
      // Set only after RemoveSource has returned. A pull already under way has ended by then, so a
      // call that sees the flag breaks the mixer's promise.
      s.set_removed(true);
    }
  }
  // Joined first, so that no pull can still be running when the flags are read.
  mixing.join();
  for (const FakeSource& s : sources)
    EXPECT_FALSE(s.called_after_removal());
}

// 16-bit raw PCM helpers for the sox comparison.
bool WriteRaw(const std::string& path, const std::vector<int16_t>& pcm) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const size_t n = fwrite(pcm.data(), 2, pcm.size(), f);
  fclose(f);
  // A short write counts as a failure, so sox is not given a truncated file.
  return n == pcm.size();
}

// A file that cannot be opened gives an empty result, which the caller's size check turns into a
// test failure.
std::vector<int16_t> ReadRaw(const std::string& path) {
  std::vector<int16_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return out;
  int16_t buf[4096];
  size_t got;
  while ((got = fread(buf, 2, 4096, f)) > 0)
    out.insert(out.end(), buf, buf + got);
  fclose(f);
  return out;
}

TEST(AudioMixerImplTest, MixOfTwoFilesEqualsSox) {
  if (!mav_testing::ProgramExists("sox"))
    GTEST_SKIP() << "sox not installed";
  struct Case {
    double amp_a, amp_b;
    bool clips;
  } const kCases[] = {{8000, 9000, false}, {20000, 25000, true}};
  constexpr int kRate = 48000;
  constexpr size_t kFrames = kRate;  // one second, 50 blocks of 20 ms
  for (const Case& c : kCases) {
    mav_base::test::TempTree dir;
    const std::string root = dir.root().value();
    std::vector<int16_t> a(2 * kFrames), b(2 * kFrames);
    // The four sines differ in frequency or phase, so swapped channels or shifted blocks would
    // change the sum.
    for (size_t i = 0; i < kFrames; ++i) {
      a[2 * i] = static_cast<int16_t>(c.amp_a * std::sin(i * 0.031));
      a[2 * i + 1] = static_cast<int16_t>(c.amp_a * std::sin(i * 0.017));
      b[2 * i] = static_cast<int16_t>(c.amp_b * std::sin(i * 0.029 + 1));
      b[2 * i + 1] = static_cast<int16_t>(c.amp_b * std::cos(i * 0.013));
    }
    ASSERT_TRUE(WriteRaw(root + "/a.raw", a));
    ASSERT_TRUE(WriteRaw(root + "/b.raw", b));
    // Raw files have no header, so rate, encoding, width and channels must be given here; the WAV
    // files carry them from then on.
    const std::string raw_in = "sox -t raw -r 48000 -e signed -b 16 -c 2 ";
    ASSERT_TRUE(
        mav_testing::RunQuiet(raw_in + root + "/a.raw " + root + "/a.wav"));
    ASSERT_TRUE(
        mav_testing::RunQuiet(raw_in + root + "/b.raw " + root + "/b.wav"));
    // -D turns off dither, which would add noise to the result, and -v 1 keeps each input at full
    // volume, where mixing with -m would otherwise scale the inputs down.
    ASSERT_TRUE(mav_testing::RunQuiet("sox -D -m -v 1 " + root +
                                      "/a.wav -v 1 " + root + "/b.wav " + root +
                                      "/out.wav"));
    ASSERT_TRUE(mav_testing::RunQuiet("sox " + root + "/out.wav -t raw " +
                                      root + "/out.raw"));
    const auto expected = ReadRaw(root + "/out.raw");
    ASSERT_EQ(a.size(), expected.size());

    FakeSource sa(a, 2, Info::kNormal);
    FakeSource sb(b, 2, Info::kNormal);
    // Both sources must advance block by block; otherwise each pull would return the whole second
    // again and the loop below would not end.
    sa.set_blocks();
    sb.set_blocks();
    AudioMixerImpl mixer;
    mixer.AddSource(&sa);
    mixer.AddSource(&sb);
    std::vector<int16_t> mixed;
    AudioFrame out;
    // Each pull takes 1920 of the 96000 samples. After 50 blocks both sources report an error, and
    // the silence of the 51st call is not appended.
    while (mixer.Mix(2, kRate, 20, &out)) {
      const auto pcm = Pcm(out);
      mixed.insert(mixed.end(), pcm.begin(), pcm.end());
    }
    EXPECT_EQ(expected, mixed) << c.amp_a << " + " << c.amp_b;
    const bool clipped = std::any_of(mixed.begin(), mixed.end(), [](int16_t s) {
      return s == 32767 || s == -32768;
    });
    // Confirms that the loud case really reached full scale, so that the match with sox covers
    // saturation too.
    EXPECT_EQ(c.clips, clipped);
  }
}

}  // namespace
}  // namespace audio_mixer_impl_test
}  // namespace audio
}  // namespace mavel
