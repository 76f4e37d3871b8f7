/*
 * Drives LocalRecordingImpl through its public calls on a mock-time task runner and checks what
 * reaches the writer and the client. The fixture's helpers make a call and then drain the runner,
 * so results can be read on the next line without waiting. A factory lambda hands the recorder a
 * fake writer that logs packets, while an empty factory leads it to the real file writers. Tests
 * that loop over cases rebuild the recorder and reset the client, since both keep state. The last
 * test uses no mock: its recorder has its own thread, so its client takes a lock.
 */
#include "sdk/common/local_recording/local_recording_impl.h"

#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/common/local_recording/test/recording_test_util.h"
#include "testing/mock_time_task_runner.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace recording {
namespace {

using test::Exists;
using test::H264Frame;
using test::PcmFrame;
using test::TempFolder;

// Records what the recorder hands its writer.
class FakeWriter : public MediaStreamWriter {
 public:
  struct Packet {
    bool video;
    int64_t ts;
    int64_t dts;
    size_t size;
    bool silent;
  };

  int32_t Start(const std::string& path) override {
    started_path = path;
    ++starts;
    return start_result;
  }
  int64_t Stop() override {
    ++stops;
    return stop_result;
  }
  void SetAudioMetaData(const audio::AudioMetadata& m) override { audio = m; }
  void SetVideoMetaData(const VideoMetadata& m) override { video = m; }
  int32_t WriteVideoPacket(std::unique_ptr<video::VideoFrame> f) override {
    packets.push_back({true, f->pts, f->dts, f->data.size(), false});
    return video_result;
  }
  int32_t WriteAudioPacket(std::unique_ptr<audio::AudioFrame> f) override {
    // Starts true and is cleared by the first nonzero byte, so the recorder's filler can be told
    // from the frames of Audio(), whose default sample value is 1000.
    bool silent = true;
    for (size_t i = 0; i < f->GetSize(); ++i)
      silent = silent && f->GetData()[i] == 0;
    packets.push_back({false, f->GetTimestampInMs(), 0, f->GetSize(), silent});
    return audio_result;
  }

  std::vector<Packet> Audio() const {
    std::vector<Packet> out;
    for (const Packet& p : packets) {
      if (!p.video)
        out.push_back(p);
    }
    return out;
  }
  std::vector<Packet> Video() const {
    std::vector<Packet> out;
    for (const Packet& p : packets) {
      if (p.video)
        out.push_back(p);
    }
    return out;
  }

  std::string started_path;
  int starts = 0;
  int stops = 0;
  // A test can change these to act as a failing writer. The recorder takes a packet write that
  // returns 0 as a failure, so those defaults are 1; stop_result is what must come back as the
  // size on completion.
  int32_t start_result = 0;
  int64_t stop_result = 1234;
  int32_t video_result = 1;
  int32_t audio_result = 1;
  std::optional<audio::AudioMetadata> audio;
  std::optional<VideoMetadata> video;
  std::vector<Packet> packets;

 private:
  // Private because the object is reference counted: the last release deletes it, not a holder.
  ~FakeWriter() override = default;
};

class FakeClient : public LocalRecording::Client {
 public:
  struct Complete {
    LocalRecording::Error error;
    uint64_t duration_ms;
    uint64_t size;
  };
  void OnRecordingStart(LocalRecording*, LocalRecording::Error e) override {
    starts.push_back(e);
  }
  void OnRecordingProgress(LocalRecording*, uint64_t ms) override {
    progress.push_back(ms);
  }
  void OnRecordingComplete(LocalRecording*,
                           LocalRecording::Error e,
                           uint64_t ms,
                           uint64_t size) override {
    completes.push_back({e, ms, size});
  }
  std::vector<LocalRecording::Error> starts;
  std::vector<uint64_t> progress;
  std::vector<Complete> completes;
};

class LocalRecordingImplTest : public ::testing::Test {
 public:
  void SetUp() override { Make(/*real_writers=*/false); }
  void TearDown() override {
    // The recorder goes first, so that tasks posted by its release are already queued when the
    // queue is cleared and cannot run against a fixture that is going away.
    recording_ = nullptr;
    runner_->ClearPendingTasks();
  }

  // A fresh fake goes with each new recorder, but client_ and formats_ keep what earlier cases
  // left. With real_writers the factory stays empty and writer_ sees no packets.
  void Make(bool real_writers) {
    recording_ = nullptr;
    writer_ = mav_base::MakeRefCounted<FakeWriter>();
    LocalRecordingImpl::WriterFactory factory;
    if (!real_writers) {
      // Reads writer_ when called, not when the lambda is made, and notes the format so a test can
      // prove which requests got as far as a writer.
      factory = [this](MediaFormat format) -> scoped_refptr<MediaStreamWriter> {
        formats_.push_back(format);
        return writer_;
      };
    }
    recording_ = mav_base::MakeRefCounted<LocalRecordingImpl>(
        &client_, runner_, runner_->clock(), factory);
  }

  // Draining the runner delivers OnRecordingStart before this returns. In these tests type 0 goes
  // with audio alone, and type 2 needs both audio and video before writing starts. The default
  // path need not exist, because the fake writer just stores it.
  void StartRecording(int format,
                      uint32_t type,
                      bool fill = false,
                      int interval = -1,
                      const std::string& path = "/nowhere/out") {
    LocalRecordingInitialParams params;
    params.path = path;
    params.media_format = format;
    params.record_type = type;
    params.need_add_mute_frame = fill;
    params.callback_interval = interval;
    recording_->Start(params);
    runner_->RunUntilIdle();
  }

  // 20 ms of 48 kHz mono at `ts`, after moving the clock by `advance_ms`.
  void Audio(uint32_t ts, int advance_ms = 0, int16_t value = 1000) {
    // The clock moves before the frame goes in, so write timers due in that span run without
    // seeing it.
    if (advance_ms)
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(advance_ms));
    recording_->WriteAudioFrame(PcmFrame(48000, 1, 20, ts, value));
    runner_->RunUntilIdle();
  }
  void Video(int64_t pts, bool key) {
    recording_->WriteVideoFrame(H264Frame(pts, key));
    runner_->RunUntilIdle();
  }
  void Stop() {
    recording_->Stop();
    runner_->RunUntilIdle();
  }
  void Run(int ms) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  FakeClient client_;
  scoped_refptr<FakeWriter> writer_;
  std::vector<MediaFormat> formats_;
  scoped_refptr<LocalRecordingImpl> recording_;
};

TEST_F(LocalRecordingImplTest, InvalidFramesAreDroppedWithALine) {
  mav_testing::ScopedLogRecorder log;
  StartRecording(kMediaFormatPcm, 0);
  recording_->WriteVideoFrame(nullptr);
  recording_->WriteVideoFrame(std::make_unique<video::VideoFrame>());
  auto tiny = std::make_unique<video::VideoFrame>();
  const uint8_t three[3] = {0, 0, 1};
  tiny->data = CopyOnWriteBuffer(three, 3);
  recording_->WriteVideoFrame(std::move(tiny));
  recording_->WriteAudioFrame(nullptr);
  recording_->WriteAudioFrame(std::make_unique<audio::AudioFrame>());
  runner_->RunUntilIdle();
  EXPECT_TRUE(log.Has("invalid input params:video_frame NULL"));
  EXPECT_TRUE(log.Has("invalid input params:video_frame data NULL"));
  EXPECT_TRUE(log.Has("invalid input params:video_frame size:3"));
  EXPECT_TRUE(log.Has("invalid input params:audio_frame NULL"));
  EXPECT_TRUE(log.Has("invalid input params:audio_frame"));
  // Delayed tasks count here too: a refused frame must not arm a timer, and the writer is not
  // started until a good frame arrives.
  EXPECT_EQ(runner_->NumPendingTasks(), 0u);
  EXPECT_EQ(writer_->starts, 0);
}

// A refused format leaves the recorder free, which is why the third call can succeed; the fourth
// is refused because that recording still runs. formats_ ends with a single entry, so neither the
// refused formats nor the repeated start asked for a writer.
TEST_F(LocalRecordingImplTest, StartResults) {
  StartRecording(kMediaFormatUnsupported, 0);
  StartRecording(7, 0);
  StartRecording(kMediaFormatWav, 0);
  StartRecording(kMediaFormatWav, 0);  // still running
  EXPECT_EQ(
      client_.starts,
      (std::vector<LocalRecording::Error>{
          LocalRecording::kErrorUnsupported, LocalRecording::kErrorUnsupported,
          LocalRecording::kErrorNone, LocalRecording::kErrorAlreadyStarted}));
  EXPECT_EQ(formats_, std::vector<MediaFormat>{kMediaFormatWav});
  // The first recording goes on.
  Audio(100);
  EXPECT_EQ(writer_->starts, 1);
  EXPECT_EQ(writer_->started_path, "/nowhere/out");
}

TEST_F(LocalRecordingImplTest, AudioIntakeFixesZeroAndRepeatedTimestamps) {
  StartRecording(kMediaFormatPcm, 0);
  Audio(1000);
  Audio(0);     // 1000 + 20
  Audio(1020);  // repeated: 1021
  Audio(1041);
  Stop();
  std::vector<int64_t> ts;
  for (const FakeWriter::Packet& p : writer_->Audio())
    ts.push_back(p.ts);
  // Intake times 1000, 1020, 1021 and 1041 are written relative to the first. The duration runs to
  // the end of the last 20 ms frame, 41 + 20 = 61, and the size is the fake's stop_result.
  EXPECT_EQ(ts, (std::vector<int64_t>{0, 20, 21, 41}));
  ASSERT_EQ(client_.completes.size(), 1u);
  EXPECT_EQ(client_.completes[0].error, LocalRecording::kErrorNone);
  EXPECT_EQ(client_.completes[0].duration_ms, 61u);
  EXPECT_EQ(client_.completes[0].size, 1234u);
  EXPECT_EQ(writer_->audio->sample_rate, 48000);
}

TEST_F(LocalRecordingImplTest, VideoWaitsForAKeyFrameAndTheNewestOne) {
  StartRecording(kMediaFormatMp4, 2);
  Video(100, false);  // before any key frame: dropped
  Video(200, true);
  Video(240, false);
  Video(280, true);  // the cache starts again here
  Video(320, false);
  // With audio here both streams have arrived and writing can begin. 280 is the newest key frame
  // by then, so it becomes time 0 and 320 becomes 40; 200 and 240 are gone, since decoding can
  // start at 280 without them.
  Audio(290);
  Run(150);
  Stop();
  const std::vector<FakeWriter::Packet> video = writer_->Video();
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].ts, 0);
  EXPECT_EQ(video[1].ts, 40);
  ASSERT_TRUE(writer_->video.has_value());
  EXPECT_EQ(writer_->video->width, 320u);
  EXPECT_EQ(std::vector<uint8_t>(
                writer_->video->sps.cdata(),
                writer_->video->sps.cdata() + writer_->video->sps.size()),
            test::TestSps());
  EXPECT_EQ(writer_->video->pps.size(), test::TestPps().size());
}

TEST_F(LocalRecordingImplTest, AlignsTheFirstAudioWithTheFirstVideo) {
  struct Case {
    const char* name;
    bool audio_first;
    bool fill;
    int64_t first_audio_ts;  // rebased
  };
  const Case kCases[] = {
      // Audio before the first video pts is dropped.
      {"audio first", true, false, 0},
      // Video first: audio starts where it came...
      {"video first", false, false, 200},
      // ... or, with filling, silence reaches back to just after the video.
      {"video first, filled", false, true, 20},
  };
  // Times are relative to the video's 1000. Audio first: 800 to 980 are dropped and 1000 gives 0.
  // Video first: audio at 1200 gives 200, or, with filling, silence from 1020 gives 20.
  for (const Case& c : kCases) {
    Make(false);
    client_ = FakeClient();
    StartRecording(kMediaFormatMp4, 2, c.fill);
    if (c.audio_first) {
      for (uint32_t t = 800; t < 1000; t += 20)
        Audio(t);
      Video(1000, true);
      for (uint32_t t = 1000; t < 1200; t += 20)
        Audio(t);
    } else {
      Video(1000, true);
      for (uint32_t t = 1200; t < 1400; t += 20)
        Audio(t);
    }
    for (int i = 1; i < 10; ++i)
      Video(1000 + i * 40, false);
    Stop();
    const std::vector<FakeWriter::Packet> audio = writer_->Audio();
    const std::vector<FakeWriter::Packet> video = writer_->Video();
    ASSERT_FALSE(audio.empty()) << c.name;
    ASSERT_FALSE(video.empty()) << c.name;
    EXPECT_EQ(video[0].ts, 0) << c.name;
    EXPECT_EQ(audio[0].ts, c.first_audio_ts) << c.name;
    ASSERT_EQ(client_.completes.size(), 1u) << c.name;
    EXPECT_EQ(client_.completes[0].error, LocalRecording::kErrorNone);
  }
}

// An audio-and-video recording whose audio stops (a muted player) writes
// its video alone past the wait bound instead of keeping every frame until
// the stop (about 900 MB an hour at 2 Mbit/s).
TEST_F(LocalRecordingImplTest, AStreamThatStopsLeavesTheOtherWrittenAlone) {
  StartRecording(kMediaFormatMp4, 2);
  Video(1000, true);
  for (uint32_t t = 1000; t < 1200; t += 20)
    Audio(t);
  Run(500);
  const size_t before = writer_->Video().size();
  // Then 20 s of video and no audio.
  for (int i = 1; i <= 500; ++i) {
    // Stamps and clock move together by 40 ms, so the wait bound is reached whichever of them it
    // is measured with. A key frame comes every 50 frames, or 2 s.
    Video(1000 + i * 40, i % 50 == 0);
    Run(40);
  }
  const size_t written = writer_->Video().size() - before;
  // All but the last kMaxInterleaveWaitMs of it.
  EXPECT_GE(written, 500u - LocalRecordingImpl::kMaxInterleaveWaitMs / 40 - 5);
  Stop();
  // Stop flushes the waiting tail: the first key frame plus the 500 from the loop make 501.
  EXPECT_EQ(501u, writer_->Video().size());
  ASSERT_EQ(1u, client_.completes.size());
  EXPECT_EQ(LocalRecording::kErrorNone, client_.completes[0].error);
}

TEST_F(LocalRecordingImplTest, FillsADroppedSecondWithSilence) {
  StartRecording(kMediaFormatPcm, 0, /*fill=*/true);
  uint32_t ts = 0;
  for (int i = 0; i < 50; ++i, ts += 20)
    Audio(ts, 20);
  // One second of audio never comes; the clock goes on.
  Run(1000);
  // ts is 1000 after the first loop, so sound resumes at 2000 and its last frame is stamped 2000 +
  // 49 * 20 = 2980. Clock and stamps skip the same second, which makes the gap lost audio rather
  // than frames that come late.
  ts += 1000;
  for (int i = 0; i < 50; ++i, ts += 20)
    Audio(ts, 20);
  Stop();
  const std::vector<FakeWriter::Packet> audio = writer_->Audio();
  int silent = 0;
  for (size_t i = 0; i < audio.size(); ++i) {
    silent += audio[i].silent ? 1 : 0;
    // No overlap, and no hole of five frames or more.
    if (i > 0) {
      EXPECT_GE(audio[i].ts - audio[i - 1].ts, 20) << i;
      EXPECT_LE(audio[i].ts - audio[i - 1].ts, 100) << i;
    }
  }
  EXPECT_EQ(audio.front().ts, 0);
  // A second holds 50 frames of 20 ms. Fewer may be filled, as short holes are allowed, but more
  // would mean silence laid over real sound.
  EXPECT_GE(silent, 40);
  EXPECT_LE(silent, 50);
  EXPECT_EQ(audio.back().ts, 2980);
  EXPECT_FALSE(audio.back().silent);
}

// Capture stamps frames with the wall clock: under load they come late and
// bunched, while the encoded packets hold whole runs of samples. A packet
// never starts before the one before it ends, or the file stops taking any.
TEST_F(LocalRecordingImplTest, EncodedAudioNeverGoesBackInTime) {
  struct Case {
    const char* name;
    int format;
    bool fill;
    bool stall;  // else: bursts of five frames stamped 2 ms apart
    bool real_file;
  };
  const Case kCases[] = {
      {"mp4, late frames after a stall", kMediaFormatMp4, true, true, false},
      {"mp4, bunched stamps", kMediaFormatMp4, true, false, false},
      {"aac, bunched stamps", kMediaFormatAac, false, false, false},
      {"mp4 file, late frames after a stall", kMediaFormatMp4, true, true,
       true},
      {"mp4 file, bunched stamps", kMediaFormatMp4, true, false, true},
  };
  TempFolder folder;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    client_ = FakeClient();
    Make(c.real_file);
    StartRecording(c.format, 0, c.fill, -1,
                   c.real_file ? folder.Path("out.mp4") : "/nowhere/out");
    uint32_t ts = 1000;
    for (int i = 0; i < 25; ++i, ts += 20)
      Audio(ts, 20);
    if (c.stall) {
      // 300 ms without a frame, then what was captured meanwhile at once.
      Run(300);
      // 15 frames of 20 ms cover exactly the 300 ms stall, stamped 1500 to 1780. Silence may
      // already have been written for that span, so they must be placed without stepping back.
      for (int i = 0; i < 15; ++i, ts += 20)
        Audio(ts);
      for (int i = 0; i < 25; ++i, ts += 20)
        Audio(ts, 20);
    } else {
      for (int burst = 0; burst < 10; ++burst) {
        Run(100);
        // Five frames hold 100 ms of sound but are stamped within 8 ms, from ts to ts + 8. Packets
        // written with those stamps would overlap, so their times have to follow the length of the
        // sound.
        for (int i = 0; i < 5; ++i)
          Audio(ts + static_cast<uint32_t>(i * 2));
        ts += 100;
      }
    }
    Stop();
    ASSERT_EQ(client_.completes.size(), 1u);
    // The file's writer refuses a time that goes back, and all after it.
    EXPECT_EQ(client_.completes[0].error, LocalRecording::kErrorNone);
    // writer_ takes no part when a real file is written, so its packet list is empty and the
    // reported size is the evidence.
    if (c.real_file) {
      EXPECT_GT(client_.completes[0].size, 0u);
      continue;
    }
    const std::vector<FakeWriter::Packet> audio = writer_->Audio();
    ASSERT_GT(audio.size(), 20u);
    // Packets of 20 ms here: none starts before the one before it ends.
    for (size_t i = 1; i < audio.size(); ++i)
      EXPECT_GE(audio[i].ts - audio[i - 1].ts, 20) << i;
  }
}

TEST_F(LocalRecordingImplTest, TheThirtyFirstFailedWriteEndsTheRecording) {
  StartRecording(kMediaFormatPcm, 0);
  // The fake still logs a packet whose write it fails, which lets the test count the attempts
  // below.
  writer_->audio_result = 0;
  for (uint32_t i = 0; i < 30; ++i)
    Audio(i * 20);
  Run(150);
  // 30 failures are borne. The frame at 600, next in line after 29 * 20 = 580, brings the 31st,
  // which ends the recording with one Stop of the writer.
  EXPECT_TRUE(client_.completes.empty());
  Audio(600);
  Run(150);
  ASSERT_EQ(client_.completes.size(), 1u);
  EXPECT_EQ(client_.completes[0].error, LocalRecording::kErrorStreamWriter);
  EXPECT_EQ(writer_->Audio().size(), 31u);
  EXPECT_EQ(writer_->stops, 1);
}

TEST_F(LocalRecordingImplTest, StopBeforeArrivalLeavesAnExistingFileAlone) {
  TempFolder folder;
  const std::string path = folder.Path("mine.mp4");
  test::WriteAll(path, "the app's own file");
  StartRecording(kMediaFormatMp4, 2, false, -1, path);
  Audio(0);  // video never comes
  Stop();
  ASSERT_EQ(client_.completes.size(), 1u);
  EXPECT_EQ(client_.completes[0].error,
            LocalRecording::kErrorStreamsNotArrived);
  EXPECT_EQ(client_.completes[0].size, 0u);
  EXPECT_EQ(writer_->starts, 0);
  // The writer is a fake, so this watches the recorder itself: it must not delete or empty the
  // path when it gives up before its writer was started.
  ASSERT_TRUE(Exists(path));
  EXPECT_EQ(test::ReadAll(path), "the app's own file");
  // A new recording is taken afterwards.
  StartRecording(kMediaFormatMp4, 2, false, -1, path);
  EXPECT_EQ(client_.starts.back(), LocalRecording::kErrorNone);
}

TEST_F(LocalRecordingImplTest, BadInputEndsWithItsCode) {
  struct Case {
    const char* name;
    std::function<void(LocalRecordingImplTest*)> feed;
    LocalRecording::Error error;
  };
  const Case kCases[] = {
      {"rps profile",
       [](LocalRecordingImplTest* t) {
         auto f = H264Frame(0, true);
         f->profile = 12;
         t->recording_->WriteVideoFrame(std::move(f));
       },
       LocalRecording::kErrorUnsupported},
      {"resolution change",
       [](LocalRecordingImplTest* t) {
         t->Video(0, true);
         t->recording_->WriteVideoFrame(H264Frame(40, false, 640, 480));
       },
       LocalRecording::kErrorResolutionChanged},
      {"key frame going back",
       [](LocalRecordingImplTest* t) {
         // A key frame that goes back ends the recording even when the step is 100 ms; the next
         // case shows a non-key frame that goes back being dropped instead.
         t->Video(500, true);
         t->Video(400, true);
       },
       LocalRecording::kErrorInvalidTimestamp},
      {"video wrapped",
       [](LocalRecordingImplTest* t) {
         t->Video(2000000, true);
         t->Video(2000000 - 1000000, false);  // dropped
         // 1000001 back from 2000000 is one past the step that was merely dropped. The dropped
         // frame does not become the reference, or this step would measure just 1.
         t->Video(2000000 - 1000001, false);
       },
       LocalRecording::kErrorInvalidTimestamp},
      {"audio jump",
       [](LocalRecordingImplTest* t) {
         t->Audio(1000);
         t->Audio(6001);
       },
       LocalRecording::kErrorInvalidTimestamp},
      {"audio wrapped",
       [](LocalRecordingImplTest* t) {
         t->Audio(2000000);
         t->Audio(2000000 - 1000001);
       },
       LocalRecording::kErrorInvalidTimestamp},
  };
  for (const Case& c : kCases) {
    Make(false);
    client_ = FakeClient();
    StartRecording(kMediaFormatMp4, 2);
    c.feed(this);
    runner_->RunUntilIdle();
    ASSERT_EQ(client_.completes.size(), 1u) << c.name;
    EXPECT_EQ(client_.completes[0].error, c.error) << c.name;
    // A recording that ended on an error must not report a second completion when the app stops it
    // afterwards.
    Stop();
    EXPECT_EQ(client_.completes.size(), 1u) << c.name;
  }
}

TEST_F(LocalRecordingImplTest, ProgressReportsTheLongerStream) {
  StartRecording(kMediaFormatPcm, 0, false, 100);
  for (uint32_t i = 0; i < 20; ++i)
    Audio(5000 + i * 20, 20);
  Run(300);
  ASSERT_GE(client_.progress.size(), 5u);
  for (size_t i = 1; i < client_.progress.size(); ++i)
    EXPECT_GE(client_.progress[i], client_.progress[i - 1]);
  // Relative to the first frame: the end of the twentieth.
  EXPECT_EQ(client_.progress.back(), 400u);
  Stop();
}

TEST_F(LocalRecordingImplTest, WritesRealFilesThroughTheWriters) {
  Make(/*real_writers=*/true);
  TempFolder folder;
  // A folder that does not exist: the file cannot open.
  StartRecording(kMediaFormatWav, 0, false, -1, folder.Path("no/out.wav"));
  // The file is opened when the first audio arrives, so the bad path ends the recording here. The
  // recorder is then free for the second Start below.
  Audio(0);
  ASSERT_EQ(client_.completes.size(), 1u);
  EXPECT_EQ(client_.completes[0].error, LocalRecording::kErrorStreamWriter);

  // 44.1 kHz stereo in, 48 kHz mono out.
  const std::string path = folder.Path("out.wav");
  StartRecording(kMediaFormatWav, 0, false, -1, path);
  for (uint32_t i = 0; i < 50; ++i) {
    recording_->WriteAudioFrame(PcmFrame(44100, 2, 20, 100 + i * 20));
    runner_->RunUntilIdle();
  }
  Stop();
  ASSERT_EQ(client_.completes.size(), 2u);
  EXPECT_EQ(client_.completes[1].error, LocalRecording::kErrorNone);
  // One second, less what the resampler holds back.
  EXPECT_NEAR(static_cast<double>(client_.completes[1].size), 96000, 960);
  const std::string contents = test::ReadAll(path);
  // The reported size counts sample bytes without the 44-byte header. ASSERT ends the test on a
  // short file before the header bytes are read.
  ASSERT_EQ(contents.size(), 44u + client_.completes[1].size);
  const auto* h = reinterpret_cast<const uint8_t*>(contents.data());
  EXPECT_EQ(h[22], 1);
  EXPECT_EQ(h[24] | (h[25] << 8) | (h[26] << 16), 48000);
}

// The recorder on its own thread, writing an MP4 file: calls from the test
// thread, callbacks on "recording", the file finished by the last Stop that
// the destructor posts.
TEST(LocalRecordingTest, RecordsOnItsThreadAndFinishesWhenReleased) {
  class Client : public LocalRecording::Client {
   public:
    void OnRecordingStart(LocalRecording*, LocalRecording::Error e) override {
      std::lock_guard<std::mutex> hold(lock);
      start = e;
    }
    void OnRecordingProgress(LocalRecording*, uint64_t) override {}
    void OnRecordingComplete(LocalRecording*,
                             LocalRecording::Error e,
                             uint64_t ms,
                             uint64_t size) override {
      std::lock_guard<std::mutex> hold(lock);
      complete = e;
      bytes = size;
    }
    // Callbacks come on the recorder's thread while the test thread reads the results, so the
    // fields below are used under this lock.
    std::mutex lock;
    int start = -1;
    int complete = -1;
    uint64_t bytes = 0;
  } client;
  TempFolder folder;
  const std::string path = folder.Path("threaded.mp4");
  scoped_refptr<LocalRecording> recording = LocalRecording::Create(&client);
  LocalRecordingInitialParams params;
  params.path = path;
  params.media_format = kMediaFormatMp4;
  params.record_type = 2;
  recording->Start(params);
  // 25 steps of 40 ms make one second, with two 20 ms audio frames beside each picture and a
  // single key frame at the start.
  for (int i = 0; i < 25; ++i) {
    recording->WriteVideoFrame(H264Frame(i * 40, i == 0));
    recording->WriteAudioFrame(PcmFrame(48000, 1, 20, i * 40));
    recording->WriteAudioFrame(PcmFrame(48000, 1, 20, i * 40 + 20));
  }
  // Dropping the last reference ends the recording. The checks that follow have no other wait, so
  // they rest on the release not returning before the last callback is done. client is declared
  // earlier and so outlives the recorder.
  recording = nullptr;
  std::lock_guard<std::mutex> hold(client.lock);
  EXPECT_EQ(client.start, LocalRecording::kErrorNone);
  EXPECT_EQ(client.complete, LocalRecording::kErrorNone);
  EXPECT_GT(client.bytes, 0u);
  EXPECT_TRUE(Exists(path));
}

}  // namespace
}  // namespace recording
}  // namespace mavel
