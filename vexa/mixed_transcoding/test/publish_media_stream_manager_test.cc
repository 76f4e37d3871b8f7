#include "vexa/mixed_transcoding/publish_media_stream_manager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vexa {
namespace publish_media_stream_manager_test {
namespace {

using internal::kPublishMediaStreamStart;
using internal::kPublishMediaStreamStop;
using internal::kPublishMediaStreamUpdate;
using internal::PublishMediaStreamParams;
using internal::PublishMediaStreamType;

struct SentSignal {
  std::string task_id;
  std::string session_id;
  PublishMediaStreamType type;
  PublishMediaStreamParams params;
};

// Records what the manager sends and reports; the store can hold its
// writes back as the storage proxy does, so that reads see the old value.
class FakeDelegate : public PublishMediaStreamManager::Delegate {
 public:
  uint64_t SendPublishMediaStreamSignal(
      const std::string& task_id,
      const std::string& session_id,
      PublishMediaStreamType type,
      const PublishMediaStreamParams& params) override {
    sent.push_back({task_id, session_id, type, params});
    return ++seq;
  }
  void NotifyPublishMediaStreamResult(PublishMediaStreamType type,
                                      const std::string& task_id,
                                      int32_t code,
                                      const std::string& message,
                                      const std::string& extra) override {
    results.push_back(std::to_string(type) + " " + task_id + " " +
                      std::to_string(code) + " " + message +
                      (extra.empty() ? "" : " " + extra));
  }
  void PutStringToStorage(const std::string& key,
                          const std::string& value) override {
    if (defer_writes)
      deferred.push_back({key, value});
    else
      store[key] = value;
  }
  mav_base::Optional<std::string> GetStringFromStorage(
      const std::string& key) override {
    auto it = store.find(key);
    if (it == store.end())
      return mav_base::nullopt;
    return it->second;
  }
  void ClearStringInStorage(const std::string& key) override {
    if (defer_writes)
      deferred.push_back({key, mav_base::nullopt});
    else
      store.erase(key);
  }
  uint32_t GetRoomState() override { return state; }

  void RunDeferredWrites() {
    for (auto& [key, value] : deferred) {
      if (value)
        store[key] = *value;
      else
        store.erase(key);
    }
    deferred.clear();
  }
  std::vector<SentSignal> TakeSent() { return std::move(sent); }
  std::vector<std::string> TakeResults() { return std::move(results); }

  uint32_t state = internal::kRoomStateJoinedRoom;
  uint64_t seq = 0;
  std::vector<SentSignal> sent;
  std::vector<std::string> results;
  std::map<std::string, std::string> store;
  bool defer_writes = false;
  std::vector<std::pair<std::string, mav_base::Optional<std::string>>> deferred;
};

constexpr char kKey[] = "PublishMediaStreamTaskIds_1400000001_1234_user1";
constexpr char kHint[] = "use \"updatePublishMediaStream\" to update config";

PublishTarget CdnTarget(std::vector<std::string> urls,
                        uint32_t mode = kPublishBigStreamToCdn) {
  PublishTarget t;
  t.mode = mode;
  for (std::string& u : urls)
    t.cdn_urls.emplace_back(std::move(u), false);
  return t;
}

PublishTarget RoomTarget(uint32_t int_room,
                         const std::string& str_room,
                         const std::string& user) {
  PublishTarget t;
  t.mode = kPublishMixStreamToRoom;
  t.mix_stream_identity.int_room_id = int_room;
  t.mix_stream_identity.str_room_id = str_room;
  t.mix_stream_identity.user_id = user;
  return t;
}

class PublishMediaStreamManagerTest : public testing::Test {
 protected:
  PublishMediaStreamManagerTest() {
    manager_.SetUserInfo(kApp, "1234", "user1");
  }

  void Start(const PublishTarget& target,
             std::shared_ptr<StreamMixingConfig> mixing = nullptr) {
    manager_.StartPublishMediaStream(target, nullptr, mixing, defaults_);
  }
  // Answers a sent signal as the signal manager does.
  void Answer(const SentSignal& s,
              const std::string& task_id,
              int32_t code = 0,
              const std::string& message = "OK.") {
    manager_.ProcessPublishMediaStreamResponse(task_id, s.session_id, s.type,
                                               s.params, code, message);
  }

  static constexpr uint32_t kApp = 1400000001;
  FakeDelegate delegate_;
  PublishMediaStreamManager manager_{&delegate_, nullptr};
  StreamEncoderParam defaults_;
};

TEST_F(PublishMediaStreamManagerTest, SessionIdNamesTheTargetNotItsSpelling) {
  struct Case {
    const char* name;
    PublishTarget a;
    PublishTarget b;
    bool same;
  };
  const Case cases[] = {
      {"port and query ignored",
       CdnTarget({"rtmp://cdn.example.test:1935/live/s1?k=1"}),
       CdnTarget({"rtmp://cdn.example.test/live/s1?k=2"}), true},
      {"a URL twice counts once",
       CdnTarget({"rtmp://h/live/a", "rtmp://h/live/a"}),
       CdnTarget({"rtmp://h/live/a"}), true},
      {"URL order does not matter",
       CdnTarget({"rtmp://h/live/a", "rtmp://h/live/b"}),
       CdnTarget({"rtmp://h/live/b", "rtmp://h/live/a"}), true},
      {"another path", CdnTarget({"rtmp://h/live/a"}),
       CdnTarget({"rtmp://h/live/b"}), false},
      {"another mode", CdnTarget({"rtmp://h/live/a"}),
       CdnTarget({"rtmp://h/live/a"}, kPublishSubStreamToCdn), false},
      {"not a standard URL is taken whole", CdnTarget({"plain-text"}),
       CdnTarget({"plain-text?x"}), false},
      {"mix to room: numeric identity room wins", RoomTarget(77, "other", "u2"),
       RoomTarget(77, "", "u2"), true},
      {"mix to room: string identity room", RoomTarget(0, "77", "u2"),
       RoomTarget(77, "", "u2"), true},
      {"mix to room: another user", RoomTarget(77, "", "u2"),
       RoomTarget(77, "", "u3"), false},
  };
  for (const Case& c : cases) {
    const std::string a = manager_.GetSessionId(c.a);
    EXPECT_EQ(32u, a.size()) << c.name;
    EXPECT_EQ(c.same, a == manager_.GetSessionId(c.b)) << c.name;
  }
  // The identity takes part: another user's same target is another session.
  PublishMediaStreamManager other(&delegate_, nullptr);
  other.SetUserInfo(kApp, "1234", "user2");
  EXPECT_NE(manager_.GetSessionId(CdnTarget({"rtmp://h/live/a"})),
            other.GetSessionId(CdnTarget({"rtmp://h/live/a"})));
}

TEST_F(PublishMediaStreamManagerTest, InvalidParamsAreRefusedAtOnce) {
  auto mixing = std::make_shared<StreamMixingConfig>();
  struct Case {
    const char* name;
    PublishTarget target;
    bool with_mixing;
    bool invalid;
  };
  const Case cases[] = {
      {"mode 0", CdnTarget({"rtmp://h/a"}, kPublishModeUnknown), true, true},
      {"big stream without URL", CdnTarget({}), false, true},
      {"big stream", CdnTarget({"rtmp://h/a"}), false, false},
      {"mix to CDN without mixing", CdnTarget({"rtmp://h/a"}, 3), false, true},
      {"mix to CDN", CdnTarget({"rtmp://h/a"}, 3), true, false},
      {"mix to room without user", RoomTarget(5, "", ""), true, true},
      {"mix to room without room", RoomTarget(0, "", "u"), true, true},
      {"mix to room without mixing", RoomTarget(5, "", "u"), false, true},
      {"mix to room", RoomTarget(5, "", "u"), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.invalid, PublishMediaStreamManager::IsInvalidParam(
                             c.target, c.with_mixing ? mixing.get() : nullptr))
        << c.name;
  }
  Start(CdnTarget({}));
  manager_.UpdatePublishMediaStream("", CdnTarget({"rtmp://h/a"}), nullptr,
                                    nullptr, defaults_);
  EXPECT_TRUE(delegate_.sent.empty());
  EXPECT_EQ(
      (std::vector<std::string>{"1  -2 Invalid Param", "2  -2 Invalid Param"}),
      delegate_.TakeResults());
}

TEST_F(PublishMediaStreamManagerTest, EncoderParamsFillWhatTheAppLeftOpen) {
  StreamEncoderParam defaults;
  defaults.width = 960;
  defaults.height = 540;
  defaults.video_kbps = 900;
  defaults.sample_rate = 44100;
  StreamEncoderParam empty_video;
  empty_video.width = 0;
  empty_video.height = 0;
  empty_video.video_kbps = 0;
  empty_video.sample_rate = 0;
  StreamEncoderParam hd_no_rate;
  hd_no_rate.width = 1280;
  hd_no_rate.height = 720;
  hd_no_rate.video_kbps = 0;
  hd_no_rate.sample_rate = 0;
  StreamMixingConfig layouts;
  layouts.video_layouts.resize(1);
  StreamMixingConfig audio_only;
  audio_only.audio_users.resize(1);
  struct Case {
    const char* name;
    uint32_t mode;
    const StreamEncoderParam* user;
    const StreamMixingConfig* mixing;
    uint32_t width, height, video_kbps, sample_rate;
  };
  const Case cases[] = {
      {"no parameters: the defaults", 1, nullptr, nullptr, 960, 540, 900,
       44100},
      {"big stream without resolution", 1, &empty_video, nullptr, 960, 540, 900,
       44100},
      {"mix with layouts without resolution", 3, &empty_video, &layouts, 960,
       540, 900, 0},
      {"mix of audio only keeps no video", 3, &empty_video, &audio_only, 0, 0,
       0, 44100},
      {"1280 x 720 mix without rate", 3, &hd_no_rate, &layouts, 1280, 720, 1632,
       0},
      {"1280 x 720 stream without rate", 2, &hd_no_rate, nullptr, 1280, 720,
       1632, 44100},
  };
  for (const Case& c : cases) {
    const StreamEncoderParam p =
        PublishMediaStreamManager::GetStreamEncoderParam(c.mode, c.user,
                                                         c.mixing, defaults);
    EXPECT_EQ(c.width, p.width) << c.name;
    EXPECT_EQ(c.height, p.height) << c.name;
    EXPECT_EQ(c.video_kbps, p.video_kbps) << c.name;
    EXPECT_EQ(c.sample_rate, p.sample_rate) << c.name;
  }
}

TEST_F(PublishMediaStreamManagerTest, SecondStartIsAnsweredWithTheUpdateHint) {
  const PublishTarget target = CdnTarget({"rtmp://h/live/a"});
  Start(target);
  // Made before the first start is answered: it waits in the same queue.
  Start(target);
  std::vector<SentSignal> sent = delegate_.TakeSent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("", sent[0].task_id);
  EXPECT_EQ(manager_.GetSessionId(target), sent[0].session_id);
  EXPECT_EQ(kPublishMediaStreamStart, sent[0].type);

  Answer(sent[0], "T1");
  const std::string extra = "{\"cdn_url_list\":[\"rtmp://h/live/a\"]}";
  EXPECT_EQ(
      (std::vector<std::string>{"1 T1 0 OK. " + extra,
                                std::string("1 T1 -4 ") + kHint + " " + extra}),
      delegate_.TakeResults());
  EXPECT_TRUE(delegate_.sent.empty());
  EXPECT_EQ(nullptr, manager_.session_for_testing(sent[0].session_id + "_tmp"));

  Start(target);
  EXPECT_EQ(
      (std::vector<std::string>{std::string("1 T1 -4 ") + kHint + " " + extra}),
      delegate_.TakeResults());
  EXPECT_TRUE(delegate_.sent.empty());
}

TEST_F(PublishMediaStreamManagerTest, QueueRulesBehindASignalInFlight) {
  const PublishTarget target = CdnTarget({"rtmp://h/live/a"});
  Start(target);
  Answer(delegate_.TakeSent().at(0), "T1");
  delegate_.TakeResults();

  // An update in flight; a second update, then a stop, wait behind it: the
  // stop replaces the update, and a later update loses to the stop.
  manager_.UpdatePublishMediaStream("T1", target, nullptr, nullptr, defaults_);
  manager_.UpdatePublishMediaStream("T1", target, nullptr, nullptr, defaults_);
  manager_.StopPublishMediaStream("T1");
  manager_.UpdatePublishMediaStream("T1", target, nullptr, nullptr, defaults_);
  manager_.StopPublishMediaStream("T1");
  const PublishMediaStreamManager::Session* s =
      manager_.session_for_testing("T1");
  ASSERT_TRUE(s);
  ASSERT_EQ(1u, s->tasks.size());
  EXPECT_EQ(kPublishMediaStreamStop, s->tasks[0].type);

  std::vector<SentSignal> sent = delegate_.TakeSent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kPublishMediaStreamUpdate, sent[0].type);
  EXPECT_EQ("T1", sent[0].task_id);
  Answer(sent[0], "T1");
  sent = delegate_.TakeSent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kPublishMediaStreamStop, sent[0].type);
  Answer(sent[0], "T1");
  EXPECT_EQ((std::vector<std::string>{
                "2 T1 0 OK. {\"cdn_url_list\":[\"rtmp://h/live/a\"]}",
                "3 T1 0 OK. {\"cdn_url_list\":[\"rtmp://h/live/a\"]}"}),
            delegate_.TakeResults());
  EXPECT_FALSE(manager_.session_for_testing("T1")->started);
  EXPECT_TRUE(delegate_.sent.empty());
}

TEST_F(PublishMediaStreamManagerTest, ConflictIsRetriedByStopThenStart) {
  const PublishTarget target = CdnTarget({"rtmp://h/live/a"});
  Start(target);
  Answer(delegate_.TakeSent().at(0), "T1", -7, "[4007]conflict");
  EXPECT_TRUE(delegate_.TakeResults().empty());
  std::vector<SentSignal> sent = delegate_.TakeSent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kPublishMediaStreamStop, sent[0].type);
  EXPECT_EQ("T1", sent[0].task_id);
  EXPECT_TRUE(sent[0].params.internal_request);
  Answer(sent[0], "T1");
  EXPECT_TRUE(delegate_.TakeResults().empty());
  sent = delegate_.TakeSent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kPublishMediaStreamStart, sent[0].type);
  EXPECT_TRUE(sent[0].params.internal_request);
  EXPECT_EQ(manager_.GetSessionId(target), sent[0].session_id);
  // A failure of the retry is reported, and not retried again.
  Answer(sent[0], "T2", -7, "[4007]again");
  EXPECT_EQ(
      (std::vector<std::string>{
          "1 T2 -7 [4007]again {\"cdn_url_list\":[\"rtmp://h/live/a\"]}"}),
      delegate_.TakeResults());
  EXPECT_TRUE(delegate_.TakeSent().empty());
  // The retried start's session is not left waiting for ever.
  EXPECT_EQ(nullptr, manager_.session_for_testing("T1"));
  EXPECT_FALSE(manager_.session_for_testing("T2")->in_flight);
}

TEST_F(PublishMediaStreamManagerTest, TaskIdsArePersistedAndRemoved) {
  Start(CdnTarget({"rtmp://h/live/a"}));
  Answer(delegate_.TakeSent().at(0), "T1");
  EXPECT_EQ("[\"T1\"]", delegate_.store[kKey]);

  // A failed stop keeps the id and the task.
  manager_.StopPublishMediaStream("T1");
  Answer(delegate_.TakeSent().at(0), "T1", -7, "[1]no");
  EXPECT_EQ("[\"T1\"]", delegate_.store[kKey]);
  EXPECT_TRUE(manager_.session_for_testing("T1")->started);

  manager_.StopPublishMediaStream("T1");
  Answer(delegate_.TakeSent().at(0), "T1");
  EXPECT_EQ(0u, delegate_.store.count(kKey));
  const std::vector<std::string> results = delegate_.TakeResults();
  ASSERT_EQ(3u, results.size());
  EXPECT_EQ("3 T1 -7 [1]no {\"cdn_url_list\":[\"rtmp://h/live/a\"]}",
            results[1]);
  EXPECT_EQ("3 T1 0 OK. {\"cdn_url_list\":[\"rtmp://h/live/a\"]}", results[2]);

  // An answer without a task id persists nothing.
  Start(CdnTarget({"rtmp://h/live/b"}));
  Answer(delegate_.TakeSent().at(0), "", -7, "[2]bad");
  EXPECT_EQ(0u, delegate_.store.count(kKey));
  EXPECT_EQ((std::vector<std::string>{"1  -7 [2]bad"}),
            delegate_.TakeResults());
}

TEST_F(PublishMediaStreamManagerTest, TwoAnswersBeforeTheStoreHasWritten) {
  // The store writes later and reads at once: the list lives in the manager.
  delegate_.defer_writes = true;
  Start(CdnTarget({"rtmp://h/live/a"}));
  Start(CdnTarget({"rtmp://h/live/b"}));
  std::vector<SentSignal> sent = delegate_.TakeSent();
  ASSERT_EQ(2u, sent.size());
  Answer(sent[0], "T1");
  Answer(sent[1], "T2");
  delegate_.RunDeferredWrites();
  EXPECT_EQ("[\"T1\",\"T2\"]", delegate_.store[kKey]);

  manager_.StopPublishMediaStream("T1");
  manager_.StopPublishMediaStream("T2");
  sent = delegate_.TakeSent();
  ASSERT_EQ(2u, sent.size());
  Answer(sent[0], "T1");
  Answer(sent[1], "T2");
  delegate_.RunDeferredWrites();
  EXPECT_EQ(0u, delegate_.store.count(kKey));
}

TEST_F(PublishMediaStreamManagerTest, RecoveredTasksAreStoppedByStopAll) {
  struct Case {
    const char* name;
    const char* stored;
    std::vector<std::string> recovered;
  };
  const Case cases[] = {
      {"list", "[\"T1\",\"\",5,\"T2\"]", {"T1", "T2"}},
      {"not a list", "{\"T1\":1}", {}},
      {"not JSON", "T1", {}},
  };
  for (const Case& c : cases) {
    FakeDelegate delegate;
    delegate.store[kKey] = c.stored;
    PublishMediaStreamManager manager(&delegate, nullptr);
    manager.SetUserInfo(kApp, "1234", "user1");
    EXPECT_EQ(c.recovered, manager.task_ids_for_testing()) << c.name;
    manager.StopPublishMediaStream("");
    std::vector<std::string> stopped;
    for (const SentSignal& s : delegate.TakeSent()) {
      EXPECT_EQ(kPublishMediaStreamStop, s.type);
      EXPECT_EQ("", s.session_id);
      stopped.push_back(s.task_id);
    }
    std::sort(stopped.begin(), stopped.end());
    EXPECT_EQ(c.recovered, stopped) << c.name;
  }
  // A stored text that is no list is replaced whole by the next write.
  FakeDelegate delegate;
  delegate.store[kKey] = "oops";
  PublishMediaStreamManager manager(&delegate, nullptr);
  manager.SetUserInfo(kApp, "1234", "user1");
  manager.StartPublishMediaStream(CdnTarget({"rtmp://h/a"}), nullptr, nullptr,
                                  defaults_);
  const SentSignal s = delegate.TakeSent().at(0);
  manager.ProcessPublishMediaStreamResponse("T9", s.session_id, s.type,
                                            s.params, 0, "OK.");
  EXPECT_EQ("[\"T9\"]", delegate.store[kKey]);
}

TEST_F(PublishMediaStreamManagerTest, SignalsWaitForTheRoom) {
  delegate_.state = internal::kRoomStateRequestingJoinRoom;
  Start(CdnTarget({"rtmp://h/live/a"}));
  // A task id the manager does not know gets an idle session of its own.
  manager_.UpdatePublishMediaStream("T7", CdnTarget({"rtmp://h/live/a"}),
                                    nullptr, nullptr, defaults_);
  EXPECT_TRUE(delegate_.sent.empty());
  delegate_.state = internal::kRoomStateJoinedRoom;
  manager_.TriggerPublishMediaStream();
  std::vector<SentSignal> sent = delegate_.TakeSent();
  ASSERT_EQ(2u, sent.size());
  std::sort(
      sent.begin(), sent.end(),
      [](const SentSignal& a, const SentSignal& b) { return a.type < b.type; });
  EXPECT_EQ(kPublishMediaStreamStart, sent[0].type);
  EXPECT_EQ(kPublishMediaStreamUpdate, sent[1].type);
  EXPECT_EQ("T7", sent[1].task_id);
  EXPECT_EQ("", sent[1].session_id);
}

TEST_F(PublishMediaStreamManagerTest, ResetStopsStartedTasksAndForgetsThem) {
  Start(CdnTarget({"rtmp://h/live/a"}));
  Answer(delegate_.TakeSent().at(0), "T1");
  manager_.Reset();
  std::vector<SentSignal> sent = delegate_.TakeSent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(kPublishMediaStreamStop, sent[0].type);
  EXPECT_EQ("T1", sent[0].task_id);
  EXPECT_TRUE(sent[0].params.internal_request);
  EXPECT_EQ(0u, delegate_.store.count(kKey));
  EXPECT_EQ(nullptr, manager_.session_for_testing("T1"));
  // Its late answer reports nothing.
  delegate_.TakeResults();
  Answer(sent[0], "T1");
  EXPECT_TRUE(delegate_.TakeResults().empty());
}

TEST_F(PublishMediaStreamManagerTest, DroppedSignalsEndAsTimeOuts) {
  const PublishTarget target = CdnTarget({"rtmp://h/live/a"});
  Start(target);
  Answer(delegate_.TakeSent().at(0), "T1");
  manager_.UpdatePublishMediaStream("T1", target, nullptr, nullptr, defaults_);
  Start(CdnTarget({"rtmp://h/live/b"}));
  ASSERT_EQ(2u, delegate_.TakeSent().size());
  delegate_.TakeResults();

  // A reconnect clears the signal tasks: nothing will answer these two.
  delegate_.state = internal::kRoomStateReconnectScheduled;
  manager_.OnSignalsDropped();
  std::vector<std::string> results = delegate_.TakeResults();
  std::sort(results.begin(), results.end());
  EXPECT_EQ(
      (std::vector<std::string>{"1  -6 Request Timeout.",
                                "2 T1 -6 Request Timeout. "
                                "{\"cdn_url_list\":[\"rtmp://h/live/a\"]}"}),
      results);

  // The sessions are free again once the room is back.
  delegate_.state = internal::kRoomStateJoinedRoom;
  manager_.StopPublishMediaStream("T1");
  Start(CdnTarget({"rtmp://h/live/b"}));
  EXPECT_EQ(2u, delegate_.TakeSent().size());
}

}  // namespace
}  // namespace publish_media_stream_manager_test
}  // namespace vexa
