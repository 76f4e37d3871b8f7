// AudioSpectrumCalculator: where a tone's energy lands, which samples the
// 512-sample window keeps, reads without fresh samples, the disabled state,
// frames it ignores, and the audio thread beside a reader.
#include "common_audio/base/audio_spectrum_calculator.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace audio_spectrum_calculator_test {
namespace {

constexpr double kPi = 3.14159265358979323846;
// A tone at k * kBinHz completes exactly k periods in 512 samples at 48 kHz, so its energy centres
// on one bin.
constexpr double kBinHz = 48000.0 / 512;  // 93.75

// Each frame carries the same value in all its channels. start is the index of the first frame
// within a longer tone: passing block * frames lets consecutive blocks join without a phase jump.
// amplitude has to stay within 32767, since the rounded value is cast to int16_t without a clamp.
std::vector<int16_t> Sine(double amplitude,
                          double hz,
                          int rate,
                          int channels,
                          size_t frames,
                          size_t start = 0) {
  std::vector<int16_t> out(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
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
  // The size is in bytes, two per sample over all channels. Callers pass temporary vectors, so the
  // tests need the frame to hold its own bytes once this returns.
  frame.SetData(reinterpret_cast<const uint8_t*>(samples.data()),
                samples.size() * 2);
  return frame;
}

// Copies the span so that spectra can be compared after later calls. Reading changes an enabled
// calculator: it uses up the samples, and a second Read without new input gives kFloor.
std::vector<float> Read(AudioSpectrumCalculator& calculator) {
  const std::span<const float> s = calculator.GetAudioSpectrumData();
  return std::vector<float>(s.begin(), s.end());
}

size_t MaxIndex(const std::vector<float>& v) {
  return static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

// What an enabled calculator returns without a full window, or for pure silence. A disabled one
// returns an empty span instead, so the two states can be told apart.
const std::vector<float> kFloor(256, -300.0f);

// The spectrum of exactly these 512 samples, given as one frame.
std::vector<float> SpectrumOf(const std::vector<int16_t>& samples) {
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this function
  // has to return one.
  EXPECT_EQ(samples.size(), 512u);
  AudioSpectrumCalculator calculator;
  calculator.EnableCalculate(true);
  AudioFrame frame = MakeFrame(samples, 48000, 1);
  calculator.Calculate(&frame);
  return Read(calculator);
}

TEST(AudioSpectrumCalculatorTest, ToneOfBinKPeaksAtKMinusOne) {
  // Bin k sits at index k - 1: k = 1 peaks at index 0 and k = 255 at index 254, while bin 0 has no
  // index. The expected level is 20 * log10(0.25) = -12.04.
  for (int k : {1, 2, 5, 32, 100, 200, 255}) {
    AudioSpectrumCalculator calculator;
    calculator.EnableCalculate(true);
    AudioFrame frame =
        MakeFrame(Sine(32767, k * kBinHz, 48000, 1, 512), 48000, 1);
    calculator.Calculate(&frame);
    const std::vector<float> spectrum = Read(calculator);
    ASSERT_EQ(spectrum.size(), 256u);
    EXPECT_EQ(MaxIndex(spectrum), static_cast<size_t>(k - 1)) << k;
    // Full scale through the window: a quarter of the amplitude, -12 dB.
    EXPECT_NEAR(spectrum[k - 1], -12.04f, 0.1f) << k;
  }
}

TEST(AudioSpectrumCalculatorTest, WindowKeepsTheRightSamples) {
  // 20 ms in one frame: only its first 512 samples.
  {
    std::vector<int16_t> block = Sine(20000, 10 * kBinHz, 48000, 1, 960);
    const std::vector<int16_t> tail = Sine(30000, 50 * kBinHz, 48000, 1, 448);
    // 512 + 448 = 960 fills the block. The tail is louder and at another bin, so if it reached the
    // window the spectrum would change.
    std::copy(tail.begin(), tail.end(), block.begin() + 512);
    AudioSpectrumCalculator calculator;
    calculator.EnableCalculate(true);
    AudioFrame frame = MakeFrame(block, 48000, 1);
    calculator.Calculate(&frame);
    EXPECT_EQ(Read(calculator), SpectrumOf(std::vector<int16_t>(
                                    block.begin(), block.begin() + 512)));
  }
  // 10 ms twice: the last 32 of the first and all of the second.
  {
    std::vector<int16_t> first = Sine(30000, 50 * kBinHz, 48000, 1, 480);
    const std::vector<int16_t> second = Sine(20000, 10 * kBinHz, 48000, 1, 480);
    AudioSpectrumCalculator calculator;
    calculator.EnableCalculate(true);
    AudioFrame a = MakeFrame(first, 48000, 1);
    AudioFrame b = MakeFrame(second, 48000, 1);
    calculator.Calculate(&a);
    calculator.Calculate(&b);
    // The window slides across frames: after 480 + 480 samples, 512 - 480 = 32 old ones remain, in
    // front of the new ones.
    std::vector<int16_t> kept(first.end() - 32, first.end());
    kept.insert(kept.end(), second.begin(), second.end());
    EXPECT_EQ(Read(calculator), SpectrumOf(kept));
  }
}

TEST(AudioSpectrumCalculatorTest, ReadsNeedFreshSamples) {
  AudioSpectrumCalculator calculator;
  calculator.EnableCalculate(true);
  EXPECT_EQ(Read(calculator), kFloor);
  AudioFrame frame = MakeFrame(Sine(10000, 1000, 48000, 1, 960), 48000, 1);
  calculator.Calculate(&frame);
  EXPECT_NE(Read(calculator), kFloor);
  // The read used the samples up.
  EXPECT_EQ(Read(calculator), kFloor);
  // 480 samples are fewer than the 512 needed, and the earlier read left nothing to make up the
  // difference.
  AudioFrame short_frame =
      MakeFrame(Sine(10000, 1000, 48000, 1, 480), 48000, 1);
  calculator.Calculate(&short_frame);
  EXPECT_EQ(Read(calculator), kFloor);
  // Digital silence: every band at the floor.
  AudioFrame silence = MakeFrame(std::vector<int16_t>(512, 0), 48000, 1);
  calculator.Calculate(&silence);
  EXPECT_EQ(Read(calculator), kFloor);
}

TEST(AudioSpectrumCalculatorTest, DisabledGivesNothing) {
  AudioSpectrumCalculator calculator;
  AudioFrame frame = MakeFrame(Sine(10000, 1000, 48000, 1, 960), 48000, 1);
  calculator.Calculate(&frame);
  EXPECT_TRUE(calculator.GetAudioSpectrumData().empty());

  calculator.EnableCalculate(true);
  calculator.Calculate(&frame);
  calculator.EnableCalculate(true);  // unchanged: keeps the samples
  calculator.EnableCalculate(false);
  EXPECT_TRUE(calculator.GetAudioSpectrumData().empty());
  // Switching off dropped what was accumulated.
  calculator.EnableCalculate(true);
  EXPECT_EQ(Read(calculator), kFloor);

  calculator.Calculate(&frame);
  // Reset drops the samples but leaves the calculator enabled, so the read gives 256 floor values
  // and not an empty span.
  calculator.Reset();
  EXPECT_EQ(Read(calculator), kFloor);
}

TEST(AudioSpectrumCalculatorTest, IgnoresMalformedFrames) {
  const std::vector<int16_t> tone = Sine(10000, 1000, 48000, 1, 512);
  // Each case spoils one property of a frame that would otherwise be 1024 bytes, or 512 mono
  // samples: one full window. Accepting it would therefore lift the spectrum off the floor.
  const struct {
    const char* name;
    int rate;
    int channels;
    size_t bytes;
    AudioCodecFormat format;
  } kCases[] = {
      {"zero rate", 0, 1, 1024, kAudioCodecFormatPCM},
      {"zero channels", 48000, 0, 1024, kAudioCodecFormatPCM},
      {"odd byte count", 48000, 1, 1023, kAudioCodecFormatPCM},
      {"encoded", 48000, 1, 1024, kAudioCodecFormatOpus},
  };
  for (const auto& c : kCases) {
    AudioSpectrumCalculator calculator;
    calculator.EnableCalculate(true);
    AudioFrame frame;
    frame.SetSampleRate(c.rate);
    frame.SetChannels(c.channels);
    frame.SetAudioFrameFormat(c.format);
    frame.SetData(reinterpret_cast<const uint8_t*>(tone.data()), c.bytes);
    calculator.Calculate(&frame);
    EXPECT_EQ(Read(calculator), kFloor) << c.name;
  }
  AudioSpectrumCalculator calculator;
  calculator.EnableCalculate(true);
  calculator.Calculate(nullptr);
  AudioFrame empty;
  empty.SetSampleRate(48000);
  empty.SetChannels(1);
  calculator.Calculate(&empty);
  EXPECT_EQ(Read(calculator), kFloor);
}

TEST(AudioSpectrumCalculatorTest, OtherFormatsGoThroughTheConverter) {
  const bool can_convert = AudioResampleInterface::Create(2) != nullptr;
  const int k = 20;
  for (int rate : {44100, 16000, 48000}) {
    for (int channels : {1, 2}) {
      if (rate == 48000 && channels == 1)
        continue;
      AudioSpectrumCalculator calculator;
      calculator.EnableCalculate(true);
      const size_t frames = static_cast<size_t>(rate / 100);
      // Four 10 ms blocks come to 1920 samples at 48 kHz, which leaves ample room to fill the
      // window even if the converter holds some back.
      for (int block = 0; block < 4; ++block) {
        AudioFrame frame = MakeFrame(
            Sine(20000, k * kBinHz, rate, channels, frames, block * frames),
            rate, channels);
        calculator.Calculate(&frame);
      }
      const std::vector<float> spectrum = Read(calculator);
      if (!can_convert) {
        // Without a converter only 48 kHz mono counts.
        EXPECT_EQ(spectrum, kFloor) << rate << "/" << channels;
      } else {
        // Conversion may move the peak by one band: with k = 20 it has to lie between 18 and 20,
        // around the exact index 19.
        const size_t peak = MaxIndex(spectrum);
        EXPECT_GE(peak + 1, static_cast<size_t>(k - 1))
            << rate << "/" << channels;
        EXPECT_LE(peak, static_cast<size_t>(k)) << rate << "/" << channels;
      }
    }
  }
}

TEST(AudioSpectrumCalculatorTest, AudioThreadAllocatesNothing) {
  AudioSpectrumCalculator calculator;
  calculator.EnableCalculate(true);
  AudioFrame frame = MakeFrame(Sine(10000, 1000, 48000, 1, 480), 48000, 1);
  // Counting starts after the setup, whose vectors allocate. The loop calls GetAudioSpectrumData
  // directly because Read would build a vector and be counted.
  mav_testing::ScopedAllocationCounter counter;
  for (int i = 0; i < 10; ++i) {
    calculator.Calculate(&frame);
    calculator.GetAudioSpectrumData();
  }
  EXPECT_EQ(counter.total(), 0);
}

TEST(AudioSpectrumCalculatorTest, ReaderBesideTheAudioThread) {
  AudioSpectrumCalculator calculator;
  calculator.EnableCalculate(true);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    AudioFrame frame = MakeFrame(Sine(10000, 1000, 48000, 1, 480), 48000, 1);
    while (!done.load())
      calculator.Calculate(&frame);
  });
  size_t bad_size = 0;
  for (int i = 0; i < 2000; ++i) {
    // Happens at i = 499, 999, 1499 and 1999. Off and on both run on the reading thread between
    // two reads, so no read meets the disabled state and 256 is expected throughout.
    if (i % 500 == 499) {
      calculator.EnableCalculate(false);
      calculator.EnableCalculate(true);
    }
    // A wrong size is only noted here, with 1 standing for an empty span so that 0 can mean no bad
    // read. Leaving the test from inside the loop would destroy a joinable thread and terminate
    // the program.
    const size_t n = calculator.GetAudioSpectrumData().size();
    if (n != 256)
      bad_size = n ? n : 1;
  }
  // The flag has to be set before join, or the audio loop would never end.
  done.store(true);
  audio.join();
  EXPECT_EQ(bad_size, 0u);
}

}  // namespace
}  // namespace audio_spectrum_calculator_test
}  // namespace audio
}  // namespace mavel
