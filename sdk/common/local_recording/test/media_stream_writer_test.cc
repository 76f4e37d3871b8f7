/*
 * Runs the PCM, WAV and AAC writers against real files in a temporary folder and compares return
 * values with the bytes on disk. The usual order is metadata where the format needs it, then
 * Start, writes and Stop, after which the file is read back. Results differ between writers: the
 * WAV writer counts samples per write and has its own code for a Stop without a Start, while the
 * PCM and AAC writers count bytes.
 */
#include "sdk/common/local_recording/media_stream_writer.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/common/local_recording/aac_stream_writer.h"
#include "sdk/common/local_recording/pcm_stream_writer.h"
#include "sdk/common/local_recording/test/recording_test_util.h"
#include "sdk/common/local_recording/wav_stream_writer.h"

namespace mavel {
namespace recording {
namespace media_stream_writer_test {
namespace {

using test::Exists;
using test::PcmFrame;
using test::ReadAll;
using test::TempFolder;

// Repeats one value through the payload, so a byte in the file tells which write it came from. The
// size need not be whole samples, as 137 shows.
std::unique_ptr<audio::AudioFrame> Bytes(size_t size, uint8_t value = 0x33) {
  auto frame = std::make_unique<audio::AudioFrame>();
  std::vector<uint8_t> bytes(size, value);
  frame->SetData(bytes.data(), bytes.size());
  frame->SetSampleRate(48000);
  frame->SetChannels(1);
  return frame;
}

audio::AudioMetadata Mono48k() {
  audio::AudioMetadata m;
  m.sample_rate = 48000;
  m.channels = 1;
  return m;
}

TEST(MediaStreamWriterTest, FactoryMakesOneWriterPerKnownFormat) {
  struct Case {
    int format;
    bool made;
  };
  const Case kCases[] = {{0, false}, {1, true}, {2, true},  {3, true},
                         {4, true},  {5, true}, {6, false}, {-1, false}};
  for (const Case& c : kCases) {
    // The cast lets values outside the known formats through; they must give null rather than a
    // writer.
    EXPECT_EQ(MediaStreamWriter::Create(static_cast<MediaFormat>(c.format)) !=
                  nullptr,
              c.made)
        << c.format;
  }
}

TEST(MediaStreamWriterTest, PcmFileIsThePayloadsInOrder) {
  TempFolder folder;
  const std::string path = folder.Path("out.pcm");
  auto writer = MediaStreamWriter::Create(kMediaFormatPcm);
  ASSERT_EQ(writer->Start(path), 0);
  for (uint8_t i = 0; i < 3; ++i)
    EXPECT_EQ(writer->WriteAudioPacket(Bytes(1920, i + 1)), 1920);
  // Video has no place in a PCM file.
  EXPECT_EQ(writer->WriteVideoPacket(test::H264Frame(0, true)), 0);
  EXPECT_EQ(writer->Stop(), 5760);
  const std::string contents = ReadAll(path);
  ASSERT_EQ(contents.size(), 5760u);
  EXPECT_EQ(contents[0], 1);
  EXPECT_EQ(contents[1920], 2);
  EXPECT_EQ(contents[5759], 3);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MediaStreamWriterTest, BaseStartStopResults) {
  TempFolder folder;
  // An empty file is removed at Stop, which then gives 0.
  {
    const std::string path = folder.Path("empty.pcm");
    auto writer = MediaStreamWriter::Create(kMediaFormatPcm);
    ASSERT_EQ(writer->Start(path), 0);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(writer->Stop(), 0);
    EXPECT_FALSE(Exists(path));
    // Started stays set: the object takes no second recording.
    EXPECT_EQ(writer->Start(path), -1);
  }
  // An existing file is truncated.
  {
    const std::string path = folder.Path("old.pcm");
    // Longer than the 100 bytes to come, so a file that was not truncated would show its old tail.
    test::WriteAll(path, std::string(10000, 'x'));
    auto writer = MediaStreamWriter::Create(kMediaFormatPcm);
    ASSERT_EQ(writer->Start(path), 0);
    writer->WriteAudioPacket(Bytes(100));
    EXPECT_EQ(writer->Stop(), 100);
    EXPECT_EQ(ReadAll(path).size(), 100u);
  }
  // Stop without Start, and a folder that does not exist.
  {
    auto writer = MediaStreamWriter::Create(kMediaFormatPcm);
    EXPECT_EQ(writer->Stop(), -1);
    EXPECT_EQ(writer->Start(folder.Path("missing/out.pcm")), -1);
    // Still -1: a Start that could not open its file does not count as started.
    EXPECT_EQ(writer->Stop(), -1);
  }
}

TEST(MediaStreamWriterTest, WavWriterNeedsMetadataAndCountsSamples) {
  TempFolder folder;
  {
    const std::string path = folder.Path("nometa.wav");
    auto writer = MediaStreamWriter::Create(kMediaFormatWav);
    // Without metadata Start refuses before it creates a file, and the later Stop finds nothing
    // started.
    EXPECT_EQ(writer->Start(path), -2);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(writer->Stop(), -4);
  }
  // A folder that does not exist.
  {
    auto writer = MediaStreamWriter::Create(kMediaFormatWav);
    writer->SetAudioMetaData(Mono48k());
    EXPECT_EQ(writer->Start(folder.Path("missing/out.wav")), -1);
    EXPECT_EQ(writer->Stop(), -4);
  }
  // A longer file at the path is replaced, not overwritten in part.
  const std::string path = folder.Path("out.wav");
  test::WriteAll(path, std::string(200000, 'x'));
  auto writer = MediaStreamWriter::Create(kMediaFormatWav);
  writer->SetAudioMetaData(Mono48k());
  ASSERT_EQ(writer->Start(path), 0);
  // A second Start while running is refused and must not disturb the open file, as the 50 writes
  // after it show.
  EXPECT_EQ(writer->Start(path), -1);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(writer->WriteAudioPacket(PcmFrame(48000, 1, 20, i * 20)), 960);
  EXPECT_EQ(writer->Stop(), 96000);
  const std::string contents = ReadAll(path);
  ASSERT_EQ(contents.size(), 44u + 96000u);
  EXPECT_EQ(contents.substr(0, 4), "RIFF");
  EXPECT_EQ(contents.substr(8, 4), "WAVE");
  const auto* h = reinterpret_cast<const uint8_t*>(contents.data());
  EXPECT_EQ(h[20] | (h[21] << 8), 1);  // PCM
  EXPECT_EQ(h[22] | (h[23] << 8), 1);  // mono
  EXPECT_EQ(h[24] | (h[25] << 8) | (h[26] << 16), 48000);
  EXPECT_EQ(h[34] | (h[35] << 8), 16);
  // Header fields are little-endian. Three of the four size bytes are enough here, as 96000 is
  // below 2^24.
  EXPECT_EQ(h[40] | (h[41] << 8) | (h[42] << 16), 96000);
  // The WAV writer clears its started flag.
  EXPECT_EQ(writer->Stop(), -4);
}

TEST(MediaStreamWriterTest, AdtsHeaderBeforeEachAccessUnit) {
  struct Case {
    size_t payload;
    std::vector<uint8_t> header;
  };
  // The length in the header includes its own 7 bytes. For 137 it is 144: 144 >> 3 = 18 gives
  // 0x12, and the low three bits, 0, leave 0x1F. For 1100 it is 1107, giving 138 or 0x8A, and low
  // bits 3, which make 0x7F.
  const Case kCases[] = {
      {137, {0xFF, 0xF9, 0x4C, 0x40, 0x12, 0x1F, 0xFC}},
      {1100, {0xFF, 0xF9, 0x4C, 0x40, 0x8A, 0x7F, 0xFC}},
  };
  TempFolder folder;
  for (const Case& c : kCases) {
    const std::string path = folder.Path("out.aac");
    auto writer = MediaStreamWriter::Create(kMediaFormatAac);
    writer->SetAudioMetaData(Mono48k());
    ASSERT_EQ(writer->Start(path), 0);
    EXPECT_EQ(writer->WriteAudioPacket(Bytes(c.payload)),
              static_cast<int32_t>(c.payload + 7));
    EXPECT_EQ(writer->Stop(), static_cast<int64_t>(c.payload + 7));
    const std::string contents = ReadAll(path);
    ASSERT_EQ(contents.size(), c.payload + 7);
    EXPECT_EQ(std::vector<uint8_t>(contents.begin(), contents.begin() + 7),
              c.header)
        << c.payload;
  }
}

TEST(MediaStreamWriterTest, AdtsWriterRefusesARateOutsideTheTable) {
  TempFolder folder;
  const std::string path = folder.Path("odd.aac");
  auto writer = MediaStreamWriter::Create(kMediaFormatAac);
  audio::AudioMetadata m = Mono48k();
  m.sample_rate = 50000;
  writer->SetAudioMetaData(m);
  ASSERT_EQ(writer->Start(path), 0);
  // The unknown rate is reported by the write, as Start has already succeeded without looking at
  // it.
  EXPECT_EQ(writer->WriteAudioPacket(Bytes(137)), -1);
  // Nothing was written, so the empty file goes at Stop.
  EXPECT_EQ(writer->Stop(), 0);
  EXPECT_FALSE(Exists(path));

  // A known rate set earlier stays when a later rate is unknown.
  auto kept = mav_base::MakeRefCounted<AacStreamWriter>();
  kept->SetAudioMetaData(Mono48k());
  kept->SetAudioMetaData(m);
  uint8_t header[AacStreamWriter::kAdtsHeaderSize];
  ASSERT_TRUE(kept->GetAdtsHeader(137, header));
  // The same byte as in the 48 kHz headers above, so the call with 50000 left the earlier rate in
  // place.
  EXPECT_EQ(header[2], 0x4C);
}

}  // namespace
}  // namespace media_stream_writer_test
}  // namespace recording
}  // namespace mavel
