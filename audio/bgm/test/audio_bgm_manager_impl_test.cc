#include "audio/bgm/audio_bgm_manager_impl.h"

#include <stdint.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "audio/bgm/test/fake_music_reader.h"
#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "testing/allocation_counter.h"
#include "testing/mock_time_task_runner.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace audio_bgm_manager_impl_test {
namespace {

using music_test::EventLog;
using music_test::FakeMusicSource;

using AbnormalEventCallback =
    std::function<void(ZyAbnormalEvent, const std::string&)>;

// Both counts are atomic because the threads test calls StartPlay and StopPlay from two threads at
// once.
class CountingClient : public AudioBgmManagerInterface::Client {
 public:
  void OnBgmStartPlayout(const scoped_refptr<AudioTrack>&) override {
    ++starts;
  }
  void OnBgmStopPlayout(const scoped_refptr<AudioTrack>&) override { ++stops; }
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
};

// The fields are plain because a frame arrives during a mixer pull, and the tests that read them
// pull on their own thread. The threads test pulls elsewhere and never reads them.
class PublishRecorder : public AudioBgmManagerInterface::PublishObserver {
 public:
  void OnBgmPublishFrame(const AudioFrame* frame) override {
    ++frames;
    // A frame without data counts as a frame but records the sample 0.
    first_sample = frame->GetData()
                       ? reinterpret_cast<const int16_t*>(frame->GetData())[0]
                       : 0;
  }
  int frames = 0;
  int16_t first_sample = 0;
};

// What the component was told, and one copyrighted path it knows.
class FakeToolkit : public CopyrightedMusicToolkit {
 public:
  // The vector is borrowed and must outlive the toolkit, which the manager's processor owns.
  explicit FakeToolkit(std::vector<std::string>* reports) : reports_(reports) {}
  bool IsAvailable() override { return true; }
  std::string GetMusicUri(const std::string& path) override {
    // Other paths come back unchanged, so plain files pass through the same lookup.
    return path == "CopyRightMusic://song" ? "/music/a.mp3" : path;
  }
  void UploadMusicPlayInfo(const std::string& action,
                           const std::string& uri,
                           int64_t position_ms) override {
    reports_->push_back(action + " " + std::to_string(position_ms));
  }

 private:
  std::vector<std::string>* const reports_;
};

class AudioBgmManagerImplTest : public ::testing::Test {
 protected:
  // handle_ makes runner_ the current task runner of the test's thread, and it has to be in place
  // before log_ is added, since events are delivered on the sequence that added the callback.
  AudioBgmManagerImplTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        handle_(runner_) {
    // The bases keep the two sources apart by ear: samples of b start from 5000, so a mix that
    // contains b can be told from one with only a.
    sources_["/music/a.mp3"].base = 0;
    sources_["/music/b.mp3"].base = 5000;
    AudioBgmPlayer::Environment env;
    env.task_runner = runner_;
    env.tick_clock = runner_->clock();
    // An unknown path gives nullptr, which the player treats as a failed open. The pointers into
    // the map stay valid because std::map never moves its nodes.
    env.open_reader = music_test::FakeOpener([this](const std::string& path) {
      auto it = sources_.find(path);
      return it == sources_.end() ? nullptr : &it->second;
    });
    manager_ = std::make_unique<AudioBgmManagerImpl>(
        &client_, env,
        std::make_unique<CopyrightedMusicProcessor>(
            std::make_unique<FakeToolkit>(&reports_), runner_->clock()));
    manager_->AddNotifyCallback(&log_);
  }
  ~AudioBgmManagerImplTest() override {
    // The manager goes first, while the client, the log and the sources it points to still exist.
    // Running the queue then finishes work it has posted, and clearing drops what is delayed
    // beyond the present mock time.
    manager_.reset();
    runner_->RunUntilIdle();
    runner_->ClearPendingTasks();
  }

  static AudioBgmParams Params(const std::string& path, bool publish = true) {
    AudioBgmParams p;
    p.path = path;
    p.publish = publish;
    return p;
  }

  // Pulls the mixer like the playout thread; the number of pulls with
  // music.
  int Pull(int ms) {
    // Each round advances the clock before it pulls, so due player work runs first. Pull(200)
    // makes 20 pulls, and the result is 20 only if each one gave music.
    int with_music = 0;
    for (int t = 0; t < ms; t += 10) {
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(10));
      AudioFrame out;
      if (manager_->mixer()->GetAudioFrameWithInfo(48000, 10, &out) ==
          AudioTrack::AudioFrameInfo::kNormal) {
        ++with_music;
        // A pull without music leaves the sample of the last good pull in place.
        last_playout_sample_ = out.GetMutablePcm()[0];
      }
    }
    return with_music;
  }

  scoped_refptr<AudioBgmPlayer> Player(int64_t id) {
    return manager_->PlayerForTesting(id);
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  mav_base::SequencedTaskRunnerHandle handle_;
  std::map<std::string, FakeMusicSource> sources_;
  CountingClient client_;
  std::vector<std::string> reports_;
  EventLog log_;
  std::unique_ptr<AudioBgmManagerImpl> manager_;
  int16_t last_playout_sample_ = 0;
};

TEST_F(AudioBgmManagerImplTest, MissingPlayersWarnAndRaiseNothing) {
  mav_testing::ScopedLogRecorder logs;
  const std::function<void()> kCalls[] = {
      [&] { manager_->StartPlay(7); },
      [&] { manager_->Pause(7); },
      [&] { manager_->Resume(7); },
      [&] { manager_->Seek(7, 10); },
      [&] { manager_->SetPitch(7, 1.5f); },
      [&] { manager_->SetSpeedRate(7, 1.5f); },
      [&] { manager_->SetScratchSpeedRate(7, 1.5f); },
      [&] { manager_->SetActiveSoundChannel(7, kBgmSoundChannelLeft); },
      [&] { EXPECT_EQ(manager_->GetTotalDurationInMs(7), 0); },
      [&] { EXPECT_EQ(manager_->GetCurrentPositionInMs(7), 0); },
  };
  for (const auto& call : kCalls) {
    // Clearing before each call means a warning left by an earlier call can't satisfy the check
    // for this one.
    logs.Clear();
    call();
    EXPECT_TRUE(logs.Has("player not exist. bgm id:7"));
  }
  // Events are posted, so the empty log proves something only after the queue has run.
  runner_->RunUntilIdle();
  EXPECT_TRUE(log_.events.empty());
  EXPECT_EQ(client_.starts.load(), 0);
}

TEST_F(AudioBgmManagerImplTest, VolumesWaitForThePreloadAndFollowAllVolume) {
  manager_->SetPlayoutVolume(7, 30);
  manager_->Preload(7, Params("/music/a.mp3"));
  runner_->RunUntilIdle();
  EXPECT_EQ(Player(7)->GetPlayoutVolume(), 30);
  // Only the playout volume was set ahead, so publish shows the 60 a player has when nobody set
  // one.
  EXPECT_EQ(Player(7)->GetPublishVolume(), 60);
  // A second preload keeps the old player's volumes; the waiting ones are
  // gone.
  manager_->SetPublishVolume(7, 44);
  runner_->RunUntilIdle();
  manager_->Preload(7, Params("/music/a.mp3"));
  runner_->RunUntilIdle();
  EXPECT_EQ(Player(7)->GetPlayoutVolume(), 30);
  EXPECT_EQ(Player(7)->GetPublishVolume(), 44);

  manager_->SetPublishVolume(9, 10);
  // The later call wins everywhere: it overrides the waiting 10 of id 9, changes the live player
  // 7, and also reaches id 11, which has neither a player nor a waiting volume yet.
  manager_->SetAllVolume(80);
  manager_->Preload(9, Params("/music/b.mp3"));
  manager_->Preload(11, Params("/music/b.mp3"));
  runner_->RunUntilIdle();
  for (int64_t id : {7, 9, 11}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Player(id)->GetPlayoutVolume(), 80);
    EXPECT_EQ(Player(id)->GetPublishVolume(), 80);
  }
  // StopPlay forgets waiting volumes too.
  manager_->SetPlayoutVolume(12, 5);
  manager_->StopPlay(12);
  manager_->Preload(12, Params("/music/b.mp3"));
  runner_->RunUntilIdle();
  // The waiting 5 is gone, but the 80 from SetAllVolume still applies to new players.
  EXPECT_EQ(Player(12)->GetPlayoutVolume(), 80);
}

TEST_F(AudioBgmManagerImplTest, ASecondPreloadReplacesThePlayerWithoutAnEnd) {
  manager_->Preload(1, Params("/music/a.mp3"));
  manager_->Preload(2, Params("/music/b.mp3"));
  manager_->StartPlay(1);
  manager_->StartPlay(2);
  Pull(200);
  EXPECT_EQ(client_.starts.load(), 2);
  // Holding a reference keeps the old player alive, so the new one can't be created at the same
  // address and the comparison below means what it says.
  const scoped_refptr<AudioBgmPlayer> old = Player(1);
  manager_->Preload(1, Params("/music/a.mp3"));
  Pull(200);
  EXPECT_NE(Player(1), old);
  // The mixer stays in the engine while id 2 plays.
  EXPECT_EQ(client_.stops.load(), 0);
  // rfind with position 0 can match only at the front of the string, so this rejects events that
  // begin with "end".
  for (const std::string& e : log_.events)
    EXPECT_NE(e.rfind("end", 0), 0u) << e;
  // The new player 1 was preloaded but never started, so id 2 is the last one playing and stopping
  // it takes the mixer out of the engine.
  manager_->StopPlay(2);
  EXPECT_EQ(client_.stops.load(), 1);
  EXPECT_FALSE(Player(2));
}

TEST_F(AudioBgmManagerImplTest, PublishFollowsTheSwitchOfLaterPreloads) {
  PublishRecorder publish;
  manager_->AddPublishObserver(&publish);
  manager_->AddPublishObserver(&publish);  // once only
  // At full volume the samples are not attenuated, which the comparisons with 5000 rely on.
  manager_->SetAllVolume(100);
  manager_->Preload(1, Params("/music/a.mp3"));
  // The switch falls between the two preloads: player 1 keeps publishing, while player 2 stays
  // unpublished although its own params ask for it.
  manager_->SetPublishOn(false);
  manager_->Preload(2, Params("/music/b.mp3"));
  manager_->StartPlay(1);
  manager_->StartPlay(2);
  // 100 ms are 10 pulls. The observer was added twice, and a second entry would make 20 frames.
  EXPECT_EQ(Pull(100), 10);
  EXPECT_EQ(publish.frames, 10);
  // Id 2 is heard but not published.
  EXPECT_LT(publish.first_sample, 5000);
  EXPECT_GT(last_playout_sample_, 5000);
  // With player 1 gone only the unpublished player 2 is left, so playout goes on and the frame
  // count stays at 10.
  manager_->StopPlay(1);
  Pull(100);
  EXPECT_EQ(publish.frames, 10);
  // The recorder is a local and dies before the fixture's manager, so it has to be taken off the
  // list here.
  manager_->RemovePublishObserver(&publish);
}

TEST_F(AudioBgmManagerImplTest, EventsReachEachCallbackOnItsOwnSequence) {
  mav_base::Thread thread_a("bgm-a"), thread_b("bgm-b");
  ASSERT_TRUE(thread_a.Start());
  ASSERT_TRUE(thread_b.Start());
  // The thread id is stored before the promise is set, so the test thread may read it once its
  // wait returns. The promise can be set once only, so a second start event would throw.
  struct ThreadLog : EventLog {
    void OnPlayStart(int64_t id, int code, const std::string& msg) override {
      thread = mav_base::PlatformThread::CurrentId();
      EventLog::OnPlayStart(id, code, msg);
      done.set_value();
    }
    mav_base::PlatformThreadId thread{};
    std::promise<void> done;
  };
  ThreadLog log_a, log_b, removed;
  // Adds the callback on the given thread and returns that thread's id. The posted task uses a
  // promise on this stack, which works because the call blocks until the task has set it.
  auto file_on = [&](mav_base::Thread& thread, AudioBgmNotifyCallback* cb) {
    std::promise<mav_base::PlatformThreadId> filed;
    thread.task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(
                       [](AudioBgmManagerImpl* m, AudioBgmNotifyCallback* cb,
                          std::promise<mav_base::PlatformThreadId>* p) {
                         m->AddNotifyCallback(cb);
                         p->set_value(mav_base::PlatformThread::CurrentId());
                       },
                       manager_.get(), cb, &filed));
    return filed.get_future().get();
  };
  const auto id_a = file_on(thread_a, &log_a);
  const auto id_b = file_on(thread_b, &log_b);
  file_on(thread_b, &removed);
  // Removal comes from a different thread than the one that added the callback, and must still
  // keep every event away from it.
  manager_->RemoveNotifyCallback(&removed);
  manager_->Preload(1, Params("/music/a.mp3"));
  manager_->StartPlay(1);
  // Runs the player's work on the mock runner. The start events then travel to the two real
  // threads, which is why the test waits on the promises next.
  runner_->RunUntilIdle();
  log_a.done.get_future().wait();
  log_b.done.get_future().wait();
  EXPECT_EQ(log_a.thread, id_a);
  EXPECT_EQ(log_b.thread, id_b);
  manager_->RemoveNotifyCallback(&log_a);
  manager_->RemoveNotifyCallback(&log_b);
  // Stopping joins the threads, so no late event can reach the locals and the logs can be read
  // without a lock.
  thread_a.Stop();
  thread_b.Stop();
  EXPECT_TRUE(removed.events.empty());
  EXPECT_EQ(log_.events, (std::vector<std::string>{"start 0"}));
}

TEST_F(AudioBgmManagerImplTest, OpenAndDecodeFailuresGoToTheMainQueue) {
  struct Recorder {
    // The same owner is passed when subscribing and unsubscribing, which ties the two calls
    // together.
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    std::vector<std::string> events;
  } recorder;
  // Runs a task on the main queue and waits for it. The captured references stay valid because the
  // caller blocks, but a call made from the main queue itself would wait forever.
  auto on_main = [](std::function<void()> task) {
    std::promise<void> done;
    core::GetMainQueue()->ForceAsync(FROM_HERE,
                                     std::function<void()>([&task, &done] {
                                       task();
                                       done.set_value();
                                     }));
    done.get_future().wait();
  };
  on_main([&] {
    core::SubscribeEvent(
        core::NotificationId::kAudioAbnormalEvent, std::string(),
        core::Location(__FILE__, __LINE__), recorder.owner,
        AbnormalEventCallback(
            [&recorder](ZyAbnormalEvent event, const std::string& text) {
              recorder.events.push_back(std::to_string(event) + " " + text);
            }));
  });
  manager_->Preload(3, Params("/music/missing.mp3"));
  runner_->RunUntilIdle();
  // These two go straight to the manager's handler, without a player. Code -4002 becomes abnormal
  // event 10016, the failed open above (-4001) becomes 10015, and -1 raises no abnormal event.
  manager_->OnPreloadError(4, -4002, "decode failed");
  manager_->OnPreloadError(5, -1, "other");
  // An empty task flushes the queue: abnormal events posted earlier have run by the time it
  // returns.
  on_main([] {});
  on_main([&] {
    core::NotificationCenter::GetInstance()->UnsubscribeEvent(
        core::NotificationId::kAudioAbnormalEvent, std::string(),
        recorder.owner);
  });
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{
                "10015 Fail to open the file./music/missing.mp3",
                "10016 decode failed"}));
  ASSERT_GE(log_.events.size(), 2u);
  EXPECT_EQ(log_.events[0],
            "preload-error -4001 Fail to open the file./music/missing.mp3");
}

TEST_F(AudioBgmManagerImplTest, ResetDropsPlayersAndPublishObserversOnly) {
  PublishRecorder publish;
  manager_->AddPublishObserver(&publish);
  manager_->Preload(1, Params("/music/a.mp3"));
  // Id 8 has no player yet, so this volume waits, and it has to survive the Reset.
  manager_->SetPlayoutVolume(8, 20);
  manager_->StartPlay(1);
  Pull(50);
  // Reset drops the observer, so this count must still hold at the end, even though player 8
  // publishes by default.
  const int frames = publish.frames;
  manager_->Reset();
  EXPECT_EQ(client_.stops.load(), 1);
  EXPECT_FALSE(Player(1));
  EXPECT_EQ(Pull(50), 0);
  // The callbacks and the waiting volumes stay.
  log_.events.clear();
  manager_->Preload(8, Params("/music/a.mp3"));
  manager_->StartPlay(8);
  Pull(50);
  EXPECT_EQ(Player(8)->GetPlayoutVolume(), 20);
  EXPECT_EQ(log_.events, (std::vector<std::string>{"start 0"}));
  EXPECT_EQ(publish.frames, frames);
}

TEST_F(AudioBgmManagerImplTest, CopyrightedMusicIsResolvedAndReported) {
  EXPECT_EQ(manager_->GetDurationByPath("/music/none.mp3"), -1);
  EXPECT_EQ(manager_->GetDurationByPath("CopyRightMusic://song"), 2000);
  manager_->Preload(1, Params("CopyRightMusic://song"));
  manager_->StartPlay(1);
  Pull(300);
  // A negative position is clamped, so the report below reads "SeekEvent 0". Running the queue
  // after each step keeps the reports in the order of the calls.
  manager_->Seek(1, -5);
  runner_->RunUntilIdle();
  manager_->Pause(1);
  runner_->RunUntilIdle();
  manager_->Resume(1);
  // 2500 ms is longer than the 2000 ms track, so playback reaches its end and the finish report
  // and the end event come last.
  Pull(2500);
  ASSERT_GE(reports_.size(), 5u);
  EXPECT_EQ(reports_[0], "StartPlay 0");
  // Progress reports carry the position when the event is passed on.
  EXPECT_EQ(reports_[1].rfind("TimedEvent ", 0), 0u);
  EXPECT_EQ(reports_[2], "SeekEvent 0");
  EXPECT_EQ(reports_[3].rfind("PausePlay ", 0), 0u);
  EXPECT_EQ(reports_[4].rfind("ResumePlay ", 0), 0u);
  EXPECT_EQ(reports_.back().rfind("FinishPlay ", 0), 0u);
  EXPECT_EQ(log_.events.back(), "end 0");
}

TEST_F(AudioBgmManagerImplTest, PullsAllocateNothingInTheSteadyState) {
  PublishRecorder publish;
  manager_->AddPublishObserver(&publish);
  manager_->Preload(1, Params("/music/a.mp3"));
  // Player 2 is heard but not published, so the playout and publish mixes differ and a pull has to
  // build both. The volume and the channel mode bring those steps into the measured path as well.
  manager_->Preload(2, Params("/music/b.mp3", false));
  manager_->SetPlayoutVolume(2, 30);
  manager_->SetActiveSoundChannel(1, kBgmSoundChannelMean);
  manager_->StartPlay(1);
  manager_->StartPlay(2);
  // Warms up the buffers. All pulls together cover 200 + 10 + 1000 = 1210 ms, well within the 2000
  // ms tracks, so music lasts to the end of the count.
  Pull(200);
  // The engine's own frame, grown by its first pull.
  AudioFrame out;
  manager_->mixer()->GetAudioFrameWithInfo(48000, 10, &out);
  int allocations = 0, with_music = 0;
  for (int i = 0; i < 100; ++i) {
    // Time moves before the counter exists, so allocations made by the players' own tasks are not
    // charged to the pull.
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(10));
    mav_testing::ScopedAllocationCounter counter;
    if (manager_->mixer()->GetAudioFrameWithInfo(48000, 10, &out) ==
        AudioTrack::AudioFrameInfo::kNormal) {
      ++with_music;
    }
    allocations += counter.total();
  }
  EXPECT_EQ(with_music, 100);
  EXPECT_EQ(allocations, 0);
  manager_->RemovePublishObserver(&publish);
}

// The mixer is pulled on one thread while players are started and stopped
// on two others, and the players work on a real thread.
TEST(AudioBgmManagerThreadsTest, PullsWhilePlayersComeAndGo) {
  mav_base::Thread player_thread("bgm-players");
  ASSERT_TRUE(player_thread.Start());
  FakeMusicSource source;
  source.duration_ms = 60000;
  AudioBgmPlayer::Environment env;
  env.task_runner = player_thread.task_runner();
  // Every path opens the same source, which all players share, so it has to outlive the player
  // thread's work.
  env.open_reader =
      music_test::FakeOpener([&source](const std::string&) { return &source; });
  CountingClient client;
  auto manager = std::make_unique<AudioBgmManagerImpl>(&client, env);
  PublishRecorder publish;
  manager->AddPublishObserver(&publish);
  std::atomic<bool> stop{false};
  std::thread playout([&] {
    AudioFrame out;
    while (!stop.load()) {
      manager->mixer()->GetAudioFrameWithInfo(44100, 10, &out);
      std::this_thread::yield();
    }
  });
  auto churn = [&](int64_t first_id) {
    for (int i = 0; i < 40; ++i) {
      // The first thread uses ids 1 to 4 and the second 100 to 103. They never share an id, but
      // each comes back to its own, so most preloads replace a player.
      const int64_t id = first_id + i % 4;
      manager->Preload(id, AudioBgmParams{"/music/a.mp3"});
      manager->StartPlay(id);
      manager->SetAllVolume(50 + i);
      manager->Seek(id, 500);
      if (i % 3 == 0)
        manager->StopPlay(id);
    }
  };
  std::thread a(churn, 1), b(churn, 100);
  a.join();
  b.join();
  // Reset runs while the playout thread is still pulling, which is part of the test.
  manager->Reset();
  stop.store(true);
  // The playout thread uses the manager, so it must be joined before the manager is destroyed. The
  // player thread stops last, while the source and the client are still alive.
  playout.join();
  manager.reset();
  player_thread.Stop();
  // Two threads with 40 rounds each call StartPlay 80 times.
  EXPECT_GE(client.starts.load(), 80);
}

}  // namespace
}  // namespace audio_bgm_manager_impl_test
}  // namespace audio
}  // namespace mavel
