/*
 * Runs FLVConnectionImpl on a fake HTTP client and a mock clock. The test plays the server through
 * Answer, the runner then handles the response, and the connection reports to the RecordingClient.
 * One test follows response headers into the session id and the stats; the other feeds bytes the
 * demuxer refuses and follows the reconnect. Each case builds its own runner, fake and connection,
 * so nothing carries over.
 */
#include "sdk/live/common/net/flv/flv_connection.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/live/common/net/flv/test/fake_http_client.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace live {
namespace flv_connection_test {
namespace {

using test::Answer;
using test::FakeHttpClient;

class RecordingClient : public FLVConnection::Client {
 public:
  void OnVideoFrame(scoped_refptr<FLVConnection>,
                    std::unique_ptr<video::VideoFrame>) override {}
  void OnAudioPacket(scoped_refptr<FLVConnection>,
                     std::unique_ptr<audio::AudioPacket>) override {}
  void OnMetaData(
      scoped_refptr<FLVConnection>,
      std::unique_ptr<std::map<std::string, std::string>>) override {}
  void OnState(scoped_refptr<FLVConnection>,
               State state,
               mav_base::DictionaryValue&& info) override {
    states.push_back(state);
    // The key is optional, so messages can be shorter than states and the two do not match by
    // index.
    if (const std::string* msg = info.FindStringKey("disconnected_msg"))
      messages.push_back(*msg);
  }
  void OnFLVSessionId(scoped_refptr<FLVConnection>,
                      const std::string& id) override {
    session_ids.push_back(id);
  }
  void OnError(scoped_refptr<FLVConnection>, HttpClient::Code code) override {
    errors.push_back(code);
  }
  std::vector<State> states;
  std::vector<std::string> messages;
  std::vector<std::string> session_ids;
  std::vector<int> errors;
};

TEST(FLVConnectionImplTest, SessionIdAndKeptResponseHeaders) {
  struct Case {
    std::map<std::string, std::string> headers;
    std::vector<std::string> want_ids;
    // Expected stats text: the headers listed in stream_rsp_info_ids, as name=value joined by
    // semicolons. With ids a and b, the headers b=2 and c=3 leave "b=2", since a is absent and c
    // is not listed. A session header with an empty value reports no id.
    std::string want_kept;
  } const kCases[] = {
      {{{"x-session", "abc"}, {"b", "2"}}, {"abc"}, "b=2"},
      {{{"x-session", ""}, {"b", "2"}, {"c", "3"}}, {}, "b=2"},
      {{{"a", "1"}, {"b", "2"}}, {}, "a=1;b=2"},
      {{{"z", "9"}}, {}, ""},
  };
  for (const Case& c : kCases) {
    auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
    FakeHttpClient::Shared http;
    FLVHttpClient::Environment env;
    env.http = std::make_unique<FakeHttpClient>(&http);
    env.clock = runner->clock();
    RecordingClient client;
    auto connection = mav_base::MakeRefCounted<FLVConnectionImpl>(
        &client, runner, std::move(env));
    Config config;
    config.url = "http://127.0.0.1:1/live/a.flv";
    config.flv_session_key = "x-session";
    config.stream_rsp_info_ids = {"a", "b"};
    connection->Start(config);
    // The empty body makes this a headers-only answer; as the first one of the request it connects
    // the stream and does not end it.
    Answer(&http, HttpClient::kReceiving, HttpClient::kOk, "", c.headers);
    runner->RunUntilIdle();
    EXPECT_EQ(c.want_ids, client.session_ids);
    EXPECT_EQ(c.want_kept, connection->GetStats().stream_response_info);
    EXPECT_EQ((std::vector<State>{kStateConnecting, kStateConnected}),
              client.states);
    // Connected is not enough here: no audio or video has come in yet.
    EXPECT_FALSE(connection->IsRecvAVFrame());
    connection->Stop();
    runner->ClearPendingTasks();
  }
}

// A unit the demuxer refuses ends the download and reconnects (a new FLV
// stream from its header), instead of throwing the rest of the body away.
TEST(FLVConnectionImplTest, ARefusedUnitReconnects) {
  // The 9-byte file header (version 1, audio and video flags, header size 9) and the 4-byte zero
  // size that precedes the first tag. The length is given because the text holds zero bytes, at
  // which a plain C string would end.
  const std::string header("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13);
  struct Case {
    const char* name;
    std::string body;
    const char* message;
  } const kCases[] = {
      {"signature", "XLV" + header.substr(3),
       "FLV stream refused: no FLV signature"},
      {"tag type", header + std::string("\x28\0\0\x01\0\0\0\0\0\0\0", 11),
       "FLV stream refused: tag type 40"},
      {"tag larger than the ring",
       header + std::string("\x09\xff\xff\xff\0\0\0\0\0\0\0", 11),
       "FLV stream refused: tag of 16777215 bytes is larger than the ring "
       "(10485760 bytes)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
    FakeHttpClient::Shared http;
    FLVHttpClient::Environment env;
    env.http = std::make_unique<FakeHttpClient>(&http);
    env.clock = runner->clock();
    RecordingClient client;
    auto connection = mav_base::MakeRefCounted<FLVConnectionImpl>(
        &client, runner, std::move(env));
    Config config;
    config.url = "http://127.0.0.1:1/live/a.flv";
    config.retry_limits = 1;
    config.retry_intervals_ms = 100;
    connection->Start(config);
    Answer(&http, HttpClient::kReceiving, HttpClient::kOk, c.body);
    runner->RunUntilIdle();
    EXPECT_EQ((std::vector<State>{kStateConnecting, kStateConnected,
                                  kStateReconnecting}),
              client.states);
    EXPECT_EQ((std::vector<std::string>{c.message}), client.messages);
    // The HTTP exchange itself succeeded, so the error carries status 200 and the reason is found
    // in the message.
    EXPECT_EQ((std::vector<int>{200}), client.errors);
    // Exactly the retry interval set above, which is when the second request goes out.
    runner->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(100));
    EXPECT_EQ(2u, http.sent.size());
    // The new attempt's stream parses from its own header.
    Answer(&http, HttpClient::kReceiving, HttpClient::kOk, header);
    runner->RunUntilIdle();
    EXPECT_EQ(kStateConnected, client.states.back());
    connection->Stop();
    runner->ClearPendingTasks();
  }
}

}  // namespace
}  // namespace flv_connection_test
}  // namespace live
}  // namespace mavel
