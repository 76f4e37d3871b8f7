/*
 * Tests the HTTP client at two levels: static helpers run over tables of input and wanted output,
 * and whole requests go through HttpClientFactory to a loopback peer over real sockets. A Recorder
 * usually ends a request: callbacks fill it on the client's delivery thread while the test thread
 * waits with a time limit, then reads the calls and often compares them with what the peer saw.
 * CallingBack sits before a Recorder where a test must act inside a callback. Callbacks hold bare
 * pointers to these helpers, so a request must end or be cancelled before its helper goes out of
 * scope.
 */
#include "mavel_base/http/http_client_apple_impl.h"

#include <curl/curl.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "gtest/gtest.h"
#include "mavel_base/http/http_client.h"
#include "testing/https_fake_peer.h"

namespace mavel {
namespace http_client_apple_impl_test {
namespace {

using Config = HttpClient::Config;
using Request = HttpClient::Request;
using Response = HttpClient::Response;
using State = HttpClient::State;
using Clock = std::chrono::steady_clock;

// What the helpers do with outside text, without a peer.

TEST(HttpClientAppleImplTest, EncodesUrlsUnlessAlreadyEncodedOrIPv6) {
  struct Case {
    const char* url;
    const char* want;
  };
  // The choice is made once for the whole URL: one "%2F" leaves even the raw space after it alone.
  // Without an upper-case escape a "%" is a plain byte and becomes "%25", so "%2fb" goes out as
  // "%252fb". Non-ASCII text is escaped byte by byte, as the two bytes of the accented letter
  // show, and "#" is escaped too, so no fragment is cut off.
  const Case kCases[] = {
      {"https://h/a%2Fb c", "https://h/a%2Fb c"},  // %2F: taken as encoded.
      {"https://h/a b?q=1&r=2", "https://h/a%20b?q=1&r=2"},
      {"http://[::1]:8080/a b", "http://[::1]:8080/a b"},
      {"https://h/a%2fb", "https://h/a%252fb"},  // Lower case: encoded again.
      {"https://h/%G1%2", "https://h/%25G1%252"},
      {"https://h/\xc3\xa9#x", "https://h/%C3%A9%23x"},
      {"https://h/ok-._~!$&'()*+,;=:@/?", "https://h/ok-._~!$&'()*+,;=:@/?"},
  };
  // `want` is a C string and EncodeUrl gives a std::string, so EXPECT_EQ compares the text, not
  // the pointers.
  for (const Case& c : kCases)
    EXPECT_EQ(c.want, HttpClientAppleImpl::EncodeUrl(c.url)) << c.url;
}

TEST(HttpClientAppleImplTest, HeaderLinesDropEmptyAndHeadBreakingOnes) {
  struct Case {
    std::map<std::string, std::string> headers;
    bool keep_alive;
    std::vector<std::string> want;
  };
  // "Connection" is matched without regard to case: both spellings of the caller's header vanish
  // and one line made from `keep_alive` takes their place, last in the list. The other lines keep
  // the map's order. The NUL rows give std::string an explicit length, since a plain literal would
  // end at the NUL and the row would test an ordinary value.
  const Case kCases[] = {
      {{{"A", "1"}, {"B", ""}, {"", "x"}},
       false,
       {"A: 1", "Connection: close"}},
      {{{"Connection", "close"}, {"connection", "upgrade"}},
       true,
       {"Connection: keep-alive"}},
      {{{"Connection", "keep-alive"}}, false, {"Connection: close"}},
      // A value or name that could add a header is left out.
      {{{"ETag", "x\r\nInjected: 1"},
        {"Lf", "a\nb"},
        {"Cr", "a\rb"},
        {"Bad Name", "v"},
        {"Bad:Name", "v"},
        {"Ok", "v"}},
       false,
       {"Ok: v", "Connection: close"}},
      {{{"Nul", std::string("a\0b", 3)}, {std::string("N\0", 2), "v"}},
       false,
       {"Connection: close"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want,
              HttpClientAppleImpl::MakeHeaderLines(c.headers, c.keep_alive));
  }
}

TEST(HttpClientAppleImplTest, StatusesAndErrorsBecomeClientCodes) {
  struct StatusCase {
    long status;
    HttpClient::Code want;
    const char* phrase;
  };
  // The code and the phrase come from separate lists: 201 and 500 have a standard phrase yet turn
  // into kUnknown, while 599 has neither a code nor a phrase. A caller therefore can't tell 201
  // from 500 by the code alone, but can by the message.
  const StatusCase kStatuses[] = {
      {200, HttpClient::kOk, "OK"},
      {204, HttpClient::kNoContent, "No Content"},
      {308, HttpClient::kPermanentRedirect, "Permanent Redirect"},
      {404, HttpClient::kNotFound, "Not Found"},
      {503, HttpClient::kServiceUnavailable, "Service Unavailable"},
      {201, HttpClient::kUnknown, "Created"},
      {500, HttpClient::kUnknown, "Internal Server Error"},
      {599, HttpClient::kUnknown, ""},
  };
  for (const StatusCase& c : kStatuses) {
    EXPECT_EQ(c.want, HttpClientAppleImpl::ConvertStatus(c.status)) << c.status;
    EXPECT_EQ(c.phrase, HttpClientAppleImpl::ReasonPhrase(c.status));
  }
  struct ErrorCase {
    int curl_code;
    int os_errno;
    HttpClient::Code want;
  };
  // In this table the system error matters for a failed connect: the same CURLE_COULDNT_CONNECT
  // gives kCannotConnect with ECONNREFUSED, where a host was reached and refused, and
  // kNotConnectedToNetwork with ENETUNREACH or ENETDOWN. The other rows pass 0. Results without a
  // client code of their own, such as too many redirects, end as kUnknown.
  const ErrorCase kErrors[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, HttpClient::kHostNotFound},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, HttpClient::kHostNotFound},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, HttpClient::kCannotConnect},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, HttpClient::kNotConnectedToNetwork},
      {CURLE_COULDNT_CONNECT, ENETDOWN, HttpClient::kNotConnectedToNetwork},
      {CURLE_OPERATION_TIMEDOUT, 0, HttpClient::kTimedOut},
      {CURLE_SEND_ERROR, 0, HttpClient::kConnectionLost},
      {CURLE_RECV_ERROR, 0, HttpClient::kConnectionLost},
      {CURLE_GOT_NOTHING, 0, HttpClient::kConnectionLost},
      {CURLE_PARTIAL_FILE, 0, HttpClient::kConnectionLost},
      {CURLE_SSL_CONNECT_ERROR, 0, HttpClient::kSecureConnectionFailed},
      {CURLE_PEER_FAILED_VERIFICATION, 0, HttpClient::kSecureConnectionFailed},
      {CURLE_USE_SSL_FAILED, 0, HttpClient::kSecureConnectionFailed},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, HttpClient::kUnknown},
      {CURLE_TOO_MANY_REDIRECTS, 0, HttpClient::kUnknown},
      {CURLE_PROXY, 0, HttpClient::kUnknown},
  };
  for (const ErrorCase& c : kErrors) {
    // The streamed pair names the failing row, as the loop's EXPECT_EQ would otherwise show just
    // the two client codes.
    EXPECT_EQ(c.want,
              HttpClientAppleImpl::ConvertCurlError(c.curl_code, c.os_errno))
        << c.curl_code << "/" << c.os_errno;
  }
}

TEST(HttpClientAppleImplTest, RateLimitPausesToBringTheAverageDown) {
  struct Case {
    int32_t limit;
    int64_t bytes;
    int64_t elapsed_ms;
    int64_t want_pause_ms;
  };
  // The pause is the time the bytes should have taken minus the time they took: 300000 bytes at
  // 100000 per second are due after 3000 ms, so 1000 ms elapsed leaves 2000. At 2999 ms the
  // remaining 1 ms is expected to give no pause, so an average this close to the limit counts as
  // within it. Zero and negative limits both mean unlimited.
  const Case kCases[] = {
      {0, 1 << 20, 1, 0},            // No limit.
      {-5, 1 << 20, 1, 0},
      {100000, 100, 1, 0},           // 100 B/ms: at the limit, no pause.
      {100000, 16384, 10, 153},      // 163840 B in 10 ms: 163 ms in all.
      {100000, 16384, 0, 162},       // 0 ms elapsed counts as 1.
      {100000, 300000, 2999, 0},
      {100000, 300000, 1000, 2000},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want_pause_ms, HttpClientAppleImpl::RateLimitPauseMs(
                                   c.limit, c.bytes, c.elapsed_ms))
        << c.limit << " " << c.bytes << " " << c.elapsed_ms;
  }
}

// The callbacks of one request, as they arrived.
struct Call {
  // kReceiving marks a head or a body piece; every other state counts as final in Recorder.
  State state;
  int64_t id;
  std::string url;
  // Owned here, so the response outlives the callback that brought it; it also makes Call movable
  // but not copyable.
  std::unique_ptr<Response> response;
};

// Collects callbacks from the delivery thread for the test thread. The mutex guards the list and
// the count of finals, and the condition variable wakes a waiting test after each call. The bound
// callbacks hold an unretained pointer, so the Recorder must stay at its address and alive until
// its requests are over.
class Recorder {
 public:
  HttpClient::OnceCallback Once() {
    return mav_base::BindOnce(&Recorder::Record, mav_base::Unretained(this));
  }
  HttpClient::RepeatingCallback Repeating() {
    return mav_base::BindRepeating(&Recorder::Record,
                                   mav_base::Unretained(this));
  }
  // Waits for a final state; false after `timeout`.
  bool WaitFinal(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // The predicate form copes with a final that came before the wait began and with spurious
    // wake-ups. On a time-out it returns the predicate's value, so false means that no final state
    // has arrived.
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, timeout, [this] { return finals_ > 0; });
  }
  bool WaitCalls(size_t n,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Waits for at least `n` calls, not exactly `n`: more may have arrived by the time the test
    // looks, so tests that need a fixed number read count() after a cancel.
    return cv_.wait_for(hold, timeout, [&] { return calls_.size() >= n; });
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_.size();
  }
  // The calls so far; call after the request ended.
  std::vector<Call>& calls() { return calls_; }
  // Needs at least one recorded call, since back() on an empty vector is undefined; tests assert a
  // wait before using it. Like calls(), it reads without the mutex.
  const Response& last() { return *calls_.back().response; }

 private:
  void Record(State state,
              const Request& request,
              std::unique_ptr<Response> response) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The id and URL are copied because `request` is a reference lent for the callback, while the
    // test reads the record later on its own thread.
    calls_.push_back(
        {state, request.request_id, request.url, std::move(response)});
    if (state != HttpClient::kReceiving)
      ++finals_;
    // Notified with the mutex still held: a waiter can't return, and so can't destroy this
    // Recorder and its condition variable, until Record lets go of the mutex.
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
  int finals_ = 0;
};

// Records the base log's lines.
class LogLines {
 public:
  // The log is given the address of callback_, which its default initializer has already set when
  // this body runs.
  LogLines() {
    mav_logging::LoggingSettings settings;
    settings.logging_dest = mav_logging::LOG_TO_STDERR;
    settings.log_callback = &callback_;
    mav_logging::InitLogging(settings);
  }
  // Installs settings that don't name callback_ while the members still exist, so that the log
  // isn't left with the address of a destroyed object.
  ~LogLines() {
    mav_logging::LoggingSettings settings;
    mav_logging::InitLogging(settings);
  }
  bool Contains(const std::string& text) {
    // Needed because lines may be logged on the client's thread while the test searches them.
    std::lock_guard<std::mutex> hold(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

 private:
  void Record(const std::string& line, int severity) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
  // Declared last, and bound to an unretained `this`: lines_ and mutex_ exist before the callback
  // that uses them does.
  mav_logging::LogCallback callback_ =
      mav_base::BindRepeating(&LogLines::Record, mav_base::Unretained(this));
};

// A real loopback peer: HTTPS trusted through KORA_CA_BUNDLE, HTTPS under a
// certificate for another name, plain HTTP.
class HttpClientAppleImplPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A skip in SetUp keeps the test body from running, so where the peer can't start these tests
    // are reported as skipped with the peer's error, not as failed.
    if (!peer_.StartWith(1, 1, 1, &error))
      GTEST_SKIP() << error;
    // Read by the client at each transfer; set before any client exists.
    setenv("KORA_CA_BUNDLE", peer_.ca_path().c_str(), 1);
  }

  // Goes through the factory, so the tests cover the public HttpClient interface and not just the
  // implementation class. The default Config is the one most tests run with.
  std::unique_ptr<HttpClient> MakeClient(Config config = Config()) {
    return HttpClientFactory::Create(config);
  }

  static Request Get(const std::string& url) {
    Request request;
    request.url = url;
    request.method = "GET";
    return request;
  }

  // A member of the fixture, so each test gets its own peer and an empty list of recorded
  // requests. It is destroyed after the test body's locals, clients included.
  mav_testing::HttpsFakePeer peer_;
};

TEST_F(HttpClientAppleImplPeerTest, OnceGetFinishesWithStatusHeadersAndBody) {
  auto client = MakeClient();
  Recorder recorder;
  const int64_t id =
      client->Send(Get(peer_.base(0) + "/mode/bytes/1000"), recorder.Once());
  // Ids of accepted requests are positive; the test asserts this first, as the later id comparison
  // would mean little for a refused request.
  ASSERT_GT(id, 0);
  ASSERT_TRUE(recorder.WaitFinal());
  // A once request calls back a single time, with status, headers and the whole body in one
  // response; no kReceiving call comes before it.
  ASSERT_EQ(1u, recorder.calls().size());
  const Call& call = recorder.calls()[0];
  EXPECT_EQ(HttpClient::kFinished, call.state);
  EXPECT_EQ(id, call.id);
  EXPECT_EQ(HttpClient::kOk, call.response->code);
  EXPECT_EQ("OK", call.response->message);
  EXPECT_EQ("1000", call.response->headers.at("Content-Length"));
  EXPECT_EQ(std::string(1000, 'b'),
            std::string(call.response->body.cdata<char>(),
                        call.response->body.size()));
  // The address is the one the transfer really connected to, with the port, and not text taken
  // from the URL.
  EXPECT_EQ("127.0.0.1:" + std::to_string(peer_.port(0)),
            call.response->remote_address.ToString());
}

TEST_F(HttpClientAppleImplPeerTest, PostSendsBodyAndCleanedHeaders) {
  auto client = MakeClient();
  Recorder recorder;
  Request request;
  request.url = peer_.base(0) + "/mode/echo";
  request.method = "POST";
  request.body = CopyOnWriteBuffer(std::string(100000, 'p'));
  // Four headers with four fates: "X-Kept" goes out, the empty one is dropped, "Connection" is
  // replaced from the config, and "X-Split" is dropped whole, so neither it nor the line hidden in
  // its value reaches the peer.
  request.headers = {{"X-Kept", "yes"},
                     {"X-Empty", ""},
                     {"Connection", "keep-alive"},
                     {"X-Split", "a\r\nX-Injected: 1"}};
  client->Send(request, recorder.Once());
  ASSERT_TRUE(recorder.WaitFinal());
  EXPECT_EQ(HttpClient::kOk, recorder.last().code);
  EXPECT_EQ(100000u, recorder.last().body.size());
  const std::vector<mav_testing::RecordedRequest> seen = peer_.Requests();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("POST", seen[0].method);
  EXPECT_EQ(std::string(100000, 'p'), seen[0].body);
  EXPECT_EQ("yes", seen[0].headers.at("x-kept"));
  // The caller asked for keep-alive, but the default config decides, and the peer sees "close".
  // The peer's header names are looked up in lower case.
  EXPECT_EQ("close", seen[0].headers.at("connection"));
  EXPECT_EQ(0u, seen[0].headers.count("x-empty"));
  EXPECT_EQ(0u, seen[0].headers.count("x-split"));
  EXPECT_EQ(0u, seen[0].headers.count("x-injected"));
  // libcurl may add "Expect: 100-continue" to a large upload by itself, which would delay the body
  // while it waits for an answer; the 100000-byte body checks that it isn't sent.
  EXPECT_EQ(0u, seen[0].headers.count("expect"));
}

// Requests one after the other on one client (whose libcurl handles are
// reused) carry nothing of the request before.
TEST_F(HttpClientAppleImplPeerTest, EachRequestCarriesOnlyItsOwnSettings) {
  auto client = MakeClient();
  Request post;
  post.url = peer_.base(0) + "/mode/echo";
  post.method = "PUT";
  post.body = CopyOnWriteBuffer(std::string(1000, 'p'));
  post.headers = {{"X-Kept", "yes"}};
  // The order matters: the PUT with a body and a header goes first, so that the plain GET after it
  // would show a method, body or header left on a reused handle. Waiting for each final keeps the
  // two from running side by side.
  for (const Request& request : {post, Get(peer_.base(0) + "/mode/echo")}) {
    Recorder recorder;
    client->Send(request, recorder.Once());
    ASSERT_TRUE(recorder.WaitFinal());
    EXPECT_EQ(HttpClient::kOk, recorder.last().code);
  }
  const std::vector<mav_testing::RecordedRequest> seen = peer_.Requests();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("PUT", seen[0].method);
  EXPECT_EQ("yes", seen[0].headers.at("x-kept"));
  EXPECT_EQ("GET", seen[1].method);
  EXPECT_EQ("", seen[1].body);
  EXPECT_EQ(0u, seen[1].headers.count("x-kept"));
  // A GET after an upload must not even announce a body, so the check is for no Content-Length at
  // all, not for a length of 0.
  EXPECT_EQ(0u, seen[1].headers.count("content-length"));
}

TEST_F(HttpClientAppleImplPeerTest, CookiesStayInMemoryPerClient) {
  auto client = MakeClient();
  auto other = MakeClient();
  // The first client sends twice and the other once, one after the other: the cookie set by answer
  // 1 must be stored before request 2 leaves. Request 2 then carries it, while request 3, from a
  // client with its own store, carries none.
  for (HttpClient* c : {client.get(), client.get(), other.get()}) {
    Recorder recorder;
    c->Send(Get(peer_.base(0) + "/mode/setcookie"), recorder.Once());
    ASSERT_TRUE(recorder.WaitFinal());
  }
  const std::vector<mav_testing::RecordedRequest> seen = peer_.Requests();
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(0u, seen[0].headers.count("cookie"));
  EXPECT_EQ("mav=1", seen[1].headers.at("cookie"));
  EXPECT_EQ(0u, seen[2].headers.count("cookie"));
}

TEST_F(HttpClientAppleImplPeerTest, RealFailuresGiveTheirCodes) {
  // A port picked as free and left without a listener, so that connecting to it is refused.
  const std::string closed =
      "http://127.0.0.1:" +
      std::to_string(mav_testing::HttpsFakePeer::PickFreePort()) + "/";
  struct Case {
    std::string url;
    State state;
    HttpClient::Code code;
  };
  const Case kCases[] = {
      {peer_.base(0) + "/mode/status/404", HttpClient::kFinished,
       HttpClient::kNotFound},
      {peer_.base(0) + "/mode/status/500", HttpClient::kFinished,
       HttpClient::kUnknown},
      {peer_.base(0) + "/mode/status/201", HttpClient::kFinished,
       HttpClient::kUnknown},
      {closed, HttpClient::kFailed, HttpClient::kCannotConnect},
      {peer_.base(0) + "/mode/hangup", HttpClient::kFailed,
       HttpClient::kConnectionLost},
      // The certificate names another host.
      {peer_.other_base(0) + "/mode/bytes/1", HttpClient::kFailed,
       HttpClient::kSecureConnectionFailed},
      // TLS spoken to a plain-HTTP port.
      {"https" + peer_.plain_base(0).substr(4) + "/", HttpClient::kFailed,
       HttpClient::kSecureConnectionFailed},
      {"ftp://127.0.0.1:1/f", HttpClient::kFailed, HttpClient::kUnknown},
      // Redirects: followed within https and from http, never https to http.
      {peer_.base(0) + "/mode/redirect?to=" + peer_.base(0) +
           "/mode/bytes/3",
       HttpClient::kFinished, HttpClient::kOk},
      {peer_.plain_base(0) + "/mode/redirect?to=" + peer_.base(0) +
           "/mode/bytes/3",
       HttpClient::kFinished, HttpClient::kOk},
      {peer_.base(0) + "/mode/redirect?to=" + peer_.plain_base(0) +
           "/mode/bytes/3",
       HttpClient::kFailed, HttpClient::kUnknown},
      {peer_.base(0) + "/mode/redirect?to=/mode/redirect?to=/mode/bytes/3",
       HttpClient::kFinished, HttpClient::kOk},
      // Redirected to itself: given up after 16.
      {peer_.base(0) + "/mode/loop", HttpClient::kFailed, HttpClient::kUnknown},
  };
  auto client = MakeClient();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    Recorder recorder;
    client->Send(Get(c.url), recorder.Once());
    ASSERT_TRUE(recorder.WaitFinal());
    ASSERT_EQ(1u, recorder.calls().size());
    EXPECT_EQ(c.state, recorder.calls()[0].state);
    EXPECT_EQ(c.code, recorder.last().code);
    // Every outcome carries some text, also those whose code is kUnknown, where the message is
    // what tells one cause from another.
    EXPECT_FALSE(recorder.last().message.empty());
  }
  // The https-to-http redirect never reached the plain port.
  const std::string plain = peer_.plain_base(0);
  const int plain_port = atoi(plain.substr(plain.rfind(':') + 1).c_str());
  int loops = 0;
  for (const auto& r : peer_.Requests()) {
    // The one row that could bring this path to the plain port is the https-to-http redirect, so a
    // match would mean it had been followed. The http-to-https row asks the plain port only for
    // its redirect.
    EXPECT_FALSE(r.port == plain_port && r.path == "/mode/bytes/3");
    loops += r.path == "/mode/loop";
  }
  EXPECT_EQ(17, loops);  // The request and 16 redirects.
}

TEST_F(HttpClientAppleImplPeerTest, KeepAliveDecidesConnectionReuse) {
  for (bool keep_alive : {true, false}) {
    SCOPED_TRACE(keep_alive);
    // The peer lives through both rounds; without clearing, seen[0] and seen[1] in the second
    // round would still be the first round's requests.
    peer_.ClearRequests();
    Config config;
    config.is_keep_alive = keep_alive;
    auto client = MakeClient(config);
    for (int i = 0; i < 2; ++i) {
      Recorder recorder;
      client->Send(Get(peer_.base(0) + "/mode/bytes/10"), recorder.Once());
      ASSERT_TRUE(recorder.WaitFinal());
    }
    const std::vector<mav_testing::RecordedRequest> seen = peer_.Requests();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(keep_alive ? "keep-alive" : "close",
              seen[1].headers.at("connection"));
    // Requests on one TCP connection come from the same client port, so equal ports show reuse.
    // With "close" the second request must open a connection of its own and arrive from another
    // port.
    EXPECT_EQ(keep_alive, seen[0].client_port == seen[1].client_port);
  }
}

TEST_F(HttpClientAppleImplPeerTest, CompressedAnswerArrivesDecoded) {
  auto client = MakeClient();
  Recorder recorder;
  client->Send(Get(peer_.base(0) + "/mode/gzip/50000"), recorder.Once());
  ASSERT_TRUE(recorder.WaitFinal());
  EXPECT_EQ(HttpClient::kOk, recorder.last().code);
  // The header is passed on as received although the body is already unpacked, so a caller must
  // not decode the body again on seeing it.
  EXPECT_EQ("gzip", recorder.last().headers.at("Content-Encoding"));
  EXPECT_EQ(std::string(50000, 'z'),
            std::string(recorder.last().body.cdata<char>(),
                        recorder.last().body.size()));
}

TEST_F(HttpClientAppleImplPeerTest, UntrustedPeerFailsWithoutTheBundle) {
  // Undoes what SetUp did, before the first transfer reads the variable. Later tests aren't
  // affected, because SetUp sets it again for each.
  unsetenv("KORA_CA_BUNDLE");
  auto client = MakeClient();
  Recorder recorder;
  client->Send(Get(peer_.base(0) + "/mode/bytes/1"), recorder.Once());
  ASSERT_TRUE(recorder.WaitFinal());
  EXPECT_EQ(HttpClient::kFailed, recorder.calls()[0].state);
  EXPECT_EQ(HttpClient::kSecureConnectionFailed, recorder.last().code);
}

TEST_F(HttpClientAppleImplPeerTest, MalformedHeadsNeverCrash) {
  auto client = MakeClient();
  // Header lines lacking a name or a value: empty text.
  Recorder odd;
  client->Send(Get(peer_.base(0) + "/mode/rawhead"), odd.Once());
  ASSERT_TRUE(odd.WaitFinal());
  ASSERT_EQ(HttpClient::kFinished, odd.calls()[0].state);
  // A header line with nothing before its colon is kept under the empty name, and one with nothing
  // after it keeps an empty value. at() throws when the key is absent, so a dropped line fails the
  // test too.
  EXPECT_EQ("no-name", odd.last().headers.at(""));
  EXPECT_EQ("", odd.last().headers.at("X-Empty"));
  EXPECT_EQ("ok", std::string(odd.last().body.cdata<char>(),
                              odd.last().body.size()));
  // A line without a colon is refused by libcurl: a failure, not a crash.
  Recorder broken;
  client->Send(Get(peer_.base(0) + "/mode/nocolon"), broken.Repeating());
  ASSERT_TRUE(broken.WaitFinal());
  // back() is the final call in a streamed request, whether or not a kReceiving call came before
  // it.
  EXPECT_EQ(HttpClient::kFailed, broken.calls().back().state);
  EXPECT_EQ(HttpClient::kUnknown, broken.last().code);
}

TEST_F(HttpClientAppleImplPeerTest, StreamedGetDeliversHeadPiecesAndEnd) {
  auto client = MakeClient();
  Recorder recorder;
  client->Send(Get(peer_.base(0) + "/mode/bytes/300000"),
               recorder.Repeating());
  ASSERT_TRUE(recorder.WaitFinal());
  std::vector<Call>& calls = recorder.calls();
  // The least a streamed body can give: one call for the head, one piece and the end.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(HttpClient::kReceiving, calls.front().state);
  EXPECT_EQ(HttpClient::kOk, calls.front().response->code);
  EXPECT_EQ("OK", calls.front().response->message);
  EXPECT_EQ("300000", calls.front().response->headers.at("Content-Length"));
  EXPECT_TRUE(calls.front().response->body.empty());
  size_t bytes = 0;
  // Walks the calls between the head and the end. Writing i + 1 < size() avoids size() - 1, which
  // would wrap around on an empty list.
  for (size_t i = 1; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(HttpClient::kReceiving, calls[i].state);
    EXPECT_EQ(HttpClient::kOk, calls[i].response->code);
    EXPECT_EQ("", calls[i].response->message);
    EXPECT_TRUE(calls[i].response->headers.empty());
    bytes += calls[i].response->body.size();
  }
  // The sum leaves out the last call, so the pieces alone must hold the whole body; a caller that
  // joins them needs nothing from the final response.
  EXPECT_EQ(300000u, bytes);
  EXPECT_EQ(HttpClient::kFinished, calls.back().state);
  EXPECT_EQ(HttpClient::kOk, calls.back().response->code);
  // The final message of a streamed request has the status number in front, unlike the "OK" of its
  // head or of a once request.
  EXPECT_EQ("200 OK", calls.back().response->message);
}

TEST_F(HttpClientAppleImplPeerTest, CancelStopsCallbacksMidTransfer) {
  auto client = MakeClient();
  Recorder cancelled;
  Recorder all_cancelled;
  // The trickled answer is a slow one, a byte at a time, so both requests are still under way when
  // the cancels come.
  const int64_t id = client->Send(
      Get(peer_.base(0) + "/mode/trickle/40/50"), cancelled.Repeating());
  client->Send(Get(peer_.base(0) + "/mode/trickle/40/50"),
               all_cancelled.Repeating());
  // The head and a first byte of each.
  ASSERT_TRUE(cancelled.WaitCalls(2));
  ASSERT_TRUE(all_cancelled.WaitCalls(2));
  client->Cancel(id);
  client->Cancel(id + 1000);  // Unknown: ignored.
  // Can be read straight after Cancel: it waits for a callback of this request that is running,
  // and queued ones are dropped, so the count can't grow any more.
  const size_t after_cancel = cancelled.count();
  // Two more calls for the second request show that Cancel(id) stopped just its own request and
  // left the session running.
  ASSERT_TRUE(all_cancelled.WaitCalls(4));
  client->CancelAll();
  const size_t after_cancel_all = all_cancelled.count();

  // The next send makes a new session and completes.
  Recorder next;
  client->Send(Get(peer_.base(0) + "/mode/bytes/10"), next.Once());
  ASSERT_TRUE(next.WaitFinal());
  EXPECT_EQ(HttpClient::kOk, next.last().code);
  // Several trickle intervals of 50 ms: a transfer that was still alive would have added calls by
  // now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(after_cancel, cancelled.count());
  EXPECT_EQ(after_cancel_all, all_cancelled.count());
  // A cancelled request ends in silence: it gets neither kFinished nor kFailed, so code that waits
  // for a final state must not wait after a cancel.
  for (const Call& call : cancelled.calls())
    EXPECT_EQ(HttpClient::kReceiving, call.state);
}

TEST_F(HttpClientAppleImplPeerTest, CancelWhileBytesPourInIsClean) {
  auto client = MakeClient();
  // The moment of the cancel varies from run to run, so ten rounds give it a chance to fall on a
  // running callback, a queued one or a read in progress.
  for (int i = 0; i < 10; ++i) {
    Recorder recorder;
    const int64_t id = client->Send(
        Get(peer_.base(0) + "/mode/bytes/4000000"), recorder.Repeating());
    ASSERT_TRUE(recorder.WaitCalls(2));
    client->Cancel(id);
    const size_t after_cancel = recorder.count();
    Recorder next;
    // Works as a barrier as well as a check that the client still serves: callbacks run on one
    // delivery thread, so after this request's final a left-over piece of the cancelled one would
    // be likely to show in the count.
    client->Send(Get(peer_.base(0) + "/mode/bytes/10"), next.Once());
    ASSERT_TRUE(next.WaitFinal());
    EXPECT_EQ(after_cancel, recorder.count());
  }
}

// Runs `then` from inside the callback, on the client's delivery thread,
// then forwards the call to `record` (last, so that a test woken by the
// record finds this object done with).
struct CallingBack {
  void Run(State state, const Request& request, std::unique_ptr<Response> r) {
    // An empty `then` makes this a plain pass-through. `then` sees the state and the request but
    // not the response, which is moved on to `record`.
    if (then)
      then(state, request);
    record.Run(state, request, std::move(r));
  }
  HttpClient::OnceCallback Once() {
    return mav_base::BindOnce(&CallingBack::Run, mav_base::Unretained(this));
  }
  HttpClient::RepeatingCallback Repeating() {
    return mav_base::BindRepeating(&CallingBack::Run,
                                   mav_base::Unretained(this));
  }
  // Declared before `then` because the tests fill the struct with braces, in member order.
  HttpClient::RepeatingCallback record;
  std::function<void(State, const Request&)> then;
};

// Callbacks run with the client's lock let go: one may send on the same
// client, cancel its own request or cancel another one.
TEST_F(HttpClientAppleImplPeerTest, CallbacksMayCallBackIntoTheClient) {
  auto client = MakeClient();
  {
    SCOPED_TRACE("a finished GET sends the next");
    Recorder first;
    Recorder second;
    // The lambda refers to `client` and `second` on the test's stack, so the test waits for the
    // second request before the block ends.
    CallingBack chain{first.Repeating(), [&](State state, const Request&) {
                        if (state == HttpClient::kFinished) {
                          client->Send(Get(peer_.base(0) + "/mode/bytes/20"),
                                       second.Once());
                        }
                      }};
    client->Send(Get(peer_.base(0) + "/mode/bytes/10"), chain.Once());
    ASSERT_TRUE(second.WaitFinal());
    EXPECT_EQ(HttpClient::kOk, second.last().code);
    EXPECT_EQ(20u, second.last().body.size());
    // Holds without waiting on `first`: its record is made on the delivery thread before that
    // thread can run the second request's callback.
    EXPECT_EQ(1u, first.count());
  }
  {
    SCOPED_TRACE("a streamed GET cancels itself at its head");
    Recorder recorder;
    CallingBack self{recorder.Repeating(), [&](State, const Request& request) {
                       client->Cancel(request.request_id);
                     }};
    client->Send(Get(peer_.base(0) + "/mode/trickle/40/20"), self.Repeating());
    // The call recorded here is the one that cancelled its own request: a cancel doesn't undo a
    // callback already running, it only keeps later ones from starting. The request object stays
    // valid for the rest of that call.
    ASSERT_TRUE(recorder.WaitCalls(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1u, recorder.count());
  }
  {
    SCOPED_TRACE("a finished GET cancels another request");
    Recorder other;
    const int64_t other_id = client->Send(
        Get(peer_.base(0) + "/mode/trickle/40/20"), other.Repeating());
    ASSERT_TRUE(other.WaitCalls(1));
    Recorder canceller;
    CallingBack cancel{canceller.Repeating(), [&](State, const Request&) {
                         client->Cancel(other_id);
                       }};
    client->Send(Get(peer_.base(0) + "/mode/bytes/10"), cancel.Once());
    ASSERT_TRUE(canceller.WaitFinal());
    const size_t after_cancel = other.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(after_cancel, other.count());
    // The whole trickle would give about 40 pieces, so fewer than 10 calls shows that the transfer
    // was cut short and hadn't simply ended.
    EXPECT_LT(other.count(), 10u);
  }
}

// From inside a callback, on the delivery thread, CancelAll and destroying
// the client return at once (the thread ends once the callback has
// returned); the cancelled requests call back no more, and a client that
// was only cancelled serves the next request.
TEST_F(HttpClientAppleImplPeerTest, CallbacksMayCancelAllOrDestroyTheClient) {
  struct Case {
    const char* name;
    const char* path;
    bool streamed;
    bool destroy;
  };
  const Case kCases[] = {
      {"CancelAll at a GET's end", "/mode/bytes/10", false, false},
      {"CancelAll at a streamed GET's head", "/mode/trickle/40/20", true,
       false},
      {"destroyed at a GET's end", "/mode/bytes/10", false, true},
      {"destroyed at a streamed GET's head", "/mode/trickle/40/20", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HttpClient> client = MakeClient();
    Recorder other;
    // A second request, under way before the one that acts, to show that CancelAll and destruction
    // silence requests other than the caller's own.
    client->Send(Get(peer_.base(0) + "/mode/trickle/40/20"), other.Repeating());
    ASSERT_TRUE(other.WaitCalls(1));
    Recorder recorder;
    CallingBack inside{recorder.Repeating(), [&](State, const Request&) {
                         if (c.destroy)
                           client.reset();
                         else
                           client->CancelAll();
                       }};
    if (c.streamed)
      client->Send(Get(peer_.base(0) + c.path), inside.Repeating());
    else
      client->Send(Get(peer_.base(0) + c.path), inside.Once());
    // The record is made after the lambda, so once this wait returns the client has already been
    // cancelled or reset, and other_calls is read after that.
    ASSERT_TRUE(recorder.WaitCalls(1));
    const size_t other_calls = other.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1u, recorder.count());
    EXPECT_EQ(other_calls, other.count());
    if (c.destroy) {
      // Reset from the callback; there is no client left to send with, so the last part runs only
      // for the CancelAll cases.
      EXPECT_FALSE(client);
      continue;
    }
    // CancelAll ended the old session, so this request needs a new session and delivery thread
    // while the old thread ends by itself.
    Recorder next;
    client->Send(Get(peer_.base(0) + "/mode/bytes/20"), next.Once());
    ASSERT_TRUE(next.WaitFinal());
    EXPECT_EQ(HttpClient::kOk, next.last().code);
  }
}

TEST_F(HttpClientAppleImplPeerTest, DestroyingTheClientRunsNoCallback) {
  // Outside the block, so that it outlives the client: a callback that came too late would be
  // recorded and fail the check.
  Recorder recorder;
  {
    auto client = MakeClient();
    client->Send(Get(peer_.base(0) + "/mode/stall/300"), recorder.Once());
    client->Send(Get(peer_.base(0) + "/mode/trickle/10/50"),
                 recorder.Repeating());
    // Long enough for the trickle to begin and too short for the stalled answer, so the client
    // goes away with one request waiting for its head and one in the middle of its body.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Goes past the time at which the stalled answer was due. Its once callback could only have
  // brought a final state, so any final in the record would show that destruction ran a callback.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const Call& call : recorder.calls())
    EXPECT_EQ(HttpClient::kReceiving, call.state);
}

TEST_F(HttpClientAppleImplPeerTest, TimeOutIsIdleTimeInWholeSeconds) {
  Config config;
  // The milliseconds are cut to whole seconds, not rounded. The 1600 ms stall lies between 1 s and
  // 2 s on purpose: a limit rounded up to 2 s would let the answer arrive and the request finish.
  config.connect_timeout_ms = 1999;  // 1 s.
  auto client = MakeClient(config);

  Recorder stalled;
  const Clock::time_point start = Clock::now();
  client->Send(Get(peer_.base(0) + "/mode/stall/1600"), stalled.Once());
  ASSERT_TRUE(stalled.WaitFinal());
  const auto stalled_after = Clock::now() - start;
  EXPECT_EQ(HttpClient::kFailed, stalled.calls()[0].state);
  EXPECT_EQ(HttpClient::kTimedOut, stalled.last().code);
  EXPECT_GE(stalled_after, std::chrono::milliseconds(950));
  // Under the 1600 ms stall, so the failure must come from the client's limit and not from the
  // peer's late answer. The lower bound of 950 ms leaves a little room for timer error.
  EXPECT_LT(stalled_after, std::chrono::milliseconds(1550));

  // Bytes every 500 ms keep a 5 s body alive under a 1 s time-out.
  Recorder trickled;
  client->Send(Get(peer_.base(0) + "/mode/trickle/10/500"), trickled.Once());
  ASSERT_TRUE(trickled.WaitFinal());
  EXPECT_EQ(HttpClient::kFinished, trickled.calls()[0].state);
  EXPECT_EQ(HttpClient::kOk, trickled.last().code);
  EXPECT_EQ(10u, trickled.last().body.size());
}

TEST_F(HttpClientAppleImplPeerTest, RateLimitSetByUpdateConfigSlowsABody) {
  auto client = MakeClient();
  Config config;
  // At 100000 bytes per second the 300000-byte body takes about 3 s. The test asks for at least
  // 2600 ms, which leaves room for the average to run ahead of the limit, and without the limit a
  // loopback transfer would be far quicker.
  config.max_recv_speed = 100000;
  // Sent before the request, to a client built without a limit, so the new config must reach a
  // transfer started after it.
  client->UpdateConfig(config);
  Recorder recorder;
  const Clock::time_point start = Clock::now();
  client->Send(Get(peer_.base(0) + "/mode/bytes/300000"),
               recorder.Repeating());
  ASSERT_TRUE(recorder.WaitFinal(std::chrono::seconds(30)));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2600));
  EXPECT_EQ(HttpClient::kFinished, recorder.calls().back().state);
  size_t bytes = 0;
  for (const Call& call : recorder.calls())
    bytes += call.response->body.size();
  EXPECT_EQ(300000u, bytes);
}

// A held body stops being read (the rest waits in the connection) and,
// let go, arrives whole; the hold is no idle time.
TEST_F(HttpClientAppleImplPeerTest, AHeldBodyWaitsThenArrivesWhole) {
  auto client = MakeClient();
  Recorder recorder;
  CallingBack calling;
  calling.record = recorder.Repeating();
  // Held from inside the first callback (the head): a pass may still read
  // what waits in the socket, the rest stays with the server.
  bool held = false;
  // Uses request.request_id and not `id`, because this can run on the delivery thread before Send
  // has returned. It is set before the Send for the same reason. The flag makes it hold once;
  // otherwise each later piece would hold the body again after the test lets it go.
  calling.then = [&](State, const Request& request) {
    if (!held)
      client->HoldReceiving(request.request_id, true);
    held = true;
  };
  // Large enough that the socket buffers can't take it all, so a held transfer must leave part of
  // the body unsent.
  const size_t kBody = 64000000;
  const int64_t id =
      client->Send(Get(peer_.base(0) + "/mode/bytes/" + std::to_string(kBody)),
                   calling.Repeating());
  ASSERT_TRUE(recorder.WaitCalls(1));
  // Still once no piece came for 300 ms (the pass under way may end).
  size_t seen = recorder.count();
  // Three rounds of 100 ms in a row without a new call count as still, and any new call starts the
  // count again. At most 100 rounds, about 10 s, so a hold that doesn't work fails the check below
  // and doesn't hang the test.
  for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 100; ++rounds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = recorder.count();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  EXPECT_EQ(seen, recorder.count());
  client->HoldReceiving(id, false);
  ASSERT_TRUE(recorder.WaitFinal(std::chrono::seconds(30)));
  std::vector<Call>& calls = recorder.calls();
  // At least one call came after the hold was lifted, so the body hadn't simply arrived whole
  // before it.
  EXPECT_LT(seen, calls.size());
  size_t bytes = 0;
  for (const Call& call : calls)
    bytes += call.response->body.size();
  EXPECT_EQ(kBody, bytes);
  EXPECT_EQ(HttpClient::kFinished, calls.back().state);
  // The request has left the table by now, as a task is removed before its final callback runs.
  client->HoldReceiving(id, true);  // Ended: ignored.
}

TEST_F(HttpClientAppleImplPeerTest, SevenRequestsLogTheWaitingLineAndAllRun) {
  // Declared before the client, so it is destroyed after it and the log callback stays in place
  // until the client is gone.
  LogLines log;
  auto client = MakeClient();
  std::vector<std::unique_ptr<Recorder>> recorders;
  for (int i = 0; i < 7; ++i) {
    // Held by pointer because the callbacks keep each Recorder's address, which must not change
    // when the vector grows; a Recorder can't be moved anyway, as it has a mutex.
    recorders.push_back(std::make_unique<Recorder>());
    // Each answer is held back 200 ms, so that all seven requests are in the table together. Seven
    // is one above kManyRequests, and the line must give the actual count.
    client->Send(Get(peer_.base(0) + "/mode/stall/200"),
                 recorders.back()->Once());
  }
  for (auto& recorder : recorders) {
    ASSERT_TRUE(recorder->WaitFinal());
    EXPECT_EQ(HttpClient::kOk, recorder->last().code);
  }
  EXPECT_TRUE(log.Contains("Too much request waiting to be done. size:7"));
}

// microsocks with a user and password, started on a loopback port.
class Socks5Proxy {
 public:
  bool Start(const std::string& user, const std::string& password) {
    struct stat st;
    // Without the program nothing is forked, and the test that uses the proxy is skipped.
    if (stat("/usr/bin/microsocks", &st) != 0)
      return false;
    port_ = mav_testing::HttpsFakePeer::PickFreePort();
    const std::string port = std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      // On Linux this sends the child SIGTERM when the thread that forked it ends, so a test that
      // dies before the destructor runs leaves no proxy behind.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execl("/usr/bin/microsocks", "microsocks", "-i", "127.0.0.1", "-p",
            port.c_str(), "-u", user.c_str(), "-P", password.c_str(),
            static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves out the exit handlers and buffered output copied
      // from the parent, which exit() would run or write a second time.
      _exit(127);
    }
    // Up once it accepts.
    for (int i = 0; i < 100; ++i) {
      // bash opens the port as a file, so the command succeeds once something accepts there. With
      // 100 tries 20 ms apart, Start gives up after roughly 2 s plus the time the probes take.
      const std::string probe = "exec 3<>/dev/tcp/127.0.0.1/" + port;
      if (system(("bash -c '" + probe + "' 2>/dev/null").c_str()) == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~Socks5Proxy() {
    // Covers both a proxy never started and a failed fork, which leave -1 here: kill(-1) would
    // signal every process this user may signal. waitpid then collects the child, so no zombie
    // stays.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  uint16_t port() const { return static_cast<uint16_t>(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(HttpClientAppleImplPeerTest, Socks5ProxyWithCredentials) {
  Socks5Proxy proxy;
  // The proxy demands these credentials; the rows below offer it the right and a wrong password.
  if (!proxy.Start("agent", "s3cret"))
    GTEST_SKIP() << "microsocks not installed or did not start";
  struct Case {
    const char* password;
    State state;
    HttpClient::Code code;
  };
  // A refused login is a failed transfer with kUnknown, the same code the error table above
  // expects for CURLE_PROXY. It doesn't look like a failed connect, since the proxy itself was
  // reached.
  const Case kCases[] = {
      {"s3cret", HttpClient::kFinished, HttpClient::kOk},
      {"wrong", HttpClient::kFailed, HttpClient::kUnknown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.password);
    Config config;
    config.socks5_proxy_host = "127.0.0.1";
    config.socks5_proxy_port = proxy.port();
    config.socks5_proxy_user = "agent";
    config.socks5_proxy_password = c.password;
    // A new client for each row, so no connection or login from the first row can help the second.
    auto client = MakeClient(config);
    Recorder recorder;
    client->Send(Get(peer_.base(0) + "/mode/bytes/5"), recorder.Once());
    ASSERT_TRUE(recorder.WaitFinal());
    EXPECT_EQ(c.state, recorder.calls()[0].state);
    EXPECT_EQ(c.code, recorder.last().code);
    if (c.state == HttpClient::kFinished) {
      // The URL's host, not the proxy's address.
      EXPECT_EQ("127.0.0.1:" + std::to_string(peer_.port(0)),
                recorder.last().remote_address.ToString());
    }
  }
}

}  // namespace
}  // namespace http_client_apple_impl_test
}  // namespace mavel
