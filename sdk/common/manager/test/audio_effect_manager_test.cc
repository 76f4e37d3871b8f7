/*
 * Drives an AudioEffectManager over recording fakes and compares the calls it makes, in order,
 * with lists of texts. The fake engine, the fake proxy and the observers write into one shared
 * CallLog, so the order across them is checked too. A test calls the manager, then Settle() lets
 * the runner's steps run, then the dispatcher's callbacks, and takes the log, leaving it empty for
 * the next step. The manager's own log lines are caught apart from that, by a ScopedLogRecorder
 * that has to exist before the call under test.
 */
#include "sdk/common/manager/audio_effect_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/threading/thread.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/common/manager/test/fake_manager_parts.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace manager {
namespace audio_effect_manager_test {
namespace {

using internal::AudioMusicParam;
using testing::Call;
using testing::CallLog;

class RecordingPlayObserver : public internal::MusicPlayObserver {
 public:
  explicit RecordingPlayObserver(std::shared_ptr<CallLog> log)
      : log_(std::move(log)) {}
  void onStart(int64_t id, int code) override {
    log_->Add(Call("onStart", id, code));
  }
  void onPlayProgress(int64_t id, int64_t current, int64_t total) override {
    log_->Add(Call("onPlayProgress", id, current, total));
  }
  void onComplete(int64_t id, int code) override {
    log_->Add(Call("onComplete", id, code));
  }

 private:
  // Private, so that an instance cannot live on the stack or in a unique_ptr: the reference count
  // alone ends it.
  ~RecordingPlayObserver() override = default;
  const std::shared_ptr<CallLog> log_;
};

class RecordingPreloadObserver : public internal::MusicPreloadObserver {
 public:
  explicit RecordingPreloadObserver(std::shared_ptr<CallLog> log)
      : log_(std::move(log)) {}
  void onLoadProgress(int64_t id, int progress) override {
    log_->Add(Call("onLoadProgress", id, progress));
  }
  void onLoadError(int64_t id, int code) override {
    log_->Add(Call("onLoadError", id, code));
  }

 private:
  ~RecordingPreloadObserver() override = default;
  const std::shared_ptr<CallLog> log_;
};

// Unlike the two observers above it is not reference counted: the manager gets a plain pointer, so
// the fixture has to keep it alive as long as the manager may call it.
class RecordingStateObserver : public AudioEffectManager::BgmStateObserver {
 public:
  explicit RecordingStateObserver(std::shared_ptr<CallLog> log)
      : log_(std::move(log)) {}
  void OnFirstBgmStarted() override { log_->Add("OnFirstBgmStarted"); }
  void OnAllBgmStopped() override { log_->Add("OnAllBgmStopped"); }

 private:
  const std::shared_ptr<CallLog> log_;
};

// Fields not set here keep the struct's defaults, which show up in the expected texts: Music(3,
// "/p.wav", true, 1) is expected as "loop 0 mode 1 seek 1 publish 1".
AudioMusicParam Music(int64_t id,
                      const std::string& path,
                      bool precise = false,
                      int mode = 0) {
  AudioMusicParam param;
  param.id = id;
  param.path = path;
  param.enable_seek_precisely = precise;
  param.cache_clean_mode = mode;
  return param;
}

// Each test gets a fresh manager with its own runner thread. The test body plays the app's thread,
// and by calling OnPlayStart() and the like it also plays the music engine reporting back.
class AudioEffectManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runner_thread_.Start());
    runner_ = runner_thread_.task_runner();
    manager_ = std::make_shared<AudioEffectManager>(nullptr, dispatcher_,
                                                    proxy_, runner_, &engine_);
    // Done on the runner and waited for, so the engine's notifications and the state observer are
    // in place before a test makes its first call.
    RunOnRunner([this] {
      manager_->AddAudioBgmManagerNotify();
      manager_->AddBgmStateObserver(&state_observer_);
    });
    // Only ids 1 and 2 get a play observer. Music started under another id, such as 7, is
    // therefore expected to make no onStart or onComplete call.
    manager_->SetMusicObserver(1, play_observer_);
    manager_->SetMusicObserver(2, play_observer_);
    manager_->SetPreloadObserver(preload_observer_);
    // Runs the steps the setters above posted and drops what set-up logged, so that a test's first
    // Settle() returns that test's calls alone.
    Settle();
  }

  // Destroy() has to run on the runner while its thread still lives, so it comes before Stop().
  // The manager may already be gone, when a test dropped it, or may have been destroyed once by
  // the test itself, so Destroy() must bear a second call.
  void TearDown() override {
    if (manager_)
      RunOnRunner([this] { manager_->Destroy(); });
    manager_.reset();
    runner_thread_.Stop();
  }

  // Returns only after the work has run: callers read the log straight afterwards, and the work
  // may refer to the caller's locals.
  void RunOnRunner(std::function<void()> work) {
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce([](std::function<void()> w) { w(); },
                                         std::move(work)));
    testing::Flush(runner_.get());
  }
  // Lets the posted steps run, then the dispatcher's callbacks; returns and
  // forgets what was called.
  std::vector<std::string> Settle() {
    // The runner goes first because its steps are what post the observer callbacks; with the two
    // swapped, those callbacks would stay queued and turn up in the next Settle().
    testing::Flush(runner_.get());
    dispatcher_->RunAll();
    return log_->Take();
  }

  // The order of these members matters. The log is first because the fakes and observers below are
  // built from it, and the manager is last so that it is destroyed before the engine and the state
  // observer it was given as plain pointers.
  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
  testing::FakeAudioEngine engine_{log_};
  scoped_refptr<testing::FakeDispatcher> dispatcher_ =
      mav_base::MakeRefCounted<testing::FakeDispatcher>();
  std::shared_ptr<testing::FakeProxy> proxy_ =
      std::make_shared<testing::FakeProxy>(log_);
  scoped_refptr<RecordingPlayObserver> play_observer_ =
      mav_base::MakeRefCounted<RecordingPlayObserver>(log_);
  scoped_refptr<RecordingPreloadObserver> preload_observer_ =
      mav_base::MakeRefCounted<RecordingPreloadObserver>(log_);
  RecordingStateObserver state_observer_{log_};
  mav_base::Thread runner_thread_{"aem-runner"};
  scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  std::shared_ptr<AudioEffectManager> manager_;
};

using Calls = std::vector<std::string>;

// Checks the posting rule: a queued step is dropped if the manager or the proxy has gone by the
// time the runner reaches it, even though both were alive when the call was made.
TEST_F(AudioEffectManagerTest, StepsRunOnlyWhileTheManagerAndThePipelineLive) {
  struct Case {
    const char* name;
    bool drop_proxy;
    bool drop_manager;
    Calls expected;
  };
  const Case kCases[] = {
      {"both live", false, false, {"bgm Pause 1"}},
      {"pipeline gone", true, false, {}},
      {"manager gone", false, true, {"bgm deleted"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Lets a row follow one that dropped the manager. A manager made here has none of the
    // observers SetUp() attaches, which these rows do not need.
    if (!manager_) {
      manager_ = std::make_shared<AudioEffectManager>(
          nullptr, dispatcher_, proxy_, runner_, &engine_);
    }
    // A proxy of the row's own, with this local as its one strong reference, so that reset()
    // really ends it. The fixture's proxy_ would be kept alive by its member.
    std::shared_ptr<testing::FakeProxy> proxy =
        std::make_shared<testing::FakeProxy>(log_);
    manager_->SetManagerProxy(proxy);
    // Drops anything logged while the parts were put in place, so that the expected list covers
    // just the queued step and the loss of a part.
    log_->Take();
    // Hold the runner so that the step is still queued when a part goes.
    mav_base::WaitableEvent release;
    // The event may be passed unretained because Settle() at the end of the row waits for the
    // runner to get past it before it leaves scope.
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce(&mav_base::WaitableEvent::Wait,
                                         mav_base::Unretained(&release)));
    manager_->PausePlayMusic(1);
    if (c.drop_proxy)
      proxy.reset();
    if (c.drop_manager)
      manager_.reset();
    // Signalled only after the drops; sooner, the step could run while both parts still live. With
    // the manager gone, "bgm deleted" comes from its destruction and no "bgm Pause 1" may appear.
    release.Signal();
    EXPECT_EQ(c.expected, Settle());
  }
}

// Checks both effects of each operation: the text of its log line and the call that reaches the
// music manager. The rows share one manager and run top down, so order counts: the stop of id 7
// reports OnAllBgmStopped because the first row started it and nothing else plays.
TEST_F(AudioEffectManagerTest,
       OperationsWriteTheirLineAndReachTheMusicManager) {
  struct Case {
    const char* line;
    std::function<void(AudioEffectManager*)> op;
    Calls expected;
  };
  // Loop count and end time are moved off their defaults so that the line has to show real values.
  // The first row's lambda holds this by reference, so it must outlive the table.
  AudioMusicParam start = Music(7, "/m.wav");
  start.loop_count = 2;
  start.end_time_ms = 900;
  const Case kCases[] = {
      {"aem_api: StartPlayMusic [id:7|path:/m.wav|loop_count:2|publish:1|"
       "cache_free_mode:CleanByLRU|start_time_ms:0|end_time_ms:900|"
       "enable_seek_precisely:0]",
       [&](AudioEffectManager* m) { m->StartPlayMusic(start); },
       {"bgm Preload 7 /m.wav loop 2 mode 0 seek 0 publish 1",
        "bgm StartPlay 7", "OnFirstBgmStarted"}},
      {"aem_api: PreloadMusic [music_param:id:3|path:/p.wav|loop_count:0|"
       "publish:1|cache_free_mode:NonClean|start_time_ms:0|end_time_ms:0|"
       "enable_seek_precisely:1]",
       [](AudioEffectManager* m) {
         // Mode 1 is written as NonClean in the line but passed on as the number 1; mode 0 in the
         // row above is written as CleanByLRU.
         m->PreloadMusic(Music(3, "/p.wav", true, 1));
       },
       {"bgm Preload 3 /p.wav loop 0 mode 1 seek 1 publish 1"}},
      {"aem_api: StopPlayMusic [id:7]",
       [](AudioEffectManager* m) { m->StopPlayMusic(7); },
       {"bgm StopPlay 7", "OnAllBgmStopped"}},
      {"aem_api: PausePlayMusic [id:4]",
       [](AudioEffectManager* m) { m->PausePlayMusic(4); },
       {"bgm Pause 4"}},
      {"aem_api: ResumePlayMusic [id:4]",
       [](AudioEffectManager* m) { m->ResumePlayMusic(4); },
       {"bgm Resume 4"}},
      {"aem_api: SetMusicPublishVolume [id:4|volume:30]",
       [](AudioEffectManager* m) { m->SetMusicPublishVolume(4, 30); },
       {"bgm SetPublishVolume 4 30"}},
      {"aem_api: SetMusicPlayoutVolume [id:4|volume:40]",
       [](AudioEffectManager* m) { m->SetMusicPlayoutVolume(4, 40); },
       {"bgm SetPlayoutVolume 4 40"}},
      {"aem_api: SetAllMusicVolume [volume:50]",
       [](AudioEffectManager* m) { m->SetAllMusicVolume(50); },
       {"bgm SetAllVolume 50"}},
      {"aem_api: SetMusicPitch [id:4|pitch:-1.5]",
       [](AudioEffectManager* m) { m->SetMusicPitch(4, -1.5f); },
       {"bgm SetPitch 4 -1.5"}},
      {"aem_api: SetMusicSpeedRate [id:4|speed_rate:1.25]",
       [](AudioEffectManager* m) { m->SetMusicSpeedRate(4, 1.25f); },
       {"bgm SetSpeedRate 4 1.25"}},
      {"aem_api: SeekMusicToPosInTime [id:4|pts:500]",
       [](AudioEffectManager* m) { m->SeekMusicToPosInTime(4, 500); },
       {"bgm Seek 4 500"}},
      {"aem_api: SetMusicActiveSoundChannel [id:4|channel:2]",
       [](AudioEffectManager* m) {
         m->SetMusicActiveSoundChannel(4, audio::kBgmSoundChannelRight);
       },
       {"bgm SetActiveSoundChannel 4 2"}},
      // The scratch rate changes per touch: no line.
      {nullptr,
       [](AudioEffectManager* m) { m->SetMusicScratchSpeedRate(4, 2); },
       {"bgm SetScratchSpeedRate 4 2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line ? c.line : "no line");
    // Made anew for each row, so the count of 1 cannot include a line from an earlier row.
    mav_testing::ScopedLogRecorder logs;
    c.op(manager_.get());
    EXPECT_EQ(c.expected, Settle());
    // A row without a line has to prove that no "aem_api" line at all was written, not just that
    // one text is absent.
    if (c.line)
      EXPECT_EQ(1, logs.Count(c.line));
    else
      EXPECT_EQ(0, logs.Count("aem_api"));
  }
}

// Two ids are playing, so the stop is expected as one StopPlay for each, in id order, and a single
// OnAllBgmStopped after the last.
TEST_F(AudioEffectManagerTest,
       StopAllWritesItsNameAloneAndStopsEveryPlayingId) {
  manager_->StartPlayMusic(Music(1, "/a.wav"));
  manager_->StartPlayMusic(Music(2, "/b.wav"));
  Settle();
  mav_testing::ScopedLogRecorder logs;
  manager_->StopAllPlayMusic();
  EXPECT_EQ((Calls{"bgm StopPlay 1", "bgm StopPlay 2", "OnAllBgmStopped"}),
            Settle());
  // The whole text is compared, with the space that follows the name, so a line that gained fields
  // would fail here.
  std::vector<std::string> lines = logs.Find("aem_api: StopAllPlayMusic");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("aem_api: StopAllPlayMusic ", lines[0]);
}

// The observer lines name the observer handed in (it moves into the step
// that installs it, after the line is made).
TEST_F(AudioEffectManagerTest, ObserverLinesNameTheObserver) {
  std::ostringstream address;
  // Taken from the fixture's own reference. A line made after the observer had moved into the step
  // would show a null pointer instead of this address.
  address << static_cast<const void*>(play_observer_.get());
  std::ostringstream preload_address;
  preload_address << static_cast<const void*>(preload_observer_.get());
  mav_testing::ScopedLogRecorder logs;
  manager_->SetMusicObserver(3, play_observer_);
  manager_->SetPreloadObserver(preload_observer_);
  Settle();
  EXPECT_EQ(1, logs.Count("aem_api: SetMusicObserver [music_id:3|observer:" +
                          address.str() + "]"));
  EXPECT_EQ(1, logs.Count("aem_api: SetPreloadObserver [preload_observer:" +
                          preload_address.str() + "]"));
}

// The steps build on each other: id 1 stays playing, 14 stays an unfinished precise preload, and
// 10 and 11 are finished ones by the time the table runs.
TEST_F(AudioEffectManagerTest, PreloadRules) {
  // A playing id cannot be preloaded.
  manager_->StartPlayMusic(Music(1, "/a.wav"));
  Settle();
  // Refused with -4004 before the music manager hears of it: the expected list has no "bgm
  // Preload" call.
  manager_->PreloadMusic(Music(1, "/a.wav", true));
  EXPECT_EQ((Calls{"onLoadError 1 -4004"}), Settle());

  // An identical repeat of an unfinished precise preload does nothing.
  manager_->PreloadMusic(Music(14, "/w.wav", true));
  Settle();
  manager_->PreloadMusic(Music(14, "/w.wav", true));
  EXPECT_EQ(Calls{}, Settle());

  // Two finished precise preloads, one good and one failed.
  manager_->PreloadMusic(Music(10, "/x.wav", true));
  manager_->PreloadMusic(Music(11, "/y.wav", true));
  // Progress 100 is what marks a preload as finished; the error on the next line finishes id 11 as
  // well.
  manager_->OnPreloadProgress(10, 100);
  manager_->OnPreloadError(11, -4001, "cannot open");
  EXPECT_EQ((Calls{"bgm Preload 10 /x.wav loop 0 mode 0 seek 1 publish 1",
                   "bgm Preload 11 /y.wav loop 0 mode 0 seek 1 publish 1",
                   "onLoadProgress 10 100", "onLoadError 11 -4001"}),
            Settle());

  struct Case {
    const char* name;
    AudioMusicParam param;
    Calls expected;
  };
  // The last row repeats id 11, which failed with -4001: the repeat reports progress 100, not the
  // earlier error, and does not load again.
  const Case kCases[] = {
      {"a third precise preload is over the limit",
       Music(12, "/z.wav", true),
       {"onLoadError 12 -4003"}},
      {"a plain one is not",
       Music(13, "/z.wav", false),
       {"bgm Preload 13 /z.wav loop 0 mode 0 seek 0 publish 1"}},
      {"an identical repeat of a finished one reports it done",
       Music(11, "/y.wav", true),
       {"onLoadProgress 11 100"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    manager_->PreloadMusic(c.param);
    EXPECT_EQ(c.expected, Settle());
  }
}

// Covers a start whose path matches the preload and one whose path differs. In both the settings
// of the preload are used, not those of the start.
TEST_F(AudioEffectManagerTest, StartUsesAMatchingPreloadAndItsSettings) {
  manager_->PreloadMusic(Music(1, "/a.wav", true, 1));
  Settle();
  {
    mav_testing::ScopedLogRecorder logs;
    // The start asks neither precise seeking nor mode 1; the preload's win.
    manager_->StartPlayMusic(Music(1, "/a.wav"));
    // No "bgm Preload" call here: the preloaded music is started as it is.
    EXPECT_EQ((Calls{"bgm StartPlay 1", "OnFirstBgmStarted"}), Settle());
    EXPECT_EQ(1, logs.Count("StartPlay music, did_preload: 1 ,music_param: "));
  }
  // Id 1 has to stop first, otherwise starting id 2 would not be a first start and
  // OnFirstBgmStarted would be missing below.
  manager_->StopPlayMusic(1);
  manager_->PreloadMusic(Music(2, "/b.wav", true, 1));
  Settle();
  // The path differs from the preloaded /b.wav, so the music is loaded again from /other.wav.
  // Music() asks for mode 0 and no precise seeking here, yet "mode 1 seek 1" is expected, carried
  // over from the preload.
  manager_->StartPlayMusic(Music(2, "/other.wav"));
  EXPECT_EQ((Calls{"bgm Preload 2 /other.wav loop 0 mode 1 seek 1 publish 1",
                   "bgm StartPlay 2", "OnFirstBgmStarted"}),
            Settle());
}

// With mode 1 an ended music stays loaded: no StopPlay at the end, and the restart goes straight
// to StartPlay. With mode 0 the end stops it and the restart has to preload again. OnAllBgmStopped
// comes before onComplete because it is called on the runner, while onComplete waits for the
// dispatcher.
TEST_F(AudioEffectManagerTest, AnEndKeepsOnlyAReusableMusicsPreload) {
  struct Case {
    int mode;
    Calls end;
    Calls restart;
  };
  const Case kCases[] = {
      {1,
       {"OnAllBgmStopped", "onComplete 1 0"},
       {"bgm StartPlay 1", "OnFirstBgmStarted"}},
      {0,
       {"bgm StopPlay 1", "OnAllBgmStopped", "onComplete 1 0"},
       {"bgm Preload 1 /a.wav loop 0 mode 0 seek 0 publish 1",
        "bgm StartPlay 1", "OnFirstBgmStarted"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    manager_->PreloadMusic(Music(1, "/a.wav", false, c.mode));
    manager_->StartPlayMusic(Music(1, "/a.wav", false, c.mode));
    Settle();
    manager_->OnPlayEnd(1, 0, "");
    EXPECT_EQ(c.end, Settle());
    manager_->StartPlayMusic(Music(1, "/a.wav", false, c.mode));
    EXPECT_EQ(c.restart, Settle());
    // The next row preloads id 1 again, which would be refused while that id is still playing.
    manager_->StopPlayMusic(1);
    Settle();
  }
}

TEST_F(AudioEffectManagerTest, ObserversHearThroughTheDispatcherUntilClean) {
  manager_->StartPlayMusic(Music(1, "/a.wav"));
  Settle();
  manager_->OnPlayStart(1, 0, "");
  manager_->OnPlayProgress(1, 1000, 5000);
  // An id that is not playing hears its progress but not its start.
  manager_->OnPlayStart(2, 0, "");
  manager_->OnPlayProgress(2, 10, 20);
  // Flushes the runner alone, not with Settle(), to show that the callbacks are queued at the
  // dispatcher and not made on the runner.
  testing::Flush(runner_.get());
  EXPECT_EQ(Calls{}, log_->Take()) << "called before the dispatcher ran";
  dispatcher_->RunAll();
  EXPECT_EQ((Calls{"onStart 1 0", "onPlayProgress 1 1000 5000",
                   "onPlayProgress 2 10 20"}),
            log_->Take());

  // A failed start drops the id and tells its observer.
  manager_->StartPlayMusic(Music(2, "/b.wav"));
  Settle();
  // StopPlay is made on the runner and so precedes onStart. Id 1 is still playing, so
  // OnAllBgmStopped is not expected.
  manager_->OnPlayStart(2, -4001, "cannot open");
  EXPECT_EQ((Calls{"bgm StopPlay 2", "onStart 2 -4001"}), Settle());

  RunOnRunner([this] { manager_->Clean(); });
  // The dispatcher has not run, yet OnAllBgmStopped is in the log: state observers are called
  // directly on the runner.
  EXPECT_EQ((Calls{"bgm Reset", "OnAllBgmStopped"}), log_->Take());
  manager_->OnPlayProgress(1, 2000, 5000);
  // After Clean() an end still stops the music in the engine, but there is no onComplete, and no
  // second OnAllBgmStopped since nothing counts as playing.
  manager_->OnPlayEnd(1, 0, "");
  EXPECT_EQ((Calls{"bgm StopPlay 1"}), Settle());
  EXPECT_EQ(0, manager_->GetMusicCurrentPosInMS(7));

  // An empty observer removes the id's entry; an empty preload observer
  // silences preload reports.
  manager_->SetMusicObserver(1, play_observer_);
  manager_->SetMusicObserver(1, nullptr);
  manager_->SetPreloadObserver(nullptr);
  manager_->PreloadMusic(Music(5, "/c.wav"));
  manager_->OnPlayProgress(1, 1, 2);
  manager_->OnPreloadProgress(5, 100);
  EXPECT_EQ((Calls{"bgm Preload 5 /c.wav loop 0 mode 0 seek 0 publish 1"}),
            Settle());
}

// StartPlayMusic() without an earlier preload loads the music itself. The app did not ask for that
// load, so neither its progress nor its error may reach the preload observer.
TEST_F(AudioEffectManagerTest, ImplicitPreloadsReachNoPreloadObserver) {
  manager_->StartPlayMusic(Music(1, "/a.wav"));
  Settle();
  manager_->OnPreloadProgress(1, 50);
  manager_->OnPreloadError(1, -4002, "bad data");
  EXPECT_EQ(Calls{}, Settle());
}

// The number of playing ids goes 1, 2, 1, 0, 1. Only the steps from 0 to 1 and from 1 to 0 are
// reported, which gives three calls for five operations.
TEST_F(AudioEffectManagerTest,
       MusicStateObserversHearTheFirstStartAndLastStop) {
  manager_->StartPlayMusic(Music(1, "/a.wav"));
  manager_->StartPlayMusic(Music(2, "/b.wav"));
  manager_->StopPlayMusic(1);
  manager_->StopPlayMusic(2);
  manager_->StartPlayMusic(Music(1, "/a.wav"));
  Calls states;
  for (const std::string& call : Settle()) {
    // True only for a text that begins with "On": this keeps the state observer's calls and leaves
    // out the "bgm" ones and the play observer's, which begin with a small "on".
    if (call.rfind("On", 0) == 0)
      states.push_back(call);
  }
  EXPECT_EQ(
      (Calls{"OnFirstBgmStarted", "OnAllBgmStopped", "OnFirstBgmStarted"}),
      states);
}

// The getters return their answers directly, with no flush in between and nothing written to the
// call log; a path without a known duration gives -1.
TEST_F(AudioEffectManagerTest, GettersAnswerAtOnce) {
  EXPECT_EQ(1234, manager_->GetMusicCurrentPosInMS(1));
  EXPECT_EQ(5000, manager_->GetMusicDurationInMS("/known.wav"));
  EXPECT_EQ(-1, manager_->GetMusicDurationInMS("/missing.wav"));
  EXPECT_EQ(Calls{}, log_->Take());
}

// Reverb type and pitch are expected at two places, the voice effects and the ear monitoring, so
// that both get the same value. The voice changer goes to the effects alone, and the capture
// volume to the proxy.
TEST_F(AudioEffectManagerTest, VoiceEffectsReachTheEngineStages) {
  struct Case {
    const char* line;
    std::function<void(AudioEffectManager*)> op;
    Calls expected;
  };
  const Case kCases[] = {
      {"aem_api: SetVoiceReverbType [type:GreateHall]",
       [](AudioEffectManager* m) {
         m->SetVoiceReverbType(internal::kVoiceReverbGreatHall);
       },
       {"fx SetReverbType 3", "dev SetEarMonitoringReverbType 3"}},
      {"aem_api: SetVoiceReverbType [type:]",
       [](AudioEffectManager* m) {
         // A value outside the enum is passed on unchanged as 12; only its text in the line is
         // empty.
         m->SetVoiceReverbType(static_cast<internal::VoiceReverbType>(12));
       },
       {"fx SetReverbType 12", "dev SetEarMonitoringReverbType 12"}},
      {"aem_api: SetVoiceChangerType [type:Ethereal]",
       [](AudioEffectManager* m) {
         m->SetVoiceChangerType(internal::kVoiceChangerEthereal);
       },
       {"fx SetChangerType 11"}},
      {"aem_api: SetVoicePitch [pitch:0.5]",
       [](AudioEffectManager* m) { m->SetVoicePitch(0.5); },
       {"fx SetPitch 0.5", "dev SetEarMonitoringPitch 0.5"}},
      {"aem_api: SetVoiceCaptureVolume [volume:80]",
       [](AudioEffectManager* m) { m->SetVoiceCaptureVolume(80); },
       {"proxy SetAudioCaptureVolume 80"}},
      {"aem_api: EnableAudioEarMonitoring [enable:True]",
       [](AudioEffectManager* m) { m->EnableAudioEarMonitoring(true); },
       {"dev SetEarMonitoringEnabled 1"}},
      {"aem_api: SetAudioEarMonitoringVolume [volume:60]",
       [](AudioEffectManager* m) { m->SetAudioEarMonitoringVolume(60); },
       {"dev SetEarMonitoringVolume 60"}},
      {"aem_api: EnableAudioEarMonitoring [enable:False]",
       [](AudioEffectManager* m) { m->EnableAudioEarMonitoring(false); },
       {"dev SetEarMonitoringEnabled 0"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    mav_testing::ScopedLogRecorder logs;
    c.op(manager_.get());
    EXPECT_EQ(c.expected, Settle());
    EXPECT_EQ(1, logs.Count(c.line));
  }
  // Nothing is kept here: the last call wins in the engine.
  manager_->SetVoiceReverbType(internal::kVoiceReverbKTV);
  manager_->SetVoiceReverbType(internal::kVoiceReverbStudio);
  EXPECT_EQ((Calls{"fx SetReverbType 1", "dev SetEarMonitoringReverbType 1",
                   "fx SetReverbType 9", "dev SetEarMonitoringReverbType 9"}),
            Settle());
}

TEST_F(AudioEffectManagerTest, CaptureVolumeAfterThePipelineIsGoneDoesNothing) {
  // This drops the one strong reference; the manager has only a weak one, so the step finds no
  // pipeline when it runs.
  proxy_.reset();
  manager_->SetVoiceCaptureVolume(80);
  EXPECT_EQ(Calls{}, Settle());
}

// A destroyed manager still takes calls: the preload reaches the music manager, but the progress
// reported for ids 5 and 1 finds no observer left.
TEST_F(AudioEffectManagerTest, DestroyForgetsObserversAndEvents) {
  RunOnRunner([this] { manager_->Destroy(); });
  EXPECT_EQ((Calls{"bgm RemoveNotifyCallback", "bgm Reset"}), log_->Take());
  manager_->PreloadMusic(Music(5, "/c.wav", true));
  manager_->OnPreloadProgress(5, 100);
  manager_->OnPlayProgress(1, 1, 2);
  EXPECT_EQ((Calls{"bgm Preload 5 /c.wav loop 0 mode 0 seek 1 publish 1"}),
            Settle());
}

}  // namespace
}  // namespace audio_effect_manager_test
}  // namespace manager
}  // namespace mavel
