/*
 * Checks a reader that serves PCM from memory as 48 kHz stereo: how it cuts frames, signals the
 * end, limits seeks and starts over after Close.
 */
#include "audio/bgm/audio_reader_pcm.h"

#include <gtest/gtest.h>

#include "audio/bgm/test/music_test_util.h"

namespace mavel {
namespace audio {
namespace audio_reader_pcm_test {
namespace {

// The bytes wrap at 256: index 37 gives 259, stored as 3.
BufferT<uint8_t> Ramp(size_t size) {
  BufferT<uint8_t> pcm(size);
  for (size_t i = 0; i < size; ++i)
    pcm.data()[i] = static_cast<uint8_t>(i * 7);
  return pcm;
}

TEST(AudioReaderPcmTest, HandsOutTwentyMsFramesThenTheEnd) {
  AudioReaderPcm reader(Ramp(96000));
  EXPECT_TRUE(reader.Open("ignored"));
  // 96000 bytes at 192 per ms are 500 ms, or 25 frames of 3840 bytes.
  EXPECT_EQ(reader.GetDuration(), 500);
  EXPECT_EQ(reader.GetBitrate(), 0);
  music_test::Collector collector;
  reader.SetDecodeDataCallback(&collector);
  for (int i = 0; i < 25; ++i)
    reader.Decode();
  EXPECT_EQ(collector.frames, 25u);
  EXPECT_EQ(collector.bytes, 96000u);
  EXPECT_EQ(collector.last_rate, 48000);
  EXPECT_EQ(collector.last_channels, 2);
  EXPECT_FALSE(collector.eof);
  // The end is told by the call after the last frame, not together with it.
  reader.Decode();
  EXPECT_TRUE(collector.eof);
  EXPECT_EQ(collector.frames, 25u);
  const BufferT<uint8_t> ramp = Ramp(96000);
  EXPECT_EQ(memcmp(collector.pcm.data(), ramp.data(), 96000), 0);
}

TEST(AudioReaderPcmTest, LastFrameIsShortAndSeeksStayInside) {
  AudioReaderPcm reader(Ramp(5000));
  music_test::Collector collector;
  reader.SetDecodeDataCallback(&collector);
  reader.Decode();
  // 5000 bytes split into 3840 and 1160.
  reader.Decode();
  EXPECT_EQ(collector.bytes, 5000u);
  struct Case {
    int64_t ms;
    bool ok;
  };
  // 26 ms is byte 4992, still inside the 5000; 27 ms would be byte 5184.
  const Case kCases[] = {{-1, false}, {0, true}, {26, true}, {27, false}};
  for (const Case& c : kCases)
    EXPECT_EQ(reader.SeekTo(c.ms), c.ok) << c.ms;
  // The failed seek left the offset at 26 ms.
  music_test::Collector after;
  reader.SetDecodeDataCallback(&after);
  reader.Decode();
  EXPECT_EQ(after.bytes, 5000u - 26 * 192);
  reader.Close();
  reader.Decode();
  // Close goes back to the start, so a full frame follows the 8 bytes left after 26 ms.
  EXPECT_EQ(after.bytes, 5000u - 26 * 192 + 3840);
}

}  // namespace
}  // namespace audio_reader_pcm_test
}  // namespace audio
}  // namespace mavel
