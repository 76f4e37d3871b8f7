/*
 * Checks the dump front through its process-wide instance, with a recording sink taking the place
 * of the dump writer. The cases cover the suffix built from the format, the inputs that must write
 * nothing, and the order in which points restart. Each test has its own sink, which must exist
 * before the calls it is to record.
 */
#include "audio/common/audio_dump.h"

#include <string>
#include <vector>

#include "audio/test/recording_dump_sink.h"
#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

TEST(AudioDumpTest, FilesAreNamedAfterTheAudioFormat) {
  struct Case {
    int sample_rate;
    int channels;
    const char* suffix;
  };
  const Case kCases[] = {{48000, 1, "48000-1.pcm"},
                         {44100, 2, "44100-2.pcm"},
                         {16000, 2, "16000-2.pcm"},
                         {8000, 1, "8000-1.pcm"}};
  RecordingDumpSink sink;
  const int16_t pcm[4] = {1, 2, 3, 4};
  for (const Case& c : kCases) {
    EXPECT_EQ(AudioDumpSuffix(c.sample_rate, c.channels), c.suffix);
    AudioDump::Get()->Write(AudioDumpPoint::kRemoteTracks, c.sample_rate,
                            c.channels, pcm, sizeof(pcm));
    AudioFrame frame;
    frame.SetSampleRate(c.sample_rate);
    frame.SetChannels(c.channels);
    // Six bytes rather than eight, so that the frame's own size is seen to reach the sink. For
    // stereo this is one and a half sample frames, which the dump passes on without checking.
    frame.SetData(reinterpret_cast<const uint8_t*>(pcm), 6);
    AudioDump::Get()->Write(AudioDumpPoint::kRawCapture, &frame);
  }
  const std::vector<RecordingDumpSink::Entry> writes = sink.writes();
  // Each case writes twice, raw bytes first and then the frame, so case i lands at entries 2 * i
  // and 2 * i + 1.
  ASSERT_EQ(writes.size(), 2 * std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(writes[2 * i].point, "audio_remote_tracks");
    EXPECT_EQ(writes[2 * i].suffix, kCases[i].suffix);
    EXPECT_EQ(writes[2 * i].bytes, sizeof(pcm));
    EXPECT_EQ(writes[2 * i + 1].point, "audio_raw_capture");
    EXPECT_EQ(writes[2 * i + 1].suffix, kCases[i].suffix);
    EXPECT_EQ(writes[2 * i + 1].bytes, 6u);
  }
}

TEST(AudioDumpTest, NothingIsWrittenWithoutBytes) {
  RecordingDumpSink sink;
  AudioFrame empty;
  empty.SetSampleRate(48000);
  empty.SetChannels(1);
  // Three different ways to have no bytes: a frame without a payload, no frame, and a null pointer
  // with a non-zero length.
  AudioDump::Get()->Write(AudioDumpPoint::kRawCapture, &empty);
  AudioDump::Get()->Write(AudioDumpPoint::kRawCapture, nullptr);
  AudioDump::Get()->Write(AudioDumpPoint::kRawCapture, 48000, 1, nullptr, 8);
  EXPECT_TRUE(sink.writes().empty());
}

TEST(AudioDumpTest, RestartRestartsEveryPointInOrder) {
  RecordingDumpSink sink;
  AudioDump::Get()->Restart();
  // Spelled out here rather than taken from the code under test, so a renamed or moved point
  // fails. A new point must be added to the enum, the name table, the count and this list.
  const std::vector<std::string> kPoints = {
      "audio_raw_capture",
      "audio_before_dsp_processed",
      "audio_dsp_processed",
      "audio_user_capture_processed",
      "audio_effects_processed",
      "audio_resampled_for_send",
      "audio_mixed_bgm",
      "audio_mixed_custom_track",
      "audio_mixed_loopback",
      "audio_user_send_stream_processed",
      "audio_loopback_raw_capture",
      "audio_loopback_resampled",
      "audio_loopback_dsp_processed",
      "audio_remote_tracks",
      "audio_user_playout_processed",
      "audio_ear_monitoring",
      "audio_dsp_command",
  };
  EXPECT_EQ(sink.restarts(), kPoints);
  for (int i = 0; i < kAudioDumpPointCount; ++i) {
    EXPECT_EQ(AudioDumpPointName(static_cast<AudioDumpPoint>(i)), kPoints[i]);
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
