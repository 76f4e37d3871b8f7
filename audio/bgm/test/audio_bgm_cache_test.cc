/*
 * Checks the background-music cache and its two tracks: the ring, read only in order, and the
 * seekable one, which has room for the whole range and can be read backwards. A fake reader writes
 * one frame per Decode, and a mock runner moves time only when told. Most sample values count
 * upwards, so a wrong position shows as a wrong number. Sizes are in bytes: at 48 kHz stereo
 * 16-bit, 1 ms is 192 bytes and a 20 ms frame is 3840.
 */
#include "audio/bgm/audio_bgm_cache.h"

#include <math.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/bgm/audio_bgm_cache_track_seekable.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace audio {
namespace audio_bgm_cache_test {
namespace {

using Info = AudioMixer::Source::AudioFrameInfo;

// 48 kHz stereo frames whose sample frames count up from `first`.
AudioFrame Counting(int first,
                    int sample_frames,
                    int rate = 48000,
                    int channels = 2) {
  AudioFrame frame;
  frame.SetSampleRate(rate);
  frame.SetChannels(channels);
  frame.SetSize(static_cast<size_t>(sample_frames) * channels * 2);
  int16_t* pcm = frame.GetMutablePcm();
  for (int i = 0; i < sample_frames; ++i) {
    // The cast wraps past 32767: sample frame 47999 is stored as -17537. Expectations apply the
    // same cast.
    for (int c = 0; c < channels; ++c)
      pcm[i * channels + c] = static_cast<int16_t>(first + i);
  }
  return frame;
}

// A reader whose every Decode writes one 20 ms frame into the cache.
class FakeReader : public AudioFileReaderInterface {
 public:
  bool Open(const std::string&) override { return true; }
  void Close() override {}
  bool SeekTo(int64_t) override { return true; }
  void SetOutputAudioParameters(int, int) override {}
  void SetDecodeDataCallback(AudioDecodeCallback*) override {}
  void SetRawDataCallback(RawDataCallback*) override {}
  void Decode() override {
    ++decodes;
    AudioFrame frame = Counting(0, 960);
    // Goes straight to the cache instead of through the callback, so `cache` must be set before a
    // decode timer runs.
    cache->WriteFrame(&frame);
  }
  int64_t GetDuration() override { return 180000; }
  int64_t GetBitrate() override { return 0; }

  AudioBgmCache* cache = nullptr;
  int decodes = 0;
};

TEST(AudioBgmCacheTest, PreloadLengths) {
  struct Case {
    int64_t preload_ms, start_ms, end_ms;
    bool seekable;
    int64_t bytes;
  };
  // Expected bytes are milliseconds times 192, so 401 gives 76992. The 100 ms range gives 500 ms,
  // 96000 bytes: the range plus 400 ms. The last row is 60000 ms plus 400 ms, 11596800 bytes.
  const Case kCases[] = {
      {400, 0, 180000, false, 76800},  // 400 ms ahead by default
      {2000, 0, 180000, false, 384000},     {401, 0, 180000, false, 76992},
      {100, 0, 180000, false, 76800},    // below 401: the default
      {2000, 0, 100, false, 96000},      // the range is shorter
      {400, 0, 300000, true, 57676800},  // the whole range plus 400 ms
      {400, 60000, 120000, true, 11596800},
  };
  FakeReader reader;
  for (const Case& c : kCases) {
    AudioBgmCache cache(&reader, 180000, c.preload_ms, c.start_ms, c.end_ms,
                        c.seekable);
    EXPECT_EQ(cache.preload_length(), c.bytes)
        << c.preload_ms << " " << c.end_ms;
  }
}

TEST(AudioBgmCacheTest, InitMakesTheTrackTheRangeAllows) {
  struct Case {
    int64_t start_ms, end_ms;
    bool seekable;
    bool ok;
    const char* id;
    int64_t writable;
  };
  // The ring has room for 20 s, 3840000 bytes, far less than its 180 s range, while the seekable
  // track has room for the range plus 400 ms. Ten seekable minutes, which would need over 115
  // million bytes, and an empty range are both refused.
  const Case kCases[] = {
      {0, 180000, false, true, "AudioBgmCacheTrackImpl", 3840000},
      {0, 300000, true, true, "AudioBgmCacheTrackSeekable", 57676800},
      {0, 600000, true, false, "", 0},
      {5000, 5000, false, false, "", 0},
  };
  FakeReader reader;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.end_ms);
    AudioBgmCache cache(&reader, 600000, 400, c.start_ms, c.end_ms, c.seekable);
    EXPECT_EQ(cache.Init(), c.ok);
    if (!c.ok) {
      // A failed Init must leave no track behind.
      EXPECT_FALSE(cache.track());
      continue;
    }
    EXPECT_TRUE(cache.Init());  // repeated: keeps the track
    ASSERT_TRUE(cache.track());
    EXPECT_EQ(cache.track()->Id(), c.id);
    EXPECT_EQ(cache.track()->AvailableWriteSize(), c.writable);
    EXPECT_EQ(cache.track()->GetAudioTrackType(), 0);
  }
}

TEST(AudioBgmCacheTest, DecodeTimerKeepsThePreloadLengthAhead) {
  struct Case {
    int64_t preload_ms;
    int64_t ahead;
  };
  const Case kCases[] = {{400, 76800}, {2000, 384000}};
  for (const Case& c : kCases) {
    auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
    FakeReader reader;
    {
      AudioBgmCache cache(&reader, 180000, c.preload_ms, 0, 180000, false,
                          runner->clock());
      reader.cache = &cache;
      ASSERT_TRUE(cache.Init());
      cache.SetDecodeTimerTaskRunner(runner);
      cache.StartDecodeTimer();
      EXPECT_TRUE(cache.IsDecodeTimerRunning());
      // More than enough time: at one decode per 10 ms tick, 400 ms takes 20 decodes and 2000 ms
      // takes 100.
      runner->FastForwardBy(mav_base::TimeDelta::FromSeconds(5));
      // One decode step of 20 ms per 10 ms tick until the preload is in.
      EXPECT_GE(cache.GetAvailableReadSize(), c.ahead);
      // Less than one frame over: decoding has to stop as soon as the length is reached.
      EXPECT_LT(cache.GetAvailableReadSize(), c.ahead + 3840);
      // Playout takes 20 ms: the next ticks refill it.
      AudioFrame out;
      out.SetSampleRate(48000);
      out.SetChannels(2);
      for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(cache.ReadFrame(20, &out, true), 3840);
        // Two ticks pass per read, time for two decodes against the one frame taken.
        runner->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(20));
      }
      EXPECT_GE(cache.GetAvailableReadSize(), c.ahead);
      cache.StopDecodeTimer();
      EXPECT_FALSE(cache.IsDecodeTimerRunning());
      // Once stopped, the timer must leave the reader alone even while a further second, 100
      // ticks, goes by.
      const int decodes = reader.decodes;
      runner->FastForwardBy(mav_base::TimeDelta::FromSeconds(1));
      EXPECT_EQ(reader.decodes, decodes);
    }
    // The inner block has destroyed the cache by now; tasks still queued are dropped without
    // running.
    runner->ClearPendingTasks();
  }
}

TEST(AudioBgmCacheTest, SeekableTrackSeeksAndReadsBackwards) {
  FakeReader reader;
  AudioBgmCache cache(&reader, 10000, 400, 0, 10000, true);
  ASSERT_TRUE(cache.Init());
  // 2 s of counting sample frames.
  AudioFrame all = Counting(0, 96000);
  cache.WriteFrame(&all);
  // The cast holds because a seekable cache makes a track of this type.
  auto* track = static_cast<AudioBgmCacheTrackSeekable*>(cache.track().get());
  cache.SeekToPosInMs(1000);
  EXPECT_EQ(track->read_position(), 192000u);
  // 5000 ms would be byte 960000, past the 384000 written.
  cache.SeekToPosInMs(5000);  // not written yet: stays
  EXPECT_EQ(track->read_position(), 192000u);
  cache.SeekToPosInMs(-5);
  EXPECT_EQ(track->read_position(), 192000u);

  AudioFrame out;
  out.SetSampleRate(48000);
  out.SetChannels(2);
  // Backwards: the 20 ms before 1000 ms, last sample frame first.
  ASSERT_EQ(cache.ReadFrame(20, &out, false), 3840);
  const int16_t* pcm = reinterpret_cast<const int16_t*>(out.GetData());
  // Byte 192000 is the start of sample frame 48000, so the read runs from 47999 down to 47040.
  // Only whole sample frames are reversed.
  for (int i = 0; i < 960; ++i) {
    ASSERT_EQ(pcm[2 * i], static_cast<int16_t>(47999 - i)) << i;
    ASSERT_EQ(pcm[2 * i + 1], static_cast<int16_t>(47999 - i)) << i;
  }
  EXPECT_EQ(track->read_position(), 192000u - 3840);
  // Forwards again from there.
  ASSERT_EQ(cache.ReadFrame(20, &out, true), 3840);
  pcm = reinterpret_cast<const int16_t*>(out.GetData());
  // The backward read left the position at byte 188160, which is sample frame 47040.
  EXPECT_EQ(pcm[0], static_cast<int16_t>(47040));
  // A backward read of 20 ms from byte 100 gives no frame.
  cache.SeekToPosInMs(0);
  // 25 sample frames of 4 bytes make 100 bytes, about half a millisecond.
  AudioFrame small = Counting(0, 25);
  cache.ResetCache();
  cache.WriteFrame(&small);
  EXPECT_EQ(cache.GetAvailableReadSize(), 100);
  cache.SeekToPosInMs(0);
  ASSERT_EQ(cache.ReadFrame(0 + 1, &out, true), 0);  // 192 > 100 bytes
  // The position is at byte 0, so there is nothing behind it to read.
  EXPECT_EQ(cache.ReadFrame(20, &out, false), 0);
}

TEST(AudioBgmCacheTest, TrackFollowsTheFormatWrittenAndResamplesOnRead) {
  for (bool seekable : {false, true}) {
    SCOPED_TRACE(seekable);
    scoped_refptr<AudioBgmCacheTrack> track =
        AudioBgmCacheTrack::Create(3840000, seekable);
    AudioFrame stereo = Counting(0, 960);
    EXPECT_EQ(track->WriteData(&stereo), 3840);
    // 441 mono samples are 882 bytes, 10 ms at 44.1 kHz.
    AudioFrame mono = Counting(0, 441, 44100, 1);
    EXPECT_EQ(track->WriteData(&mono), 882);
    // The first frame went with the change of format.
    EXPECT_EQ(track->AvailableReadSize(), 882);
    EXPECT_EQ(track->GetSampleRate(), 44100);
    EXPECT_EQ(track->GetChannels(), 1);
    AudioFrame empty;
    EXPECT_EQ(track->WriteData(&empty), 0);

    track->Clear();
    EXPECT_EQ(track->AvailableReadSize(), 0);
    AudioFrame tone;
    tone.SetSampleRate(48000);
    tone.SetChannels(2);
    tone.SetSize(4800 * 4);
    int16_t* pcm = tone.GetMutablePcm();
    for (int i = 0; i < 4800; ++i)
      pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(
          8000 * sin(2 * 3.14159265358979 * 440 * i / 48000.0));
    EXPECT_EQ(track->WriteData(&tone), 19200);
    AudioFrame out;
    out.SetSampleRate(44100);
    out.SetChannels(2);
    EXPECT_EQ(track->GetAudioFrameWithInfo(44100, 10, &out), Info::kNormal);
    EXPECT_EQ(out.GetSampleRate(), 44100);
    // The output follows the rate asked for: 441 sample frames, 1764 bytes, while 480 sample
    // frames leave the track.
    EXPECT_EQ(out.GetSize(), 441u * 4);
    // 10 ms of the track's 48 kHz went.
    EXPECT_EQ(track->AvailableReadSize(), 19200 - 1920);
    track->Mute(true);
    EXPECT_EQ(track->GetAudioFrameWithInfo(48000, 10, &out), Info::kMuted);
    // Muting does not excuse missing data: 100 ms needs 19200 bytes and at most 17280 are left, so
    // the answer is an error.
    EXPECT_EQ(track->GetAudioFrameWithInfo(48000, 100, &out), Info::kError);
  }
}

TEST(AudioBgmCacheTest, RingTrackRefusesWhatDoesNotFitAndIgnoresSeeks) {
  scoped_refptr<AudioBgmCacheTrack> track =
      AudioBgmCacheTrack::Create(8000, false);
  AudioFrame frame = Counting(0, 960);
  EXPECT_EQ(track->WriteData(&frame), 3840);
  EXPECT_EQ(track->WriteData(&frame), 3840);
  // Refused whole: 320 bytes are free and 3840 are needed, and no part of the frame is taken.
  EXPECT_EQ(track->WriteData(&frame), 0);
  EXPECT_EQ(track->AvailableWriteSize(), 8000 - 7680);
  track->SeekToPosInMs(0);
  track->SetReadDirection(false);
  AudioFrame out;
  out.SetChannels(2);
  EXPECT_EQ(track->GetAudioFrameWithInfo(48000, 20, &out), Info::kNormal);
  const int16_t* pcm = reinterpret_cast<const int16_t*>(out.GetData());
  // Values 0 and 1 show that the read began at the oldest sample frame and went forwards, whatever
  // direction was set.
  EXPECT_EQ(pcm[0], 0);
  EXPECT_EQ(pcm[2], 1);
  EXPECT_EQ(track->Id(), "AudioBgmCacheTrackImpl");
}

// The player's sequence writes while the playout thread reads.
TEST(AudioBgmCacheTest, PlayoutReadsWhileThePlayerWrites) {
  for (bool seekable : {false, true}) {
    FakeReader reader;
    AudioBgmCache cache(&reader, 10000, 400, 0, 10000, seekable);
    ASSERT_TRUE(cache.Init());
    std::atomic<bool> stop{false};
    int64_t read = 0;
    std::thread playout([&] {
      AudioFrame out;
      out.SetSampleRate(48000);
      out.SetChannels(2);
      // With too little data ReadFrame gives 0, so polling an empty cache adds nothing to the sum.
      while (!stop.load())
        read += cache.ReadFrame(10, &out, true);
    });
    int64_t written = 0;
    for (int i = 0; i < 400; ++i) {
      AudioFrame frame = Counting(i, 480);
      cache.WriteFrame(&frame);
      // Counted as if accepted, so all 400 frames, 768000 bytes, must fit even if nothing is read
      // meanwhile.
      written += 1920;
    }
    stop = true;
    // `read` is a plain integer written by the thread, so it may be looked at only after the join.
    playout.join();
    // Each byte written was either read or is still there; a lost or repeated one would break the
    // sum.
    EXPECT_EQ(read + cache.GetAvailableReadSize(), written);
  }
}

}  // namespace
}  // namespace audio_bgm_cache_test
}  // namespace audio
}  // namespace mavel
