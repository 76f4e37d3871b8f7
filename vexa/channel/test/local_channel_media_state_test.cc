// The local channel manager's media-state corrections and sub-video seat,
// on a virtual-time main queue with channels built on the base.
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "gtest/gtest.h"
#include "testing/local_channel/probe_local_channel.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/internal/stream_type.h"

namespace vexa {
namespace {

using mav_base::TimeDelta;

// What the manager asks of the signalling client, with the virtual time of
// each request (ms since the fixture's start).
class RecordingSignal : public LocalChannelManager::SignalRequestSink {
 public:
  explicit RecordingSignal(const mav_base::MockTimeTaskRunner* runner)
      : runner_(runner) {}

  void RequestUpdateLocalMediaState(MediaState state) override {
    media_states.push_back({Now(), state});
  }
  void RequestAuxVideoSeat(internal::AuxVideoRequestType type) override {
    seats.push_back({Now(), type});
  }

  struct MediaStateRequest {
    int64_t at_ms;
    MediaState state;
  };
  struct SeatRequest {
    int64_t at_ms;
    internal::AuxVideoRequestType type;
  };
  std::vector<MediaStateRequest> media_states;
  std::vector<SeatRequest> seats;
  int64_t start_ms = 0;

 private:
  int64_t Now() const { return runner_->clock()->NowMs() - start_ms; }

  const mav_base::MockTimeTaskRunner* const runner_;
};

class LocalChannelMediaStateTest : public testing::Test {
 protected:
  LocalChannelMediaStateTest() {
    // Well away from the clock's zero, like a real tick clock.
    runner_->FastForwardBy(TimeDelta::FromSeconds(100));
    signal_.start_ms = runner_->clock()->NowMs();
    manager_ = std::make_unique<LocalChannelManager>(
        nullptr, nullptr, nullptr, runner_, nullptr, runner_->clock());
    manager_->SetChannelFactory(
        [this](LocalChannelManager* manager, PacingSyncInterface* pacing,
               StreamType type, scoped_refptr<mav_base::SingleThreadTaskRunner>,
               scoped_refptr<mavel::OnlineLogger> logger)
            -> scoped_refptr<LocalChannelBase> {
          return mav_base::MakeRefCounted<ProbeLocalChannel>(
              manager, pacing, type, nullptr, logger, runner_->clock());
        });
    manager_->SetSignalRequestSinkForTesting(&signal_);
  }

  ~LocalChannelMediaStateTest() override {
    manager_.reset();
    runner_->ClearPendingTasks();
  }

  ProbeLocalChannel* Channel(StreamType type) {
    return static_cast<ProbeLocalChannel*>(
        manager_->GetChannelByStreamType(type).get());
  }

  ProbeLocalChannel* AddAudio() {
    manager_->CreateAudioChannel(nullptr);
    return Channel(kStreamTypeAudio);
  }

  ProbeLocalChannel* AddVideo(StreamType type) {
    auto channel = manager_->CreateVideoChannel({}, type);
    EXPECT_TRUE(channel);
    channel->EnableVideo(true);
    manager_->EnableVideoChannel(type, true);
    return static_cast<ProbeLocalChannel*>(channel.get());
  }

  void Advance(int64_t ms) {
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(ms));
  }
  int64_t NowMs() const { return runner_->clock()->NowMs() - signal_.start_ms; }

  std::vector<MediaState> SentStates() const {
    std::vector<MediaState> states;
    for (const auto& r : signal_.media_states)
      states.push_back(r.state);
    return states;
  }
  std::vector<internal::AuxVideoRequestType> SeatTypes() const {
    std::vector<internal::AuxVideoRequestType> types;
    for (const auto& r : signal_.seats)
      types.push_back(r.type);
    return types;
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  RecordingSignal signal_{runner_.get()};
  std::unique_ptr<LocalChannelManager> manager_;
};

TEST_F(LocalChannelMediaStateTest, ExpectsWhatTheChannelsReallySend) {
  ProbeLocalChannel* audio = AddAudio();
  manager_->Start();
  EXPECT_EQ(kMediaStateAudio, manager_->GetExpectMediaState());
  audio->SetMuteForTesting(true, true, /*mode=*/0);
  EXPECT_EQ(kMediaStateAudio | kMediaStateAudioMuted,
            manager_->GetExpectMediaState());
  audio->SetMuteForTesting(true, true, /*mode=*/2);
  EXPECT_EQ(0u, manager_->GetExpectMediaState()) << "mode 2 sends nothing";
  audio->SetMuteForTesting(false, false);

  ProbeLocalChannel* big = AddVideo(kStreamTypeBigVideo);
  ProbeLocalChannel* small = AddVideo(kStreamTypeSmallVideo);
  ProbeLocalChannel* custom = AddVideo(kStreamTypeCustomData);
  auto sub = manager_->CreateVideoChannel({}, kStreamTypeSubVideo);
  sub->EnableVideo(true);
  EXPECT_EQ(0x10Fu, manager_->GetExpectMediaState());

  // A muted big stream without data marks the video muted; the small one
  // sending after it clears the mark again (stream-type order).
  big->SetMuteForTesting(true, true);
  small->SetMuteForTesting(true, true);
  EXPECT_EQ(0x11Fu, manager_->GetExpectMediaState());
  small->SetMuteForTesting(false, false);
  EXPECT_EQ(0x10Fu, manager_->GetExpectMediaState());
  big->SetMuteForTesting(false, false);
  static_cast<ProbeLocalChannel*>(sub.get())->SetMuteForTesting(true, true);
  custom->SetMuteForTesting(true, true);
  EXPECT_EQ(0x32Fu, manager_->GetExpectMediaState());
  static_cast<ProbeLocalChannel*>(sub.get())->SetMuteForTesting(false, false);
  custom->SetMuteForTesting(false, false);

  // Disabled channels count for nothing.
  small->EnableVideo(false);
  EXPECT_EQ(0x10Du, manager_->GetExpectMediaState());

  // 6 s of silence: audio and big are gone (and told so); sub video keeps
  // 10 s, custom data has no window.
  Advance(6000);
  EXPECT_EQ(kMediaStateSubVideo | kMediaStateCustomData,
            manager_->GetExpectMediaState());
  EXPECT_TRUE(audio->send_stalled());
  EXPECT_TRUE(big->send_stalled());
  EXPECT_FALSE(sub->send_stalled());
  Advance(5000);
  EXPECT_EQ(kMediaStateCustomData, manager_->GetExpectMediaState());
  EXPECT_TRUE(sub->send_stalled());
  audio->NotifySentData(true);
  EXPECT_EQ(kMediaStateAudio | kMediaStateCustomData,
            manager_->GetExpectMediaState());
}

TEST_F(LocalChannelMediaStateTest, CorrectsAStreamGoneSilent300MsLater) {
  ProbeLocalChannel* audio = AddAudio();
  manager_->Start();
  manager_->OnMediaStateUpdated(kMediaStateAudio);
  // The checks at 2 and 4 s see audio within its 5 s; the one at 6 s does
  // not.
  Advance(6299);
  EXPECT_TRUE(signal_.media_states.empty());
  Advance(1);
  ASSERT_EQ(1u, signal_.media_states.size());
  EXPECT_EQ(6300, signal_.media_states[0].at_ms);
  EXPECT_EQ(0u, signal_.media_states[0].state);

  // With nothing held by the server and audio flowing, nothing is asked.
  manager_->OnMediaStateUpdated(0);
  signal_.media_states.clear();
  for (int i = 0; i < 10; ++i) {
    audio->NotifySentData(true);
    Advance(1000);
  }
  EXPECT_TRUE(signal_.media_states.empty());
}

TEST_F(LocalChannelMediaStateTest, ServerUpdatesWaitForTheGateLocalOnesNot) {
  AddAudio();
  manager_->Start();
  manager_->OnMediaStateUpdated(kMediaStateAudio);
  Advance(6300);
  ASSERT_EQ(1u, signal_.media_states.size()) << "request at 6.3 s";

  // The server still says audio, 0.7 s after the request: the gate holds
  // until the timer (restarted by the request) ticks at 8.3 s.
  Advance(700);
  manager_->OnMediaStateUpdated(kMediaStateAudio);
  Advance(1599);
  EXPECT_EQ(1u, signal_.media_states.size());
  Advance(1);
  ASSERT_EQ(2u, signal_.media_states.size());
  EXPECT_EQ(8600, signal_.media_states[1].at_ms);

  // A local change right after a request goes out 300 ms later.
  manager_->NotifyMediaStateChanged();
  Advance(299);
  EXPECT_EQ(2u, signal_.media_states.size());
  Advance(1);
  ASSERT_EQ(3u, signal_.media_states.size());
  EXPECT_EQ(8900, signal_.media_states[2].at_ms);

  // Without a signalling client the tick's request (at 11.2 s) is skipped
  // and the gate stays where it was: a server update 0.3 s later is
  // corrected at once.
  manager_->SetSignalRequestSinkForTesting(nullptr);
  Advance(2300);
  manager_->SetSignalRequestSinkForTesting(&signal_);
  EXPECT_EQ(3u, signal_.media_states.size());
  Advance(300);
  manager_->OnMediaStateUpdated(kMediaStateAudio);
  Advance(300);
  ASSERT_EQ(4u, signal_.media_states.size());
  EXPECT_EQ(11800, signal_.media_states[3].at_ms);
}

TEST_F(LocalChannelMediaStateTest, ANewerCorrectionReplacesThePendingOne) {
  ProbeLocalChannel* audio = AddAudio();
  manager_->Start();
  manager_->OnMediaStateUpdated(kMediaStateAudio);
  Advance(2000);
  signal_.media_states.clear();

  audio->SetMuteForTesting(true, true, /*mode=*/0);
  manager_->NotifyMediaStateChanged();
  Advance(100);
  audio->SetMuteForTesting(true, true, /*mode=*/2);
  manager_->NotifyMediaStateChanged();
  Advance(1000);
  EXPECT_EQ(std::vector<MediaState>{0u}, SentStates())
      << "only the last expected state";
  EXPECT_EQ(2400, signal_.media_states[0].at_ms);
}

TEST_F(LocalChannelMediaStateTest, NothingForStreamsTheServerLacks) {
  ProbeLocalChannel* audio = AddAudio();
  AddVideo(kStreamTypeBigVideo);
  manager_->Start();
  EXPECT_EQ(kMediaStateAudio | kMediaStateMainVideo,
            manager_->GetExpectMediaState());
  manager_->OnMediaStateUpdated(0);
  manager_->NotifyMediaStateChanged();
  Advance(4000);
  EXPECT_TRUE(signal_.media_states.empty());

  // The server holds the seat (muted) of an enabled sub channel that sends
  // nothing: the seat check, not the correction, looks after it.
  auto sub = manager_->CreateVideoChannel({}, kStreamTypeSubVideo);
  sub->EnableVideo(true);
  Advance(11000);
  audio->NotifySentData(true);
  manager_->OnMediaStateUpdated(kMediaStateSubVideo | kMediaStateSubVideoMuted |
                                kMediaStateAudio);
  manager_->NotifyMediaStateChanged();
  Advance(2500);
  EXPECT_TRUE(signal_.media_states.empty());

  // A cleared seat leaves only the mute flags of what the server held.
  manager_->OnMediaStateUpdated(0x36F);
  manager_->OnMediaSeatCleared();
  EXPECT_EQ(0x360u, manager_->media_state_for_testing());
}

TEST_F(LocalChannelMediaStateTest, SubVideoStartsOnlyWhenTheSeatIsGranted) {
  manager_->Start();
  ProbeLocalChannel* sub = AddVideo(kStreamTypeSubVideo);
  EXPECT_EQ(
      std::vector<internal::AuxVideoRequestType>{
          internal::kAuxVideoRequestSending},
      SeatTypes());
  EXPECT_EQ(0, sub->state()) << "waits for the seat";
  EXPECT_FALSE(manager_->aux_seat_timer_running_for_testing());

  // Answers to a release do nothing.
  manager_->OnRequestAuxVideoSeat(internal::kAuxVideoRequestNotSending, true);
  EXPECT_EQ(0, sub->state());
  manager_->OnRequestAuxVideoSeat(internal::kAuxVideoRequestSending, true);
  EXPECT_EQ(1, sub->state());
  EXPECT_TRUE(manager_->aux_seat_timer_running_for_testing());

  // A refusal disables the channel.
  manager_->OnRequestAuxVideoSeat(internal::kAuxVideoRequestSending, false);
  EXPECT_FALSE(sub->GetVideoEnabled());
}

TEST_F(LocalChannelMediaStateTest, AGrantLeavesARunningSubChannelRunning) {
  manager_->Start();
  ProbeLocalChannel* sub = AddVideo(kStreamTypeSubVideo);
  // The server's state does not show the seat yet: every check asks again,
  // and every answer grants it. The channel started once keeps running (a
  // restart would drop its queue and wait for a new key frame).
  for (int i = 0; i < 5; ++i) {
    manager_->OnRequestAuxVideoSeat(internal::kAuxVideoRequestSending, true);
    sub->NotifySentData(true);
    Advance(500);
  }
  EXPECT_EQ(6u, signal_.seats.size()) << "the first ask and one per check";
  EXPECT_EQ(1u, sub->start_count());
  EXPECT_EQ(1, sub->state());

  struct Case {
    const char* name;
    void (*stop_and_ask)(LocalChannelManager* manager, ProbeLocalChannel* sub);
    uint32_t starts_before_grant;  // Counted from before the case.
  };
  const Case kCases[] = {
      // Disabled and enabled again: stopped, and started by the grant.
      {"re-enabled",
       [](LocalChannelManager* m, ProbeLocalChannel* c) {
         c->EnableVideo(false);
         m->EnableVideoChannel(kStreamTypeSubVideo, false);
         EXPECT_EQ(2, c->state());
         c->EnableVideo(true);
         m->EnableVideoChannel(kStreamTypeSubVideo, true);
       },
       0},
      // Paused and started again: the manager's Start starts the enabled
      // channel before it asks; the grant then leaves it be.
      {"restarted manager",
       [](LocalChannelManager* m, ProbeLocalChannel*) {
         m->Pause();
         m->Start();
       },
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = sub->start_count();
    c.stop_and_ask(manager_.get(), sub);
    EXPECT_EQ(before + c.starts_before_grant, sub->start_count());
    manager_->OnRequestAuxVideoSeat(internal::kAuxVideoRequestSending, true);
    manager_->OnRequestAuxVideoSeat(internal::kAuxVideoRequestSending, true);
    EXPECT_EQ(before + 1, sub->start_count());
    EXPECT_EQ(1, sub->state());
  }
}

TEST_F(LocalChannelMediaStateTest, SeatFollowsWhatTheSubChannelSends) {
  manager_->Start();
  ProbeLocalChannel* sub = AddVideo(kStreamTypeSubVideo);
  manager_->OnRequestAuxVideoSeat(internal::kAuxVideoRequestSending, true);
  sub->NotifySentData(true);
  manager_->OnMediaStateUpdated(kMediaStateSubVideo);
  signal_.seats.clear();

  // Checks every 500 ms; at 10 s the last data is just within its window.
  Advance(10000);
  EXPECT_TRUE(signal_.seats.empty());
  Advance(500);
  ASSERT_EQ(1u, signal_.seats.size());
  EXPECT_EQ(internal::kAuxVideoRequestNotSending, signal_.seats[0].type);
  EXPECT_EQ(10500, signal_.seats[0].at_ms);
  // Every check that finds a difference asks again.
  Advance(500);
  EXPECT_EQ(2u, signal_.seats.size());

  // The server lets the seat go; once the channel sends again, the next
  // check asks for it.
  manager_->OnMediaStateUpdated(0);
  Advance(1000);
  EXPECT_EQ(2u, signal_.seats.size());
  sub->NotifySentData(true);
  Advance(500);
  ASSERT_EQ(3u, signal_.seats.size());
  EXPECT_EQ(internal::kAuxVideoRequestSending, signal_.seats[2].type);

  // Disabled: released at once; the timer stops at the first check that
  // agrees with the server.
  sub->EnableVideo(false);
  manager_->EnableVideoChannel(kStreamTypeSubVideo, false);
  EXPECT_EQ(internal::kAuxVideoRequestNotSending, signal_.seats.back().type);
  EXPECT_TRUE(manager_->aux_seat_timer_running_for_testing());
  Advance(500);
  EXPECT_FALSE(manager_->aux_seat_timer_running_for_testing());
  EXPECT_EQ(4u, signal_.seats.size());
}

}  // namespace
}  // namespace vexa
