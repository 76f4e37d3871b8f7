/*
 * Drives a LocalChannelManager through its public calls and checks what comes out at its client,
 * at the probe channels built by an injected factory, and at the observer of retransmission
 * answers. The fixture runs the main queue on virtual time, so posted work happens only when a
 * test runs that queue. Most state lives in the manager: sequence counters, frame ids, the count
 * of unanswerable requests, and settings that shape later controls. Order therefore matters, and
 * many expected numbers depend on the calls before them. The QoS, counter and frame id tests build
 * their own managers instead of using the fixture.
 */
#include "vexa/channel/local_channel_manager.h"

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "sig_msg_test.pb.h"
#include "testing/local_channel/probe_local_channel.h"
#include "vexa/channel/remote_channel.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/test/sig_test_util.h"
#include "vexa/internal/stream_type.h"

namespace vexa {
namespace local_channel_manager_test {
namespace {

// Keeps the events in arrival order, so a test can compare a whole vector and catch a missing,
// repeated or extra announcement in one check. Channels are stored by type only, so the recorder
// does not prolong their lives.
class RecordingClient : public LocalChannelManager::Client {
 public:
  void OnLocalChannelAdded(scoped_refptr<LocalChannel> channel) override {
    added.push_back(channel->GetType());
  }
  void OnLocalChannelRemoved(scoped_refptr<LocalChannel> channel) override {
    removed.push_back(channel->GetType());
  }
  void OnSendFirstLocalFrame(StreamType) override {}
  void OnKeyPathPointAdded(const KeyPathPoint& point) override {
    points.push_back(point);
  }

  std::vector<StreamType> added;
  std::vector<StreamType> removed;
  std::vector<KeyPathPoint> points;
};

// The manager on a virtual-time main queue, its channels built on the
// base. `threaded_channels` gives the channels the manager's worker
// threads; otherwise they apply everything at once.
class LocalChannelManagerFixture : public testing::Test {
 protected:
  // Can be called more than once in a test, as the persistent-failure test does for each case. A
  // new call replaces the manager, but client_, made_ and responses_ carry over and keep their old
  // entries. The callbacks capture this, so the manager must be gone before those members are.
  void MakeManager(bool threaded_channels = false) {
    manager_ = std::make_unique<LocalChannelManager>(
        &client_, nullptr, nullptr, runner_, nullptr, runner_->clock());
    manager_->SetChannelFactory(
        [this, threaded_channels](
            LocalChannelManager* manager, PacingSyncInterface* pacing,
            StreamType type,
            scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner,
            scoped_refptr<mavel::OnlineLogger> logger)
            -> scoped_refptr<LocalChannelBase> {
          // The null task runner is what makes a probe apply calls at once. With threaded_channels
          // the probe gets the runner handed in by the manager instead, and its work moves to that
          // thread.
          auto channel = mav_base::MakeRefCounted<ProbeLocalChannel>(
              manager, pacing, type, threaded_channels ? task_runner : nullptr,
              logger, runner_->clock());
          // This extra reference keeps each probe alive after the manager lets go of it. Tests
          // rely on that when they hold raw pointers from Probe() or AddVideo() across a Stop or
          // DestroyChannel.
          made_.push_back(channel);
          return channel;
        });
    manager_->SetArqResponseObserverForTesting(
        [this](const internal::ServerArqResponseData& data) {
          responses_.push_back(data);
        });
  }

  // The manager must end here and not in the member destructors: made_ and responses_ are declared
  // after manager_, so they would be destroyed before it while its callbacks still refer to them.
  // Clearing the queue second also drops whatever the manager's destruction may have posted.
  void TearDown() override {
    manager_.reset();
    runner_->ClearPendingTasks();
  }

  // Gives null when the manager has no channel of this type, since casting a null pointer stays
  // null. The static_cast holds because the fixture's factory builds nothing but
  // ProbeLocalChannel.
  ProbeLocalChannel* Probe(StreamType type) {
    return static_cast<ProbeLocalChannel*>(
        manager_->GetChannelByStreamType(type).get());
  }

  // Enabling video takes two calls: one sets the flag on the channel, the other has the manager
  // act on it. Setting the channel flag alone starts nothing, even on a started manager, as
  // EnableFromAChannelThreadIsPosted shows. With enable false both calls still run, which leaves a
  // channel that exists but is disabled.
  ProbeLocalChannel* AddVideo(StreamType type, bool enable = true) {
    auto channel = manager_->CreateVideoChannel({}, type);
    EXPECT_TRUE(channel);
    channel->EnableVideo(enable);
    manager_->EnableVideoChannel(type, enable);
    return static_cast<ProbeLocalChannel*>(channel.get());
  }

  // Builds a request with one entry. The outer tinyid (77) and the entry's (5) differ on purpose
  // of the checks: an answer that mixed up the two levels would be noticed. The sequence grows
  // with each call, so the first request of a test carries 1.
  internal::ServerArqRequestData Request(uint32_t stream_type,
                                         std::vector<uint32_t> seqs) {
    internal::ServerArqRequestData request;
    request.seq = ++arq_seq_;
    request.tinyid = 77;
    internal::ArqRequestData entry;
    entry.tinyid = 5;
    entry.stream_type = stream_type;
    entry.seqs = std::move(seqs);
    request.requests.push_back(entry);
    return request;
  }

  // Adds 1 for each point where both the event and the code match, since the comparison result
  // converts to 0 or 1. Points of other kinds may be in the list and are passed over.
  int CountArqFailurePoints() const {
    int n = 0;
    for (const KeyPathPoint& p : client_.points)
      n += p.event == 39001 && p.code == 30006;
    return n;
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  RecordingClient client_;
  std::unique_ptr<LocalChannelManager> manager_;
  std::vector<scoped_refptr<ProbeLocalChannel>> made_;
  std::vector<internal::ServerArqResponseData> responses_;
  uint32_t arq_seq_ = 0;
};

using LocalChannelManagerLifecycleTest = LocalChannelManagerFixture;

TEST_F(LocalChannelManagerLifecycleTest, StartTwiceAnnouncesTheAudioOnce) {
  MakeManager();
  manager_->CreateAudioChannel(nullptr);
  ProbeLocalChannel* audio = Probe(kStreamTypeAudio);
  ASSERT_TRUE(audio);
  EXPECT_TRUE(client_.added.empty()) << "not announced before the start";

  manager_->Start();
  // In these tests a probe's state reads 0 before it has started, 1 while started, 2 once stopped
  // and 3 when paused. The manager's own state reads 1, 3 and 2 after Start, Pause and Stop.
  EXPECT_EQ(1, audio->state());
  EXPECT_TRUE(manager_->qos_controller_for_testing());
  // This check takes number 1 from the counter, which the last line of the test depends on.
  EXPECT_EQ(manager_->NextRawSequence(kStreamTypeAudio), 1u);

  // The second start pauses (the counters move on by 50) and resumes.
  manager_->Start();
  EXPECT_EQ(std::vector<StreamType>{kStreamTypeAudio}, client_.added);
  EXPECT_EQ(1, audio->state());
  EXPECT_EQ(1, manager_->state_for_testing());
  // One number was used, the pause moved the counter from 1 to 51, so the next one is 52. A start
  // that did not pause first would give 2, and one that paused twice would give 102.
  EXPECT_EQ(manager_->NextRawSequence(kStreamTypeAudio), 52u);
}

TEST_F(LocalChannelManagerLifecycleTest, PauseMovesEveryCounterOn50) {
  MakeManager();
  manager_->CreateAudioChannel(nullptr);
  ProbeLocalChannel* big = AddVideo(kStreamTypeBigVideo);
  manager_->Start();
  EXPECT_EQ(1, big->state()) << "an enabled video channel starts";
  // Uses three raw numbers and one each of the FEC and mixed ones, so that the raw counter differs
  // from the other two before the pause.
  for (StreamType type : {kStreamTypeAudio, kStreamTypeBigVideo}) {
    for (int i = 0; i < 3; ++i)
      manager_->NextRawSequence(type);
    manager_->NextFecSequence(type);
    manager_->NextMixedSequence(type);
  }

  manager_->Pause();
  EXPECT_EQ(3, manager_->state_for_testing());
  EXPECT_FALSE(manager_->qos_controller_for_testing());
  EXPECT_EQ(3, Probe(kStreamTypeAudio)->state()) << "announced audio pauses";
  EXPECT_EQ(2, big->state()) << "video stops";
  for (StreamType type : {kStreamTypeAudio, kStreamTypeBigVideo}) {
    SCOPED_TRACE(StreamTypeToString(type));
    // Raw stood at 3, moves to 53 and hands out 54. FEC and mixed stood at 1, move to 51 and hand
    // out 52.
    EXPECT_EQ(manager_->NextRawSequence(type), 54u);
    EXPECT_EQ(manager_->NextFecSequence(type), 52u);
    EXPECT_EQ(manager_->NextMixedSequence(type), 52u);
  }
  // Pausing again does nothing more.
  manager_->Pause();
  // The loop above already took 54 for audio, so 55 shows that the second pause added no further
  // 50.
  EXPECT_EQ(manager_->NextRawSequence(kStreamTypeAudio), 55u);

  manager_->Start();
  EXPECT_EQ(1, Probe(kStreamTypeAudio)->state());
  EXPECT_EQ(1, big->state());
  // Resuming from a pause starts the audio again without a second announcement, because the client
  // was already told of this channel.
  EXPECT_EQ(1u, client_.added.size());
}

TEST_F(LocalChannelManagerLifecycleTest, VideoWaitsForTheStartAndStopEndsAll) {
  MakeManager();
  // Enabled before the start: refused, started by the next Start.
  ProbeLocalChannel* small = AddVideo(kStreamTypeSmallVideo);
  EXPECT_EQ(0, small->state());
  manager_->CreateAudioChannel(nullptr);
  manager_->Start();
  EXPECT_EQ(1, small->state());
  // Created while started: started and announced at once.
  ASSERT_TRUE(manager_->audio_thread_for_testing());

  manager_->Stop();
  EXPECT_EQ(2, manager_->state_for_testing());
  EXPECT_FALSE(manager_->GetChannelByStreamType(kStreamTypeAudio));
  // Only the audio channel is reported as removed, although the video channel was stopped by the
  // same call. Stop drops the audio channel from the manager but keeps the video one registered.
  EXPECT_EQ(std::vector<StreamType>{kStreamTypeAudio}, client_.removed);
  EXPECT_EQ(2, small->state()) << "disabled and stopped";
  // The audio thread belongs to the manager and exists even though this test's probes apply
  // everything at once, so its end can be checked without threaded channels.
  EXPECT_FALSE(manager_->audio_thread_for_testing());
  // Video channels stay (disabled) until destroyed.
  EXPECT_TRUE(manager_->GetChannelByStreamType(kStreamTypeSmallVideo));
}

TEST_F(LocalChannelManagerLifecycleTest, AudioCreatedWhileStartedIsAnnounced) {
  MakeManager();
  manager_->Start();
  manager_->CreateAudioChannel(nullptr);
  ASSERT_TRUE(Probe(kStreamTypeAudio));
  EXPECT_EQ(1, Probe(kStreamTypeAudio)->state());
  EXPECT_EQ(std::vector<StreamType>{kStreamTypeAudio}, client_.added);
  // A second create keeps the first channel.
  ProbeLocalChannel* first = Probe(kStreamTypeAudio);
  manager_->CreateAudioChannel(nullptr);
  EXPECT_EQ(first, Probe(kStreamTypeAudio));
  // made_ grows by one per factory call, so a size of 1 shows that the second create did not build
  // a channel and throw it away.
  EXPECT_EQ(1u, made_.size());
}

TEST_F(LocalChannelManagerLifecycleTest, VideoThreadEndsWithItsLastChannel) {
  MakeManager(/*threaded_channels=*/true);
  AddVideo(kStreamTypeBigVideo);
  AddVideo(kStreamTypeSmallVideo);
  // Both video channels share this one thread. The pointer is kept to show below that destroying
  // the first channel leaves the same thread in place, not a replacement.
  mav_base::Thread* thread = manager_->video_thread_for_testing();
  ASSERT_TRUE(thread);
  EXPECT_EQ("Vexa_LocalVideoChannel", thread->thread_name());
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_FALSE(manager_->audio_thread_for_testing());

  manager_->DestroyChannel(kStreamTypeBigVideo);
  EXPECT_EQ(thread, manager_->video_thread_for_testing());
  manager_->DestroyChannel(kStreamTypeSmallVideo);
  EXPECT_FALSE(manager_->video_thread_for_testing());

  // A new channel starts a new thread of the same name.
  manager_->Start();
  // Custom data goes through the video path as well: it brings up the video thread and, with the
  // manager already started, the channel starts on being enabled.
  ProbeLocalChannel* sub = AddVideo(kStreamTypeCustomData);
  ASSERT_TRUE(manager_->video_thread_for_testing());
  EXPECT_EQ("Vexa_LocalVideoChannel",
            manager_->video_thread_for_testing()->thread_name());
  EXPECT_TRUE(manager_->video_thread_for_testing()->IsRunning());
  EXPECT_EQ(1, sub->state());
  manager_->DestroyChannel(kStreamTypeCustomData);
  EXPECT_FALSE(manager_->video_thread_for_testing());
}

TEST_F(LocalChannelManagerLifecycleTest, EnableFromAChannelThreadIsPosted) {
  MakeManager(/*threaded_channels=*/true);
  auto channel = manager_->CreateVideoChannel({}, kStreamTypeSmallVideo);
  ASSERT_TRUE(channel);
  manager_->Start();
  // Sets the flag on the channel only. The state stays 0 until the manager is asked to enable the
  // stream.
  channel->EnableVideo(true);
  auto* small = static_cast<ProbeLocalChannel*>(channel.get());
  EXPECT_EQ(0, small->state());
  // The channel's own thread asks; the main queue does it.
  mav_base::WaitableEvent done;
  // The raw pointers in the bound task stay valid because this thread blocks in Wait() until the
  // task signals. The two Notify calls have no check of their own here; they have to return when
  // made off the main queue.
  manager_->video_thread_for_testing()->task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](LocalChannelManager* m, mav_base::WaitableEvent* done) {
                       m->EnableVideoChannel(kStreamTypeSmallVideo, true);
                       m->NotifyMediaStateChanged();
                       m->NotifyAbilityOptionsChanged();
                       done->Signal();
                     },
                     manager_.get(), &done));
  // After the wait the request has been made, but the main queue runs only when told to. The state
  // is therefore still 0 until RunUntilIdle() carries the request out.
  done.Wait();
  EXPECT_EQ(0, small->state());
  runner_->RunUntilIdle();
  EXPECT_EQ(1, small->state());
}

// The channels are added as 7, 3, 2 and then 1, yet the result reads 1, 2, 7. The order comes from
// the manager and not from creation, and the disabled small video (3) is left out.
TEST_F(LocalChannelManagerLifecycleTest, StatsListAudioThenEnabledVideo) {
  MakeManager();
  AddVideo(kStreamTypeSubVideo)->SetStatsForTesting(7);
  AddVideo(kStreamTypeSmallVideo, /*enable=*/false)->SetStatsForTesting(3);
  AddVideo(kStreamTypeBigVideo)->SetStatsForTesting(2);
  manager_->CreateAudioChannel(nullptr);
  Probe(kStreamTypeAudio)->SetStatsForTesting(1);
  const std::vector<LocalChannelStats> stats = manager_->GetStats();
  ASSERT_EQ(3u, stats.size());
  EXPECT_EQ(1, stats[0].stream_type);
  EXPECT_EQ(2, stats[1].stream_type);
  EXPECT_EQ(7, stats[2].stream_type);
  EXPECT_EQ(7u, stats[2].audio_net.sent_packets);
}

// --- retransmission requests ------------------------------------------

using LocalChannelManagerArqTest = LocalChannelManagerFixture;

TEST_F(LocalChannelManagerArqTest, AnswersWithTheNumbersNotHeld) {
  MakeManager();
  ProbeLocalChannel* big = AddVideo(kStreamTypeBigVideo);
  manager_->Start();
  // Sends 5, 6 and 7, so of the requested 2, 6, 1 and 7 the channel holds 6 and 7. Those two are
  // resent, and the answer names 2 and 1 in the order they were asked for.
  for (uint32_t seq = 5; seq <= 7; ++seq)
    big->SendMediaPacket(seq);
  internal::ServerArqRequestData request = Request(2, {2, 6, 1, 7});
  // An entry for a stream without a channel gets no answer.
  request.requests.push_back(request.requests[0]);
  request.requests.back().stream_type = kStreamTypeSmallVideo;
  manager_->OnArqRequest(request);
  // There is one answer for the request as a whole, and it has a single entry because the small
  // video entry contributes none.
  ASSERT_EQ(1u, responses_.size());
  const internal::ServerArqResponseData& r = responses_[0];
  EXPECT_EQ(request.seq, r.seq);
  EXPECT_EQ(77u, r.tinyid);
  ASSERT_EQ(1u, r.responses.size());
  EXPECT_EQ(5u, r.responses[0].tinyid);
  EXPECT_EQ(2u, r.responses[0].stream_type);
  ASSERT_EQ(2u, r.responses[0].states.size());
  EXPECT_EQ(2u, r.responses[0].states[0].seq);
  EXPECT_EQ(1u, r.responses[0].states[1].seq);
  EXPECT_EQ(0u, r.responses[0].states[1].state);
  EXPECT_EQ(2u, big->resend_count());
}

// A run of 20 unanswerable requests is tolerated and the 21st raises a point. The request after a
// raise only resets the run: in the 43-step case step 20 raises, step 21 resets, and steps 22 to
// 42 are the 21 that raise again. A partly answered request also resets it, so with "p" at step 20
// the raise comes at step 41.
TEST_F(LocalChannelManagerArqTest, PersistentFailureRaisesOnThe21stRequest) {
  // 'n': none of the numbers held; 'p': part held; 'x': an entry for a
  // stream without a channel. `points_after[i]`: points after step i.
  struct Case {
    const char* name;
    // Requests count towards the run only below 2000 ms, so the cases take 1999 and 2000 to pin
    // both sides of the limit.
    int rtt_ms;
    std::string steps;
    // (step index, points after it) checks.
    std::vector<std::pair<int, int>> points_after;
  } const kCases[] = {
      {"21 unanswerable", 100, std::string(21, 'n'), {{19, 0}, {20, 1}}},
      {"the next one resets, 21 more raise again",
       100,
       std::string(43, 'n'),
       {{20, 1}, {41, 1}, {42, 2}}},
      {"a partial answer resets",
       1999,
       std::string(20, 'n') + "p" + std::string(21, 'n'),
       {{20, 0}, {40, 0}, {41, 1}}},
      {"no channel counts as unanswerable", 0, std::string(21, 'x'), {{20, 1}}},
      {"RTT of 2000 ms never counts", 2000, std::string(30, 'n'), {{29, 0}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The client outlives each case's manager, so points from the previous case must be dropped
    // here. The run of failures needs no such reset, as it starts afresh with the new manager.
    client_.points.clear();
    MakeManager();
    ProbeLocalChannel* big = AddVideo(kStreamTypeBigVideo);
    manager_->Start();
    manager_->OnRttUpdated(c.rtt_ms);
    // Puts 100 in the history so that a request for 1 and 100 is answered in part, while one for 1
    // and 2 finds nothing.
    big->SendMediaPacket(100);
    size_t check = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const char s = c.steps[i];
      // Numbers older than the history are not held.
      manager_->OnArqRequest(s == 'p'   ? Request(2, {1, 100})
                             : s == 'x' ? Request(kStreamTypeSubVideo, {1})
                                        : Request(2, {1, 2}));
      if (check < c.points_after.size() &&
          c.points_after[check].first == static_cast<int>(i)) {
        EXPECT_EQ(c.points_after[check].second, CountArqFailurePoints())
            << "after step " << i;
        ++check;
      }
    }
    // Makes sure every listed check was reached. A step index beyond the end of the string would
    // otherwise be skipped without a failure.
    EXPECT_EQ(check, c.points_after.size());
    manager_.reset();
  }
}

TEST_F(LocalChannelManagerArqTest, CacheIs4000MsWhileAloneElse2000) {
  MakeManager();
  manager_->CreateAudioChannel(nullptr);
  ProbeLocalChannel* big = AddVideo(kStreamTypeBigVideo);
  // Before any word about remote users the manager behaves as if alone, so new channels begin with
  // 4000.
  EXPECT_EQ(4000u, Probe(kStreamTypeAudio)->arq_cache_duration_ms());
  EXPECT_EQ(4000u, big->arq_cache_duration_ms());

  manager_->OnRemoteUsersEmpty(false);
  EXPECT_EQ(2000u, Probe(kStreamTypeAudio)->arq_cache_duration_ms());
  EXPECT_EQ(2000u, big->arq_cache_duration_ms());
  // Channels made later, and channels started later, get the same.
  ProbeLocalChannel* small = AddVideo(kStreamTypeSmallVideo);
  EXPECT_EQ(2000u, small->arq_cache_duration_ms());
  // Starting must not put the longer default back, which is why the big stream is read again after
  // it.
  manager_->Start();
  EXPECT_EQ(2000u, big->arq_cache_duration_ms());

  manager_->OnRemoteUsersEmpty(true);
  for (StreamType type :
       {kStreamTypeAudio, kStreamTypeBigVideo, kStreamTypeSmallVideo}) {
    EXPECT_EQ(4000u, Probe(type)->arq_cache_duration_ms())
        << StreamTypeToString(type);
  }
}

// --- server statistics -----------------------------------------------

using LocalChannelManagerServerStatsTest = LocalChannelManagerFixture;

TEST_F(LocalChannelManagerServerStatsTest, HeartbeatAudioRecordReachesAudio) {
  MakeManager();
  // Without an audio channel the answer is read and goes nowhere.
  HeartbeatResponse response;
  {
    sigmsg_test::Body body;
    body.mutable_heartbeat()->mutable_audio()->set_v1(9);
    ASSERT_TRUE(response.Init(testing_util::Encode(body)));
  }
  // With no audio channel both calls have only to return. The 9 is not kept for later either: the
  // audio channel made below ends up with two records, neither of them this one.
  manager_->OnRemoteStatsReceived(&response);
  manager_->OnRemoteStatsReceived(nullptr);

  manager_->CreateAudioChannel(nullptr);
  ProbeLocalChannel* big = AddVideo(kStreamTypeBigVideo);
  sigmsg_test::Body body;
  auto* audio = body.mutable_heartbeat()->mutable_audio();
  audio->set_v1(100);
  audio->set_v2(95);
  audio->set_v3(3);
  audio->set_v4(4);
  audio->set_v5(5);
  ASSERT_TRUE(response.Init(testing_util::Encode(body)));
  manager_->OnRemoteStatsReceived(&response);
  // An answer without an audio record reports nothing received.
  sigmsg_test::Body bare;
  // Touching the submessage marks the heartbeat as present but leaves it empty, so the answer has
  // a heartbeat without an audio record.
  bare.mutable_heartbeat();
  ASSERT_TRUE(response.Init(testing_util::Encode(bare)));
  manager_->OnRemoteStatsReceived(&response);

  const std::vector<AudioStats> got = Probe(kStreamTypeAudio)->server_stats();
  ASSERT_EQ(2u, got.size());
  const uint32_t kWant[5] = {100, 95, 3, 4, 5};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(kWant[i], got[0].values[i]) << i;
    // The same response object is used again, so zeros here also show that a new Init leaves
    // nothing of the 100, 95, 3, 4 and 5 read before.
    EXPECT_EQ(0u, got[1].values[i]) << i;
  }
  EXPECT_TRUE(big->server_stats().empty());
}

TEST_F(LocalChannelManagerServerStatsTest,
       ExtraDataListenerReachesTheAudioChannelOnly) {
  // The overrides do nothing because the test compares only which object arrives, not what it is
  // called with.
  struct Listener : AudioPacketExtraDataInterface {
    void OnSendAudioPacketExtraData(const std::string&,
                                    mavel::CopyOnWriteBuffer&) override {}
    void OnReceiveAudioPacketExtraData(
        const internal::InnerChannelId&,
        const mavel::CopyOnWriteBuffer&) override {}
  };
  MakeManager();
  // The manager is given only a weak pointer, so this shared pointer must live to the end of the
  // test for lock() to succeed below.
  auto first = std::make_shared<Listener>();
  // Set before the channel exists: the channel gets it when made.
  manager_->SetAudioPacketExtraDataListener(
      std::weak_ptr<AudioPacketExtraDataInterface>(first));
  manager_->CreateAudioChannel(nullptr);
  ProbeLocalChannel* big = AddVideo(kStreamTypeBigVideo);
  // An empty optional removes it.
  manager_->SetAudioPacketExtraDataListener(mav_base::nullopt);

  const auto got = Probe(kStreamTypeAudio)->extra_data_listeners();
  // One entry comes from handing over the stored listener when the channel is made, the other from
  // the removal. The removal arrives as an empty optional, which is distinct from a weak pointer
  // that has expired.
  ASSERT_EQ(2u, got.size());
  ASSERT_TRUE(got[0].has_value());
  EXPECT_EQ(first, got[0]->lock());
  EXPECT_FALSE(got[1].has_value());
  EXPECT_TRUE(big->extra_data_listeners().empty());
}

// --- QoS ---------------------------------------------------------------

TEST(LocalChannelManagerQosTest, AdjustsVideoControlsByTheRules) {
  // Each row feeds the same control through a manager with different settings and lists the fields
  // that may change. With no server config, UDP and an unknown scene, the big stream loses its
  // pacing and layering while the sub stream keeps its pacing.
  struct Case {
    const char* name;
    uint32_t stream_type;
    bool high_performance;    // EnterPerformanceMode(1): no FEC, RPS, SVC
    bool other_mode;          // EnterPerformanceMode(0): no RPS, SVC
    int32_t pacing_strategy;  // <0: no server QoS part
    bool svc_server;          // server config offers SVC for all streams
    TransportProtocol protocol;
    internal::QosAppScene scene;
    // Expected.
    uint32_t fec_ratio;
    uint32_t max_arq_bitrate;
    // Falls from 1 to 0 in the two rows that enter a performance mode and stays 1 in the others.
    int32_t encoder_mode;
    // Follows svc_server: 1 in the two rows that set it, the high performance one included, and 0
    // in the rest.
    uint32_t layered;
    // Pacing is all or nothing. When false, bitrate, delay and padding ratio are all expected as
    // 0; when true, they keep the input values of 500000, 300 and 20.
    bool pacing_kept;
  } const kCases[] = {
      {"defaults: big not paced, no SVC", 2, false, false, -1, false,
       kTransportProtocolUdp, internal::kQosAppSceneUnknown, 10, 1000, 1, 0,
       false},
      {"sub video paced by default", 7, false, false, -1, false,
       kTransportProtocolUdp, internal::kQosAppSceneUnknown, 10, 1000, 1, 0,
       true},
      {"server paces the big stream", 2, false, false, 1, false,
       kTransportProtocolUdp, internal::kQosAppSceneUnknown, 10, 1000, 1, 0,
       true},
      {"custom data never paced", 4, false, false, 7, false,
       kTransportProtocolUdp, internal::kQosAppSceneUnknown, 10, 1000, 1, 0,
       false},
      {"TCP keeps pacing", 2, false, false, -1, false, kTransportProtocolTcp,
       internal::kQosAppSceneUnknown, 10, 1000, 1, 0, true},
      {"live scene keeps pacing", 3, false, false, -1, false,
       kTransportProtocolUdp, internal::kQosAppSceneLive, 10, 1000, 1, 0, true},
      {"server SVC keeps layering", 3, false, false, -1, true,
       kTransportProtocolUdp, internal::kQosAppSceneUnknown, 10, 1000, 1, 1,
       false},
      {"high performance folds FEC into ARQ", 2, true, false, -1, true,
       kTransportProtocolUdp, internal::kQosAppSceneUnknown, 0,
       // 1000 + 10 / 100 * 333333, truncated
       1000 + 33333, 0, 1, false},
      {"another mode only ends RPS", 2, false, true, -1, false,
       kTransportProtocolUdp, internal::kQosAppSceneUnknown, 10, 1000, 0, 0,
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
    RecordingClient client;
    auto manager = std::make_unique<LocalChannelManager>(
        &client, nullptr, nullptr, runner, nullptr, runner->clock());
    // The factory holds runner by reference, so the manager is reset at the end of each pass while
    // the runner still exists.
    manager->SetChannelFactory(
        [&runner](LocalChannelManager* m, PacingSyncInterface* p, StreamType t,
                  scoped_refptr<mav_base::SingleThreadTaskRunner>,
                  scoped_refptr<mavel::OnlineLogger> logger)
            -> scoped_refptr<LocalChannelBase> {
          return mav_base::MakeRefCounted<ProbeLocalChannel>(
              m, p, t, nullptr, logger, runner->clock());
        });
    auto channel =
        manager->CreateVideoChannel({}, static_cast<StreamType>(c.stream_type));
    ASSERT_TRUE(channel);
    // Protocol, scene, mode and server config are all in place before the control is sent, because
    // the adjustment is made as a control passes through.
    manager->OnConnectionServerChanged(9, c.protocol);
    manager->SetQosAppScene(c.scene);
    if (c.high_performance)
      manager->EnterPerformanceMode(kPerformanceModeHighPerformance);
    if (c.other_mode)
      manager->EnterPerformanceMode(kPerformanceModeDefault);
    VexaServerConfig config;
    if (c.pacing_strategy >= 0) {
      config.qos.emplace();
      config.qos->pacing_strategy = c.pacing_strategy;
    }
    if (c.svc_server) {
      config.extra_ability.emplace();
      config.extra_ability->value_added_services = 0x4;
      config.video.emplace();
      config.video->svc = 7;
    }
    if (c.pacing_strategy >= 0 || c.svc_server)
      manager->OnServerConfig(config);

    VideoQoSControl control;
    control.stream_type = c.stream_type;
    control.encode_bitrate = 333333;
    control.fec_ratio = 10;
    control.max_arq_bitrate = 1000;
    control.encoder_mode = 1;
    control.layered_coding_switch = 1;
    control.pacing_send_bitrate = 500000;
    control.pacing_max_delay_ms = 300;
    control.pacing_padding_ratio = 20;
    manager->OnVideoQosChanged(control);
    // A control for a stream without a channel goes nowhere.
    VideoQoSControl other = control;
    // Picks a type that is never the case's own: 3 when the case uses 2, otherwise 2. The single
    // recorded control below shows that this one did not reach the probe.
    other.stream_type = c.stream_type == 2 ? 3 : 2;
    manager->OnVideoQosChanged(other);

    auto* probe = static_cast<ProbeLocalChannel*>(channel.get());
    const std::vector<VideoQoSControl> got = probe->video_qos();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.fec_ratio, got[0].fec_ratio);
    EXPECT_EQ(c.max_arq_bitrate, got[0].max_arq_bitrate);
    EXPECT_EQ(c.encoder_mode, got[0].encoder_mode);
    EXPECT_EQ(c.layered, got[0].layered_coding_switch);
    EXPECT_EQ(c.pacing_kept ? 500000u : 0u, got[0].pacing_send_bitrate);
    EXPECT_EQ(c.pacing_kept ? 300u : 0u, got[0].pacing_max_delay_ms);
    EXPECT_EQ(c.pacing_kept ? 20u : 0u, got[0].pacing_padding_ratio);
    // The encoder bitrate feeds the ARQ sum in the high performance row but must itself come
    // through unchanged.
    EXPECT_EQ(333333u, got[0].encode_bitrate);
    manager.reset();
    runner->ClearPendingTasks();
  }
}

TEST(LocalChannelManagerQosTest, AbilityOptionsFollowTheSettings) {
  LocalChannelManager manager;
  QosConfigParams qos;
  qos.preference = internal::kVideoQosPreferenceClear;
  manager.SetQosConfigParams(qos);
  VexaInitParams init;
  init.support_video_codec = 1;
  init.expect_video_codec = 2;
  manager.SetVexaInitParam(init);
  VexaServerConfig config;
  config.extra_ability.emplace();
  config.extra_ability->value_added_services = 0x4;
  config.video.emplace();
  // The value comes back as svc_enc, so 5 shows that the server's number is passed on and not
  // reduced to an on/off flag.
  config.video->svc = 5;
  manager.OnServerConfig(config);

  internal::AbilityOptionsSettings a = manager.GetAbilityOptions();
  EXPECT_EQ(internal::kVideoQosPreferenceClear, a.qos_preference);
  EXPECT_EQ(300u, a.extra_fec_ratio);
  EXPECT_EQ(1u, a.support_codec);
  EXPECT_EQ(2u, a.expect_codec);
  EXPECT_EQ(5u, a.svc_enc);
  EXPECT_EQ(1u, a.rps);

  manager.EnterPerformanceMode(kPerformanceModeHighQuality);
  // The options are returned by value, so they have to be fetched again. The server config still
  // offers 5, but the mode now overrides it and RPS as well.
  a = manager.GetAbilityOptions();
  EXPECT_EQ(0u, a.svc_enc);
  EXPECT_EQ(0u, a.rps);
}

// --- counters and frame ids ---------------------------------------------

TEST(LocalChannelManagerTest, CountsSequencesPerStreamFromOne) {
  // Each stream has three separate counters. Two raw numbers and one each of the others are taken,
  // then all move on 50: raw goes 2, 52 and hands out 53, the others go 1, 51 and hand out 52.
  LocalChannelManager manager(nullptr);
  for (StreamType type :
       {kStreamTypeAudio, kStreamTypeBigVideo, kStreamTypeSmallVideo,
        kStreamTypeCustomData, kStreamTypeSubVideo}) {
    SCOPED_TRACE(StreamTypeToString(type));
    EXPECT_EQ(manager.NextRawSequence(type), 1u);
    EXPECT_EQ(manager.NextRawSequence(type), 2u);
    EXPECT_EQ(manager.NextFecSequence(type), 1u);
    EXPECT_EQ(manager.NextMixedSequence(type), 1u);
    manager.AdvanceSequence(type);
    EXPECT_EQ(manager.NextRawSequence(type), 53u);
    EXPECT_EQ(manager.NextFecSequence(type), 52u);
    EXPECT_EQ(manager.NextMixedSequence(type), 52u);
  }
  // Types without counters answer 0 and leave the others alone.
  for (uint32_t type : {0u, 5u, 6u, 8u, 255u}) {
    SCOPED_TRACE(type);
    const auto t = static_cast<StreamType>(type);
    EXPECT_EQ(manager.NextRawSequence(t), 0u);
    EXPECT_EQ(manager.NextFecSequence(t), 0u);
    EXPECT_EQ(manager.NextMixedSequence(t), 0u);
    manager.AdvanceSequence(t);
  }
  // Audio last gave 53 in the first loop, so 54 shows that advancing the types without counters
  // did not move it.
  EXPECT_EQ(manager.NextRawSequence(kStreamTypeAudio), 54u);
}

TEST(LocalChannelManagerTest, NumbersVideoFramesByGroupAndIndex) {
  using Id = std::pair<uint8_t, uint8_t>;
  // An id is a pair of group and index. Frame type 0 opens a new group at index 0; the other types
  // used here, 1 and 7, take the next index in the current group.
  struct Step {
    int32_t frame_type;
    Id want;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } const kCases[] = {
      {"key frame starts a group",
       {{0, {1, 0}}, {1, {1, 1}}, {1, {1, 2}}, {0, {2, 0}}, {7, {2, 1}}}},
      {"delta before any key frame never uses group 0",
       {{1, {1, 1}}, {1, {1, 2}}, {0, {2, 0}}}},
      {"IDR resets the index", {{0, {1, 0}}, {1, {1, 1}}, {0, {2, 0}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Group and index persist between calls, so each case needs its own manager to begin from
    // nothing. A first delta then gives (1, 1), leaving index 0 of that group unused.
    LocalChannelManager manager(nullptr);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(
          manager.NextVideoFrameId(kStreamTypeBigVideo, c.steps[i].frame_type),
          c.steps[i].want)
          << i;
    }
  }
}

TEST(LocalChannelManagerTest, StartsANewGroupAfter255DeltasAndWrapsTo1) {
  LocalChannelManager manager(nullptr);
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSubVideo, 0),
            (std::pair<uint8_t, uint8_t>(1, 0)));
  // The index is one byte, so 255 is the last a group can hold. The next delta moves to (2, 0) by
  // itself, even though no key frame came, so no id repeats within the group.
  for (int i = 1; i <= 255; ++i) {
    EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSubVideo, 1),
              (std::pair<uint8_t, uint8_t>(1, static_cast<uint8_t>(i))));
  }
  // The 256th delta frame after the key frame.
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSubVideo, 1),
            (std::pair<uint8_t, uint8_t>(2, 0)));
  // Groups 3 to 255, then 255 wraps to 1.
  for (int g = 3; g <= 255; ++g)
    EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSubVideo, 0).first, g);
  // Wrapping to 1 and not to 0 keeps group 0 out of use for video, where (0, 0) is the answer for
  // streams without ids.
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSubVideo, 0),
            (std::pair<uint8_t, uint8_t>(1, 0)));
  // Each video stream has its own ids; others have none.
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeSmallVideo, 0),
            (std::pair<uint8_t, uint8_t>(1, 0)));
  // A delta comes first on this stream and gets (1, 1), unaffected by the groups the sub stream
  // has already gone through.
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeCustomData, 1),
            (std::pair<uint8_t, uint8_t>(1, 1)));
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeBigVideo, 0),
            (std::pair<uint8_t, uint8_t>(1, 0)));
  EXPECT_EQ(manager.NextVideoFrameId(kStreamTypeAudio, 0),
            (std::pair<uint8_t, uint8_t>(0, 0)));
  EXPECT_EQ(manager.NextVideoFrameId(static_cast<StreamType>(5), 0),
            (std::pair<uint8_t, uint8_t>(0, 0)));
}

// Without a transport both a real packet and a null one must be accepted and dropped without a
// crash. The cache size is an empty optional and not 0, so a caller can tell a missing transport
// from an empty cache.
TEST(LocalChannelManagerTest, SendsNothingWithoutTransport) {
  LocalChannelManager manager(nullptr);
  manager.SendPacket(std::make_unique<udt::UdtPacket>());
  manager.SendPacket(nullptr);
  EXPECT_FALSE(manager.GetTransportSendCacheSize().has_value());
}

}  // namespace
}  // namespace local_channel_manager_test
}  // namespace vexa
