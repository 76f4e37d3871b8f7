// The signal manager's publishing requests on virtual time against the
// in-process room simulator: cloud mixing, relayed and external CDN
// publishing, publish-media-stream tasks and the timing of tracked
// requests.
#include <functional>
#include <string>
#include <vector>

#include "vexa/signal/enter_room_request.h"
#include "vexa/test/signal_manager_test_fixture.h"

namespace vexa {
namespace sigtest {
namespace {

// Each test drives a SignalManager and checks both ends: the callbacks the client recorded as
// strings, and the requests that reached the simulated servers. The usual path is to join, drain
// the join's events with TakeEvents, script an answer with Rule or Silence, issue requests, let
// virtual time pass with Pump and compare Publishing(). Reading events consumes them through a
// shared cursor, so each comparison covers only what came since the last read. Timing points are
// read through Stats(), which consumes nothing.
constexpr char kTaskIdsKey[] =
    "PublishMediaStreamTaskIds_1400000001_1234_user1";
constexpr char kAnchorOnly[] = "You are not an anchor role";

class SignalManagerPublishTest : public KeepAliveTest {
 protected:
  // Every access server answers `cmd` by `rule`.
  void Rule(uint32_t cmd, std::function<void(room_sim::Rule*)> set) {
    // Server names count from 1, and each server gets its own copy of the rule, so a test need not
    // know which one the manager picked. A `count` set by `set` is likewise held per server, not
    // shared between them.
    for (int i = 1; i <= core_->AccessCount(); ++i) {
      room_sim::Rule rule;
      rule.server = "access" + std::to_string(i);
      rule.cmd = cmd;
      set(&rule);
      core_->AddRule(rule);
    }
  }
  void Silence(uint32_t cmd) {
    Rule(cmd, [](room_sim::Rule* r) { r->silent = true; });
  }
  // The events since the last call.
  std::vector<std::string> TakeEvents() {
    // events_seen_ indexes into client_.events, so that vector may only grow between calls;
    // clearing it would put the start of this range past the end. With 5 events recorded and 3
    // seen, the last two are returned and the cursor moves to 5.
    std::vector<std::string> out(client_.events.begin() + events_seen_,
                                 client_.events.end());
    events_seen_ = client_.events.size();
    return out;
  }
  // Filters by excluding room and user callbacks rather than by listing publishing ones, so an
  // unexpected callback still shows up and fails the comparison. The excluded events are consumed
  // too and cannot be read later.
  std::vector<std::string> Publishing() {
    std::vector<std::string> out;
    for (const std::string& e : TakeEvents()) {
      // rfind with position 0 can match only at the start of the string, so a nonzero result means
      // that the event does not begin with this prefix.
      if (e.rfind("OnConnectionStateChanged", 0) != 0 &&
          e.rfind("OnUser", 0) != 0 && e.rfind("OnFirstUser", 0) != 0) {
        out.push_back(e);
      }
    }
    return out;
  }
  // Returns pointers into client_.points, so use them before more time is pumped: a new point may
  // move the vector's storage. The point's code tells which request was timed; the tests below
  // expect 500 for 0x2029, 502 for 0x2021, 504 for 0x2025 and 505 for 0x2033.
  std::vector<const KeyPathPoint*> Stats() const {
    std::vector<const KeyPathPoint*> out;
    for (const KeyPathPoint& p : client_.points) {
      if (p.event == 42002)
        out.push_back(&p);
    }
    return out;
  }
  static PublishTarget Cdn(const std::string& url) {
    PublishTarget t;
    t.mode = kPublishBigStreamToCdn;
    t.cdn_urls.emplace_back(url, false);
    return t;
  }
  // Call this before joining, so that the manager finds the ids when it looks for them.
  // kTaskIdsKey has to equal the key the manager builds for the fixture's default join, or the
  // stored tasks would go unnoticed.
  void StoreTaskIds(const std::string& json) {
    StorageProxy writer("[test]", storage_);
    writer.Put(kTaskIdsKey, json);
    runner_->RunUntilIdle();
  }
  // Runs pending work first so that a write still queued by the manager is seen. An empty result
  // means the key is absent, which differs from a stored empty list "[]".
  mav_base::Optional<std::string> StoredTaskIds() {
    runner_->RunUntilIdle();
    StorageProxy reader("[test]", storage_);
    return reader.GetString(kTaskIdsKey);
  }

  size_t events_seen_ = 0;
};

TEST_F(SignalManagerPublishTest, RefusalsBeforeAnythingIsSent) {
  JoinAndRun();
  TakeEvents();
  manager_->StartCdnPublishing("", kStreamTypeBigVideo);
  manager_->StartCdnPublishing("live.1", kStreamTypeSubVideo);
  MixedTranscodingConfig mix;
  mix.stream_id = "a.b";
  manager_->StartMixedTranscoding(mix);
  // Nothing is pumped between the calls and this check, so a refusal has to be reported from
  // inside the call itself. The first number is the stream type passed in, 2 for the big video and
  // 7 for the sub video; the dot is what makes "live.1" and "a.b" unacceptable.
  EXPECT_EQ((std::vector<std::string>{
                "OnCdnPublishingStarted 2 -2 Stream_id is empty",
                "OnCdnPublishingStarted 7 -2 Stream_id is not URL encoded",
                "OnMixedTranscodingStarted -2 Stream_id is not URL encoded"}),
            Publishing());

  // An audience member is refused every publish-media-stream operation.
  MakeManager();
  Join(Params(1234, kVexaRoleAudience));
  Pump(1000);
  TakeEvents();
  manager_->StartPublishMediaStream(Cdn("rtmp://h/live/a"), nullptr, nullptr);
  manager_->UpdatePublishMediaStream("T1", Cdn("rtmp://h/live/a"), nullptr,
                                     nullptr);
  manager_->StopPublishMediaStream("T1");
  // The leading space ends the task id field. A refused start has no id, so its event reads with
  // two spaces before -4, while the others read "T1 -4". The trailing space precedes an empty
  // extra field.
  const std::string tail = std::string(" -4 ") + kAnchorOnly + " ";
  EXPECT_EQ((std::vector<std::string>{"OnStartPublishMediaStream " + tail,
                                      "OnUpdatePublishMediaStream T1" + tail,
                                      "OnStopPublishMediaStream T1" + tail}),
            Publishing());
  // Gives a request that was wrongly queued the time to leave before its absence is checked.
  Pump(200);
  for (uint32_t cmd : {0x2029u, 0x2025u, 0x2033u, 0x2035u, 0x2037u})
    EXPECT_TRUE(SentOf(cmd).empty()) << cmd;
}

TEST_F(SignalManagerPublishTest, HeldBackStartsAndSilentStopsOutsideTheRoom) {
  MakeManager();
  // Stops outside the room send and report nothing.
  manager_->StopCdnPublishing();
  manager_->StopThirdPartyCdnPublishing();
  EXPECT_TRUE(Publishing().empty());

  // Starts made before joining are held without any callback, unlike the stops above, which are
  // dropped: no stop result turns up after the join either.
  manager_->StartCdnPublishing("main_1", kStreamTypeBigVideo);
  ThirdPartyCdnConfig cdn;
  cdn.app_id = 7;
  cdn.biz_id = 8;
  cdn.url = "rtmp://push.example.test/live/x";
  cdn.stream_id = "x";
  manager_->StartThirdPartyCdnPublishing(cdn);
  EXPECT_TRUE(Publishing().empty());
  Join(Params());
  Pump(1500);
  ASSERT_EQ(0, client_.joins.at(0).code);
  // The join's parameters replaced the business information the relayed
  // start wrote, so the enter does not name its stream: the start goes on
  // its own once in the room, and its owed callback follows. The external
  // one is sent once in the room. Both are answered.
  std::vector<room_sim::RequestRecord> enters = core_->RequestsOf(0x2001);
  ASSERT_EQ(1u, enters.size());
  // Field 6 of the enter request carries the business information as JSON text, so a plain
  // substring search tells whether the stream name rode along.
  EXPECT_EQ(std::string::npos, enters[0].payload.Bytes(6).find("main_1"));
  std::vector<room_sim::RequestRecord> starts = core_->RequestsOf(0x2029);
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ("main_1", starts[0].payload.Bytes(3));
  EXPECT_GT(starts[0].t_ms, enters[0].t_ms);
  EXPECT_EQ(1u, core_->RequestsOf(0x2021).size());
  // The single relayed start yields two events: the owed one with stream type 0, then the server's
  // answer with the real type 2. The external start yields only its answer.
  EXPECT_EQ((std::vector<std::string>{
                "OnCdnPublishingStarted 0 0 Send to server successfully",
                "OnCdnPublishingStarted 2 0 OK.",
                "OnThirdPartyCdnPublishingStarted x 0 OK."}),
            Publishing());

  // In the room: stops are sent and answered.
  manager_->StopCdnPublishing();
  manager_->StopThirdPartyCdnPublishing();
  Pump(300);
  EXPECT_EQ(
      (std::vector<std::string>{"OnCdnPublishingStopped 2 0 OK.",
                                "OnThirdPartyCdnPublishingStopped x 0 OK."}),
      Publishing());

  // A start while the join runs writes into this join's business
  // information: it rides in the enter and is not sent again.
  MakeSim(room_sim::SimOptions());
  MakeManager();
  Join(Params());
  // No time may be pumped between Join and this call: the enter must not have gone out yet, or the
  // stream name could not travel in it.
  manager_->StartCdnPublishing("main_2", kStreamTypeBigVideo);
  Pump(1500);
  enters = core_->RequestsOf(0x2001);
  ASSERT_EQ(1u, enters.size());
  EXPECT_NE(std::string::npos, enters[0].payload.Bytes(6).find(
                                   "\"userdefine_streamid_main\":\"main_2\""));
  EXPECT_TRUE(core_->RequestsOf(0x2029).empty());
  // Only the owed callback appears, because no 0x2029 request was sent that could be answered.
  EXPECT_EQ((std::vector<std::string>{
                "OnCdnPublishingStarted 0 0 Send to server successfully"}),
            Publishing());
}

TEST_F(SignalManagerPublishTest, RequestIdentities) {
  const std::hash<std::string> h;
  EXPECT_EQ(h("s") ^ 2u, SignalManager::MixingRequestHash("s", true));
  EXPECT_EQ(h("s"), SignalManager::MixingRequestHash("s", false));
  // The stream type is part of the identity, so starts of one stream id as big video (2) and as
  // sub video (7) count as different requests.
  EXPECT_EQ(7u ^ (h("id") * 2), SignalManager::CdnStartRequestHash("id", 7));
  EXPECT_NE(SignalManager::CdnStartRequestHash("id", 2),
            SignalManager::CdnStartRequestHash("id", 7));
  // Doubling one hash and quadrupling the other keeps an equal id and URL from simply cancelling
  // out in the XOR, and makes their order matter.
  EXPECT_EQ((h("id") * 2) ^ (h("u") * 4) ^ 2u,
            SignalManager::ThirdPartyCdnRequestHash("id", "u", 2));

  // A relayed start waiting behind another one is dropped by a stop.
  JoinAndRun();
  TakeEvents();
  // Holding the first answer back for 400 ms keeps "first" in flight while the next two calls are
  // made. "second" therefore waits in line, and the stop removes it before it is ever sent.
  Rule(0x2029, [](room_sim::Rule* r) {
    r->delay_ms = 400;
    r->count = 1;
  });
  manager_->StartCdnPublishing("first", kStreamTypeBigVideo);
  manager_->StartCdnPublishing("second", kStreamTypeSubVideo);
  manager_->StopCdnPublishing();
  Pump(1500);
  EXPECT_EQ(1u, SentOf(0x2029).size());
  EXPECT_EQ(1u, SentOf(0x202B).size());
  // The dropped start gets no callback at all; only the two requests that reached the server are
  // reported.
  EXPECT_EQ((std::vector<std::string>{"OnCdnPublishingStarted 2 0 OK.",
                                      "OnCdnPublishingStopped 2 0 OK."}),
            Publishing());
}

// A result reaches the client only while a call still waits for one. The stop is owed one
// callback, which the first result uses up; the second finds nothing owed, and the third is a
// start result although no start was made.
TEST_F(SignalManagerPublishTest, MixingResultsAreOwedOnce) {
  MakeManager();
  manager_->StopMixedTranscoding();
  manager_->OnMixedTranscodingResult(false, 0, "OK.");
  manager_->OnMixedTranscodingResult(false, 4, "[5]again");
  manager_->OnMixedTranscodingResult(true, 0, "OK.");
  EXPECT_EQ((std::vector<std::string>{"OnMixedTranscodingStopped 0 OK."}),
            Publishing());
}

TEST_F(SignalManagerPublishTest, DefaultEncoderParameters) {
  internal::ServerStreamEncodeConfig server;
  server.video_encode_width = 1920;
  server.video_encode_height = 1080;
  server.video_encode_kbps = 3000;
  server.audio_encode_codec_type = 2;
  internal::AbilityOptionsSettings options;
  options.audio_sample_rate = 44100;
  options.audio_bitrate = 65536;
  options.audio_channels = 2;
  internal::VideoSettings sub;
  sub.stream_type = kStreamTypeSubVideo;
  sub.encode_bitrate = 1024000;
  sub.frame_rate = 15;
  sub.width = 1280;
  sub.height = 720;
  internal::VideoSettings big = sub;
  big.stream_type = kStreamTypeBigVideo;
  big.encode_bitrate = 2048000;
  big.width = 960;
  big.height = 540;
  internal::AbilityOptionsSettings sub_only = options;
  sub_only.video_settings = {sub};
  internal::AbilityOptionsSettings both = options;
  both.video_settings = {big, sub};
  // `options` points at the locals above, which must outlive the table. The names tell which
  // source should win in each case.
  struct Case {
    const char* name;
    bool with_server;
    const internal::AbilityOptionsSettings* options;
    uint32_t width, height, fps, video_kbps, sample_rate, audio_kbps, channels,
        audio_codec;
  };
  // A server record overrides the local options entirely: 44100 Hz and 64 kbps are ignored, and
  // the fields left unset above come out as 20 fps, 48000 Hz, 50 kbps and 1 channel. Without a
  // record, bit rates are divided by 1024: 1024000 gives 1000, 2048000 gives 2000 and 65536 gives
  // 64. The big stream wins over the sub stream even though it is smaller here. With no video
  // settings, the picture falls back to 640x368 at 20 fps and 600 kbps while the audio still
  // follows the options.
  const Case cases[] = {
      {"server record", true, &both, 1920, 1080, 20, 3000, 48000, 50, 1, 2},
      {"sub stream only", false, &sub_only, 1280, 720, 15, 1000, 44100, 64, 2,
       1},
      {"big stream first", false, &both, 960, 540, 15, 2000, 44100, 64, 2, 1},
      {"no video", false, &options, 640, 368, 20, 600, 44100, 64, 2, 1},
  };
  for (const Case& c : cases) {
    mav_base::Optional<internal::ServerStreamEncodeConfig> record;
    if (c.with_server)
      record = server;
    const StreamEncoderParam p =
        SignalManager::DefaultStreamEncoderParam(record, *c.options);
    EXPECT_EQ(c.width, p.width) << c.name;
    EXPECT_EQ(c.height, p.height) << c.name;
    EXPECT_EQ(c.fps, p.fps) << c.name;
    EXPECT_EQ(c.video_kbps, p.video_kbps) << c.name;
    EXPECT_EQ(c.sample_rate, p.sample_rate) << c.name;
    EXPECT_EQ(c.audio_kbps, p.audio_kbps) << c.name;
    EXPECT_EQ(c.channels, p.channels) << c.name;
    EXPECT_EQ(c.audio_codec, p.audio_codec) << c.name;
  }
}

TEST_F(SignalManagerPublishTest, StartUpdateStopWithTaskIds) {
  JoinAndRun();
  TakeEvents();
  manager_->SetMixStreamSeiMode(kMixStreamSeiModeNo);
  // The port and the query do not tell targets apart: the next start, without either, counts as
  // the same target and is refused with -4 instead of opening a second task.
  manager_->StartPublishMediaStream(Cdn("rtmp://h:1935/live/a?k=1"), nullptr,
                                    nullptr);
  // The same target again before the answer: answered from the task.
  manager_->StartPublishMediaStream(Cdn("rtmp://h/live/a"), nullptr, nullptr);
  Pump(300);
  ASSERT_EQ(1u, SentOf(0x2033).size());
  const std::vector<std::string> started = Publishing();
  ASSERT_EQ(2u, started.size());
  // The simulator names its tasks "task-N".
  const std::string prefix = "OnStartPublishMediaStream task-";
  ASSERT_EQ(0u, started[0].rfind(prefix, 0)) << started[0];
  // The search for the closing space starts after "task-", which skips the space between the event
  // name and the id. For "OnStartPublishMediaStream task-12 0 OK." the id begins at 26 and the
  // space is at 33, so 7 characters are taken.
  const std::string task_id =
      started[0].substr(std::string("OnStartPublishMediaStream ").size(),
                        started[0].find(' ', prefix.size()) -
                            std::string("OnStartPublishMediaStream ").size());
  const std::string extra = "{\"cdn_url_list\":[\"rtmp://h:1935/live/a?k=1\"]}";
  EXPECT_EQ("OnStartPublishMediaStream " + task_id + " 0 OK. " + extra,
            started[0]);
  EXPECT_EQ("OnStartPublishMediaStream " + task_id +
                " -4 use \"updatePublishMediaStream\" to update config " +
                extra,
            started[1]);
  EXPECT_EQ("[\"" + task_id + "\"]", StoredTaskIds().value_or(""));

  manager_->UpdatePublishMediaStream(task_id, Cdn("rtmp://h/live/b"), nullptr,
                                     nullptr);
  Pump(300);
  manager_->StopPublishMediaStream(task_id);
  Pump(300);
  EXPECT_EQ((std::vector<std::string>{
                "OnUpdatePublishMediaStream " + task_id + " 0 OK. " + extra,
                "OnStopPublishMediaStream " + task_id + " 0 OK. " + extra}),
            Publishing());
  // Stopping the last task removes the key itself rather than leaving an empty list behind.
  EXPECT_FALSE(StoredTaskIds());
}

TEST_F(SignalManagerPublishTest, RecoveredTasksAreStoppedByStopAll) {
  // Only "task-old" is usable: the empty id and the number are skipped, so exactly one stop is
  // sent below.
  StoreTaskIds("[\"task-old\",\"\",3]");
  JoinAndRun();
  TakeEvents();
  // An empty id stops every known task, and each is reported under its own id. The recovered task
  // is known by its id alone, hence the empty extra field in its event.
  manager_->StopPublishMediaStream("");
  Pump(300);
  EXPECT_EQ(1u, SentOf(0x2037).size());
  EXPECT_EQ(
      (std::vector<std::string>{"OnStopPublishMediaStream task-old 0 OK. "}),
      Publishing());
  EXPECT_FALSE(StoredTaskIds());
}

TEST_F(SignalManagerPublishTest, TimeOutsReportTheirCodes) {
  JoinAndRun();
  TakeEvents();
  Silence(0x2033);
  Silence(0x2029);
  Silence(0x2021);
  manager_->StartPublishMediaStream(Cdn("rtmp://h/live/a"), nullptr, nullptr);
  manager_->StartCdnPublishing("main_1", kStreamTypeBigVideo);
  ThirdPartyCdnConfig cdn;
  cdn.app_id = 7;
  cdn.url = "rtmp://push.example.test/live/x";
  cdn.stream_id = "x";
  manager_->StartThirdPartyCdnPublishing(cdn);
  // Long enough for all three requests to run out. A request reported twice within this time would
  // also fail the comparison.
  Pump(13000);
  std::vector<std::string> events = Publishing();
  // The order in which the three time-outs fire is not part of the check.
  std::sort(events.begin(), events.end());
  EXPECT_EQ((std::vector<std::string>{
                "OnCdnPublishingStarted 2 -3333 Request Timeout.",
                "OnStartPublishMediaStream  -6 Request Timeout. ",
                "OnThirdPartyCdnPublishingStarted x -3321 Request Timeout."}),
            events);
  // The failures are timed as failures.
  std::vector<int64_t> failed;
  for (const KeyPathPoint* p : Stats()) {
    // Keeps only the points of a single request that failed, so points of successful requests
    // cannot disturb the list.
    if (p->message.find("\"success_count\":0") != std::string::npos &&
        p->message.find("\"request_count\":1") != std::string::npos) {
      failed.push_back(p->code);
    }
  }
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ((std::vector<int64_t>{500, 502, 505}), failed);
}

TEST_F(SignalManagerPublishTest, TrackedRequestsAreTimedPerCommand) {
  JoinAndRun();
  TakeEvents();
  manager_->StartCdnPublishing("main_1", kStreamTypeBigVideo);
  Pump(300);
  manager_->StopCdnPublishing();
  manager_->StartPublishMediaStream(Cdn("rtmp://h/live/a"), nullptr, nullptr);
  Pump(300);
  manager_->StopPublishMediaStream("");
  Pump(300);
  EXPECT_EQ(1u, SentOf(0x2037).size());
  // TakeEvents does not drain the timing points, so this exact list also says that entering the
  // room leaves no such point. It is not sorted: the points have to come in the order of the two
  // starts.
  std::vector<int64_t> events;
  for (const KeyPathPoint* p : Stats()) {
    events.push_back(p->code);
    EXPECT_NE(std::string::npos, p->message.find("\"request_count\":1"))
        << p->message;
    EXPECT_NE(std::string::npos, p->message.find("\"success_count\":1"))
        << p->message;
  }
  // The stops are not tracked.
  EXPECT_EQ((std::vector<int64_t>{500, 505}), events);
}

TEST_F(SignalManagerPublishTest, MixingRequestsGoAsSignalsInTheRoom) {
  MakeManager();
  // Not in the room: the mixing manager is told to try again later.
  MixedTranscodingConfig config;
  config.app_id = 1;
  manager_->RequestStartMixedTranscoding(config, "session-1", true);
  EXPECT_TRUE(SentOf(0x2025).empty());
  Join(Params());
  Pump(1000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  // Points from the attempt outside the room and from the join stay in the list, so the check
  // below looks only at those added after this position.
  const size_t before = Stats().size();
  manager_->RequestStartMixedTranscoding(config, "session-1", true);
  Pump(300);
  manager_->RequestStopMixedTranscoding("session-1", true);
  Pump(300);
  EXPECT_EQ(1u, SentOf(0x2025).size());
  EXPECT_EQ(1u, SentOf(0x2027).size());
  // The start is timed; the stop is not.
  std::vector<int64_t> events;
  for (size_t i = before; i < Stats().size(); ++i)
    events.push_back(Stats()[i]->code);
  EXPECT_EQ((std::vector<int64_t>{504}), events);
}

TEST_F(SignalManagerPublishTest, AReconnectEndsEachPublishingRequestItDrops) {
  ThirdPartyCdnConfig cdn;
  cdn.app_id = 7;
  cdn.url = "rtmp://push.example.test/live/x";
  cdn.stream_id = "x";
  MixedTranscodingConfig mix;
  mix.app_id = 1;
  // `before` is set where a stop is given an answered start to act on: the external and the mixing
  // one. The relayed stop is sent even with no start before it.
  struct Case {
    const char* name;
    // Answered before the request that the reconnect drops.
    std::function<void()> before;
    uint32_t cmd;
    std::function<void()> request;
    std::string report;
  };
  // The lambdas capture by reference, so manager_ is read when they run and they act on the
  // current case's manager, not on the one present when the table was built. cdn and mix must
  // outlive the table for the same reason.
  const Case kCases[] = {
      {"relayed start", nullptr, 0x2029,
       [&] { manager_->StartCdnPublishing("main_1", kStreamTypeBigVideo); },
       "OnCdnPublishingStarted 2 -3333 Request Timeout."},
      {"relayed stop", nullptr, 0x202B, [&] { manager_->StopCdnPublishing(); },
       "OnCdnPublishingStopped 2 -3335 Request Timeout."},
      {"external start", nullptr, 0x2021,
       [&] { manager_->StartThirdPartyCdnPublishing(cdn); },
       "OnThirdPartyCdnPublishingStarted x -3321 Request Timeout."},
      {"external stop", [&] { manager_->StartThirdPartyCdnPublishing(cdn); },
       0x2023, [&] { manager_->StopThirdPartyCdnPublishing(); },
       "OnThirdPartyCdnPublishingStopped x -3321 Request Timeout."},
      {"mixing start", nullptr, 0x2025,
       [&] { manager_->StartMixedTranscoding(mix); },
       "OnMixedTranscodingStarted -3322 Request Timeout."},
      {"mixing stop", [&] { manager_->StartMixedTranscoding(mix); }, 0x2027,
       [&] { manager_->StopMixedTranscoding(); },
       "OnMixedTranscodingStopped -3322 Request Timeout."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MakeSim(room_sim::SimOptions());
    // The client is shared by all cases, so an earlier case's join would otherwise stay at the
    // front of this list.
    client_.joins.clear();
    JoinAndRun();
    // Mixing by room signals: the enter answers name a mixing server.
    room_sim::Tree enter;
    // The body repeats the room index and location id that the manager already holds, which are
    // known only after a first join. That is why the rule is set here and a reconnect follows, to
    // make the manager enter again and receive this answer.
    enter.AddVarint(2, manager_->room_index())
        .AddVarint(4, manager_->location_id())
        .AddVarint(8, 1);
    Rule(0x2001, [&](room_sim::Rule* r) { r->body = enter; });
    manager_->ReconnectForTesting(kEnterRoomReasonTimeout);
    Pump(2000);
    ASSERT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
    if (c.before) {
      c.before();
      Pump(300);
    }
    // Discards what the join, the first reconnect and `before` reported, leaving only the events
    // of the request under test.
    TakeEvents();
    const size_t sent = SentOf(c.cmd).size();
    Silence(c.cmd);
    c.request();
    Pump(300);
    // Checks that the request really left before the connection is dropped; otherwise the case
    // would not cover a request in flight. "Less than" rather than an exact count allows for the
    // request being sent more than once.
    ASSERT_LT(sent, SentOf(c.cmd).size());
    manager_->ReconnectForTesting(kEnterRoomReasonTimeout);
    // Past the request's own time-out: it is told once.
    Pump(10000);
    EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
    std::vector<std::string> reports;
    // Successful results are left out; whatever remains must be the one failure, so a second
    // report or a different code fails. A dropped request reports the same code as one that timed
    // out, such as -3333 for the relayed start.
    for (const std::string& e : Publishing()) {
      if (e.find(" 0 OK.") == std::string::npos)
        reports.push_back(e);
    }
    EXPECT_EQ(std::vector<std::string>{c.report}, reports);
  }
}

TEST_F(SignalManagerPublishTest, AReconnectEndsTheSignalInFlight) {
  JoinAndRun();
  TakeEvents();
  // Silence is limited by `count` so that the second start of the same target can be answered.
  Rule(0x2033, [](room_sim::Rule* r) {
    r->silent = true;
    r->count = 1;
  });
  manager_->StartPublishMediaStream(Cdn("rtmp://h/live/a"), nullptr, nullptr);
  Pump(300);
  manager_->ReconnectForTesting(kEnterRoomReasonTimeout);
  Pump(3000);
  EXPECT_EQ((std::vector<std::string>{
                "OnStartPublishMediaStream  -6 Request Timeout. "}),
            Publishing());
  // The session is not left waiting: the same start goes out again.
  const size_t sent = SentOf(0x2033).size();
  // If the failed task were still on record, this start would be refused with -4 as an update of a
  // known target, as in StartUpdateStopWithTaskIds. A new request and a fresh "task-" id show that
  // it was forgotten.
  manager_->StartPublishMediaStream(Cdn("rtmp://h/live/a"), nullptr, nullptr);
  Pump(300);
  EXPECT_EQ(sent + 1, SentOf(0x2033).size());
  const std::vector<std::string> events = Publishing();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(0u, events[0].rfind("OnStartPublishMediaStream task-", 0))
      << events[0];
}

}  // namespace
}  // namespace sigtest
}  // namespace vexa
