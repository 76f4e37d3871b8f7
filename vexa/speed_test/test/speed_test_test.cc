/*
 * Drives the speed test on a mock clock with a fake HTTP client and a recording socket, so that
 * bursts, waits and grades can be checked to the millisecond. Requests queue in http_ until Answer
 * runs the oldest callback, probes land in sent_ with their mock send time, and server packets go
 * straight into OnPacketReceived. A typical case starts a test, delivers packets, moves the clock
 * forward and then looks at results(), the recording client and the report waiting in http_. The
 * speed test posts to the fixture's runner, so a Start or Stop takes effect only once that runner
 * runs.
 */
#include "vexa/speed_test/speed_test.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "net/base/net_errors.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/speed_test/test/speed_test_packets.h"

namespace vexa {
namespace speed_test_test {
namespace {

using mav_base::TimeDelta;

// A request together with the callback that answers it; Answer runs the callback by hand.
struct PendingHttp {
  mavel::HttpClient::Request request;
  mavel::HttpClient::OnceCallback callback;
};

// Keeps each request until the test answers it.
class FakeHttpClient : public mavel::HttpClient {
 public:
  explicit FakeHttpClient(std::deque<PendingHttp>* pending)
      : pending_(pending) {}
  int64_t Send(const Request& request, OnceCallback callback) override {
    pending_->push_back({request, std::move(callback)});
    return static_cast<int64_t>(pending_->size());
  }
  int64_t Send(const Request&, RepeatingCallback) override { return 0; }
  // A cancelled request stays in the queue, so a test can still deliver the answer to a request
  // that is no longer wanted.
  void Cancel(int64_t) override {}
  void CancelAll() override { pending_->clear(); }
  void UpdateConfig(const Config&) override {}

 private:
  std::deque<PendingHttp>* const pending_;
};

struct SentProbe {
  std::vector<uint8_t> head;  // The first 64 bytes.
  size_t size = 0;
  mav_net::IPEndPoint to;
  mav_base::TimeTicks at;
};

class RecordingSocket : public mavel::UdpAsyncChannel::DatagramSocket {
 public:
  RecordingSocket(std::vector<SentProbe>* sent, const mav_base::TickClock* c)
      : sent_(sent), clock_(c) {}
  int Listen(const mav_net::IPEndPoint&) override { return mav_net::OK; }
  int RecvFrom(mav_net::IOBuffer*,
               int,
               mav_net::IPEndPoint*,
               mav_net::CompletionOnceCallback) override {
    // Reports a read that never completes and drops its callback. Packets reach the speed test
    // through the fixture's Deliver instead.
    return mav_net::ERR_IO_PENDING;
  }
  int SendTo(mav_net::IOBuffer* buf,
             int len,
             const mav_net::IPEndPoint& to,
             mav_net::CompletionOnceCallback) override {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(buf->data());
    // The copy stops at the datagram's end when it is shorter than 64 bytes, as a 59-byte probe
    // is. The full length is kept in `size`.
    sent_->push_back({std::vector<uint8_t>(p, p + std::min(len, 64)),
                      static_cast<size_t>(len), to, clock_->NowTicks()});
    // Claims that the whole datagram went out at once, so the completion callback is not needed
    // and the next probe can follow at the same mock time.
    return len;
  }
  int SetReceiveBufferSize(int32_t) override { return mav_net::OK; }
  int SetSendBufferSize(int32_t) override { return mav_net::OK; }
  int GetLocalAddress(mav_net::IPEndPoint* a) const override {
    *a = mav_net::IPEndPoint(mav_net::IPAddress(127, 0, 0, 1), 4000);
    return mav_net::OK;
  }

 private:
  std::vector<SentProbe>* const sent_;
  const mav_base::TickClock* const clock_;
};

struct Progress {
  SpeedInfo info;
  unsigned index = 0;
  unsigned total = 0;
};

// Needs no lock, unlike a client of a speed test with its own thread: the callbacks run on the
// thread of the test body.
class RecordingClient : public SpeedTest::Client {
 public:
  void OnSpeedTestProgress(const SpeedInfo& info,
                           unsigned index,
                           unsigned total) override {
    progress.push_back({info, index, total});
  }
  void OnSpeedTestFinished(const SpeedInfo& info) override {
    finished.push_back(info);
  }
  std::vector<Progress> progress;
  std::vector<SpeedInfo> finished;
};

struct Server {
  std::string key = "k1";
  std::string ip = "127.0.0.9";
  int port = 7000;
};

// The defaults describe a usable answer with one server. Ten probes at an interval of 5 ms go out
// as bursts of 4, 4 and 2, and a silent server is given up 300 ms after its last burst.
struct ListAnswer {
  int cmd = 1004;
  int error_code = 0;
  int packet_num = 10;
  int interval = 5;
  int timeout = 300;
  int packet_len = 200;
  std::vector<Server> servers = {Server()};
};

// Joins the text without escaping, so keys and addresses must not hold quotes or backslashes.
// SeqNo stays 1 whatever number the request had; the speed test accepts that in later runs too.
std::string ListBody(const ListAnswer& a) {
  std::string list;
  for (const Server& s : a.servers) {
    if (!list.empty())
      list += ",";
    list += "{\"SpeedTestKey\":\"" + s.key + "\",\"Ip\":\"" + s.ip +
            "\",\"Port\":" + std::to_string(s.port) + ",\"Type\":1}";
  }
  return "{\"RspHead\":{\"Cmd\":" + std::to_string(a.cmd) +
         ",\"SeqNo\":1,\"ActionStatus\":\"OK\",\"ErrorInfo\":\"\","
         "\"ErrorCode\":" +
         std::to_string(a.error_code) +
         "},\"RspBody\":{\"TinyId\":4242,\"PacketNum\":" +
         std::to_string(a.packet_num) +
         ",\"Interval\":" + std::to_string(a.interval) +
         ",\"Timeout\":" + std::to_string(a.timeout) +
         ",\"PacketLen\":" + std::to_string(a.packet_len) +
         ",\"AccessList\":[" + list + "]}}";
}

class SpeedTestTest : public testing::Test {
 protected:
  SpeedTestTest() : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()) {
    SpeedTest::Hooks hooks;
    hooks.task_runner = runner_;
    hooks.clock = runner_->clock();
    hooks.http_client_factory = mav_base::BindRepeating(
        [](std::deque<PendingHttp>* pending, const mavel::HttpClient::Config&)
            -> std::unique_ptr<mavel::HttpClient> {
          return std::make_unique<FakeHttpClient>(pending);
        },
        &http_);
    hooks.datagram_factory = mav_base::BindRepeating(
        [](std::vector<SentProbe>* sent, const mav_base::TickClock* clock)
            -> std::unique_ptr<mavel::UdpAsyncChannel::DatagramSocket> {
          return std::make_unique<RecordingSocket>(sent, clock);
        },
        &sent_, runner_->clock());
    hooks.env_info = mav_base::BindRepeating([] {
      mavel::EnvironmentConfig::SpeedTestEnvInfo info;
      info.req_url = "https://127.0.0.1:1/request";
      info.report_url = "https://127.0.0.1:1/report";
      return info;
    });
    test_ = std::make_unique<SpeedTest>(&client_, nullptr, hooks);
    // Runs what the constructor posted, so each test begins with an idle runner.
    runner_->RunUntilIdle();
  }
  ~SpeedTestTest() override {
    // The speed test goes first, while the client, the queue and the probe list it can reach still
    // exist. Delayed tasks that it left behind are then dropped without being run.
    test_.reset();
    runner_->ClearPendingTasks();
  }

  SpeedTestParams Params(bool bandwidth = false, int up = 0, int down = 0) {
    SpeedTestParams p;
    p.sdk_app_id = 1400000001;
    p.user_id = "alice";
    p.user_sig = "sig";
    p.has_expected_bandwidth = bandwidth;
    p.expected_up_bandwidth = up;
    p.expected_down_bandwidth = down;
    return p;
  }

  // Answers the oldest request.
  mavel::HttpClient::Request Answer(int status, const std::string& body) {
    EXPECT_FALSE(http_.empty());
    if (http_.empty())
      return mavel::HttpClient::Request();
    // The entry leaves the queue before its callback runs, because the callback can lead to a new
    // request being queued. A reference to the front would not be safe to hold across that.
    PendingHttp p = std::move(http_.front());
    http_.pop_front();
    auto response = std::make_unique<mavel::HttpClient::Response>();
    response->code = static_cast<mavel::HttpClient::Code>(status);
    response->body = mavel::CopyOnWriteBuffer(body);
    std::move(p.callback).Run(mavel::HttpClient::kFinished, p.request,
                              std::move(response));
    // Work that the answer posted without delay is done on return, but the clock has not moved. A
    // usable list has therefore sent its first burst by then.
    runner_->RunUntilIdle();
    return p.request;
  }

  // Start only posts, so the runner must run once before there is a request to answer. No mock
  // time passes in here.
  void Start(const SpeedTestParams& params, const ListAnswer& answer) {
    test_->Start(params);
    runner_->RunUntilIdle();
    Answer(200, ListBody(answer));
  }

  // Calls the speed test directly rather than through the runner, so a packet that completes a
  // server has ended it on return. The arrival time is the mock clock's current time.
  void Deliver(const std::vector<uint8_t>& packet) {
    test_->OnPacketReceived(
        mavel::CopyOnWriteBuffer(packet.data(), packet.size()),
        mav_net::IPEndPoint(), runner_->NowTicks());
  }

  // Acks every probe sent so far and sends a full download of `total`.
  void AnswerFully(uint32_t index, uint16_t count, uint16_t total) {
    // The received count grows with the sequence, so the last acknowledgement carries `count`.
    // When `count` is the number of probes, the downloads that follow complete the server at once,
    // without its wait.
    for (uint32_t seq = 1; seq <= count; ++seq)
      Deliver(test::Ack(index, seq, static_cast<uint16_t>(seq)));
    for (uint16_t i = 0; i < total; ++i)
      Deliver(test::Download(index, total, 0));
  }

  // Reads bytes 3 to 6, where Packetize puts the sequence. The casts keep a high top byte from
  // being shifted into the sign bit of an int.
  static uint32_t SeqOf(const SentProbe& p) {
    return (uint32_t{p.head[3]} << 24) | (uint32_t{p.head[4]} << 16) |
           (uint32_t{p.head[5]} << 8) | p.head[6];
  }

  // Gives -1 for a body that is not JSON, which matches no expected number.
  static int SeqNoOf(const mavel::HttpClient::Request& r) {
    auto v = mav_base::JSONReader::Read(
        std::string(r.body.data<char>(), r.body.size()));
    return v ? v->FindPath("ReqHead.SeqNo")->GetInt() : -1;
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  // The factories are bound to the addresses of these two lists, so a client or socket made later
  // still writes to the same place.
  std::deque<PendingHttp> http_;
  std::vector<SentProbe> sent_;
  RecordingClient client_;
  std::unique_ptr<SpeedTest> test_;
};

// The cases fit a burst of 20 / interval probes, rounded down but at least one, repeated every
// burst size times interval. An interval of 5 gives 4 probes every 20 ms, 7 gives 2 every 14 ms,
// and 25 gives single probes every 25 ms.
TEST_F(SpeedTestTest, SendsProbesInBurstsOfTheInterval) {
  struct Case {
    int interval;
    int packet_num;
    int64_t period_ms;
    size_t per_burst;
  } const kCases[] = {{5, 10, 20, 4}, {25, 3, 25, 1}, {7, 6, 14, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.interval);
    // One speed test serves all the cases, so the probes of the case before must go or the counts
    // below would add up.
    sent_.clear();
    ListAnswer answer;
    answer.interval = c.interval;
    answer.packet_num = c.packet_num;
    const mav_base::TimeTicks start = runner_->NowTicks();
    Start(Params(), answer);
    // One second outlasts the last burst and the 300 ms wait in each case; the first one ends at
    // 40 + 300 ms.
    runner_->FastForwardBy(TimeDelta::FromSeconds(1));
    ASSERT_EQ(sent_.size(), static_cast<size_t>(c.packet_num));
    for (size_t i = 0; i < sent_.size(); ++i) {
      EXPECT_EQ(SeqOf(sent_[i]), i + 1);
      EXPECT_EQ(sent_[i].size, 200u);
      EXPECT_EQ(sent_[i].to.ToString(), "127.0.0.9:7000");
      // The integer division gives the burst's number: with 4 per burst, probe 6 has i = 5, so it
      // belongs to burst 1 and goes out at 20 ms.
      EXPECT_EQ((sent_[i].at - start).InMilliseconds(),
                static_cast<int64_t>(i / c.per_burst) * c.period_ms);
    }
    // No answers: the server's wait ended without success.
    EXPECT_FALSE(test_->running());
    ASSERT_EQ(test_->results().size(), 1u);
    EXPECT_EQ(test_->results()[0].error_message,
              "Didn't receive server downstream packet, test failed.");
    // Drops a request the ended test may have left, so that Answer finds the next case's list
    // request at the front.
    http_.clear();
  }
  EXPECT_TRUE(client_.progress.empty());
}

// The three counts differ on purpose of the arithmetic: 4 probes sent, 2 acknowledged and 3
// counted by the server, so the grades show which count each of them uses.
TEST_F(SpeedTestTest, GradesACompleteServerAndReportsIt) {
  ListAnswer answer;
  answer.packet_num = 4;
  Start(Params(), answer);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(5));
  ASSERT_EQ(sent_.size(), 4u);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(30));
  // Two of four acknowledged 35 ms after sending, ten of ten downloads.
  Deliver(test::Ack(1, 1, 1));
  Deliver(test::Ack(1, 2, 2));
  Deliver(test::UploadReport(1, 3));
  for (int i = 0; i < 10; ++i)
    Deliver(test::Download(1, 10, 0));
  // Neither count reached 4: the wait ends the server.
  EXPECT_TRUE(client_.progress.empty());
  // Leads past the end of the server's wait, which began with its only burst at 0 ms; the clock
  // stood at 35 ms.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(300));
  ASSERT_EQ(client_.progress.size(), 1u);
  const Progress& p = client_.progress[0];
  EXPECT_EQ(p.index, 1u);
  EXPECT_EQ(p.total, 1u);
  EXPECT_TRUE(p.info.success);
  EXPECT_EQ(p.info.error_message, "Test finished.");
  EXPECT_EQ(p.info.ip, "127.0.0.9");
  // Upload received is the server's count, 3 of 4.
  EXPECT_FLOAT_EQ(p.info.up_lost_rate, 0.25f);
  EXPECT_FLOAT_EQ(p.info.down_lost_rate, 0.0f);
  // Two acknowledgements after 35 ms each sum to 70 ms, which is divided by the server's count of
  // 3 and rounded down to 23.
  EXPECT_EQ(p.info.rtt, 70 / 3);
  // Outside bandwidth mode the bandwidth is -1, and the report leaves its key out altogether.
  EXPECT_EQ(p.info.available_up_bandwidth, -1);
  ASSERT_EQ(http_.size(), 1u);
  const auto report = mav_base::JSONReader::Read(std::string(
      http_[0].request.body.data<char>(), http_[0].request.body.size()));
  ASSERT_TRUE(report);
  EXPECT_EQ(http_[0].request.url, "https://127.0.0.1:1/report");
  EXPECT_EQ(report->FindPath("ReqHead.Cmd")->GetInt(), 1009);
  const auto list = report->FindPath("ReqBody.AccessList")->GetList();
  ASSERT_EQ(list.size(), 1u);
  // The report carries losses as whole numbers in ten-thousandths, so 0.25 becomes 2500.
  EXPECT_EQ(*list[0].FindIntKey("UpLostRate"), 2500);
  EXPECT_EQ(*list[0].FindIntKey("DownLostRate"), 0);
  EXPECT_EQ(*list[0].FindIntKey("Rtt"), 23);
  EXPECT_EQ(*list[0].FindStringKey("SpeedTestKey"), "k1");
  EXPECT_FALSE(list[0].FindKey("UpBandWidth"));
  EXPECT_FALSE(test_->running());
}

// A download packet that announces 5000 ms of sending extends the wait to 5000 ms after its
// arrival. With 60000 ms the limit of 10 seconds after the last probe applies: the probes left at
// 0 ms and the packet came at 100 ms, which leaves 9900 ms.
TEST_F(SpeedTestTest, WaitFollowsTheAnnouncedSendingTimeUpToTenSeconds) {
  struct Case {
    uint32_t remaining_ms;
    int64_t ends_after_ms;  // After the download packet.
  } const kCases[] = {{5000, 5000}, {60000, 10000 - 100}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.remaining_ms);
    ListAnswer answer;
    answer.packet_num = 4;  // One burst.
    Start(Params(), answer);
    // Must stay below the 300 ms timeout, or the server would have ended before the packet
    // arrives.
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
    Deliver(test::Download(1, 10, c.remaining_ms));
    const mav_base::TimeTicks arrival = runner_->NowTicks();
    const size_t before = test_->results().size();
    // Stopping one millisecond short and then taking that millisecond pins the end of the wait
    // exactly.
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(c.ends_after_ms - 1));
    EXPECT_TRUE(test_->running());
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(1));
    EXPECT_FALSE(test_->running());
    ASSERT_EQ(test_->results().size(), before + 1);
    EXPECT_EQ((runner_->NowTicks() - arrival).InMilliseconds(),
              c.ends_after_ms);
    http_.clear();
  }
}

// With 8 probes a second burst is due at 20 ms. An acknowledgement with a count of 0 marks server
// 1, and the mark takes effect when that burst comes up, so its probes are not sent.
TEST_F(SpeedTestTest, OverloadedServerEndsAtItsNextBurstAndTheNextIsTested) {
  ListAnswer answer;
  answer.packet_num = 8;
  answer.servers = {Server{"a", "127.0.0.9", 7000},
                    Server{"b", "127.0.0.10", 7001}};
  Start(Params(), answer);
  ASSERT_EQ(sent_.size(), 4u);
  Deliver(test::Ack(1, 1, 0));
  EXPECT_TRUE(test_->intermediate_results().at(1).overloaded);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
  ASSERT_EQ(test_->results().size(), 1u);
  EXPECT_EQ(test_->results()[0].error_message,
            "Server load is too high, test canceled.");
  // Server 2 got its first burst at once.
  ASSERT_EQ(sent_.size(), 8u);
  EXPECT_EQ(sent_[4].to.ToString(), "127.0.0.10:7001");
  // Sends the second burst of server 2, so that the eight acknowledgements below all have a probe
  // they answer.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
  AnswerFully(2, 8, 3);
  ASSERT_EQ(client_.progress.size(), 1u);
  EXPECT_EQ(client_.progress[0].index, 2u);
  EXPECT_EQ(client_.progress[0].total, 2u);
}

// A failed server still gets an entry in results(), but no progress call. The index passed to the
// client is the place in the list, so it jumps from 1 to 3.
TEST_F(SpeedTestTest, NormalModeReportsOnlySuccessfulServers) {
  ListAnswer answer;
  answer.packet_num = 2;
  answer.servers = {Server{"a", "127.0.0.9", 7000},
                    Server{"b", "127.0.0.10", 7000},
                    Server{"c", "127.0.0.11", 7000}};
  Start(Params(), answer);
  // Completes server 1 without any time passing, so the wait of server 2 starts at 0 ms and ends
  // exactly after the 300 ms below.
  AnswerFully(1, 2, 2);
  // Server 2 stays silent until its wait ends.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(300));
  AnswerFully(3, 2, 2);
  ASSERT_EQ(client_.progress.size(), 2u);
  EXPECT_EQ(client_.progress[0].index, 1u);
  EXPECT_EQ(client_.progress[1].index, 3u);
  EXPECT_EQ(client_.progress[1].total, 3u);
  EXPECT_EQ(test_->results().size(), 3u);
  EXPECT_TRUE(client_.finished.empty());
}

// The numbers run on across tests instead of starting over. Each test moves the counter by three:
// its list request takes the first number and its report the third, giving 1 and 3, then 4 and 6.
TEST_F(SpeedTestTest, SequenceNumbersOfTwoTestsInARow) {
  std::vector<int> seqs;
  for (int run = 0; run < 2; ++run) {
    ListAnswer answer;
    answer.packet_num = 1;
    test_->Start(Params());
    runner_->RunUntilIdle();
    seqs.push_back(SeqNoOf(Answer(200, ListBody(answer))));
    AnswerFully(1, 1, 1);
    ASSERT_FALSE(test_->running());
    // By now the test has ended, so the answer to the report has no bearing on it. Taking it out
    // of the queue lets the next round answer its own list request.
    seqs.push_back(SeqNoOf(Answer(200, "{}")));
  }
  EXPECT_EQ(seqs, (std::vector<int>{1, 3, 4, 6}));
}

// A list is refused before any probe is sent. The bounds follow the probe's format: a packet
// length of 58 is one short of the 57 fixed bytes plus the key "k1", 65508 is one above
// kMaxPacketSize, and 65536 probes do not fit the 16-bit packet count.
TEST_F(SpeedTestTest, ServerListFailuresHaveTheirTexts) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  } const kCases[] = {
      {503, "x", "Cannot connect to server, test failed."},
      {200, "", "Cannot connect to server, test failed."},
      {200, "not json", "Server response error, test failed."},
      {200, "{\"RspBody\":{}}", "Server response head error, test failed."},
      {200,
       "{\"RspHead\":{\"Cmd\":1004,\"SeqNo\":1,\"ActionStatus\":\"\","
       "\"ErrorInfo\":\"\",\"ErrorCode\":0},\"RspBody\":{\"TinyId\":1}}",
       "Server response body error, test failed."},
      {200, ListBody([] { ListAnswer a; a.error_code = 3; return a; }()),
       "Server response error, test failed."},
      {200, ListBody([] { ListAnswer a; a.servers.clear(); return a; }()),
       "Server response body error, test failed."},
      // The limits of the parameters.
      {200, ListBody([] { ListAnswer a; a.interval = 0; return a; }()),
       "Server response body error, test failed."},
      {200, ListBody([] { ListAnswer a; a.interval = -5; return a; }()),
       "Server response body error, test failed."},
      {200, ListBody([] { ListAnswer a; a.packet_len = 58; return a; }()),
       "Server response body error, test failed."},
      {200, ListBody([] { ListAnswer a; a.packet_len = 65508; return a; }()),
       "Server response body error, test failed."},
      {200, ListBody([] { ListAnswer a; a.packet_num = -1; return a; }()),
       "Server response body error, test failed."},
      {200, ListBody([] { ListAnswer a; a.packet_num = 65536; return a; }()),
       "Server response body error, test failed."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    client_.finished.clear();
    // Bandwidth mode is needed here, since a failure reaches the client through
    // OnSpeedTestFinished.
    test_->Start(Params(true, 100, 100));
    runner_->RunUntilIdle();
    Answer(c.status, c.body);
    EXPECT_FALSE(test_->running());
    ASSERT_EQ(client_.finished.size(), 1u);
    EXPECT_FALSE(client_.finished[0].success);
    EXPECT_EQ(client_.finished[0].error_message, c.message);
    EXPECT_TRUE(sent_.empty());
  }
  // The edges themselves pass: key "k1" needs 59 bytes.
  ListAnswer edge;
  edge.packet_len = 59;
  edge.packet_num = 65535;
  edge.interval = 1;
  Start(Params(), edge);
  EXPECT_TRUE(test_->running());
  // Only the first burst is out, because no mock time has passed: an interval of 1 ms gives 20 / 1
  // = 20 probes.
  EXPECT_EQ(sent_.size(), 20u);
}

// A refused Start leaves the running test alone and sends no request. In normal mode the client
// hears nothing; in bandwidth mode it gets the refusal as a finished result.
TEST_F(SpeedTestTest, StartWhileRunningIsIgnored) {
  ListAnswer answer;
  Start(Params(), answer);
  test_->Start(Params());
  runner_->RunUntilIdle();
  EXPECT_TRUE(client_.finished.empty());
  test_->Start(Params(true, 10, 10));
  runner_->RunUntilIdle();
  ASSERT_EQ(client_.finished.size(), 1u);
  EXPECT_EQ(client_.finished[0].error_message,
            "Calling Start() ignored when task is running.");
  EXPECT_TRUE(http_.empty());
  // Stop: the pending bursts end nothing and nobody hears of it.
  test_->Stop();
  // Goes beyond the 10 second limit of a wait, so a burst or wait that survived Stop would have
  // shown itself. The probes stay at the 4 of the first burst, although 10 were asked for.
  runner_->FastForwardBy(TimeDelta::FromSeconds(11));
  EXPECT_TRUE(test_->results().empty());
  EXPECT_EQ(sent_.size(), 4u);
  EXPECT_EQ(client_.finished.size(), 1u);
}

// Follows the measured bandwidths through their limits into the result, the report and the single
// call to the client, with a second server that fails.
TEST_F(SpeedTestTest, BandwidthModeFinishesWithLimitedBestResult) {
  ListAnswer answer;
  answer.packet_num = 4;
  answer.packet_len = 1000;
  answer.servers = {Server{"a", "127.0.0.9", 7000},
                    Server{"b", "127.0.0.10", 7000}};
  // Expected: up 500 kbit/s, down 100000.
  Start(Params(true, 500, 100000), answer);
  // Server 1: its own upload measure 2000 (above the expected 500); a
  // download of 10 packets of 1000 bytes over 100 ms.
  for (uint32_t seq = 1; seq <= 4; ++seq)
    Deliver(test::Ack(1, seq, static_cast<uint16_t>(seq)));
  Deliver(test::UploadReport(1, 4, 2000));
  // The fixed part with bandwidth fields has 67 bytes, so 933 bytes of padding bring the packet to
  // 1000.
  const std::vector<uint8_t> down = test::Download(1, 10, 0, 2000, 4, 933);
  ASSERT_EQ(down.size(), 1000u);
  Deliver(down);
  // The measuring time runs from the first download to the last, so the clock has to move between
  // them.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  for (int i = 1; i < 10; ++i)
    Deliver(down);
  ASSERT_EQ(test_->results().size(), 1u);
  // The lower of measured and expected value counts. The download stays below its limit: 1042
  // bytes times 10 times 8 bits over 100 ms is 833 kbit/s, rounded down.
  EXPECT_EQ(test_->results()[0].available_up_bandwidth, 500);
  EXPECT_EQ(test_->results()[0].available_down_bandwidth,
            static_cast<int>((1000 + 42) * 10 * 8 / 100));
  // Server 2 fails: the best stays server 1.
  runner_->FastForwardBy(TimeDelta::FromSeconds(1));
  EXPECT_FALSE(test_->running());
  ASSERT_EQ(client_.finished.size(), 1u);
  EXPECT_TRUE(client_.finished[0].success);
  EXPECT_EQ(client_.finished[0].ip, "127.0.0.9");
  EXPECT_TRUE(client_.progress.empty());
  const auto report = mav_base::JSONReader::Read(std::string(
      http_[0].request.body.data<char>(), http_[0].request.body.size()));
  const auto list = report->FindPath("ReqBody.AccessList")->GetList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(*list[0].FindIntKey("UpBandWidth"), 500);
}

// The product 65577 * 9000 * 8 is 4721544000, above the 32-bit maximum of 4294967295, so it must
// be formed in 64 bits. Divided by 1000 ms it gives 4721544 kbit/s, which fits an int again.
TEST_F(SpeedTestTest, BandwidthProductsDoNotWrap) {
  ListAnswer answer;
  answer.packet_num = 1;
  // The expected download bandwidth is set far above the measured one, so that it does not cap the
  // value under test.
  Start(Params(true, 1, 2000000000), answer);
  Deliver(test::Ack(1, 1, 1));
  const std::vector<uint8_t> down =
      test::Download(1, 9000, 5000, 0, 1, 65535 - 67);
  ASSERT_EQ(down.size(), 65535u);
  // Copies share the bytes.
  const mavel::CopyOnWriteBuffer buffer(down.data(), down.size());
  for (int i = 0; i < 8999; ++i)
    test_->OnPacketReceived(buffer, mav_net::IPEndPoint(), runner_->NowTicks());
  // The packets announce 5000 ms of remaining time, which keeps the server open beyond its 300 ms
  // timeout until the last packet comes.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(1000));
  Deliver(down);
  ASSERT_EQ(client_.finished.size(), 1u);
  EXPECT_EQ(client_.finished[0].available_down_bandwidth,
            static_cast<int>(uint64_t{65535 + 42} * 9000 * 8 / 1000));
}

// An entry that lacks a key keeps its place in the list with an empty address. It costs a full
// wait without a probe, and the next server still has index 2.
TEST_F(SpeedTestTest, AServerWithoutAllKeysGetsNoProbes) {
  ListAnswer answer;
  answer.packet_num = 2;
  answer.servers = {Server{"a", "127.0.0.9", 7000},
                    Server{"b", "127.0.0.10", 7001}};
  std::string body = ListBody(answer);
  const std::string port = ",\"Port\":7000";
  // Removes the first match, which belongs to server "a"; the port of "b" differs, so that entry
  // stays whole.
  body.erase(body.find(port), port.size());
  test_->Start(Params());
  runner_->RunUntilIdle();
  Answer(200, body);
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(test_->ip_list_response().servers[1].ip.empty());
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(300));
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].to.ToString(), "127.0.0.10:7001");
  // More downloads than announced count as no loss.
  Deliver(test::Ack(2, 1, 1));
  Deliver(test::Download(2, 1, 0));
  Deliver(test::Download(2, 1, 0));
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(300));
  ASSERT_EQ(client_.progress.size(), 1u);
  EXPECT_EQ(client_.progress[0].index, 2u);
  EXPECT_FLOAT_EQ(client_.progress[0].info.down_lost_rate, 0);
  // One of two probes was acknowledged, with a count of 1, so half the upload is lost.
  EXPECT_FLOAT_EQ(client_.progress[0].info.up_lost_rate, 0.5f);
}

// Posted waits and list answers carry the generation of their test, and one from an earlier
// generation must have no effect. The first server's wait is due at 1000 ms, the last test's
// probes leave at 800 ms and their own wait ends at 1100 ms.
TEST_F(SpeedTestTest, WaitsAndAnswersOfAnEarlierTestDoNothing) {
  ListAnswer answer;
  answer.packet_num = 4;
  answer.timeout = 1000;
  Start(Params(), answer);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(600));
  test_->Stop();
  // The next test's list comes 500 ms later; the earlier wait fires in
  // between, at 1000 ms.
  test_->Start(Params());
  runner_->RunUntilIdle();
  test_->Stop();
  test_->Start(Params());
  runner_->RunUntilIdle();
  // The first test's list was already answered. What is queued is the request of the second test,
  // stopped at once, and behind it that of the third.
  ASSERT_EQ(http_.size(), 2u);
  // The answer to the stopped request is not this test's.
  Answer(200, ListBody(answer));
  EXPECT_EQ(sent_.size(), 4u);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(200));
  answer.timeout = 300;
  Answer(200, ListBody(answer));
  ASSERT_EQ(sent_.size(), 8u);
  // Brings the clock to 1050 ms, past the first test's wait but 50 ms before the current one ends.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(250));
  EXPECT_TRUE(test_->running()) << "the earlier wait ended the new server";
  EXPECT_TRUE(test_->results().empty());
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(50));
  EXPECT_FALSE(test_->running());
  EXPECT_EQ(test_->results().size(), 1u);
}

// Four probes fill a single burst, so no further burst comes at which the overload could end the
// server. Its wait does so instead, with the overload text rather than the one for missing
// downloads.
TEST_F(SpeedTestTest, OverloadMarkedAfterTheLastBurstEndsAtTheWait) {
  ListAnswer answer;
  answer.packet_num = 4;
  Start(Params(), answer);
  Deliver(test::Ack(1, 1, 0));
  // Unparsable datagrams are dropped.
  Deliver(std::vector<uint8_t>(60, 0x02));
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(299));
  EXPECT_TRUE(test_->running());
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(1));
  ASSERT_EQ(test_->results().size(), 1u);
  EXPECT_EQ(test_->results()[0].error_message,
            "Server load is too high, test canceled.");
  EXPECT_FALSE(test_->running());
}

// With no probes there is nothing to acknowledge, so one download out of one ends the server at
// once. The upload loss has no total to divide by and is set to 1, and the server fails even
// though its download was complete.
TEST_F(SpeedTestTest, NoProbesAskedForFailsTheUpload) {
  ListAnswer answer;
  answer.packet_num = 0;
  Start(Params(), answer);
  EXPECT_TRUE(sent_.empty());
  Deliver(test::Download(1, 1, 0));
  ASSERT_EQ(test_->results().size(), 1u);
  EXPECT_FALSE(test_->results()[0].success);
  EXPECT_EQ(test_->results()[0].error_message, "UpTotal is zero, test failed.");
  EXPECT_FLOAT_EQ(test_->results()[0].up_lost_rate, 1);
  EXPECT_TRUE(client_.progress.empty());
}

// Looks at the choice alone, without a speed test object. A success is compared by bandwidth and
// quality together, so neither the largest bandwidth nor the best quality wins by itself.
TEST(SpeedTestBestResultTest, PrefersMoreBandwidthAtAComparableQuality) {
  auto info = [](bool ok, int up, int down, int quality) {
    SpeedInfo i;
    i.success = ok;
    i.available_up_bandwidth = up;
    i.available_down_bandwidth = down;
    i.quality = quality;
    // The upload bandwidth doubles as a label that tells which result was returned, so it must
    // differ between the entries of one case.
    i.error_message = std::to_string(up);
    return i;
  };
  struct Case {
    std::vector<SpeedInfo> results;
    std::string best;
  } const kCases[] = {
      // Much more bandwidth, quality at most 2 worse.
      {{info(true, 100, 100, 1), info(true, 300, 300, 3)}, "300"},
      // Much more bandwidth but quality 3 worse.
      {{info(true, 100, 100, 1), info(true, 300, 300, 4)}, "100"},
      // Slightly less bandwidth, better quality.
      {{info(true, 100, 100, 3), info(true, 95, 95, 2)}, "95"},
      // Equal quality, a little more.
      {{info(true, 100, 100, 2), info(true, 101, 100, 2)}, "101"},
      // A failed first result gives way to any success.
      {{info(false, -1, -1, 0), info(true, 50, 50, 5)}, "50"},
      // Nothing succeeded: the first result.
      {{info(false, 7, 7, 0), info(false, 9, 9, 0)}, "7"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(SpeedTest::BestResult(c.results).error_message, c.best);
}

}  // namespace
}  // namespace speed_test_test
}  // namespace vexa
