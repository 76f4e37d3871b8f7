/*
 * Checks how FLVHttpClient turns HTTP answers into states, errors, data and stats, and when it
 * sends the next request. Most tests use the fixture: a fake HTTP client stores the requests,
 * Answer replies to the last one, and the mock runner must then be run for the reply to be
 * handled. IPv6 lookups use a real worker thread even there. The last test replaces the fake with
 * a real socket server and real threads, and runs only inside a prepared network namespace.
 */
#include "sdk/live/common/net/flv/flv_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "net/base/ip_address.h"
#include "sdk/live/common/net/flv/test/fake_http_client.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace live {
namespace flv_http_client_test {
namespace {

using test::Answer;
using test::FakeHttpClient;

class RecordingClient : public FLVHttpClient::Client {
 public:
  // One state callback with its mock-clock time, so that retry spacing can be checked as well as
  // order.
  struct StateReport {
    State state;
    int64_t at_ms;
    int reason;  // -1 when absent.
    int code;    // -1 when absent.
    std::string message;
  };
  explicit RecordingClient(const mav_base::MockTimeTaskRunner* runner)
      : runner_(runner) {}
  void OnRecvData(std::unique_ptr<CopyOnWriteBuffer> data) override {
    bytes += data->size();
  }
  void OnState(State state, mav_base::DictionaryValue&& info) override {
    states.push_back({state, runner_->clock()->NowMs(),
                      info.FindIntKey("reason").value_or(-1),
                      info.FindIntKey("disconnected_code").value_or(-1),
                      info.FindStringKey("disconnected_msg")
                          ? *info.FindStringKey("disconnected_msg")
                          : std::string()});
  }
  void OnRecvResponseHeaders(
      const std::map<std::string, std::string>& h) override {
    headers = h;
  }
  void OnError(HttpClient::Code code) override { errors.push_back(code); }

  // A pointer to the runner keeps this class assignable, which the table test relies on to reset
  // client_ between cases.
  const mav_base::MockTimeTaskRunner* runner_;
  std::vector<StateReport> states;
  std::vector<int> errors;
  std::map<std::string, std::string> headers;
  size_t bytes = 0;
};

class FLVHttpClientTest : public ::testing::Test {
 protected:
  // The FLVHttpClient is a local of the test body and is already destroyed here; tasks it left
  // behind are dropped without being run.
  void TearDown() override { runner_->ClearPendingTasks(); }

  // The result holds pointers to http_ and client_, so a test has to destroy it before the fixture
  // goes.
  std::unique_ptr<FLVHttpClient> Make(IPv6URLFetcher::Environment ipv6 = {}) {
    FLVHttpClient::Environment env;
    env.http = std::make_unique<FakeHttpClient>(&http_);
    env.ipv6 = std::move(ipv6);
    env.clock = runner_->clock();
    return std::make_unique<FLVHttpClient>(&client_, runner_, std::move(env));
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  FakeHttpClient::Shared http_;
  // Declared after runner_, because its initializer reads that member.
  RecordingClient client_{runner_.get()};
};

TEST_F(FLVHttpClientTest, NotFoundRetriesThreeTimesThreeSecondsApart) {
  auto flv = Make();
  flv->Setup(3, 3000);
  const int64_t t0 = runner_->clock()->NowMs();
  ASSERT_TRUE(flv->Start({"http://127.0.0.1:1/live/a.flv", {}, 1}));
  // A second Start is refused while the first is still under way, and sends no request.
  EXPECT_FALSE(flv->Start({"http://127.0.0.1:1/live/a.flv", {}, 1}));
  // Four rounds are the first request plus three retries. The wait after the fourth 404 would
  // expose a fifth request.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(static_cast<size_t>(i + 1), http_.sent.size());
    Answer(&http_, HttpClient::kFinished, HttpClient::kNotFound);
    runner_->RunUntilIdle();
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(3000));
  }
  EXPECT_EQ(4u, http_.sent.size());
  EXPECT_EQ((std::vector<int>{404, 404, 404, 404}), client_.errors);
  // One connecting, three reconnecting and one disconnected: a retry does not report connecting
  // again.
  ASSERT_EQ(5u, client_.states.size());
  EXPECT_EQ(kStateConnecting, client_.states[0].state);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(kStateReconnecting, client_.states[i].state);
    // Reconnecting is reported when the failure is handled, a full interval before the retry is
    // sent: t0, t0 + 3000 and t0 + 6000. The fourth failure, at t0 + 9000, disconnects.
    EXPECT_EQ(t0 + 3000 * (i - 1), client_.states[i].at_ms);
    EXPECT_EQ(404, client_.states[i].code);
  }
  EXPECT_EQ(kStateDisconnected, client_.states[4].state);
  // Reason 0 goes with used-up retries; the 403 test below expects 1 for an answer that is not
  // retried.
  EXPECT_EQ(0, client_.states[4].reason);
  EXPECT_EQ(FLVHttpClient::kIdle, flv->state());
}

TEST_F(FLVHttpClientTest, ForbiddenEndsAtOnceWithoutRetry) {
  auto flv = Make();
  ASSERT_TRUE(flv->Start({"http://127.0.0.1:1/live/a.flv", {}, 1}));
  Answer(&http_, HttpClient::kFinished, HttpClient::kForbidden);
  // Long enough for a retry to show up, had one been scheduled.
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(20));
  EXPECT_EQ(1u, http_.sent.size());
  EXPECT_EQ((std::vector<int>{403}), client_.errors);
  ASSERT_EQ(2u, client_.states.size());
  EXPECT_EQ(kStateDisconnected, client_.states[1].state);
  EXPECT_EQ(1, client_.states[1].reason);
  EXPECT_EQ(403, client_.states[1].code);
}

TEST_F(FLVHttpClientTest, ChunkGapsFallInTheirBuckets) {
  auto flv = Make();
  ASSERT_TRUE(flv->Start({"http://127.0.0.1:1/live/a.flv", {{"k", "v"}}, 1}));
  EXPECT_EQ("v", http_.sent[0].request.headers["k"]);
  Answer(&http_, HttpClient::kReceiving, HttpClient::kOk, "FLV",
         {{"x-a", "1"}});
  runner_->RunUntilIdle();
  // Running the runner after each answer makes it handle the piece at the time it arrived;
  // otherwise the gaps would merge. The first piece, "FLV", has no gap before it, so four pieces
  // give three gaps.
  for (int gap : {400, 1600, 15000}) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(gap));
    Answer(&http_, HttpClient::kReceiving, HttpClient::kOk, "data");
    runner_->RunUntilIdle();
  }
  // Even the 15 s silence is not treated as an error.
  EXPECT_TRUE(client_.errors.empty());
  EXPECT_EQ("1", client_.headers["x-a"]);
  EXPECT_EQ(3u + 3 * 4, client_.bytes);
  const PlayerNetworkStats stats = flv->GetStats();
  // 400 ms counts in bucket 0, 1600 ms in bucket 3 and 15000 ms in the last one, 9.
  const uint32_t want[10] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(want[i], stats.recv_interval_counts[i]) << i;
  EXPECT_EQ(15000, stats.max_audio_recv_interval_ms);
  EXPECT_EQ(15u, stats.bytes);
  // Per call.
  EXPECT_EQ(0u, flv->GetStats().bytes);
}

// Pieces the runner has not handled yet are bounded: the transfer is held
// past the bound and let go once the runner has caught up; every byte
// arrives, none is dropped.
TEST_F(FLVHttpClientTest, ABodyTheRunnerFallsBehindOnIsHeldNotDropped) {
  auto flv = Make();
  ASSERT_TRUE(flv->Start({"http://127.0.0.1:1/live/a.flv", {}, 1}));
  Answer(&http_, HttpClient::kReceiving, HttpClient::kOk, "FLV");
  runner_->RunUntilIdle();
  const int64_t id = http_.sent.back().request.request_id;
  // 128 pieces of 64 KiB make the 8 MiB, which has to exceed kHoldBytes for a hold to happen.
  const std::string piece(64 * 1024, 'x');
  // The runner is behind: 8 MiB posted, none handled.
  const size_t pieces = 128;
  for (size_t i = 0; i < pieces; ++i) {
    Answer(&http_, HttpClient::kReceiving, HttpClient::kOk, piece);
    // The queue is empty when the loop starts, so after piece i it holds (i + 1) * 64 KiB. This
    // index is where that sum reaches kHoldBytes, and the hold must come only beyond it.
    if (i == FLVHttpClient::kHoldBytes / piece.size() - 1) {
      EXPECT_TRUE(http_.holds.empty()) << "held at the bound itself";
    }
  }
  // A single hold, although more pieces follow it: the fake records the call but goes on
  // delivering, so a repeated hold would be seen here.
  EXPECT_EQ((std::vector<std::pair<int64_t, bool>>{{id, true}}), http_.holds);
  runner_->RunUntilIdle();
  EXPECT_EQ((std::vector<std::pair<int64_t, bool>>{{id, true}, {id, false}}),
            http_.holds);
  // 3 bytes of "FLV" plus 128 * 65536 make 8388611, so the pieces that came in after the hold are
  // counted too.
  EXPECT_EQ(3 + pieces * piece.size(), client_.bytes);
  EXPECT_EQ(1, flv->backlog_holds());
  EXPECT_TRUE(client_.errors.empty());
}

// A live body has no end: whether the server closes it or the client
// gives it up, the stream is retried like a lost connection and, once the
// retries are used up, disconnected (a stall reported only as an error was
// the old behaviour).
TEST_F(FLVHttpClientTest, AnEndedOrAbandonedBodyRetriesThenDisconnects) {
  // The ways a streaming body is lost: an empty piece while receiving, a finished answer without
  // or with data, and the client's own AbandonStream call.
  enum How { kEmptyPiece, kFinishedEmpty, kFinishedWithBody, kAbandoned };
  struct Case {
    const char* name;
    How how;
    const char* message;
  } const kCases[] = {
      {"empty piece", kEmptyPiece, "end of stream"},
      {"finished", kFinishedEmpty, "end of stream"},
      {"finished with the last bytes", kFinishedWithBody, "end of stream"},
      {"abandoned by the client", kAbandoned, "bad unit"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeHttpClient::Shared http;
    // Make hands out the addresses of http_ and client_, so both are reset in place. The previous
    // case's FLVHttpClient is gone by then, as it was local to its iteration.
    http_ = http;
    client_ = RecordingClient(runner_.get());
    auto flv = Make();
    flv->Setup(2, 500);
    ASSERT_TRUE(flv->Start({"http://127.0.0.1:1/live/a.flv", {}, 1}));
    // Each attempt connects, streams a little, then loses the body; a
    // successful connect starts the count afresh, so the retries run out
    // only when the reconnects fail.
    Answer(&http_, HttpClient::kReceiving, HttpClient::kOk, "FLV");
    runner_->RunUntilIdle();
    ASSERT_EQ(FLVHttpClient::kStreaming, flv->state());
    switch (c.how) {
      case kEmptyPiece:
        Answer(&http_, HttpClient::kReceiving, HttpClient::kOk, "");
        break;
      case kFinishedEmpty:
        Answer(&http_, HttpClient::kFinished, HttpClient::kOk, "");
        break;
      case kFinishedWithBody:
        Answer(&http_, HttpClient::kFinished, HttpClient::kOk, "tail");
        break;
      case kAbandoned:
        flv->AbandonStream("bad unit");
        break;
    }
    runner_->RunUntilIdle();
    // Data that comes with the finishing answer is still delivered before the stream counts as
    // ended: 3 + 4 = 7 bytes.
    EXPECT_EQ(c.how == kFinishedWithBody ? 7u : 3u, client_.bytes);
    // The request had succeeded, so the lost body is reported with status 200; the message tells
    // the cause.
    EXPECT_EQ((std::vector<int>{200}), client_.errors);
    ASSERT_EQ(3u, client_.states.size());
    EXPECT_EQ(kStateReconnecting, client_.states[2].state);
    EXPECT_EQ(200, client_.states[2].code);
    EXPECT_EQ(c.message, client_.states[2].message);
    EXPECT_EQ(FLVHttpClient::kWaitingToRetry, flv->state());
    // The reconnects are refused: one more retry, then disconnected.
    for (int i = 0; i < 2; ++i) {
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(500));
      // Request 2 goes out after 500 ms and request 3 after 1000 ms. The lost body used the first
      // of the two retries and the first refused reconnect the second, so the second refusal
      // disconnects.
      ASSERT_EQ(static_cast<size_t>(i + 2), http_.sent.size());
      Answer(&http_, HttpClient::kFailed, HttpClient::kCannotConnect);
      runner_->RunUntilIdle();
    }
    ASSERT_EQ(5u, client_.states.size());
    EXPECT_EQ(kStateReconnecting, client_.states[3].state);
    EXPECT_EQ(kStateDisconnected, client_.states[4].state);
    EXPECT_EQ(0, client_.states[4].reason);
    EXPECT_EQ(FLVHttpClient::kIdle, flv->state());
    runner_->ClearPendingTasks();
  }
}

// With one retry allowed there are still three requests: the IPv6 one, whose failure is not
// counted, the plain one, and its single counted retry. That gives two reconnecting reports before
// the disconnect.
TEST_F(FLVHttpClientTest, FailureOnTheIPv6AddressRetriesPlainWithoutCounting) {
  mav_base::Thread worker("lookup");
  ASSERT_TRUE(worker.Start());
  IPv6URLFetcher::Environment ipv6;
  ipv6.detect_stack = [] { return 3; };
  // Stands in for DNS and gives the loopback address for whatever host is asked.
  ipv6.resolve = [](const std::string&) {
    mav_net::IPAddress a;
    EXPECT_TRUE(a.AssignFromIPLiteral("::1"));
    return AddressResolver::AddressList{a};
  };
  ipv6.worker_runner = worker.task_runner();
  {
    auto flv = Make(std::move(ipv6));
    flv->Setup(1, 100);
    ASSERT_TRUE(flv->Start({"http://stream.test/live/a.flv", {}, 2}));
    // The lookup runs on a real thread that the mock clock does not drive, so this polls in real
    // time, up to 100 * 5 ms, and runs the runner to pick up the result.
    for (int i = 0; i < 100 && http_.sent.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      runner_->RunUntilIdle();
    }
    ASSERT_EQ(1u, http_.sent.size());
    // The address takes the host's place and the host name moves into the path as its first
    // segment.
    EXPECT_EQ("http://[::1]/stream.test/live/a.flv", http_.sent[0].request.url);
    // The size check ends the loop as soon as an expected request was not sent, so no request is
    // answered twice.
    for (int i = 0; i < 3 && http_.sent.size() == static_cast<size_t>(i + 1);
         ++i) {
      Answer(&http_, HttpClient::kFailed, HttpClient::kCannotConnect);
      runner_->RunUntilIdle();
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(100));
    }
    ASSERT_EQ(3u, http_.sent.size());
    EXPECT_EQ("http://stream.test/live/a.flv", http_.sent[1].request.url);
    EXPECT_EQ("http://stream.test/live/a.flv", http_.sent[2].request.url);
    ASSERT_EQ(4u, client_.states.size());
    EXPECT_EQ(kStateReconnecting, client_.states[1].state);
    EXPECT_EQ(kStateReconnecting, client_.states[2].state);
    EXPECT_EQ(kStateDisconnected, client_.states[3].state);
  }
  // The inner block has already destroyed the FLVHttpClient, so the lookup thread outlives its
  // user.
  worker.Stop();
}

// Inside the namespace of in_hosts_netns.sh with data/ipv6_hosts: the
// stream host has 127.0.0.1 and ::1, the device both stacks; the request
// goes to [::1] on port 80 with the host as the first path segment.
TEST(FLVHttpClientHostsNamespaceTest, IPv6PathReachesTheServerOnLoopback) {
  if (!getenv("MAVEL_HOSTS_NAMESPACE"))
    GTEST_SKIP() << "needs root and unshare (runs in its own namespace)";
  const int listen_fd = socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(listen_fd, 0);
  const int on = 1;
  setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in6 addr = {};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  // The stream URL below says port 8080, yet the rewritten request goes to port 80, so the server
  // has to listen there.
  addr.sin6_port = htons(80);
  if (bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(listen_fd);
    GTEST_SKIP() << "no IPv6 loopback in this namespace";
  }
  ASSERT_EQ(0, listen(listen_fd, 4));
  std::string request;
  std::thread server([&] {
    const int fd = accept(listen_fd, nullptr, nullptr);
    if (fd < 0)
      return;
    char buf[4096];
    // The request may arrive split over several reads, so the blank line that ends the headers is
    // searched for in the collected text, not in the latest piece.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(fd, buf, sizeof(buf), 0);
      if (n <= 0)
        break;
      request.append(buf, static_cast<size_t>(n));
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\n"
        "Content-Length: 3\r\n\r\nFLV";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; a SIGPIPE would
    // kill the whole test process.
    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    // Keeps the connection open until the client closes its end, so the server is not the one to
    // hang up.
    while (recv(fd, buf, sizeof(buf), 0) > 0) {
    }
    close(fd);
  });

  // The callbacks come on the runner thread while the test thread waits, so the lock guards states
  // and server_ip. The address is stored before the state is added, and a later state without one
  // leaves it in place.
  struct Client : FLVHttpClient::Client {
    void OnRecvData(std::unique_ptr<CopyOnWriteBuffer> data) override {}
    void OnState(State state, mav_base::DictionaryValue&& info) override {
      std::lock_guard<std::mutex> hold(lock);
      if (const std::string* ip = info.FindStringKey("server_ip"))
        server_ip = *ip;
      states.push_back(state);
      changed.notify_all();
    }
    void OnRecvResponseHeaders(
        const std::map<std::string, std::string>&) override {}
    void OnError(HttpClient::Code) override {}
    std::mutex lock;
    std::condition_variable changed;
    std::vector<State> states;
    std::string server_ip;
  } client;
  mav_base::Thread runner("player");
  ASSERT_TRUE(runner.Start());
  std::unique_ptr<FLVHttpClient> flv;
  IPv6URLFetcher::Environment ipv6;
  // No resolve function is set, unlike in the fixture test, so the name goes through the default
  // lookup.
  ipv6.detect_stack = [] { return 3; };
  mav_base::Thread worker("lookup");
  ASSERT_TRUE(worker.Start());
  ipv6.worker_runner = worker.task_runner();
  // The client is created and started on its own runner, and later stopped and destroyed there.
  // The raw pointers stay valid because the runner is stopped before these locals go out of scope.
  runner.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::unique_ptr<FLVHttpClient>* flv, Client* client,
             scoped_refptr<mav_base::SingleThreadTaskRunner> r,
             IPv6URLFetcher::Environment ipv6) {
            // env.http stays unset as well, so no fake stands between the client and the socket.
            FLVHttpClient::Environment env;
            env.ipv6 = std::move(ipv6);
            *flv = std::make_unique<FLVHttpClient>(client, r, std::move(env));
            (*flv)->Start({"http://flv.test:8080/live/a.flv", {}, 2});
          },
          &flv, &client, runner.task_runner(), std::move(ipv6)));
  {
    // Waiting gives the lock up, so OnState can get in. The block ends before the runner is
    // stopped, since a callback blocked on this lock would keep the runner from finishing.
    std::unique_lock<std::mutex> hold(client.lock);
    EXPECT_TRUE(client.changed.wait_for(hold, std::chrono::seconds(5), [&] {
      return !client.states.empty() && client.states.back() != kStateConnecting;
    }));
    // The three-byte body ends the stream, so a reconnect may follow at
    // once: what counts is how the client got there.
    const size_t first = std::min<size_t>(client.states.size(), 2);
    // Taking at most two states also covers a timeout: with one state the comparison fails without
    // reading past the end.
    EXPECT_EQ((std::vector<State>{kStateConnecting, kStateConnected}),
              std::vector<State>(client.states.begin(),
                                 client.states.begin() + first));
    EXPECT_EQ("::1", client.server_ip);
  }
  runner.task_runner()->PostTask(FROM_HERE,
                                 mav_base::BindOnce(
                                     [](std::unique_ptr<FLVHttpClient>* flv) {
                                       (*flv)->Stop();
                                       flv->reset();
                                     },
                                     &flv));
  runner.Stop();
  worker.Stop();
  // Shutting down the listening socket wakes an accept that is still waiting, so join returns even
  // if no client ever connected.
  shutdown(listen_fd, SHUT_RDWR);
  server.join();
  close(listen_fd);
  // The request text is read after join, when the server thread can no longer write it. Position 0
  // means it begins with this line, in which the host appears without its port.
  EXPECT_EQ(0u, request.find("GET /flv.test/live/a.flv HTTP/1.1\r\n"))
      << request;
}

}  // namespace
}  // namespace flv_http_client_test
}  // namespace live
}  // namespace mavel
