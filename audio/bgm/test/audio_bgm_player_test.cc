/*
 * Drives a music player on a virtual clock and checks the samples it yields, the order of its
 * events and the times at which its source is opened. The fixture gives the player a fake source,
 * an event log as callback and, where a test sets them, its own effect stages. Tests run the task
 * runner after a control call so that posted work is done before they read results, then pull
 * frames in step with the clock. A sample value stands for a source position, so it tells where
 * the music is. Source, log and samples are shared by successive players of one test.
 */
#include "audio/bgm/audio_bgm_player.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "audio/bgm/audio_time_stretcher.h"
#include "audio/bgm/test/fake_music_reader.h"
#include "base/memory/scoped_refptr.h"
#include "testing/allocation_counter.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace audio {
namespace {

using music_test::EventLog;
using music_test::FakeMusicSource;

constexpr char kPath[] = "/music/a.mp3";

// A scratch stage that hands on what it was given, one frame at a time.
class PassThroughScratch : public AudioScratchEffector {
 public:
  void SetScratchEffectEnabled(bool enabled) override { enabled_ = enabled; }
  bool IsScratchEffectEnabled() const override { return enabled_; }
  // The rate is dropped, so samples come out unchanged whatever speed a test sets.
  void SetSpeedRate(float) override {}
  // There is one slot: a second put before a receive replaces the frame held.
  void PutFrame(const AudioFrame* frame) override {
    held_.CopyDescription(*frame);
    held_.SetData(frame->GetData(), frame->GetSize());
    full_ = true;
  }
  std::unique_ptr<AudioFrame> RecvFrame() override { return RecvFrame(0); }
  // The length argument is ignored; the frame comes back in the size it was put. The slot is
  // emptied, so a second call without a new put returns null.
  std::unique_ptr<AudioFrame> RecvFrame(int) override {
    if (!full_)
      return nullptr;
    full_ = false;
    auto out = std::make_unique<AudioFrame>();
    out->CopyDescription(held_);
    out->SetData(held_.GetData(), held_.GetSize());
    return out;
  }
  // Fills the caller's frame, where RecvFrame takes a heap block for a new one. A pull that must
  // not allocate depends on this path.
  bool RecvFrameInto(int, AudioFrame* out) override {
    if (!full_)
      return false;
    full_ = false;
    out->CopyDescription(held_);
    out->SetData(held_.GetData(), held_.GetSize());
    return true;
  }
  // Dropping the flag is enough to empty the slot; whether the effect is enabled stays as it was.
  void Clean() override { full_ = false; }
  void Reset() override { full_ = false; }

 protected:
  bool enabled_ = false;
  bool full_ = false;
  AudioFrame held_;
};

// One player on virtual time, pulled every 10 ms like the playout thread.
class AudioBgmPlayerTest : public ::testing::Test {
 protected:
  AudioBgmPlayerTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()) {
    // The source shares the runner's clock, so the open and error times it records can be compared
    // with the player's waits.
    source_.clock = runner_->clock();
  }
  ~AudioBgmPlayerTest() override {
    // Work posted by Destroy has to run while the source and the log still exist, which holds here
    // because members are destroyed only after this body. The fixture's reference goes next, and
    // tasks still waiting for a later time are thrown away last.
    if (player_)
      player_->Destroy();
    runner_->RunUntilIdle();
    player_ = nullptr;
    runner_->ClearPendingTasks();
  }

  // Replaces the fixture's player. The stage factories are read here, so a test has to set them
  // before this call, and it destroys an earlier player first.
  void MakePlayer(scoped_refptr<ShortPcmCache> cache = nullptr) {
    AudioBgmPlayer::Environment env;
    env.task_runner = runner_;
    env.tick_clock = runner_->clock();
    // Every open of kPath leads to the one source_, so its counters run on across restarts and
    // across players. For another path the null makes the open fail.
    env.open_reader = music_test::FakeOpener([this](const std::string& path) {
      return path == kPath ? &source_ : nullptr;
    });
    env.make_pitch_shifter = make_pitch_shifter_;
    env.make_scratch = make_scratch_;
    player_ = mav_base::MakeRefCounted<AudioBgmPlayer>(1, std::move(cache),
                                                       &log_, env);
  }

  void PreloadAndStart(const AudioBgmParams& params) {
    MakePlayer();
    player_->Preload(params);
    player_->Start();
    // Runs the tasks that are ready without moving the clock, so the play begins at the virtual
    // time of the call.
    runner_->RunUntilIdle();
  }

  // The defaults ask for a single pass over the whole file with plain seeks.
  static AudioBgmParams Params(int64_t start = 0,
                               int64_t end = 0,
                               int loops = 0,
                               bool precise = false) {
    AudioBgmParams p;
    p.path = kPath;
    p.start_time_ms = start;
    p.end_time_ms = end;
    p.loop_count = loops;
    p.enable_seek_precisely = precise;
    return p;
  }

  // Pulls `ms` of playout in 10 ms steps; the first sample of every frame
  // that had music goes to `samples`.
  void Pull(int ms) {
    for (int t = 0; t < ms; t += 10) {
      // Time moves before the pull, so decode work due in this step is done when the frame is
      // asked for. Pull(2500) makes 250 such steps.
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(10));
      AudioBgmMixer::BgmFrameInfo info = player_->GetPlayoutFrame(48000, 10);
      if (info.has_data) {
        // 10 ms at 48 kHz is 480 samples per channel; with two channels of two bytes that is 1920
        // bytes. A failure here leaves Pull but not the test that called it.
        ASSERT_EQ(info.frame->GetSize(), 1920u);
        samples_.push_back(info.frame->GetMutablePcm()[0]);
      }
    }
  }

  bool Ended() const {
    for (const std::string& e : log_.events) {
      // Matches the prefix only, so both "end 0" and an end with an error code count.
      if (e.rfind("end", 0) == 0)
        return true;
    }
    return false;
  }

  // Both factories stay empty except in the allocation test, which sets them before it makes each
  // player.
  std::function<std::unique_ptr<AudioPitchShifterEffectorInterface>()>
      make_pitch_shifter_;
  std::function<std::unique_ptr<AudioScratchEffector>()> make_scratch_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  FakeMusicSource source_;
  EventLog log_;
  scoped_refptr<AudioBgmPlayer> player_;
  // One entry per frame with music, so the size times 10 is the music played in ms.
  std::vector<int16_t> samples_;
};

// The case from 500 to 1500 yields 100 frames, or 1000 ms, starting with the sample of position
// 500. Its progress at the end is still 2000, the length of the file and not the end of the
// window.
TEST_F(AudioBgmPlayerTest, PlaysTheWindowThenEndsWithTheDurationAsProgress) {
  struct Case {
    int64_t start, end;
    int64_t first_ms, played_ms;
  } const kCases[] = {
      {0, 0, 0, 2000},      // end 0: the file's end
      {-5, 9000, 0, 2000},  // negative start, end past the duration
      {500, 1500, 500, 1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.start);
    log_ = EventLog();
    samples_.clear();
    PreloadAndStart(Params(c.start, c.end));
    // Longer than the longest window of 2000 ms, so the end event has time to arrive.
    Pull(2500);
    // front() on an empty vector is undefined, hence the fatal check first.
    ASSERT_FALSE(samples_.empty());
    EXPECT_EQ(samples_.front(), FakeMusicSource::SampleAt(c.first_ms));
    EXPECT_EQ(static_cast<int64_t>(samples_.size()) * 10, c.played_ms);
    EXPECT_EQ(log_.events,
              (std::vector<std::string>{"start 0", "stats", "end 0"}));
    EXPECT_EQ(log_.progress_at_end, 2000);
    EXPECT_EQ(log_.progress_duration, 2000);
    EXPECT_EQ(log_.last_preload_percent, 100);
    EXPECT_EQ(player_->state(), AudioBgmPlayer::kStopped);
    player_->Destroy();
    // Lets the work of the old player finish before the next case clears the log and makes
    // another.
    runner_->RunUntilIdle();
  }
}

TEST_F(AudioBgmPlayerTest, LoopCountPlaysFurtherPasses) {
  // A loop count of 2 means two passes after the first: 3 x 500 ms in 10 ms frames is 150. The
  // loop events carry the passes still to come, 1 and then 0.
  PreloadAndStart(Params(0, 500, 2));
  Pull(2000);
  EXPECT_EQ(samples_.size(), 150u);  // three passes of 500 ms
  EXPECT_EQ(log_.events, (std::vector<std::string>{
                             "start 0", "loop 1", "loop 0", "stats", "end 0"}));
  player_->Destroy();
  runner_->RunUntilIdle();

  // A negative count loops until stopped.
  log_ = EventLog();
  PreloadAndStart(Params(0, 200, -1));
  // 3000 ms over passes of 200 ms is about 15 passes, enough for the more than 10 events asked for
  // below.
  Pull(3000);
  EXPECT_FALSE(Ended());
  EXPECT_EQ(player_->state(), AudioBgmPlayer::kPlaying);
  // One loop event per pass, the count going down from -2.
  ASSERT_GT(log_.events.size(), 10u);
  EXPECT_EQ(log_.events[1], "loop -2");
  // With "start 0" at index 0 and "loop -2" at index 1, index k holds -(k + 1). The last of n
  // events is therefore "loop -n", which fails if an event is lost or doubled.
  EXPECT_EQ(log_.events.back(),
            "loop " + std::to_string(-static_cast<int>(log_.events.size())));
}

// Start is called before the preload has run, so the one failure is told twice with the same code
// and text: first as a preload error, then as the result of the start.
TEST_F(AudioBgmPlayerTest, FailedPreloadsReportOpenFailedThroughBothEvents) {
  struct Case {
    const char* path;
    int64_t duration, start, end;
    const char* text;
  } const kCases[] = {
      {"/music/none.mp3", 2000, 0, 0, "Fail to open the file./music/none.mp3"},
      {kPath, 0, 0, 0, "The duration of the file is invalid./music/a.mp3"},
      {kPath, 10000, 5000, 3000,
       "start time[5000] greater than end time[3000]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    log_ = EventLog();
    // In the last case the duration of 10000 keeps 5000 and 3000 both inside the file, so only
    // their order can be at fault.
    source_.duration_ms = c.duration;
    MakePlayer();
    AudioBgmParams p = Params(c.start, c.end);
    p.path = c.path;
    player_->Preload(p);
    player_->Start();
    runner_->RunUntilIdle();
    const std::string error = std::string("-4001 ") + c.text;
    EXPECT_EQ(log_.events, (std::vector<std::string>{"preload-error " + error,
                                                     "start " + error}));
    EXPECT_EQ(player_->state(), AudioBgmPlayer::kStopped);
    // A failed player can still be pulled; it gives no music.
    Pull(100);
    EXPECT_TRUE(samples_.empty());
    player_->Destroy();
    runner_->RunUntilIdle();
  }
}

TEST_F(AudioBgmPlayerTest, SeeksPlainAndPrecise) {
  for (bool precise : {false, true}) {
    SCOPED_TRACE(precise);
    samples_.clear();
    PreloadAndStart(Params(200, 1800, 0, precise));
    Pull(100);
    // Counted after the start, since beginning at 200 ms may itself seek the source.
    const int seeks = source_.seeks;
    player_->Seek(1000);
    runner_->RunUntilIdle();
    // A precise seek moves in the decoded range; a plain one seeks the file.
    EXPECT_EQ(source_.seeks, seeks + (precise ? 0 : 1));
    // Old frames are dropped after the seek, so front() is the first one pulled from the new
    // position. It has to be exactly that of 1000 ms, with nothing left over from before.
    samples_.clear();
    Pull(50);
    ASSERT_FALSE(samples_.empty());
    EXPECT_EQ(samples_.front(), FakeMusicSource::SampleAt(1000));

    // Below the start: the start; the current position: nothing.
    player_->Seek(-100);
    runner_->RunUntilIdle();
    EXPECT_EQ(player_->GetCurrentPositionInMs(), 200);
    const int seeks_before_same = source_.seeks;
    // Nothing has been pulled since the last seek, so the position is still 200 and this seek asks
    // for no move.
    player_->Seek(200);
    runner_->RunUntilIdle();
    EXPECT_EQ(source_.seeks, seeks_before_same);
    // Past the end: the end, and the play ends.
    player_->Seek(999999);
    Pull(100);
    EXPECT_TRUE(Ended());
    player_->Destroy();
    runner_->RunUntilIdle();
    // Cleared so that Ended() in the precise round can't match the end event of the plain round.
    log_ = EventLog();
  }
}

TEST_F(AudioBgmPlayerTest, PauseHoldsThePositionAndResumeGoesOn) {
  PreloadAndStart(Params());
  Pull(300);
  player_->Pause();
  runner_->RunUntilIdle();
  const int64_t paused_at = player_->GetCurrentPositionInMs();
  const size_t frames = samples_.size();
  // Playout goes on asking during a pause, and these 50 pulls must neither yield music nor move
  // the position.
  Pull(500);
  EXPECT_EQ(samples_.size(), frames);
  EXPECT_EQ(player_->GetCurrentPositionInMs(), paused_at);
  EXPECT_EQ(player_->state(), AudioBgmPlayer::kPaused);
  player_->Resume();
  runner_->RunUntilIdle();
  Pull(100);
  ASSERT_GT(samples_.size(), frames);
  // The first frame after the pause carries the sample of the paused position, so none was lost or
  // played twice.
  EXPECT_EQ(samples_[frames], FakeMusicSource::SampleAt(paused_at));
  // Resume only from pause, pause only while playing.
  player_->Resume();
  runner_->RunUntilIdle();
  EXPECT_EQ(player_->state(), AudioBgmPlayer::kPlaying);
}

// Neither a plain file of 20 s nor a precise play of 120 s is reopened after an error, unlike the
// plain plays of 180 s in the restart tests below.
TEST_F(AudioBgmPlayerTest, ShortOrPreciseFilesStopAtTheFirstDecodeError) {
  for (bool precise : {false, true}) {
    SCOPED_TRACE(precise);
    log_ = EventLog();
    source_.duration_ms = precise ? 120000 : 20000;
    // The source fails from position 1000 on, however often it has been opened.
    source_.fails = [](int64_t ms, int) { return ms >= 1000; };
    const int opens = source_.opens;
    PreloadAndStart(Params(0, 0, 0, precise));
    // The precise play meets the error within 100 ms of playout, far before position 1000 is
    // heard, because it decodes its range ahead. The plain one needs time to play up to it.
    Pull(precise ? 100 : 2000);
    EXPECT_EQ(source_.opens, opens + 1);
    // At least three, as other events may lie between the preload error at index 1 and the end.
    ASSERT_GE(log_.events.size(), 3u);
    EXPECT_EQ(log_.events[1], "preload-error -4002 decode failed");
    EXPECT_EQ(log_.events.back(), "end -4002 decode failed");
    EXPECT_EQ(player_->state(), AudioBgmPlayer::kStopped);
    player_->Destroy();
    runner_->RunUntilIdle();
  }
}

TEST_F(AudioBgmPlayerTest, RestartsAfterOneThreeAndFiveSecondsThenGivesUp) {
  source_.duration_ms = 180000;
  // Ignoring the open count makes every restart fail too, which uses up all the attempts.
  source_.fails = [](int64_t ms, int) { return ms >= 1000; };
  PreloadAndStart(Params());
  const int64_t t0 = source_.open_times_ms[0];
  // About 1 s of music and waits of 1, 3 and 5 s fit well within these 20 s.
  Pull(20000);
  // Opens: preload, then three restarts 1, 3 and 5 s after each failure.
  ASSERT_EQ(source_.opens, 4);
  // The first restart waits for the decoded music to drain (the errors
  // meanwhile change nothing), then 1 s.
  ASSERT_FALSE(source_.error_times_ms.empty());
  // Decoding runs ahead of playout by the 400 ms the ring holds, so position 1000 is decoded some
  // 600 ms after the open.
  EXPECT_GT(source_.error_times_ms.front(), t0 + 500);
  // Measured from the first error, so it holds the drain of up to 400 ms plus the wait of 1000 ms.
  const int64_t wait = source_.open_times_ms[1] - source_.error_times_ms[0];
  EXPECT_GT(wait, 1000);
  EXPECT_LT(wait, 2000);
  // Each wait runs from the failure, one decode tick after the restart.
  EXPECT_EQ(source_.open_times_ms[2] - source_.open_times_ms[1], 3010);
  EXPECT_EQ(source_.open_times_ms[3] - source_.open_times_ms[2], 5010);
  EXPECT_EQ(log_.events.back(), "end -4002 decode failed");
  // The music played up to the failure, then stalled while waiting.
  EXPECT_EQ(log_.events[log_.events.size() - 2],
            "preload-error -4002 decode failed");
}

TEST_F(AudioBgmPlayerTest, RestartsAreCountedAgainFiveSecondsAfterTheLast) {
  source_.duration_ms = 180000;
  // Two bad spots, each healed by one restart, 10 s apart.
  source_.fails = [](int64_t ms, int opens) {
    // The first open fails from 1000 ms on, the second from 12000 ms on, and a third plays
    // through.
    return (opens == 1 && ms >= 1000) || (opens == 2 && ms >= 12000);
  };
  PreloadAndStart(Params());
  Pull(20000);
  ASSERT_EQ(source_.opens, 3);
  EXPECT_FALSE(Ended());
  EXPECT_EQ(player_->state(), AudioBgmPlayer::kPlaying);
  // The music continued from where it was: no jump, no loss of position.
  EXPECT_GT(player_->GetCurrentPositionInMs(), 12000);
  // The second wait is again 1 s: the failure came more than 5 s after the
  // first restart.
  ASSERT_GE(source_.error_times_ms.size(), 2u);
  int64_t second_failure = 0;
  // One failure can record several errors while the music drains, so the second entry need not be
  // the second failure. The first error later than the second open is.
  for (int64_t t : source_.error_times_ms) {
    if (t > source_.open_times_ms[1]) {
      second_failure = t;
      break;
    }
  }
  // Drain plus 1 s (a counted second restart would wait 3 s).
  EXPECT_LT(source_.open_times_ms[2] - second_failure, 2000);
  bool saw_12000 = false;
  for (int16_t s : samples_)
    saw_12000 |= s == FakeMusicSource::SampleAt(12000);
  EXPECT_TRUE(saw_12000);
}

TEST_F(AudioBgmPlayerTest, AStalledPlayReportsItsStatisticsWhenItEnds) {
  // The source is held for the start and the first 100 ms and then released, so the play stalls
  // and still reaches its end.
  source_.hold = true;
  PreloadAndStart(Params(0, 500));
  Pull(100);
  source_.hold = false;
  Pull(1000);
  ASSERT_EQ(log_.events,
            (std::vector<std::string>{"start 0", "stats", "end 0"}));
  // Only the text up to the play duration is compared, as the times after it depend on how the
  // ticks fell.
  const std::string prefix =
      "Play end and block occurred. expect_download_speed: 125kB/s, "
      "actual_download_speed: 0kB/s; total_play_duration:";
  EXPECT_EQ(log_.stats.substr(0, prefix.size()), prefix);

  // A play stopped before it stalled reports nothing.
  player_->Destroy();
  runner_->RunUntilIdle();
  log_ = EventLog();
  PreloadAndStart(Params());
  Pull(300);
  player_->Stop();
  runner_->RunUntilIdle();
  // Stop brings no end event either.
  EXPECT_EQ(log_.events, (std::vector<std::string>{"start 0"}));
}

TEST(AudioBgmPlayerStatsTest, TextOfTheStatistics) {
  struct Case {
    int64_t bitrate, bytes, play, stall;
    const char* text;
  } const kCases[] = {
      {128000, 0, 2100, 110,
       "Play end and block occurred. expect_download_speed: 125kB/s, "
       "actual_download_speed: 0kB/s; total_play_duration:2100ms, "
       "total_block_duration:110ms."},
      {320000, 2048000, 4000, 1000,
       "Play end and block occurred. expect_download_speed: 312kB/s, "
       "actual_download_speed: 500kB/s; total_play_duration:4000ms, "
       "total_block_duration:1000ms."},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(
        AudioBgmPlayer::BlockStatsText(c.bitrate, c.bytes, c.play, c.stall),
        c.text);
  }
}

TEST_F(AudioBgmPlayerTest, KeptPlayersPlayAgainAfterTheirEnd) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    log_ = EventLog();
    MakePlayer();
    AudioBgmParams p = Params(0, 300);
    p.cache_clean_mode = mode;
    player_->Preload(p);
    player_->Start();
    runner_->RunUntilIdle();
    Pull(600);
    // Drops the first play, so only frames of the second Start are counted.
    samples_.clear();
    player_->Start();
    runner_->RunUntilIdle();
    Pull(600);
    // Mode 1 keeps the player preloaded; mode 0 leaves it stopped.
    EXPECT_EQ(samples_.size(), mode == 1 ? 30u : 0u);
    player_->Destroy();
    runner_->RunUntilIdle();
  }
}

// The right sample of the source is the left one plus r, so the table gives offsets from the left.
// For the mean, (l + l + r) / 2 is l + r / 2 on both sides. An unknown value such as 7 behaves
// like both channels.
TEST_F(AudioBgmPlayerTest, ActiveSoundChannelShapesTheFrame) {
  PreloadAndStart(Params());
  const int16_t r = FakeMusicSource::kRightOffset;
  struct Case {
    AudioBgmActiveSoundChannel channel;
    int left, right;  // added to the left sample
  } const kCases[] = {
      {kBgmSoundChannelBoth, 0, r},
      {kBgmSoundChannelLeft, 0, 0},
      {kBgmSoundChannelRight, r, r},
      {kBgmSoundChannelMean, r / 2, r / 2},
      {static_cast<AudioBgmActiveSoundChannel>(7), 0, r},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.channel);
    player_->SetActiveSoundChannel(c.channel);
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(10));
    // Read right before the pull, so it is the position of the frame about to be returned. Reading
    // it afterwards would give the next one.
    const int64_t at = player_->GetCurrentPositionInMs();
    AudioBgmMixer::BgmFrameInfo info = player_->GetPlayoutFrame(48000, 10);
    ASSERT_TRUE(info.has_data);
    const int16_t* pcm = info.frame->GetMutablePcm();
    const int left = FakeMusicSource::SampleAt(at);
    EXPECT_EQ(pcm[0], left + c.left);
    EXPECT_EQ(pcm[1], left + c.right);
  }
}

TEST_F(AudioBgmPlayerTest, DestroyDetachesTheCallbackAtOnce) {
  PreloadAndStart(Params(0, 300));
  // The runner is deliberately not run here: Pull does that, and work still pending must not reach
  // the log. Its 600 ms would have covered the whole window of 300.
  player_->Destroy();
  Pull(600);
  EXPECT_EQ(log_.events, (std::vector<std::string>{"start 0"}));
  EXPECT_TRUE(samples_.empty());
}

TEST_F(AudioBgmPlayerTest, AShortWholeFileGoesIntoTheClipCache) {
  auto cache = mav_base::MakeRefCounted<ShortPcmCache>(10);
  // The content stops 10 ms before the announced 2000 ms and must still count as the whole file.
  source_.content_ms = 1990;
  MakePlayer(cache);
  AudioBgmParams p = Params();
  player_->Preload(p);
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(3000));
  EXPECT_EQ(cache->size(), 0u);  // the ring holds 400 ms; no end yet
  player_->Start();
  runner_->RunUntilIdle();
  // Playing empties the ring, so the reader can go on to its end and the clip is complete.
  Pull(2500);
  ASSERT_EQ(cache->size(), 1u);
  // The next player of the path reads the clip: the file opens no more.
  player_->Destroy();
  runner_->RunUntilIdle();
  // Taken after the first player is gone; the second gets the same cache and must leave this count
  // alone.
  const int opens = source_.opens;
  MakePlayer(cache);
  player_->Preload(p);
  player_->Start();
  runner_->RunUntilIdle();
  samples_.clear();
  Pull(500);
  EXPECT_EQ(source_.opens, opens);
  ASSERT_FALSE(samples_.empty());
  EXPECT_EQ(samples_.front(), FakeMusicSource::SampleAt(0));
}

// Once playing, a pull takes no heap block, through the pitch stage and
// the scratch stage too.
TEST_F(AudioBgmPlayerTest, SteadyPullAllocatesNothing) {
  struct Case {
    const char* name;
    float pitch;    // 0: no pitch stage
    float scratch;  // 1: no scratch stage
  } const kCases[] = {
      {"plain", 0, 1.0f},
      {"pitch", 1.25f, 1.0f},
      {"scratch", 0, 0.5f},
      {"both", 1.25f, 0.5f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The factories outlive a case, so the pitch stage of the one before has to be taken out.
    make_pitch_shifter_ = nullptr;
    if (c.pitch > 0) {
      make_pitch_shifter_ = [] {
        return std::make_unique<AudioTimeStretcher>();
      };
    }
    make_scratch_ = [] { return std::make_unique<PassThroughScratch>(); };
    if (player_)
      player_->Destroy();
    runner_->RunUntilIdle();
    PreloadAndStart(Params(0, 0, -1));
    if (c.pitch > 0)
      player_->SetPitch(c.pitch);
    player_->SetScratchSpeedRate(c.scratch);
    runner_->RunUntilIdle();
    // Gives buffers time to reach their working size before counting starts.
    Pull(500);
    int allocations = 0;
    int with_data = 0;
    for (int i = 0; i < 50; ++i) {
      // The decode timer's work on the player's sequence is not counted.
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(10));
      mav_testing::ScopedAllocationCounter counter;
      const AudioBgmMixer::BgmFrameInfo info =
          player_->GetPlayoutFrame(48000, 10);
      // Read right after the pull, so nothing later in the loop body is counted.
      allocations += counter.total();
      with_data += info.has_data ? 1 : 0;
    }
    // Pulls that returned no music would pass the allocation check without proving anything.
    EXPECT_EQ(50, with_data);
    EXPECT_EQ(0, allocations);
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
