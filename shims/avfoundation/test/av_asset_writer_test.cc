/*
 * Writes small MP4 files through AVAssetWriter from hand-made compressed samples, and checks both
 * what is refused before writing and what the finished file holds. The helpers build on each
 * other: raw bytes become format descriptions, Sample joins a payload to a description and a
 * timing, and the tests append the result to inputs created with the same description as their
 * hint. The muxing test follows the order a writer needs: add inputs, start writing, start the
 * session, append, finish. It reads the file back with libavformat, so its checks on the contents
 * do not rely on the writer itself.
 */
#include "shims/avfoundation/av_asset_writer.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shims/avfoundation/av_capture_device.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zy_shim {
namespace {

// These bytes go unchanged into the format description made below. The muxing test expects AAC at
// 48000 Hz with one channel in the finished file, so any change here has to agree with those
// checks.
std::vector<uint8_t> SoundDescription48kMono() {
  std::vector<uint8_t> d = {
      0x00, 0x00, 0x00, 0x57, 'm',  'p',  '4',  'a',  0,    0,    0,
      0,    0,    0,    0x00, 0x01, 0,    0,    0,    0,    0,    0,
      0,    0,    0x00, 0x01, 0x00, 0x10, 0,    0,    0,    0,    0xBB,
      0x80, 0,    0,    0x00, 0x00, 0x00, 0x33, 'e',  's',  'd',  's',
      0,    0,    0,    0,    0x03, 0x80, 0x80, 0x80, 0x22, 0x00, 0x00,
      0x00, 0x04, 0x80, 0x80, 0x80, 0x14, 0x40, 0x15, 0,    0,    0,
      0,    0,    0,    0,    0,    0,    0,    0,    0x05, 0x80, 0x80,
      0x80, 0x02, 0x11, 0x88, 0x06, 0x80, 0x80, 0x80, 0x01, 0x02};
  return d;
}

// The caller owns the returned reference and gives it up with CFRelease. A null result means that
// no description was made, which InputsAndStartRules asserts against.
CMFormatDescriptionRef AudioDescription() {
  const std::vector<uint8_t> d = SoundDescription48kMono();
  CMFormatDescriptionRef desc = nullptr;
  CMAudioFormatDescriptionCreateFromBigEndianSoundDescriptionData(
      nullptr, d.data(), d.size(), kCMSoundDescriptionFlavor_ISOFamily, &desc);
  return desc;
}

// The picture size in the file follows from these parameter sets: the muxing test expects 320 by
// 240. The caller releases the result with CFRelease.
CMFormatDescriptionRef VideoDescription() {
  static const uint8_t sps[] = {0x67, 0x42, 0xc0, 0x0d, 0xd9, 0x01, 0x41, 0xfb,
                                0x01, 0x10, 0x00, 0x00, 0x03, 0x00, 0x10, 0x00,
                                0x00, 0x03, 0x03, 0x20, 0xf1, 0x42, 0xa4, 0x80};
  static const uint8_t pps[] = {0x68, 0xcb, 0x83, 0xcb, 0x20};
  const uint8_t* sets[2] = {sps, pps};
  const size_t sizes[2] = {sizeof(sps), sizeof(pps)};
  CMFormatDescriptionRef desc = nullptr;
  // The 4 is the length in bytes of the prefix in front of every NAL unit; it has to match the
  // four-byte prefix that Sample writes.
  CMVideoFormatDescriptionCreateFromH264ParameterSets(nullptr, 2, sets, sizes,
                                                      4, &desc);
  return desc;
}

// One length-prefixed unit whose header byte is `nal_header` (0: all
// zero bytes).
CMSampleBufferRef Sample(CMFormatDescriptionRef desc,
                         size_t size,
                         CMTime pts,
                         CMTime duration,
                         uint8_t nal_header = 0) {
  // No memory is passed in, so the block buffer provides the `size` bytes itself and no local
  // storage has to outlive this function.
  CMBlockBufferRef block = nullptr;
  CMBlockBufferCreateWithMemoryBlock(nullptr, nullptr, size, nullptr, nullptr,
                                     0, size, 0, &block);
  if (nal_header) {
    // `size` must be at least 6 here, since bytes 0 to 5 are set by index. The prefix is
    // big-endian and counts only what follows it: a size of 300 gives 296, stored as 00 00 01 28.
    std::vector<uint8_t> unit(size, 0x5a);
    const uint32_t n = static_cast<uint32_t>(size - 4);
    unit[0] = n >> 24;
    unit[1] = n >> 16;
    unit[2] = n >> 8;
    unit[3] = n;
    unit[4] = nal_header;
    unit[5] = 0x88;
    CMBlockBufferReplaceDataBytes(unit.data(), block, 0, size);
  }
  // The order is duration, presentation time, decode time. Using `pts` for both times means that
  // samples are decoded in the order they are shown.
  CMSampleTimingInfo timing{duration, pts, pts};
  CMSampleBufferRef s = nullptr;
  CMSampleBufferCreate(nullptr, block, true, nullptr, nullptr, desc, 1, 1,
                       &timing, 1, &size, &s);
  // Drops the local reference only; the sample buffer holds its own. The caller releases the
  // sample in turn.
  CFRelease(block);
  return s;
}

// Gives each test a temporary directory of its own. File names have to come from Path, because
// TearDown unlinks just the recorded ones and rmdir removes a directory only when it is empty.
class AVAssetWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array, and it is
    // copied to `dir_` only after the call.
    char pattern[] = "/tmp/av_asset_writer_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& f : files_)
      unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  // Records the name without creating the file. A path that is never written does no harm, as
  // TearDown ignores a failing unlink.
  std::string Path(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  // Finishes and waits for the handler.
  static void Finish(AVAssetWriter* writer) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The handler refers to locals of this function, which must therefore not return before the
    // handler has run. Notifying under the lock keeps the waiter from waking and destroying `cv`
    // during the call, and the `done` flag covers a handler that runs before the wait begins.
    writer->finishWritingWithCompletionHandler([&] {
      std::lock_guard<std::mutex> hold(m);
      done = true;
      cv.notify_one();
    });
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return done; });
  }

  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(AVAssetWriterTest, InputsAndStartRules) {
  NSError error;
  EXPECT_EQ(AVAssetWriter::initWithURL("", AVFileTypeMPEG4, &error), nullptr);
  EXPECT_EQ(
      AVAssetWriter::initWithURL(Path("a.mov"), "com.apple.quicktime", &error),
      nullptr);
  CMFormatDescriptionRef audio = AudioDescription();
  CMFormatDescriptionRef video = VideoDescription();
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(video, nullptr);
  // Pass-through only, and the hint must match the media type.
  int dummy_settings = 0;
  EXPECT_EQ(AVAssetWriterInput::assetWriterInputWithMediaType(
                AVMediaTypeAudio, &dummy_settings, audio),
            nullptr);
  EXPECT_EQ(AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio,
                                                              nullptr, video),
            nullptr);

  auto m4a =
      AVAssetWriter::initWithURL(Path("a.m4a"), AVFileTypeAppleM4A, &error);
  auto video_input = AVAssetWriterInput::assetWriterInputWithMediaType(
      AVMediaTypeVideo, nullptr, video);
  // An M4A file takes no video. The refused input stays unattached, so the MP4 writer below can
  // still accept it.
  EXPECT_FALSE(m4a->canAddInput(video_input));

  // A file already at the path stops the start.
  const std::string taken = Path("taken.mp4");
  // An empty file is enough to occupy the path.
  FILE* f = fopen(taken.c_str(), "w");
  fclose(f);
  auto writer = AVAssetWriter::initWithURL(taken, AVFileTypeMPEG4, &error);
  ASSERT_TRUE(writer->canAddInput(video_input));
  writer->addInput(video_input);
  // An input that has already been added cannot be added again.
  EXPECT_FALSE(writer->canAddInput(video_input));
  EXPECT_FALSE(writer->startWriting());
  EXPECT_EQ(writer->status(), AVAssetWriterStatusFailed);
  EXPECT_EQ(writer->error().code, -11823);
  // The failure of the writer reaches its inputs, which stop asking for data.
  EXPECT_FALSE(video_input->isReadyForMoreMediaData());
  CFRelease(audio);
  CFRelease(video);
}

TEST_F(AVAssetWriterTest, MuxesPassThroughSamplesWithTrimAndSyncFlags) {
  const std::string path = Path("out.mp4");
  NSError error;
  auto writer = AVAssetWriter::initWithURL(path, AVFileTypeMPEG4, &error);
  writer->setShouldOptimizeForNetworkUse(true);
  CMFormatDescriptionRef audio = AudioDescription();
  CMFormatDescriptionRef video = VideoDescription();
  auto audio_input = AVAssetWriterInput::assetWriterInputWithMediaType(
      AVMediaTypeAudio, nullptr, audio);
  auto video_input = AVAssetWriterInput::assetWriterInputWithMediaType(
      AVMediaTypeVideo, nullptr, video);
  video_input->setMediaTimeScale(1000);
  writer->addInput(audio_input);
  writer->addInput(video_input);
  ASSERT_TRUE(writer->startWriting());
  // The session starts at 1000/1000, one second, which is also the stamp of the first sample on
  // both tracks, so that moment becomes time 0 in the file.
  writer->startSessionAtSourceTime(CMTimeMake(1000, 1000));
  for (int i = 0; i < 10; ++i) {
    // The stamps run from 1000 to 1360 ms in steps of 40. In H.264 the low five bits of the header
    // byte give the unit type: 0x65 is type 5, an IDR slice, and 0x41 is type 1, a non-IDR slice.
    // The NotSync attachment agrees with this, so only the first sample may come out as a key
    // packet.
    CMSampleBufferRef v = Sample(video, 300, CMTimeMake(1000 + i * 40, 1000),
                                 CMTimeMake(40, 1000), i == 0 ? 0x65 : 0x41);
    (*CMSampleBufferGetSampleAttachmentsArray(
        v, true))[0][kCMSampleAttachmentKey_NotSync] = i != 0;
    EXPECT_TRUE(video_input->appendSampleBuffer(v));
    CFRelease(v);
  }
  // Multiplying before dividing keeps the rounding from adding up: the stamps are 1000, 1021,
  // 1042, 1064 and so on to 1384, never more than a millisecond behind the exact time.
  for (int i = 0; i < 19; ++i) {
    // Millisecond stamps of 1024-sample frames: 21 or 22 ms apart.
    CMSampleBufferRef a =
        Sample(audio, 100, CMTimeMake(1000 + i * 1024 / 48, 1000),
               CMTimeMake(1024, 48000));
    if (i == 0) {
      // 45 ms at 48000 Hz is 2160 samples, more than two whole frames of 1024, so the trim reaches
      // past the first buffer although it is attached to that one alone.
      CMSetAttachment(a, kCMSampleBufferAttachmentKey_TrimDurationAtStart,
                      CMTimeMake(45, 1000),
                      kCMAttachmentMode_ShouldNotPropagate);
    }
    EXPECT_TRUE(audio_input->appendSampleBuffer(a));
    CFRelease(a);
  }
  // Only the audio input is closed by hand; the video input is still open when the writer
  // finishes.
  audio_input->markAsFinished();
  EXPECT_FALSE(audio_input->isReadyForMoreMediaData());
  Finish(writer.get());
  EXPECT_EQ(writer->status(), AVAssetWriterStatusCompleted);

  AVFormatContext* in = nullptr;
  ASSERT_EQ(avformat_open_input(&in, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
  // Streams appear in the order the inputs were added: audio is 0 and video is 1.
  ASSERT_EQ(in->nb_streams, 2u);
  const AVCodecParameters* a = in->streams[0]->codecpar;
  const AVCodecParameters* v = in->streams[1]->codecpar;
  EXPECT_EQ(a->codec_id, AV_CODEC_ID_AAC);
  EXPECT_EQ(a->sample_rate, 48000);
  EXPECT_EQ(a->ch_layout.nb_channels, 1);
  EXPECT_EQ(v->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(v->width, 320);
  EXPECT_EQ(v->height, 240);
  // The session start is time 0 and the trim is skipped on play.
  EXPECT_EQ(in->streams[1]->start_time, 0);
  EXPECT_LE(av_rescale_q(in->streams[0]->start_time, in->streams[0]->time_base,
                         AVRational{1, 1000}),
            0);
  int video_packets = 0, key_packets = 0, audio_packets = 0;
  int64_t last_audio_dts = INT64_MIN;
  bool audio_even = true;
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(in, p) >= 0) {
    if (p->stream_index == 1) {
      ++video_packets;
      key_packets += (p->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
    } else {
      // The appended stamps were rounded to milliseconds, yet the packets in the file must be
      // exactly 1024 ticks apart. INT64_MIN marks that there is no earlier packet, so the first
      // one is not compared.
      if (last_audio_dts != INT64_MIN && p->dts - last_audio_dts != 1024)
        audio_even = false;
      last_audio_dts = p->dts;
      ++audio_packets;
    }
    // av_read_frame hands out a new reference on each success, which has to be dropped before the
    // packet is used again.
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&in);
  EXPECT_EQ(video_packets, 10);
  EXPECT_EQ(key_packets, 1);
  EXPECT_EQ(audio_packets, 19);
  EXPECT_TRUE(audio_even);
  CFRelease(audio);
  CFRelease(video);
}

}  // namespace
}  // namespace zy_shim
