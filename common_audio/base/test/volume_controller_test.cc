// VolumeController: the clamped volume, the gain curve and its application
// to 16-bit PCM, the boost path, refusals of malformed frames, and a volume
// changed from another thread while the audio thread processes.
#include "common_audio/base/volume_controller.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace volume_controller_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// `frames` frames of a sine, the same in every channel.
std::vector<int16_t> Sine(double amplitude,
                          double hz,
                          int rate,
                          int channels,
                          size_t frames,
                          size_t start = 0) {
  std::vector<int16_t> out(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    // start shifts the phase: passing block * 960 continues the tone where the previous block
    // ended, without a click that could disturb the limiter.
    const int16_t v = static_cast<int16_t>(
        lround(amplitude * sin(2 * kPi * hz * (start + f) / rate)));
    for (int c = 0; c < channels; ++c)
      out[f * channels + c] = v;
  }
  return out;
}

AudioFrame MakeFrame(const std::vector<int16_t>& samples,
                     int rate,
                     int channels) {
  AudioFrame frame;
  frame.SetSampleRate(rate);
  frame.SetChannels(channels);
  frame.SetData(reinterpret_cast<const uint8_t*>(samples.data()),
                samples.size() * 2);
  return frame;
}

std::vector<int16_t> Samples(const AudioFrame& frame) {
  std::vector<int16_t> out(frame.GetSize() / 2);
  // The data pointer of an empty vector may be null, which memcpy does not accept even for zero
  // bytes.
  if (!out.empty())
    memcpy(out.data(), frame.GetData(), out.size() * 2);
  return out;
}

int Peak(const std::vector<int16_t>& samples) {
  // An int, because the magnitude of -32768 is 32768 and does not fit in int16_t.
  int peak = 0;
  for (int16_t s : samples)
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

TEST(VolumeControllerTest, ClampsVolume) {
  VolumeController controller;
  EXPECT_EQ(controller.GetVolume(), 100);
  const struct {
    int set;
    int expected;
  } kCases[] = {{-5, 0}, {0, 0}, {1, 1}, {99, 99}, {150, 150}, {200, 150}};
  for (const auto& c : kCases) {
    controller.SetVolume(c.set);
    EXPECT_EQ(controller.GetVolume(), c.expected) << c.set;
  }
  controller.Reset();
  EXPECT_EQ(controller.GetVolume(), 100);
}

TEST(VolumeControllerTest, GainCurveInUnits) {
  // The gain is an integer in which 65536 stands for 1.0. The multiples follow decibels: 80 gives
  // 0.5012 or -6 dB, 110 gives 1.4125 or +3 dB, and 120 gives 1.9953 or +6 dB.
  const struct {
    int volume;
    double unity_multiple;
  } kCases[] = {{0, 0.0},      {1, 0.0018},   {10, 0.0178},  {50, 0.0889},
                {51, 0.1841},  {80, 0.5012},  {99, 0.9660},  {100, 1.0},
                {110, 1.4125}, {120, 1.9953}, {121, 2.0136}, {150, 2.5184}};
  for (const auto& c : kCases) {
    // The table has four decimals, so the tolerance sits just above their rounding error of
    // 0.00005.
    EXPECT_NEAR(VolumeController::GetVolumeFromLinear(c.volume) / 65536.0,
                c.unity_multiple, 0.00006)
        << c.volume;
  }
  EXPECT_EQ(VolumeController::GetVolumeFromLinear(100), 65536);
  // The lower segment ends at half the upper one: more than double at 51.
  EXPECT_GT(VolumeController::GetVolumeFromLinear(51),
            2 * VolumeController::GetVolumeFromLinear(50));
}

TEST(VolumeControllerTest, AppliesCurveToSamples) {
  // Scaling rounds toward minus infinity, so 10000 and -10000 at volume 50 give 889 and -890. At
  // 100 even -32768 must pass through unchanged.
  const struct {
    int volume;
    int16_t in;
    int16_t out;
  } kCases[] = {
      {50, 10000, 889},      {51, 10000, 1840},   {50, -10000, -890},
      {0, 10000, 0},         {0, -32768, 0},      {100, 10000, 10000},
      {100, -32768, -32768}, {100, 32767, 32767},
  };
  for (const auto& c : kCases) {
    VolumeController controller;
    controller.SetVolume(c.volume);
    AudioFrame frame = MakeFrame({c.in, c.in}, 48000, 1);
    controller.Process(&frame);
    EXPECT_EQ(Samples(frame), std::vector<int16_t>({c.out, c.out}))
        << c.volume << " " << c.in;
  }
}

TEST(VolumeControllerTest, SilenceSetsEnergyToZero) {
  // Only volume 0 clears the energy; attenuation and boost leave the value set by the caller,
  // although the samples change.
  const struct {
    int volume;
    int16_t energy;
  } kCases[] = {{0, 0}, {50, 1234}, {100, 1234}, {150, 1234}};
  for (const auto& c : kCases) {
    VolumeController controller;
    controller.SetVolume(c.volume);
    AudioFrame frame = MakeFrame(Sine(8000, 1000, 48000, 2, 960), 48000, 2);
    frame.SetEnergy(1234);
    controller.Process(&frame);
    EXPECT_EQ(frame.GetEnergy(), c.energy) << c.volume;
    if (c.volume == 0) {
      EXPECT_EQ(Peak(Samples(frame)), 0);
    }
  }
}

TEST(VolumeControllerTest, BoostHoldsFullScaleSineNearFullScale) {
  for (int channels : {1, 2}) {
    VolumeController controller;
    controller.SetVolume(150);
    // Collected from block 10 on, after 200 ms, when the limiter has had time to settle.
    int settled_peak = 0;
    for (int block = 0; block < 20; ++block) {
      const std::vector<int16_t> in =
          Sine(32767, 1000, 48000, channels, 960, block * 960);
      AudioFrame frame = MakeFrame(in, 48000, channels);
      controller.Process(&frame);
      const std::vector<int16_t> out = Samples(frame);
      // Clipped or limited, never wrapped round to the other sign.
      for (size_t i = 0; i < in.size(); ++i) {
        // A 16-bit overflow would flip the sign, so comparing signs catches wrapping. Zero samples
        // are allowed on either side.
        ASSERT_FALSE((in[i] > 0 && out[i] < 0) || (in[i] < 0 && out[i] > 0))
            << "block " << block << " sample " << i;
      }
      if (block >= 10)
        settled_peak = std::max(settled_peak, Peak(out));
    }
    // About 0 dBFS: within 1 dB of full scale.
    EXPECT_GE(settled_peak, 29204) << channels;
    EXPECT_LE(settled_peak, 32768) << channels;
  }
}

TEST(VolumeControllerTest, BoostOfOneStep) {
  // At 101 the boost is 1 dB, a factor of 10^(1/20) = 1.1220185. Quiet tones must get exactly
  // that, while loud ones get less.
  const struct {
    double amplitude;
    bool exact_one_db;
  } kCases[] = {
      {16384, true},  // -6 dBFS: below the compressor
      {8000, true},
      {32000, false},  // louder peaks reach the compressor
  };
  for (const auto& c : kCases) {
    VolumeController controller;
    controller.SetVolume(101);
    int peak_in = 0;
    int peak_out = 0;
    for (int block = 0; block < 10; ++block) {
      const std::vector<int16_t> in =
          Sine(c.amplitude, 440, 48000, 2, 960, block * 960);
      AudioFrame frame = MakeFrame(in, 48000, 2);
      controller.Process(&frame);
      const std::vector<int16_t> out = Samples(frame);
      if (c.exact_one_db) {
        for (size_t i = 0; i < in.size(); ++i) {
          // Equality holds only if the compressor's gain is exactly 1 here. The cast drops the
          // fraction: an input of 1000 gives 1122.
          ASSERT_EQ(out[i], static_cast<int16_t>(in[i] * 1.1220185f))
              << c.amplitude << " block " << block << " sample " << i;
        }
      }
      // The first five blocks are left out so that the peaks describe the settled gain.
      if (block >= 5) {
        peak_in = std::max(peak_in, Peak(in));
        peak_out = std::max(peak_out, Peak(out));
      }
    }
    const double gain_db = 20 * log10(static_cast<double>(peak_out) / peak_in);
    if (c.exact_one_db)
      EXPECT_NEAR(gain_db, 1.0, 0.01) << c.amplitude;
    else
      EXPECT_LT(gain_db, 0.9) << c.amplitude;
  }
}

TEST(VolumeControllerTest, BoostRestartsOnRateChange) {
  VolumeController controller;
  controller.SetVolume(150);
  // Loud blocks at 48000 Hz pull the limiter's gain down, leaving state that must not carry over
  // to the new rate.
  for (int block = 0; block < 5; ++block) {
    AudioFrame loud = MakeFrame(Sine(32767, 1000, 48000, 1, 960), 48000, 1);
    controller.Process(&loud);
  }
  // The limiter's gain was far below 1; a restart starts it at 1 again, so
  // a quiet tone comes out at exactly +25.5 dB from its first sample.
  const std::vector<int16_t> quiet = Sine(500, 440, 16000, 1, 320);
  AudioFrame frame = MakeFrame(quiet, 16000, 1);
  controller.Process(&frame);
  const std::vector<int16_t> out = Samples(frame);
  // Sixteen samples cover 0.44 of a 440 Hz cycle at 16000 Hz, enough to include the first peak
  // near 500, which comes out at about 9418 without clipping. The factor is 10^(25.5/20).
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(out[i], static_cast<int16_t>(quiet[i] * 18.836491f))
        << "sample " << i;
  }
}

TEST(VolumeControllerTest, BoostLeavesMoreThanTwoChannels) {
  VolumeController controller;
  controller.SetVolume(150);
  // Four channels are outside what the boost handles, so even at volume 150 the samples must come
  // back untouched.
  const std::vector<int16_t> in = Sine(8000, 440, 48000, 4, 960);
  AudioFrame frame = MakeFrame(in, 48000, 4);
  controller.Process(&frame);
  EXPECT_EQ(Samples(frame), in);
}

TEST(VolumeControllerTest, LeavesMalformedFramesAlone) {
  // Three samples are 6 bytes. Taking 5 splits a sample in half, and 6 in stereo make one and a
  // half frames.
  const std::vector<int16_t> samples = {1000, -1000, 2000};
  const struct {
    const char* name;
    int rate;
    int channels;
    size_t bytes;
  } kCases[] = {
      {"zero rate", 0, 1, 6},
      {"zero channels", 48000, 0, 6},
      {"negative channels", 48000, -1, 6},
      {"odd byte count", 48000, 1, 5},
      {"not whole frames", 48000, 2, 6},
  };
  // One volume each for the silence, attenuation and boost paths, since a malformed frame must be
  // refused on all three.
  for (int volume : {0, 50, 150}) {
    for (const auto& c : kCases) {
      VolumeController controller;
      controller.SetVolume(volume);
      AudioFrame frame;
      frame.SetSampleRate(c.rate);
      frame.SetChannels(c.channels);
      frame.SetData(reinterpret_cast<const uint8_t*>(samples.data()), c.bytes);
      frame.SetEnergy(77);
      controller.Process(&frame);
      ASSERT_EQ(frame.GetSize(), c.bytes);
      EXPECT_EQ(memcmp(frame.GetData(), samples.data(), c.bytes), 0)
          << c.name << " at " << volume;
      // At volume 0 a valid frame would have its energy cleared, so keeping 77 shows that the
      // refusal comes before any change.
      EXPECT_EQ(frame.GetEnergy(), 77) << c.name << " at " << volume;

      std::vector<int16_t> bare = samples;
      // This overload takes volume and gain as arguments and must refuse the same shapes as the
      // frame overload.
      controller.Process(
          std::span<uint8_t>(reinterpret_cast<uint8_t*>(bare.data()), c.bytes),
          AudioMetadata{c.rate, c.channels}, volume,
          VolumeController::GetVolumeFromLinear(volume));
      EXPECT_EQ(bare, samples) << c.name << " at " << volume;
    }
    VolumeController controller;
    controller.SetVolume(volume);
    // A null frame and an empty one must both be tolerated; for null, returning at all is the
    // check.
    controller.Process(nullptr);
    AudioFrame empty;
    empty.SetSampleRate(48000);
    empty.SetChannels(1);
    controller.Process(&empty);
    EXPECT_EQ(empty.GetSize(), 0u);
    controller.Process(std::span<uint8_t>(), AudioMetadata{48000, 1}, volume,
                       0);
  }
}

TEST(VolumeControllerTest, BoostAllocatesNothingAfterFirstBlock) {
  VolumeController controller;
  controller.SetVolume(150);
  std::vector<int16_t> pcm = Sine(20000, 440, 48000, 2, 960);
  const AudioMetadata metadata{48000, 2};
  const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(pcm.data()),
                                 pcm.size() * 2);
  // The first boosted block runs before the counter starts, because it may set up buffers that
  // later blocks reuse.
  controller.Process(bytes, metadata, 150, 0);
  mav_testing::ScopedAllocationCounter counter;
  // Alternating the two volumes shows that leaving the boost and coming back allocates nothing
  // either.
  for (int i = 0; i < 10; ++i) {
    controller.Process(bytes, metadata, 150, 0);
    controller.Process(bytes, metadata, 80,
                       VolumeController::GetVolumeFromLinear(80));
  }
  EXPECT_EQ(counter.total(), 0);
}

// The audio thread reads volume and gain as one pair per block: a block at
// volume 50 is attenuated with 50's gain and keeps its energy; a block at 0
// is silent with energy 0. A gain of one setting with the volume of the
// other would give silence with the energy kept, or 889 with energy 0.
TEST(VolumeControllerTest, VolumeSetFromAnotherThreadWhileProcessing) {
  VolumeController controller;
  // Set before the thread starts, so even the first block sees one of the two settings and not the
  // default of 100.
  controller.SetVolume(50);
  std::atomic<bool> done{false};
  std::thread setter([&] {
    // Relaxed order is enough, as the flag only ends the loop and guards no other data.
    for (int i = 0; !done.load(std::memory_order_relaxed); ++i)
      controller.SetVolume(i % 2 ? 0 : 50);
  });
  // Equal samples make a gain that changes inside a block visible as unequal output.
  const std::vector<int16_t> in(160, 10000);
  int bad_block = -1;
  // A bad block ends the loop through bad_block instead of an ASSERT. Returning early would
  // destroy a thread that is still joinable, and that terminates the program.
  for (int block = 0; block < 20000 && bad_block < 0; ++block) {
    AudioFrame frame = MakeFrame(in, 16000, 1);
    frame.SetEnergy(10000);
    controller.Process(&frame);
    const std::vector<int16_t> out = Samples(frame);
    const bool uniform = std::all_of(out.begin(), out.end(),
                                     [&](int16_t s) { return s == out[0]; });
    const bool silent = out[0] == 0 && frame.GetEnergy() == 0;
    const bool attenuated = out[0] == 889 && frame.GetEnergy() == 10000;
    if (!uniform || !(silent || attenuated))
      bad_block = block;
  }
  // The flag must be set before join, otherwise the setter would loop forever and join would not
  // return.
  done.store(true);
  setter.join();
  EXPECT_EQ(bad_block, -1) << "a block mixed the two settings";
}

}  // namespace
}  // namespace volume_controller_test
}  // namespace audio
}  // namespace mavel
