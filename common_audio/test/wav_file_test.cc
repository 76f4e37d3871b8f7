#include "common_audio/wav_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common_audio/wav_header.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace wav_file_test {
namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

std::vector<int16_t> Ramp(size_t count) {
  std::vector<int16_t> v(count);
  for (size_t i = 0; i < count; ++i)
    v[i] = static_cast<int16_t>(i * 7 - 3000);
  return v;
}

// What `sox --i -<flag>` says about a file; empty when sox fails.
std::string SoxInfo(const std::string& path, char flag) {
  const std::string cmd =
      std::string("sox --i -") + flag + " '" + path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p)
    return std::string();
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof(buf), p))
    out += buf;
  if (pclose(p) != 0)
    return std::string();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

bool HaveSox() {
  return system("sox --version >/dev/null 2>&1") == 0;
}

class WavWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wav_writer_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(WavWriterTest, HeaderDescribesTheSamplesWritten) {
  struct Case {
    int sample_rate;
    size_t channels;
    size_t samples;  // all channels together
  };
  // 5000 samples cross the 4096-sample write pieces.
  const Case kCases[] = {{16000, 1, 0},   {16000, 1, 160},  {48000, 1, 5000},
                         {44100, 2, 882}, {48000, 2, 9600}, {8000, 6, 48}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.sample_rate << " Hz, " << c.channels
                                    << " ch, " << c.samples << " samples");
    const std::string path = Path("case.wav");
    const std::vector<int16_t> samples = Ramp(c.samples);
    {
      WavWriter writer(path, c.sample_rate, c.channels);
      ASSERT_TRUE(writer.is_open());
      writer.WriteSamples(samples.data(), samples.size());
      EXPECT_EQ(writer.num_samples(), c.samples);
      EXPECT_EQ(writer.sample_rate(), c.sample_rate);
      EXPECT_EQ(writer.num_channels(), c.channels);
    }
    const std::vector<uint8_t> b = ReadAll(path);
    ASSERT_EQ(b.size(), kWavHeaderSize + 2 * c.samples);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(b, 4), 2 * c.samples + 36);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(Le16(b, 20), 1u);
    EXPECT_EQ(Le16(b, 22), c.channels);
    EXPECT_EQ(Le32(b, 24), static_cast<uint32_t>(c.sample_rate));
    EXPECT_EQ(Le32(b, 28), c.sample_rate * c.channels * 2);
    EXPECT_EQ(Le16(b, 32), c.channels * 2);
    EXPECT_EQ(Le16(b, 34), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(Le32(b, 40), 2 * c.samples);
    for (size_t i = 0; i < c.samples; ++i) {
      const int16_t got = static_cast<int16_t>(Le16(b, kWavHeaderSize + 2 * i));
      ASSERT_EQ(got, samples[i]) << "sample " << i;
    }
  }
}

TEST_F(WavWriterTest, SampleCountNotAMultipleOfChannelsKeepsZeroHeader) {
  mav_testing::ScopedLogRecorder log;
  const std::string path = Path("odd.wav");
  const std::vector<int16_t> samples = Ramp(3);
  {
    WavWriter writer(path, 48000, 2);
    writer.WriteSamples(samples.data(), samples.size());
  }
  EXPECT_TRUE(log.Has("CheckWavParameters failed."));
  const std::vector<uint8_t> b = ReadAll(path);
  ASSERT_EQ(b.size(), kWavHeaderSize + 6);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + kWavHeaderSize),
            std::vector<uint8_t>(kWavHeaderSize, 0));
}

TEST_F(WavWriterTest, ShorterRecordingReplacesAnOlderOneEntirely) {
  const std::string path = Path("again.wav");
  const std::vector<int16_t> older = Ramp(4800);
  const std::vector<int16_t> newer(320, 1234);
  {
    WavWriter writer(path, 16000, 1);
    writer.WriteSamples(older.data(), older.size());
  }
  {
    WavWriter writer(path, 16000, 1);
    writer.WriteSamples(newer.data(), newer.size());
  }
  const std::vector<uint8_t> b = ReadAll(path);
  ASSERT_EQ(b.size(), kWavHeaderSize + 2 * newer.size());
  EXPECT_EQ(Le32(b, 40), 2 * newer.size());
}

TEST_F(WavWriterTest, BadParametersOrPathLogAndWriteNothing) {
  struct Case {
    std::string name;  // empty: a path in a missing folder
    int sample_rate;
    size_t channels;
    const char* warning;
  };
  const Case kCases[] = {
      {"", 16000, 1, "Invalid file. Could not create wav file."},
      {"zero_rate.wav", 0, 1, "Check wav parameters failed."},
      {"zero_channels.wav", 16000, 0, "Check wav parameters failed."},
      {"many_channels.wav", 16000, 65536, "Check wav parameters failed."},
      {"byte_rate.wav", 2000000000, 2, "Check wav parameters failed."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.warning + std::string(" ") + c.name);
    mav_testing::ScopedLogRecorder log;
    const std::string path =
        c.name.empty() ? Path("missing/x.wav") : Path(c.name);
    const std::vector<int16_t> samples = Ramp(4);
    {
      WavWriter writer(path, c.sample_rate, c.channels);
      EXPECT_FALSE(writer.is_open());
      writer.WriteSamples(samples.data(), samples.size());
      EXPECT_EQ(writer.num_samples(), 0u);
    }
    EXPECT_TRUE(log.Has(c.warning));
    EXPECT_TRUE(ReadAll(path).empty());
  }
}

// A full disk: the provisional header and the first samples fit in the
// stream's buffer, the failure shows once it is flushed, and every write after
// that is refused too (the file has lost samples).
TEST_F(WavWriterTest, WritesOnAFullDeviceAreReportedAndStayFailed) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  mav_testing::ScopedLogRecorder log;
  WavWriter writer("/dev/full", 48000, 2);
  ASSERT_TRUE(writer.is_open());
  const std::vector<int16_t> packet(1920, 7);  // 20 ms of 48 kHz stereo
  bool failed = false;
  for (int i = 0; i < 64 && !failed; ++i)
    failed = !writer.WriteSamples(packet.data(), packet.size());
  EXPECT_TRUE(failed);
  EXPECT_TRUE(log.Has("Write samples failed."));
  const size_t counted = writer.num_samples();
  EXPECT_FALSE(writer.WriteSamples(packet.data(), packet.size()));
  EXPECT_FALSE(writer.WriteSamples(packet.data(), 2));
  EXPECT_EQ(counted, writer.num_samples());
}

TEST(WavHeaderTest, ParameterLimits) {
  struct Case {
    size_t channels;
    int rate;
    size_t samples;
    bool ok;
  };
  const size_t kMaxSamples = (4294967296ull - 37) / 2;
  const Case kCases[] = {
      {1, 8000, 0, true},
      {65535, 8000, 0, true},
      {65536, 8000, 0, false},
      {0, 8000, 0, false},
      {1, -1, 0, false},
      {2, 48000, 3, false},
      {2, 48000, 4, true},
      {1, 48000, kMaxSamples, true},
      {1, 48000, kMaxSamples + 1, false},
      // 2^31 - 1 Hz x 1 channel x 2 bytes still fits in 32 bits.
      {1, 2147483647, 0, true},
      {2, 1073741824, 0, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(
        CheckWavParameters(c.channels, c.rate, WavFormat::kInt16, c.samples),
        c.ok)
        << c.channels << " ch " << c.rate << " Hz " << c.samples;
  }
}

// sox, an independent reader, agrees with what we wrote.
TEST_F(WavWriterTest, SoxReadsRateChannelsAndSamples) {
  if (!HaveSox())
    GTEST_SKIP() << "sox not installed";
  struct Case {
    int sample_rate;
    size_t channels;
    size_t samples;
  };
  const Case kCases[] = {
      {8000, 1, 800}, {16000, 1, 5000}, {44100, 2, 8820}, {48000, 2, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.sample_rate << " Hz " << c.channels);
    const std::string path = Path("sox.wav");
    const std::vector<int16_t> samples = Ramp(c.samples);
    {
      WavWriter writer(path, c.sample_rate, c.channels);
      writer.WriteSamples(samples.data(), samples.size());
    }
    EXPECT_EQ(SoxInfo(path, 'r'), std::to_string(c.sample_rate));
    EXPECT_EQ(SoxInfo(path, 'c'), std::to_string(c.channels));
    EXPECT_EQ(SoxInfo(path, 's'), std::to_string(c.samples / c.channels));
    EXPECT_EQ(SoxInfo(path, 'b'), "16");
  }
}

}  // namespace
}  // namespace wav_file_test
}  // namespace audio
}  // namespace mavel
