#include "sdk/common/local_recording/mp4_stream_writer.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/common/local_recording/mp4_stream_writer_apple.h"
#include "sdk/common/local_recording/test/recording_test_util.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mavel {
namespace recording {
namespace mp4_stream_writer_test {
namespace {

using test::Exists;
using test::TempFolder;

using Bytes = std::vector<uint8_t>;

TEST(Mp4StreamWriterTest, AnnexBBecomesLengthPrefixed) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes out;
  };
  const Case kCases[] = {
      {"4-byte codes",
       {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5},
       {0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2, 0x68, 3, 0, 0, 0, 3, 0x65, 4, 5}},
      {"3-byte codes mixed in",
       {0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x65, 7, 8, 9},
       {0, 0, 0, 2, 0x67, 1, 0, 0, 0, 2, 0x68, 2, 0, 0, 0, 4, 0x65, 7, 8, 9}},
      {"3-byte code first", {0, 0, 1, 0x65, 9, 9}, {0, 0, 0, 3, 0x65, 9, 9}},
      {"already length-prefixed",
       {0, 0, 0, 3, 0x65, 9, 9},
       {0, 0, 0, 3, 0x65, 9, 9}},
  };
  for (const Case& c : kCases) {
    video::VideoFrame frame;
    frame.data = CopyOnWriteBuffer(c.in.data(), c.in.size());
    Mp4StreamWriterBase::AVCCFrameFromAnnexBFrame(&frame);
    EXPECT_EQ(Bytes(frame.data.cdata(), frame.data.cdata() + frame.data.size()),
              c.out)
        << c.name;
  }
  EXPECT_TRUE(
      Mp4StreamWriterBase::HasStartCodePrefix(Bytes{0, 0, 1}.data(), 3));
  EXPECT_FALSE(
      Mp4StreamWriterBase::HasStartCodePrefix(Bytes{0, 0, 0, 3}.data(), 4));
  EXPECT_FALSE(Mp4StreamWriterBase::HasStartCodePrefix(nullptr, 0));
}

TEST(Mp4StreamWriterTest, SoundDescriptionAndEsdsBytes) {
  audio::AudioMetadata m;
  m.sample_rate = 48000;
  m.channels = 1;
  EXPECT_EQ(Mp4StreamWriterApple::audioExtraDataWithChannels(1, 48000),
            (Bytes{0x11, 0x88}));
  EXPECT_EQ(Mp4StreamWriterApple::audioExtraDataWithChannels(2, 44100),
            (Bytes{0x12, 0x10}));
  EXPECT_EQ(Mp4StreamWriterApple::getSampleRateIndex(7350), 12);
  EXPECT_EQ(Mp4StreamWriterApple::getSampleRateIndex(50000), 0);
  Bytes desc;
  Mp4StreamWriterApple::putDescWithTag(&desc, 0x03, 34);
  EXPECT_EQ(desc, (Bytes{0x03, 0x80, 0x80, 0x80, 0x22}));

  const Bytes esds = Mp4StreamWriterApple::esdsDataWithAudioMetadata(m);
  const Bytes kEsds = {0x00, 0x00, 0x00, 0x33, 'e',  's',  'd',  's',  0,
                       0,    0,    0,    0x03, 0x80, 0x80, 0x80, 0x22, 0x00,
                       0x00, 0x00, 0x04, 0x80, 0x80, 0x80, 0x14, 0x40, 0x15,
                       0,    0,    0,    0,    0,    0,    0,    0,    0,
                       0,    0,    0x05, 0x80, 0x80, 0x80, 0x02, 0x11, 0x88,
                       0x06, 0x80, 0x80, 0x80, 0x01, 0x02};
  EXPECT_EQ(esds.size(), 51u);
  EXPECT_EQ(esds, kEsds);

  const Bytes sound =
      Mp4StreamWriterApple::soundDescriptionWithAudioMetadata(m);
  ASSERT_EQ(sound.size(), 87u);
  EXPECT_EQ(Bytes(sound.begin(), sound.begin() + 8),
            (Bytes{0, 0, 0, 0x57, 'm', 'p', '4', 'a'}));
  EXPECT_EQ(sound[15], 1);   // data reference index
  EXPECT_EQ(sound[25], 1);   // channels
  EXPECT_EQ(sound[27], 16);  // sample size
  EXPECT_EQ(Bytes(sound.begin() + 32, sound.begin() + 36),
            (Bytes{0xBB, 0x80, 0, 0}));
  EXPECT_EQ(Bytes(sound.begin() + 36, sound.end()), kEsds);
  EXPECT_EQ(Mp4StreamWriterApple::PrimingTrimMs(48000), 45);
}

std::unique_ptr<audio::AudioFrame> AacUnit(uint32_t timestamp) {
  auto frame = std::make_unique<audio::AudioFrame>();
  const Bytes bytes(150, 0x21);
  frame->SetData(bytes.data(), bytes.size());
  frame->SetSampleRate(48000);
  frame->SetChannels(1);
  frame->SetAudioFrameFormat(audio::kAudioCodecFormatAACAlt);
  frame->SetTimestampInMs(timestamp);
  return frame;
}

struct Probe {
  std::string format;
  std::vector<AVCodecID> codecs;
  int width = 0;
  int height = 0;
  int video_packets = 0;
  int64_t last_video_duration_ms = 0;
};

Probe Read(const std::string& path) {
  Probe probe;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) != 0)
    return probe;
  AVDictionaryEntry* brand =
      av_dict_get(in->metadata, "major_brand", nullptr, 0);
  probe.format = brand ? brand->value : "";
  int video = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    probe.codecs.push_back(in->streams[i]->codecpar->codec_id);
    if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      video = static_cast<int>(i);
      probe.width = in->streams[i]->codecpar->width;
      probe.height = in->streams[i]->codecpar->height;
    }
  }
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(in, p) >= 0) {
    if (p->stream_index == video) {
      ++probe.video_packets;
      probe.last_video_duration_ms = av_rescale_q(
          p->duration, in->streams[video]->time_base, AVRational{1, 1000});
    }
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&in);
  return probe;
}

TEST(Mp4StreamWriterTest, StartNeedsMetadataAndStopWithoutStartIsZero) {
  TempFolder folder;
  auto writer = Mp4StreamWriterBase::Create();
  EXPECT_EQ(writer->Stop(), 0);
  EXPECT_EQ(writer->WriteAudioPacket(AacUnit(0)), 0);
  EXPECT_EQ(writer->WriteVideoPacket(test::H264Frame(0, true)), 0);
  EXPECT_EQ(writer->Start(folder.Path("none.mp4")), -1);
  EXPECT_EQ(writer->Stop(), 0);
}

TEST(Mp4StreamWriterTest, WritesAudioAndVideoTracks) {
  TempFolder folder;
  struct Case {
    const char* name;
    bool video;
    const char* brand;
  };
  const Case kCases[] = {{"out.mp4", true, "isom"}, {"out.M4a", false, "M4A "}};
  for (const Case& c : kCases) {
    const std::string path = folder.Path(c.name);
    // An older file at the path goes first.
    test::WriteAll(path, std::string(5000, 'x'));
    auto writer = Mp4StreamWriterBase::Create();
    audio::AudioMetadata m;
    m.sample_rate = 48000;
    m.channels = 1;
    writer->SetAudioMetaData(m);
    if (c.video) {
      VideoMetadata v;
      v.sps = CopyOnWriteBuffer(test::TestSps().data(), test::TestSps().size());
      v.pps = CopyOnWriteBuffer(test::TestPps().data(), test::TestPps().size());
      v.width = 320;
      v.height = 240;
      writer->SetVideoMetaData(v);
    }
    ASSERT_EQ(writer->Start(path), 0) << c.name;
    int64_t bytes = 0;
    for (int i = 0; i < 47; ++i) {
      EXPECT_EQ(writer->WriteAudioPacket(AacUnit(i * 1024 / 48)), 1);
      bytes += 150;
    }
    // Video goes into an M4A file's queue too, and is dropped there.
    for (int i = 0; i < 25; ++i) {
      auto frame = test::H264Frame(i * 40, i % 10 == 0);
      const int64_t size = i % 10 == 0 ? 4 + 24 + 4 + 5 + 4 + 200 : 4 + 200;
      EXPECT_EQ(writer->WriteVideoPacket(std::move(frame)), 1);
      if (c.video)
        bytes += size;
    }
    EXPECT_EQ(writer->Stop(), bytes) << c.name;
    const Probe probe = Read(path);
    EXPECT_EQ(probe.format, c.brand) << c.name;
    if (c.video) {
      EXPECT_EQ(probe.codecs,
                (std::vector<AVCodecID>{AV_CODEC_ID_AAC, AV_CODEC_ID_H264}));
      EXPECT_EQ(probe.width, 320);
      EXPECT_EQ(probe.height, 240);
      EXPECT_EQ(probe.video_packets, 25);
      // The last frame keeps the duration of the one before.
      EXPECT_EQ(probe.last_video_duration_ms, 40);
    } else {
      EXPECT_EQ(probe.codecs, (std::vector<AVCodecID>{AV_CODEC_ID_AAC}));
    }
  }
}

// A sample the asset writer refuses (here a frame out of decoding order)
// fails the writer and leaves a file without its index: the stop says so
// rather than reporting what was appended as a finished recording.
TEST(Mp4StreamWriterTest, AFileThatDoesNotFinishFailsTheStop) {
  TempFolder folder;
  const std::string path = folder.Path("refused.mp4");
  auto writer = Mp4StreamWriterBase::Create();
  audio::AudioMetadata m;
  m.sample_rate = 48000;
  m.channels = 1;
  writer->SetAudioMetaData(m);
  VideoMetadata v;
  v.sps = CopyOnWriteBuffer(test::TestSps().data(), test::TestSps().size());
  v.pps = CopyOnWriteBuffer(test::TestPps().data(), test::TestPps().size());
  v.width = 320;
  v.height = 240;
  writer->SetVideoMetaData(v);
  ASSERT_EQ(writer->Start(path), 0);
  EXPECT_EQ(writer->WriteVideoPacket(test::H264Frame(1000, true)), 1);
  EXPECT_EQ(writer->WriteVideoPacket(test::H264Frame(1040, false)), 1);
  EXPECT_EQ(writer->WriteVideoPacket(test::H264Frame(500, false)), 1);
  EXPECT_LT(writer->Stop(), 0);
}

}  // namespace
}  // namespace mp4_stream_writer_test
}  // namespace recording
}  // namespace mavel
