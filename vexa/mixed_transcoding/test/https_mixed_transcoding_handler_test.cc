/*
 * Drives the HTTPS mixing handler against a local fake of the service and checks both what goes on
 * the wire and what comes back to the client. A wire test sets the fake's answers, makes a handler
 * that points at it, calls start or stop, and blocks in a collector until the expected number of
 * results has come; only then does it read the recorded requests. Results and requests pile up
 * over a test, so later steps count from what was seen before. The config check runs without the
 * service, and the last test sends through the manager on a thread of its own.
 */
#include "vexa/mixed_transcoding/https_mixed_transcoding_handler.h"

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/threading/thread.h"
#include "vexa/mixed_transcoding/mixed_transcoding_manager.h"

#include <stdlib.h>

#include <condition_variable>
#include <mutex>

#include "base/json/json_reader.h"
#include "gtest/gtest.h"
#include "testing/https_fake_peer.h"
#include "vexa/mixed_transcoding/test/mixing_service_fake.h"

namespace vexa {
namespace {

using test::MixingServiceFake;
using test::ServiceAnswer;
using test::ServiceRequest;

// One callback held by value, so the test thread can look at it after the callback has returned.
struct Result {
  HttpsMixedTranscodingHandler::RequestInfo info;
  MixedTranscodingErrorCode code;
  std::string message;
};

// The callback appends under the mutex and wakes the waiter, so results may come from a thread
// other than the one that waits.
class ResultCollector : public HttpsMixedTranscodingHandler::Client {
 public:
  void OnHttpsMixedTranscodingResponse(
      const HttpsMixedTranscodingHandler::RequestInfo& info,
      MixedTranscodingErrorCode code,
      const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back({info, code, message});
    cv_.notify_all();
  }
  // The first `n` results, waiting up to 5 s for them.
  std::vector<Result> Wait(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so results that came before this call are not
    // missed.
    cv_.wait_for(lock, std::chrono::seconds(5),
                 [&] { return results_.size() >= n; });
    // The whole list so far is copied. After a time-out it holds fewer than n entries and no
    // failure is recorded here, so callers check the size themselves.
    return results_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Result> results_;
};

MixedTranscodingUserInfo Identity() {
  MixedTranscodingUserInfo id;
  id.app_id = 1400000001;
  id.room_id = "8001";
  id.user_id = "alice";
  // Holds characters that have a meaning in a query (&, #, %, space, +), so a value sent without
  // escaping would not come back equal from the fake.
  id.user_sig = "s&g#1%2 x+y";
  id.private_map_key = "k=v&w";
  return id;
}

MixedUserConfig User(const std::string& id, uint32_t layer) {
  MixedUserConfig u;
  u.user_id = id;
  u.layer = layer;
  u.width = 100;
  u.height = 50;
  return u;
}

// Users are u0, u1 and so on with the distinct layers 1, 2 and up, so the layers alone never make
// two videos collide.
MixedTranscodingConfig Config(uint32_t w, uint32_t h, size_t users) {
  MixedTranscodingConfig c;
  c.app_id = 1400000001;
  c.biz_id = 3891;
  c.width = w;
  c.height = h;
  c.gop = 2;
  c.framerate = 15;
  for (size_t i = 0; i < users; ++i)
    c.users.push_back(User("u" + std::to_string(i), i + 1));
  return c;
}

bool Digits(const std::string& s, size_t min, size_t max) {
  if (s.size() < min || s.size() > max)
    return false;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
  }
  return true;
}

// The service's form: "/v3/liveinterface/set_live_mix_transcoding?sdkappid=
// -?DIGITS&random=1..5 DIGITS&usersig=[^&#]*&parivMapKey=[^&#]*".
bool PathHasServiceForm(const std::string& path) {
  const std::string kPrefix = "/v3/liveinterface/set_live_mix_transcoding?";
  // rfind with position 0 matches only at the very start, so it works as a prefix test. A raw '#'
  // would begin a fragment and cut the query short.
  if (path.rfind(kPrefix, 0) != 0 || path.find('#') != std::string::npos)
    return false;
  std::vector<std::string> parts;
  size_t start = kPrefix.size();
  while (true) {
    size_t amp = path.find('&', start);
    // For the last part amp is npos; the count is then huge and substr clamps it to the end of the
    // string.
    parts.push_back(path.substr(start, amp - start));
    if (amp == std::string::npos)
      break;
    start = amp + 1;
  }
  // Exactly four parts, in this order. An unescaped '&' inside a value shows up here: "k=v&w" sent
  // raw would give a fifth part.
  if (parts.size() != 4 || parts[0].rfind("sdkappid=", 0) != 0 ||
      parts[1].rfind("random=", 0) != 0 || parts[2].rfind("usersig=", 0) != 0 ||
      parts[3].rfind("parivMapKey=", 0) != 0) {
    return false;
  }
  // 9 is the length of "sdkappid=", as 7 below is that of "random=". One leading minus is dropped
  // before the digits are counted, so "-12" is checked as "12" and a lone "-" fails.
  std::string app = parts[0].substr(9);
  if (!app.empty() && app[0] == '-')
    app = app.substr(1);
  return Digits(app, 1, 20) && Digits(parts[1].substr(7), 1, 5);
}

mav_base::Value Json(const std::string& text) {
  mav_base::Optional<mav_base::Value> v = mav_base::JSONReader::Read(text);
  EXPECT_TRUE(v && v->is_dict()) << text;
  // Text that does not parse has already failed the expectation above; the empty dictionary only
  // gives the caller something to hold. A parsed value of another type is returned as it is.
  return v ? std::move(*v) : mav_base::Value(mav_base::Value::Type::DICTIONARY);
}

class HttpsMixedTranscodingHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A skip in SetUp keeps the test body from running, so a machine that cannot run the fake
    // reports skipped tests, not failed ones. TearDown still runs, and unsetting an absent
    // variable does no harm.
    if (!fake_.Start(&error))
      GTEST_SKIP() << "mixing service fake not available: " << error;
    // The variable is process-wide, so it is set before a test makes its handler and removed again
    // in TearDown.
    setenv("KORA_CA_BUNDLE", fake_.ca_path().c_str(), 1);
  }
  void TearDown() override { unsetenv("KORA_CA_BUNDLE"); }

  std::unique_ptr<HttpsMixedTranscodingHandler> MakeHandler(
      const std::string& base) {
    HttpsMixedTranscodingHandler::Settings s;
    s.base_address = base;
    s.domain_suffix = "push.example.test";
    // The short unit keeps the retry tests quick: the ten waits add up to 29 units, here 290 ms,
    // well within the 5 s that the collector waits.
    s.retry_unit = mav_base::TimeDelta::FromMilliseconds(10);
    auto h = std::make_unique<HttpsMixedTranscodingHandler>(
        &collector_, nullptr, s);
    h->SetUserInfo(Identity());
    return h;
  }

  MixingServiceFake fake_;
  // Handlers keep a pointer to this collector. They are locals of the test bodies, so they are
  // gone before the fixture's members are destroyed.
  ResultCollector collector_;
};

TEST_F(HttpsMixedTranscodingHandlerTest, StartAndStopGoOnTheWireAsTheServiceReadsThem) {
  // One answer is listed but two requests expect success, so the last answer has to serve the
  // later requests too.
  fake_.SetAnswers({{200, R"({"code":0,"message":"ok"})", 0}});
  auto handler = MakeHandler(fake_.base());
  MixedTranscodingConfig c = Config(1280, 720, 0);
  // The top byte is not sent: 0x12FF8000 is expected on the canvas as "0xFF8000".
  c.color = 0x12FF8000;
  // Given out of order and with gaps, to show that users are sorted and renumbered: layers 9, 1, 5
  // become alice 1, u5 2, u9 3.
  c.users = {User("u9", 9), User("alice", 1), User("u5", 5)};
  // The watermark has no user id, which is refused for an ordinary user but accepted here. Its
  // layer 2 lies between alice and u5, yet it must leave no gap in their numbering.
  MixedUserConfig mark = User("", 2);
  mark.input_type = kMixedInputTypeWaterMark;
  mark.image = "http://mark";
  c.users.push_back(mark);
  // The expected event id is the time in seconds since the Windows epoch plus 10. It is read
  // before the start so that it is a lower bound; the 5 s allowed above it cover a slow run.
  int64_t before =
      mav_base::Time::Now().ToDeltaSinceWindowsEpoch().InSeconds() + 10;
  handler->StartMixedTranscoding(c, "session1");
  // The stop targets the stream of the last start that succeeded.
  ASSERT_EQ(collector_.Wait(1).size(), 1u);
  handler->StopMixedTranscoding();
  std::vector<Result> results = collector_.Wait(2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].code, kMixedTranscodingOk);
  // The text is fixed; the service's own "ok" is not passed on.
  EXPECT_EQ(results[0].message, "OK.");
  EXPECT_TRUE(results[0].info.is_start);
  EXPECT_FALSE(results[0].info.is_single_input);
  EXPECT_FALSE(results[1].info.is_start);

  std::vector<ServiceRequest> reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const ServiceRequest& r : reqs) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_TRUE(PathHasServiceForm(r.path)) << r.path;
    // The query map holds decoded values, so equality with the identity proves the escaping, while
    // the check above looks at the raw path.
    EXPECT_EQ(r.query.at("usersig"), "s&g#1%2 x+y");
    EXPECT_EQ(r.query.at("parivMapKey"), "k=v&w");
    EXPECT_EQ(r.query.at("sdkappid"), "1400000001");
    EXPECT_LE(atoi(r.query.at("random").c_str()), 10000);
  }

  mav_base::Value start = Json(reqs[0].body);
  EXPECT_EQ(*start.FindStringKey("interface"), "set_live_mix_transcoding");
  EXPECT_EQ(*start.FindStringKey("path"), "live");
  // Built from the business id and the suffix given in MakeHandler, joined by a dot.
  EXPECT_EQ(*start.FindStringKey("domain"), "3891.push.example.test");
  EXPECT_EQ(*start.FindIntKey("appid"), 1400000001);
  EXPECT_EQ(*start.FindIntKey("use_mix_crop_center"), 1);
  int64_t event_id = start.FindKey("event_id")->GetInt64();
  EXPECT_GE(event_id, before);
  EXPECT_LE(event_id, before + 5);
  const mav_base::Value* out = start.FindDictKey("output_param");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out->FindIntKey("output_stream_type"), 0);
  EXPECT_EQ(*out->FindIntKey("output_stream_bitrate"), 1632);
  EXPECT_EQ(*out->FindIntKey("output_stream_gop"), 2);
  EXPECT_EQ(*out->FindIntKey("output_stream_frame_rate"), 15);
  // The session is not the local main stream's: the sub stream's id.
  std::string stream =
      HttpsMixedTranscodingHandler::GetDefaultStreamId(3891, "8001", "alice", 7);
  EXPECT_EQ(*out->FindStringKey("output_stream_id"), stream);
  EXPECT_EQ(*start.FindStringKey("session_id"), stream);
  const mav_base::Value* inputs = start.FindListKey("input_stream_list");
  ASSERT_TRUE(inputs);
  ASSERT_EQ(inputs->GetList().size(), 4u);  // Canvas and three; no watermark.
  const mav_base::Value& canvas = inputs->GetList()[0];
  EXPECT_EQ(*canvas.FindStringKey("input_stream_id"), "canvas1");
  EXPECT_EQ(*canvas.FindDictKey("layout_params")->FindStringKey("color"),
            "0xFF8000");
  EXPECT_EQ(*canvas.FindDictKey("layout_params")->FindIntKey("input_type"), 3);
  const char* kOrder[] = {"alice", "u5", "u9"};
  // The SEI travels as a string that itself holds JSON, so it is parsed a second time.
  mav_base::Value sei = Json(*start.FindStringKey("mix_sei"));
  const mav_base::Value* regions = sei.FindListKey("regions");
  ASSERT_TRUE(regions);
  ASSERT_EQ(regions->GetList().size(), 3u);
  // Entry 0 is the canvas and takes image layer 1, so the users are shifted by one among the
  // inputs but not among the regions: alice has image layer 2 and zorder 1.
  for (int i = 0; i < 3; ++i) {
    const mav_base::Value& e = inputs->GetList()[i + 1];
    EXPECT_EQ(*e.FindDictKey("layout_params")->FindIntKey("image_layer"),
              i + 2);
    EXPECT_EQ(*regions->GetList()[i].FindStringKey("uid"), kOrder[i]);
    EXPECT_EQ(*regions->GetList()[i].FindIntKey("zorder"), i + 1);
  }
  EXPECT_EQ(*inputs->GetList()[2].FindStringKey("input_stream_id"),
            HttpsMixedTranscodingHandler::GetDefaultStreamId(3891, "8001",
                                                             "u5", 2));

  mav_base::Value stop = Json(reqs[1].body);
  // Exactly one more than the start's, however much time passed in between, so the stop is not
  // numbered from the clock again.
  EXPECT_EQ(stop.FindKey("event_id")->GetInt64(), event_id + 1);
  EXPECT_EQ(*stop.FindStringKey("session_id"), stream);
  EXPECT_FALSE(stop.FindKey("mix_sei"));
  EXPECT_FALSE(stop.FindKey("use_mix_crop_center"));
  EXPECT_EQ(*stop.FindDictKey("output_param")->FindStringKey("output_stream_id"),
            stream);
  // A stop still carries one input entry: the output stream itself, on layer 1.
  const mav_base::Value& entry = stop.FindListKey("input_stream_list")->GetList()[0];
  EXPECT_EQ(*entry.FindStringKey("input_stream_id"), stream);
  EXPECT_EQ(*entry.FindDictKey("layout_params")->FindIntKey("image_layer"), 1);
}

TEST_F(HttpsMixedTranscodingHandlerTest, CanvasSizesAndBitrates) {
  // One non-zero side is enough for a canvas, and each side is raised to at least 16, so 10x0
  // becomes 16x16. Without a canvas the bitrate, gop and frame rate are left out, although Config
  // sets the last two. The bitrates fit 1.7 times the square root of the area, cut to an integer:
  // 640x360 gives 1.7 * 480 = 816, and 16x16 gives 27.
  struct Case {
    uint32_t w, h;
    size_t users;
    bool canvas;
    int bitrate;  // -1: absent.
    bool gop;
    int first_user_layer;
  } kCases[] = {
      {10, 0, 1, true, 27, true, 2},
      {0, 0, 2, false, -1, false, 1},
      {640, 360, 1, true, 816, true, 2},
  };
  fake_.SetAnswers({{200, R"({"code":0})", 0}});
  auto handler = MakeHandler(fake_.base());
  // The starts are issued without waiting in between. Request i is compared with case i below, so
  // the requests have to arrive in the order of the calls.
  for (const Case& c : kCases)
    handler->StartMixedTranscoding(Config(c.w, c.h, c.users), "s");
  collector_.Wait(3);
  std::vector<ServiceRequest> reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(i);
    mav_base::Value body = Json(reqs[i].body);
    const mav_base::Value* out = body.FindDictKey("output_param");
    const auto& inputs = body.FindListKey("input_stream_list")->GetList();
    const mav_base::Value* p0 = inputs[0].FindDictKey("layout_params");
    EXPECT_EQ(*inputs[0].FindStringKey("input_stream_id") == "canvas1",
              c.canvas);
    if (c.canvas && c.w == 10) {
      EXPECT_EQ(*p0->FindIntKey("image_width"), 16);
      EXPECT_EQ(*p0->FindIntKey("image_height"), 16);
    }
    mav_base::Optional<int> bitrate = out->FindIntKey("output_stream_bitrate");
    EXPECT_EQ(bitrate ? *bitrate : -1, c.bitrate);
    EXPECT_EQ(out->FindIntKey("output_stream_gop").has_value(), c.gop);
    EXPECT_EQ(out->FindIntKey("output_stream_frame_rate").has_value(), c.gop);
    // The canvas, when there is one, takes both index 0 and layer 1, which moves the first user to
    // index 1 and layer 2.
    EXPECT_EQ(*inputs[c.canvas ? 1 : 0]
                   .FindDictKey("layout_params")
                   ->FindIntKey("image_layer"),
              c.first_user_layer);
  }
}

TEST_F(HttpsMixedTranscodingHandlerTest, AnswersGiveResultsAndRetries) {
  // posts is the number of requests one call causes: 1 without a retry, 11 for the first try and
  // ten retries. A start is retried on an empty body, on a body that is not an object and on
  // -10017, but on -4 only with a single input; the stop is not retried on -10017. An HTTP error
  // status wins over a body that says code 0, and an answer without a message is reported with the
  // text "null".
  struct Case {
    const char* name;
    bool start;
    size_t users;
    ServiceAnswer answer;
    MixedTranscodingErrorCode code;
    const char* message;
    size_t posts;
  } kCases[] = {
      {"code 0", true, 2, {200, R"({"code":0})"}, kMixedTranscodingOk, "OK.", 1},
      {"ErrorCode 0", true, 2, {200, R"({"ErrorCode":0})"}, kMixedTranscodingOk,
       "OK.", 1},
      {"code", true, 2, {200, R"({"code":-9,"message":"no"})"},
       kMixedTranscodingServerError, "[-9]no", 1},
      {"ErrorCode", true, 2, {200, R"({"ErrorCode":-8,"ErrorInfo":"bad"})"},
       kMixedTranscodingServerError, "[-8]bad", 1},
      {"neither", true, 2, {200, R"({"x":1})"}, kMixedTranscodingServerError,
       "No result code", 1},
      {"http 500", true, 2, {500, R"({"code":0})"},
       kMixedTranscodingServerError, "Https mixed transcoding server error", 1},
      {"no body", true, 2, {200, ""}, kMixedTranscodingServerError,
       "Response is null.", 11},
      {"not an object", true, 2, {200, "[1]"}, kMixedTranscodingServerError,
       "Response json format is incorrect.", 11},
      {"-10017", true, 2, {200, R"({"code":-10017})"},
       kMixedTranscodingServerError, "[-10017]null", 11},
      {"-4 two users", true, 2, {200, R"({"code":-4})"},
       kMixedTranscodingServerError, "[-4]null", 1},
      {"-4 single input", true, 1, {200, R"({"code":-4})"},
       kMixedTranscodingServerError, "[-4]null", 11},
      {"stop -10017", false, 0, {200, R"({"code":-10017})"},
       kMixedTranscodingServerError, "[-10017]null", 1},
  };
  size_t seen_posts = 0;
  size_t seen_results = 0;
  auto handler = MakeHandler(fake_.base());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fake_.SetAnswers({c.answer});
    // The fake counts answers from its start: give every earlier request's
    // slot the same answer.
    std::vector<ServiceAnswer> answers(seen_posts + 1, c.answer);
    // Index seen_posts is the slot of the next request, and retries go on using the last entry.
    // After one earlier post the list holds two entries, the second being the one used.
    fake_.SetAnswers(answers);
    if (c.start)
      handler->StartMixedTranscoding(Config(0, 0, c.users), "s");
    else
      handler->StopMixedTranscoding();
    // The collector is shared by all cases, so the wait is for one result more than before.
    // Retries must not report anything in between: only the final outcome counts as a result.
    std::vector<Result> results = collector_.Wait(seen_results + 1);
    ASSERT_EQ(results.size(), seen_results + 1);
    EXPECT_EQ(results.back().code, c.code);
    EXPECT_EQ(results.back().message, c.message);
    EXPECT_EQ(results.back().info.is_start, c.start);
    std::vector<ServiceRequest> reqs = fake_.Requests();
    ASSERT_EQ(reqs.size(), seen_posts + c.posts);
    if (c.posts == 11) {
      // The waits between the 11 posts in retry units: three of 1, three of 2, then four of 5.
      const int kUnits[] = {1, 1, 1, 2, 2, 2, 5, 5, 5, 5};
      for (int i = 0; i < 10; ++i) {
        double gap = reqs[seen_posts + i + 1].time_s - reqs[seen_posts + i].time_s;
        // The lower bound allows 10 percent for clock differences, and the upper one adds 150 ms
        // for the request itself and scheduling. A wait of 5 units must thus measure at least 45
        // ms and less than 200 ms.
        EXPECT_GE(gap, kUnits[i] * 0.010 * 0.9) << i;
        EXPECT_LT(gap, kUnits[i] * 0.010 + 0.150) << i;
      }
      // Retries reuse the path.
      EXPECT_EQ(reqs[seen_posts].path, reqs.back().path);
    }
    seen_posts = reqs.size();
    seen_results = results.size();
  }
}

TEST_F(HttpsMixedTranscodingHandlerTest, UnusableServiceSendsNothing) {
  // None of these leads to the fake. The second is plain HTTP, and the last is HTTPS on a port
  // that was free when picked, so nothing is expected to listen there.
  const std::string kBases[] = {
      "", "http://127.0.0.1:1",
      "https://127.0.0.1:" +
          std::to_string(mav_testing::HttpsFakePeer::PickFreePort())};
  for (const std::string& base : kBases) {
    SCOPED_TRACE(base);
    // A fresh collector for each address lets Wait(1) count from zero. It is declared before the
    // handler, which points to it, and so is destroyed after it.
    ResultCollector collector;
    HttpsMixedTranscodingHandler::Settings s;
    s.base_address = base;
    HttpsMixedTranscodingHandler handler(&collector, nullptr, s);
    handler.StartMixedTranscoding(Config(0, 0, 2), "s");
    std::vector<Result> results = collector.Wait(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kMixedTranscodingServerError);
    EXPECT_EQ(results[0].message, "Https mixed transcoding server error");
  }
  EXPECT_TRUE(fake_.Requests().empty());
}

// Uses no fixture, since the check is a static function that needs no service; it runs even where
// the fake cannot start.
TEST(HttpsMixedTranscodingConfigCheckTest, RefusesBadUsersAndSortsByLayer) {
  auto with_users = [](std::vector<MixedUserConfig> users) {
    MixedTranscodingConfig c = Config(0, 0, 0);
    c.users = std::move(users);
    return c;
  };
  MixedUserConfig audio3 = User("a", 3);
  audio3.is_pure_audio = true;
  MixedUserConfig anonymous = User("", 1);
  MixedTranscodingConfig no_biz = Config(0, 0, 1);
  no_biz.biz_id = 0;
  // The limits shown: a non-zero business id, 1 to 15 users, a user id for each ordinary user, and
  // no layer as high as 17. Two videos may not share a layer, but a video and a pure audio user
  // may. Layer 0 passes.
  struct Case {
    const char* name;
    MixedTranscodingConfig config;
    const char* error;  // Null: passes.
  } kCases[] = {
      {"biz id 0", no_biz, "Params invalid"},
      {"no users", Config(0, 0, 0), "MixedUsersArray invalid"},
      {"sixteen users", Config(0, 0, 16), "MixedUsersArray invalid"},
      {"fifteen users", Config(0, 0, 15), nullptr},
      {"two videos on 3", with_users({User("a", 3), User("b", 3)}),
       "MixedUsersArray invalid"},
      {"video and audio on 3", with_users({User("b", 3), audio3}), nullptr},
      {"layer 17", with_users({User("a", 17)}), "MixedUsersArray invalid"},
      {"layer 0", with_users({User("a", 0)}), nullptr},
      {"no user id", with_users({anonymous}), "MixedUsersArray invalid"},
  };
  for (Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // The config is passed by pointer because the check also sorts and renumbers it in place. The
    // error text is compared only for refused configs.
    bool ok = HttpsMixedTranscodingHandler::CheckAndReviseMixedConfig(
        &c.config, &error);
    EXPECT_EQ(ok, c.error == nullptr);
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
  }
  // Sorted by layer, 9, 0, 5 gives y, z, x. The layers are then counted from 1, so x goes from 9
  // to 3.
  MixedTranscodingConfig c =
      with_users({User("x", 9), User("y", 0), User("z", 5)});
  std::string error;
  ASSERT_TRUE(HttpsMixedTranscodingHandler::CheckAndReviseMixedConfig(&c, &error));
  ASSERT_EQ(c.users.size(), 3u);
  EXPECT_EQ(c.users[0].user_id, "y");
  EXPECT_EQ(c.users[2].user_id, "x");
  EXPECT_EQ(c.users[2].layer, 3u);
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// The manager on a thread of its own, sending through its HTTPS handler.
class ManagerResults : public MixedTranscodingManager::Client {
 public:
  // The signalling calls are recorded in the same list as the results, so a request that took that
  // way instead of HTTPS would break the comparisons in the test.
  void RequestStartMixedTranscoding(const MixedTranscodingConfig&,
                                    const std::string&,
                                    bool) override {
    Add("signalling start");
  }
  void RequestStopMixedTranscoding(const std::string&, bool) override {
    Add("signalling stop");
  }
  void OnMixedTranscodingResult(bool is_start,
                                int32_t code,
                                const std::string& message) override {
    // Written as kind, code and message, for example "start 0 OK.".
    Add(std::string(is_start ? "start " : "stop ") + std::to_string(code) +
        " " + message);
  }
  std::vector<std::string> Wait(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return got_.size() >= n; });
    return got_;
  }

 private:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    got_.push_back(s);
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> got_;
};

TEST_F(HttpsMixedTranscodingHandlerTest, ManagerSendsThroughTheHandler) {
  // One answer for each request in turn: the first start, the stop, and the second start, which is
  // refused.
  fake_.SetAnswers({{200, R"({"code":0})", 0}, {200, R"({"code":0})", 0},
                    {200, R"({"code":-9})", 0}});
  mav_base::Thread thread("MixManagerTest");
  ASSERT_TRUE(thread.Start());
  ManagerResults results;
  std::unique_ptr<MixedTranscodingManager> manager;
  // Runs a closure on the manager's thread and returns only when it is done. That makes it sound
  // to pass plain pointers to locals and to capture by reference.
  auto on_thread = [&](auto f) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    thread.task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(
                       [](decltype(f)* f, std::mutex* m,
                          std::condition_variable* cv, bool* done) {
                         (*f)();
                         // Notifying with the lock held keeps the waiter from returning, and so
                         // destroying cv, while notify_all is still using it.
                         std::lock_guard<std::mutex> lock(*m);
                         *done = true;
                         cv->notify_all();
                       },
                       &f, &m, &cv, &done));
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers a task that finished before the wait began.
    cv.wait(lock, [&] { return done; });
  };
  // The manager is made, called and destroyed on the thread whose task runner it is given.
  // Settings and identity are in place before HTTPS is enabled and the first start goes out.
  on_thread([&] {
    manager = std::make_unique<MixedTranscodingManager>(
        &results, nullptr, thread.task_runner());
    HttpsMixedTranscodingHandler::Settings s;
    s.base_address = fake_.base();
    s.retry_unit = mav_base::TimeDelta::FromMilliseconds(10);
    manager->SetHttpsSettings(s);
    MixedTranscodingUserInfo id = Identity();
    manager->SetUserInfo(id.app_id, id.room_id, id.user_id, id.user_sig,
                         id.private_map_key);
    manager->SetHttpsMixedTranscodingEnabled(true);
    manager->StartMixedTranscoding(Config(640, 360, 1));
  });
  // Waiting for this result before the stop matters: a stop targets the last start that succeeded.
  EXPECT_EQ(results.Wait(1), std::vector<std::string>({"start 0 OK."}));
  on_thread([&] { manager->StopMixedTranscoding(); });
  EXPECT_EQ(results.Wait(2),
            std::vector<std::string>({"start 0 OK.", "stop 0 OK."}));
  on_thread([&] { manager->StartMixedTranscoding(Config(640, 360, 1)); });
  // The answer has no message, hence "null". The code -9 is not retried, so this start adds just
  // one request to the total checked at the end.
  EXPECT_EQ(results.Wait(3).back(), "start -3324 [-9]null");
  // Destroyed while the thread still runs tasks; on_thread needs the closure to run or it would
  // wait forever, so this comes before Stop.
  on_thread([&] { manager.reset(); });
  thread.Stop();
  EXPECT_EQ(fake_.Requests().size(), 3u);
}

}  // namespace
}  // namespace vexa
