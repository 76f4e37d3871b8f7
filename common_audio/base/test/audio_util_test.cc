/*
 * Runs 16-bit samples through mixing, channel folding, spreading and remixing, and compares the
 * results sample by sample. MakeFrame packs an interleaved vector into a frame and Samples unpacks
 * it, so most tables are just input and expected vectors. Folding to mono can also carry a
 * ChannelsRelation from block to block; StereoSine and FoldStream feed it streams whose right
 * channel is a scaled copy of the left, which makes the choice between L + R and L - R visible as
 * silence or as the left channel. Later tests repeat the conversions in place, on shared payloads,
 * under an allocation counter and with null frames.
 */
#include "common_audio/base/audio_util.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "mavel_base/core/copy_on_write_buffer.h"

#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace util {
namespace audio_util_test {
namespace {

// The number of samples is not checked against channels, so a test can hand over a partial last
// frame, such as 3 samples with 2 channels.
AudioFrame MakeFrame(const std::vector<int16_t>& samples,
                     int channels,
                     int sample_rate = 48000) {
  AudioFrame frame;
  frame.SetSampleRate(sample_rate);
  frame.SetChannels(channels);
  frame.SetData(reinterpret_cast<const uint8_t*>(samples.data()),
                samples.size() * 2);
  return frame;
}

std::vector<int16_t> Samples(const AudioFrame& frame) {
  std::vector<int16_t> out(frame.GetSize() / 2);
  // data() of an empty vector may be null, which memcpy does not permit even for zero bytes.
  if (!out.empty())
    memcpy(out.data(), frame.GetData(), out.size() * 2);
  return out;
}

TEST(AudioUtilTest, MixAudioDataSaturates) {
  struct Case {
    int16_t dst;
    int16_t src;
    int16_t sum;
  };
  const Case kCases[] = {
      {20000, 20000, 32767},
      {-20000, -20000, -32768},
      {20000, -30000, -10000},
      {32767, 1, 32767},
      {-32768, -1, -32768},
      {-32768, 32767, -1},
      {0, 0, 0},
      {123, -23, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.dst << " + " << c.src);
    // The second slot holds the same pair swapped, so one call adds in both orders. For 20000 and
    // -30000 both slots have to end at -10000; for 20000 twice the sum 40000 has to stop at 32767.
    int16_t dst[2] = {c.dst, c.src};
    const int16_t src[2] = {c.src, c.dst};
    MixAudioData(reinterpret_cast<const uint8_t*>(src), sizeof(src),
                 reinterpret_cast<uint8_t*>(dst));
    EXPECT_EQ(dst[0], c.sum);
    EXPECT_EQ(dst[1], c.sum);
  }
}

TEST(AudioUtilTest, MixAudioDataLeavesDestinationForBadInput) {
  const int16_t src[3] = {100, 200, 300};
  struct Case {
    const char* name;
    bool null_src;
    bool null_dst;
    size_t bytes;
    std::vector<int16_t> expected;
  };
  const Case kCases[] = {
      {"null source", true, false, 6, {1, 2, 3}},
      {"null destination", false, true, 6, {1, 2, 3}},
      {"no bytes", false, false, 0, {1, 2, 3}},
      // A trailing odd byte is not half a sample.
      {"odd bytes", false, false, 5, {101, 202, 3}},
      {"one byte", false, false, 1, {1, 2, 3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> dst = {1, 2, 3};
    // The count is in bytes: 5 bytes hold two whole samples, so 1 + 100 and 2 + 200 are written
    // and the last 3 stays. With a null destination the local vector is never passed in, so that
    // case mainly shows that the call returns.
    MixAudioData(c.null_src ? nullptr : reinterpret_cast<const uint8_t*>(src),
                 c.bytes,
                 c.null_dst ? nullptr : reinterpret_cast<uint8_t*>(dst.data()));
    EXPECT_EQ(dst, c.expected);
  }
}

TEST(AudioUtilTest, StereoToMonoWithoutRelation) {
  struct Case {
    std::vector<int16_t> in;
    std::vector<int16_t> out;
  };
  // The fold is (L + R) / 2 in integers, truncated towards zero: (3 + 0) / 2 = 1 and (-3 + 0) / 2
  // = -1, where an arithmetic shift would give -2. Two samples of 32767 add to 65534, so the sum
  // needs more than 16 bits.
  const Case kCases[] = {
      {{3, 0}, {1}},
      {{-3, 0}, {-1}},
      {{32767, 32767, -32768, -32768}, {32767, -32768}},
      {{100, -100, 7, 8}, {0, 7}},
      // An odd sample count folds the even part only.
      {{10, 20, 30}, {15}},
      {{5}, {}},
      {{}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    const AudioFrame in = MakeFrame(c.in, 2);
    AudioFrame out;
    StereoToMono(&in, &out, nullptr);
    EXPECT_EQ(out.GetChannels(), 1);
    EXPECT_EQ(out.GetSize(), c.out.size() * 2);
    EXPECT_EQ(Samples(out), c.out);
  }
}

TEST(AudioUtilTest, MonoToStereoWritesEverySampleTwice) {
  const AudioFrame in = MakeFrame({1, -2, 32767, -32768}, 1);
  AudioFrame out;
  MonoToStereo(&in, &out);
  EXPECT_EQ(out.GetChannels(), 2);
  EXPECT_EQ(out.GetSize(), 16u);
  EXPECT_EQ(Samples(out),
            std::vector<int16_t>({1, 1, -2, -2, 32767, 32767, -32768, -32768}));
}

TEST(AudioUtilTest, MultiChannelConversionAveragesEachFrame) {
  struct Case {
    const char* name;
    std::vector<int16_t> in;
    int in_channels;
    int out_channels;
    std::vector<int16_t> out;
  };
  // Each output channel gets the average of the whole input frame: (1 + 2 + 3 + 4) / 4 = 2 goes to
  // both. Equal counts are averaged too, so {1, 4} becomes {2, 2}. Six samples of 32767 add to
  // 196602, so the sum has to be wider than a sample.
  const Case kCases[] = {
      {"4 to 2", {1, 2, 3, 4, 10, 10, 10, 11}, 4, 2, {2, 2, 10, 10}},
      // The average truncates towards zero.
      {"4 to 1 negative", {-1, -2, 0, 0}, 4, 1, {0}},
      {"3 to 1", {-3, -3, -4}, 3, 1, {-3}},
      {"6 to 2 full scale",
       {32767, 32767, 32767, 32767, 32767, 32767},
       6,
       2,
       {32767, 32767}},
      {"6 to 1 clipped low",
       {-32768, -32768, -32768, -32768, -32768, -32768},
       6,
       1,
       {-32768}},
      {"1 to 4", {7, -8}, 1, 4, {7, 7, 7, 7, -8, -8, -8, -8}},
      {"2 to 2", {1, 4, -5, 6}, 2, 2, {2, 2, 0, 0}},
      // A partial frame at the end is dropped.
      {"3 to 1 partial", {3, 3, 3, 9, 9}, 3, 1, {3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const AudioFrame in = MakeFrame(c.in, c.in_channels);
    AudioFrame out;
    DoMultiChannelConversion(&in, c.in_channels, &out, c.out_channels);
    EXPECT_EQ(out.GetChannels(), c.out_channels);
    EXPECT_EQ(out.GetSize(), c.out.size() * 2);
    EXPECT_EQ(Samples(out), c.out);
  }
}

// The step is that of 440 Hz at 48 kHz whatever rate a frame carries later, because only the
// relation between left and right matters. Rounding is symmetric, so with right_gain -1 the right
// channel is exactly -L: L + R is 0 in every frame and (L - R) / 2 gives back L.
std::vector<int16_t> StereoSine(size_t frames,
                                double right_gain,
                                double phase = 0.0) {
  std::vector<int16_t> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double v = 10000.0 * sin(2 * M_PI * 440.0 * i / 48000.0 + phase);
    out[2 * i] = static_cast<int16_t>(lrint(v));
    out[2 * i + 1] = static_cast<int16_t>(lrint(v * right_gain));
  }
  return out;
}

TEST(AudioUtilTest, ChannelsCorrelation) {
  const std::vector<int16_t> same = StereoSine(480, 1.0);
  const std::vector<int16_t> inverted = StereoSine(480, -1.0);
  // 1000 Hz at 48 kHz repeats every 48 samples, so 480 frames hold ten periods and the products of
  // sine and cosine cancel out.
  std::vector<int16_t> quadrature(960);
  for (size_t i = 0; i < 480; ++i) {
    // A whole number of periods of sine against cosine.
    quadrature[2 * i] =
        static_cast<int16_t>(lrint(10000 * sin(2 * M_PI * 1000.0 * i / 48000)));
    quadrature[2 * i + 1] =
        static_cast<int16_t>(lrint(10000 * cos(2 * M_PI * 1000.0 * i / 48000)));
  }
  const std::vector<int16_t> flat(960, 1000);
  // The table keeps bare pointers, so a vector passed in has to outlive it; a temporary would
  // dangle.
  auto bytes = [](const std::vector<int16_t>& v) {
    return reinterpret_cast<const uint8_t*>(v.data());
  };
  struct Case {
    const char* name;
    const uint8_t* data;
    size_t bytes;
    size_t channels;
    float expected;
    float tolerance;
  };
  // 1920 bytes are 480 stereo frames, and 3 bytes fall short of the 4 that one frame takes. Input
  // that cannot be compared, including channel counts other than two, has to give exactly 0, hence
  // the zero tolerance.
  const Case kCases[] = {
      {"same", bytes(same), 1920, 2, 1.0f, 1e-4f},
      {"inverted", bytes(inverted), 1920, 2, -1.0f, 1e-4f},
      {"quadrature", bytes(quadrature), 1920, 2, 0.0f, 1e-3f},
      // No variance: the guard keeps the division finite.
      {"flat", bytes(flat), 1920, 2, 0.0f, 0.0f},
      {"null", nullptr, 1920, 2, 0.0f, 0.0f},
      {"empty", bytes(same), 0, 2, 0.0f, 0.0f},
      {"below one frame", bytes(same), 3, 2, 0.0f, 0.0f},
      {"mono", bytes(same), 1920, 1, 0.0f, 0.0f},
      {"four channels", bytes(same), 1920, 4, 0.0f, 0.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const float r = ComputeChannelsCorrelation(c.data, c.bytes, c.channels);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_NEAR(r, c.expected, c.tolerance);
  }
}

// A stereo stream fed to StereoToMono with a relation in 20 ms blocks.
struct FoldResult {
  // Per block: whether the output is silent, or equals the left channel.
  std::vector<bool> silent;
  std::vector<bool> left;
  ChannelsRelation relation;
};

// Feeds the blocks in order through one relation, since the decision builds up over time. The
// right gain changes with the first block that starts at or after 2 s, which is block 100 for 960
// frames at 48 kHz. The phase moves by 0.3 per block so that the blocks differ.
FoldResult FoldStream(size_t blocks,
                      size_t frames_per_block,
                      int sample_rate,
                      double right_gain_first_2s,
                      double right_gain_after) {
  FoldResult result;
  const size_t frames_2s = static_cast<size_t>(sample_rate) * 2;
  for (size_t b = 0; b < blocks; ++b) {
    const double gain = b * frames_per_block < frames_2s ? right_gain_first_2s
                                                         : right_gain_after;
    const std::vector<int16_t> samples =
        StereoSine(frames_per_block, gain, 0.3 * b);
    const AudioFrame in = MakeFrame(samples, 2, sample_rate);
    AudioFrame out;
    StereoToMono(&in, &out, &result.relation);
    const std::vector<int16_t> mono = Samples(out);
    // Checked because an output without samples would pass as both silent and left.
    EXPECT_EQ(mono.size(), frames_per_block);
    bool silent = true;
    bool left = true;
    for (size_t i = 0; i < mono.size(); ++i) {
      silent = silent && mono[i] == 0;
      left = left && mono[i] == samples[2 * i];
    }
    result.silent.push_back(silent);
    result.left.push_back(left);
  }
  return result;
}

TEST(AudioUtilTest, AntiPhaseStreamIsSilentFor2sThenLeft) {
  struct Case {
    const char* name;
    size_t frames_per_block;
    int sample_rate;
    size_t blocks_in_2s;
  };
  const Case kCases[] = {
      {"48 kHz, 20 ms", 960, 48000, 100},
      {"48 kHz, 10 ms", 480, 48000, 200},
      {"44.1 kHz, 10 ms", 441, 44100, 200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t blocks = c.blocks_in_2s + 50;
    const FoldResult r =
        FoldStream(blocks, c.frames_per_block, c.sample_rate, -1.0, -1.0);
    for (size_t b = 0; b < blocks; ++b) {
      SCOPED_TRACE(b);
      // With 20 ms blocks, block 99 ends at exactly 2000 ms and is still folded as L + R, which
      // cancels. Block 100 passes 2000 ms, and from there on the fold is L - R.
      if (b < c.blocks_in_2s) {
        EXPECT_TRUE(r.silent[b]);
      } else {
        EXPECT_FALSE(r.silent[b]);
        EXPECT_TRUE(r.left[b]);
      }
    }
    EXPECT_TRUE(r.relation.inverted);
    EXPECT_EQ(r.relation.inverted_count, 0);
    EXPECT_EQ(r.relation.normal_count, 0);
  }
}

TEST(AudioUtilTest, RelationIsDecidedOnceAfter2s) {
  struct Case {
    const char* name;
    double gain_first_2s;
    double gain_after;
    bool inverted;
  };
  const Case kCases[] = {
      // Channels in phase: plain (L + R) / 2 throughout.
      {"in phase", 1.0, 1.0, false},
      // Turning anti-phase later does not reopen the decision.
      {"inverted later", 1.0, -1.0, false},
      // Nor does turning in phase after an anti-phase start.
      {"in phase later", -1.0, 1.0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FoldResult r =
        FoldStream(200, 960, 48000, c.gain_first_2s, c.gain_after);
    EXPECT_EQ(r.relation.inverted, c.inverted);
    EXPECT_GT(r.relation.duration_ms, 2000);
    for (size_t b = 0; b < 200; ++b) {
      SCOPED_TRACE(b);
      const bool anti_phase = (b < 100 ? c.gain_first_2s : c.gain_after) < 0;
      // The decision applies from the block that passes 2000 ms on.
      const bool folded_inverted = b >= 100 && c.inverted;
      // In phase, L + R keeps the left channel (L = R) and L - R cancels;
      // anti-phase the other way round.
      const bool expect_left = anti_phase == folded_inverted;
      // In "inverted later", block 150 is anti-phase but folded as L + R, so it is silent. In "in
      // phase later" the same block is in phase but folded as L - R, which is silent too.
      EXPECT_EQ(r.left[b], expect_left);
      EXPECT_EQ(r.silent[b], !expect_left);
    }
  }
}

TEST(AudioUtilTest, RemixFrameChangesChannelsInPlace) {
  struct Case {
    const char* name;
    std::vector<int16_t> in;
    int in_channels;
    int channels;
    std::vector<int16_t> out;
    int out_channels;
  };
  // Equal counts leave the samples alone, unlike DoMultiChannelConversion, which averages them. A
  // target of 0 or -1, or a source with 0 channels, keeps both samples and channel count. In the
  // "4 to 2" case, -17 / 4 truncates to -4.
  const Case kCases[] = {
      {"same", {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}, 2},
      {"2 to 1", {3, 0, -3, 0}, 2, 1, {1, -1}, 1},
      {"1 to 2", {5, -6}, 1, 2, {5, 5, -6, -6}, 2},
      // More than two channels on either side: the average per frame.
      {"4 to 2", {1, 2, 3, 4, -4, -4, -4, -5}, 4, 2, {2, 2, -4, -4}, 2},
      {"4 to 1", {1, 2, 3, 4}, 4, 1, {2}, 1},
      {"2 to 6", {2, 4}, 2, 6, {3, 3, 3, 3, 3, 3}, 6},
      {"1 to 3", {9}, 1, 3, {9, 9, 9}, 3},
      {"6 to 6", {1, 2, 3, 4, 5, 6}, 6, 6, {1, 2, 3, 4, 5, 6}, 6},
      // Nothing sensible to bring it to.
      {"to 0", {1, 2}, 2, 0, {1, 2}, 2},
      {"to -1", {1, 2}, 2, -1, {1, 2}, 2},
      {"from 0", {1, 2}, 0, 1, {1, 2}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioFrame frame = MakeFrame(c.in, c.in_channels, 32000);
    // The timestamp and the unusual rate are there to show that remixing replaces the samples
    // without losing the rest of the frame's data.
    frame.SetTimestampInMs(1234);
    RemixFrame(c.channels, &frame, nullptr);
    EXPECT_EQ(frame.GetChannels(), c.out_channels);
    EXPECT_EQ(Samples(frame), c.out);
    EXPECT_EQ(frame.GetSampleRate(), 32000);
    EXPECT_EQ(frame.GetTimestampInMs(), 1234u);
  }
  RemixFrame(1, nullptr, nullptr);
}

TEST(AudioUtilTest, RemixFrameFoldsWithTheCallersRelation) {
  ChannelsRelation relation;
  // Each block gets a new frame, so the history lives only in relation. 102 blocks of 20 ms go
  // just past 2 s and leave blocks 100 and 101 folded as L - R.
  for (int b = 0; b < 102; ++b) {
    const std::vector<int16_t> samples = StereoSine(960, -1.0, 0.1 * b);
    AudioFrame frame = MakeFrame(samples, 2);
    RemixFrame(1, &frame, &relation);
    ASSERT_EQ(frame.GetChannels(), 1);
    const std::vector<int16_t> mono = Samples(frame);
    ASSERT_EQ(mono.size(), 960u);
    // Frame 100 of the mono output matches the left sample at 2 * 100 = 200. The ASSERT on the
    // size comes first so that this index exists.
    EXPECT_EQ(mono[100], b < 100 ? 0 : samples[200]) << b;
  }
  EXPECT_TRUE(relation.inverted);
}

TEST(AudioUtilTest, ConversionsWorkInPlaceOnSharedPayloads) {
  enum Kind { kFold, kSpread, kMulti };
  struct Case {
    const char* name;
    Kind kind;
    std::vector<int16_t> in;
    int in_channels;
    int out_channels;
    std::vector<int16_t> out;
  };
  // Widening is the hard direction in place: writing {1, 2, 3} as pairs from the front would put
  // the second 1 over the 2 before it has been read.
  const Case kCases[] = {
      {"fold", kFold, {3, 0, -3, 0, 10, 20}, 2, 1, {1, -1, 15}},
      {"spread", kSpread, {1, 2, 3}, 1, 2, {1, 1, 2, 2, 3, 3}},
      {"4 to 2", kMulti, {1, 2, 3, 4, 5, 5, 5, 5}, 4, 2, {2, 2, 5, 5}},
      {"1 to 4", kMulti, {1, 2}, 1, 4, {1, 1, 1, 1, 2, 2, 2, 2}},
      {"2 to 3", kMulti, {2, 4, 6, 8}, 2, 3, {3, 3, 3, 7, 7, 7}},
  };
  for (const Case& c : kCases) {
    for (bool share : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (share ? " shared" : ""));
      // A shared payload belongs to a buffer that must keep its bytes.
      const CopyOnWriteBuffer shared(
          reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size() * 2);
      AudioFrame frame;
      frame.SetSampleRate(48000);
      frame.SetChannels(c.in_channels);
      if (share)
        frame.SetData(CopyOnWriteBuffer(shared));
      else
        frame.SetData(shared.cdata(), shared.size());
      switch (c.kind) {
        case kFold:
          StereoToMono(&frame, &frame, nullptr);
          break;
        case kSpread:
          MonoToStereo(&frame, &frame);
          break;
        case kMulti:
          DoMultiChannelConversion(&frame, c.in_channels, &frame,
                                   c.out_channels);
          break;
      }
      EXPECT_EQ(frame.GetChannels(), c.out_channels);
      EXPECT_EQ(Samples(frame), c.out);
      // After the conversion the other holder must still see the input, so writing straight into a
      // payload that is still shared would fail here. The size is asserted first to keep memcmp
      // within both buffers.
      ASSERT_EQ(shared.size(), c.in.size() * 2);
      EXPECT_EQ(memcmp(shared.cdata(), c.in.data(), shared.size()), 0);
    }
  }
}

TEST(AudioUtilTest, RemixFrameAllocatesNothingOnceCapacityHolds) {
  struct Case {
    const char* name;
    int in_channels;
    int channels;
  };
  const Case kCases[] = {
      {"2 to 1", 2, 1},
      {"1 to 2", 1, 2},
      {"4 to 2", 4, 2},
      {"2 to 6", 2, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // 20 ms at 48 kHz, in a frame with room for the widest result.
    const std::vector<int16_t> samples(960 * c.in_channels, 1000);
    // 960 frames * 2 bytes * 6 channels = 11520 bytes, the size of the "2 to 6" result.
    AudioFrame frame(960 * 2 * 6);
    frame.SetSampleRate(48000);
    frame.SetChannels(c.in_channels);
    frame.SetData(reinterpret_cast<const uint8_t*>(samples.data()),
                  samples.size() * 2);
    ChannelsRelation relation;
    {
      // Counting covers the remix alone: the vectors and the frame are built before, and Samples,
      // which allocates, runs after the scope. With 1000 in each sample, averaging gives 1000
      // again in all cases.
      mav_testing::ScopedAllocationCounter counter;
      RemixFrame(c.channels, &frame, &relation);
      EXPECT_EQ(counter.total(), 0);
    }
    EXPECT_EQ(frame.GetChannels(), c.channels);
    EXPECT_EQ(Samples(frame), std::vector<int16_t>(960 * c.channels, 1000));
  }
}

TEST(AudioUtilTest, RelationDurationStopsAtItsTop) {
  // A stream found inverted long ago, weeks of blocks later.
  ChannelsRelation relation;
  // One 20 ms block added to this would overflow a signed 32-bit value. The first block has to
  // stop at INT32_MAX; the next two start there and have to stay.
  relation.duration_ms = INT32_MAX - 10;
  relation.inverted = true;
  for (int b = 0; b < 3; ++b) {
    const std::vector<int16_t> samples = StereoSine(960, -1.0, 0.2 * b);
    const AudioFrame in = MakeFrame(samples, 2);
    AudioFrame out;
    StereoToMono(&in, &out, &relation);
    EXPECT_EQ(relation.duration_ms, INT32_MAX);
    EXPECT_EQ(relation.inverted_count, 0);
    EXPECT_EQ(relation.normal_count, 0);
    EXPECT_TRUE(relation.inverted);
    // Frame 10 still gives the left sample at index 20, so the L - R fold stays in force; L + R
    // would give 0.
    EXPECT_EQ(Samples(out)[10], samples[20]);
  }
}

TEST(AudioUtilTest, NullFramesAreIgnored) {
  const AudioFrame in = MakeFrame({1, 2}, 2);
  AudioFrame out;
  ChannelsRelation relation;
  StereoToMono(nullptr, &out, &relation);
  StereoToMono(&in, nullptr, &relation);
  MonoToStereo(nullptr, &out);
  MonoToStereo(&in, nullptr);
  DoMultiChannelConversion(nullptr, 2, &out, 1);
  DoMultiChannelConversion(&in, 2, nullptr, 1);
  DoMultiChannelConversion(&in, 0, &out, 1);
  DoMultiChannelConversion(&in, 2, &out, 0);
  // The calls share out and relation, so output written by one of them would show here. A rejected
  // call must not add its block to the duration either, even when only the output frame is null.
  EXPECT_EQ(out.GetSize(), 0u);
  EXPECT_EQ(relation.duration_ms, 0);
}

}  // namespace
}  // namespace audio_util_test
}  // namespace util
}  // namespace audio
}  // namespace mavel
