// The speed test against real peers on loopback: the HTTPS fake for the
// server list and the report, a python3 UDP server for the probes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "testing/https_fake_peer.h"
#include "testing/peer_process.h"
#include "vexa/speed_test/speed_test.h"

namespace vexa {
namespace {

// Collects the callbacks, which arrive on the speed test's own thread, for the thread that runs
// the test body. The mutex guards both lists, and each new entry wakes a waiter.
class WaitingClient : public SpeedTest::Client {
 public:
  void OnSpeedTestProgress(const SpeedInfo& info, unsigned, unsigned) override {
    std::lock_guard<std::mutex> hold(mutex_);
    progress_.push_back(info);
    changed_.notify_all();
  }
  void OnSpeedTestFinished(const SpeedInfo& info) override {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_.push_back(info);
    changed_.notify_all();
  }
  // Returns false if fewer than n outcomes have come after 10 seconds. The predicate looks at the
  // list itself, so an outcome that arrived before the call counts too.
  bool WaitFinished(size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10),
                             [&] { return finished_.size() >= n; });
  }
  // Hands out a copy made under the lock, so the caller can read it without holding the mutex.
  std::vector<SpeedInfo> finished() {
    std::lock_guard<std::mutex> hold(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SpeedInfo> progress_;
  std::vector<SpeedInfo> finished_;
};

// Runs one bandwidth-mode test over three list entries. One of them succeeds, so the client must
// hear of that one and the report must hold it alone.
TEST(SpeedTestPeerTest, MeasuresTheServersOfTheListAndReportsThem) {
  if (!mav_testing::ProgramExists("python3") ||
      !mav_testing::ProgramExists("openssl")) {
    GTEST_SKIP() << "python3 or openssl not installed";
  }
  mav_base::test::TempTree dir;
  const int udp_port = mav_testing::PickFreePort(SOCK_DGRAM, "127.0.0.1");
  ASSERT_NE(udp_port, 0);
  const std::string ready = dir.root().value() + "/ready";
  mav_testing::PeerProcess udp;
  ASSERT_TRUE(udp.Start({"python3",
                         VEXA_SPEED_TEST_TEST_DATA_DIR "/speed_server.py",
                         "127.0.0.1", std::to_string(udp_port), ready},
                        dir.root().value() + "/udp.log"));
  // Waits up to 250 times 20 ms, 5 seconds, for the file whose path the UDP server was given.
  // Without this, the first probes could go out before the server is up.
  for (int i = 0; i < 250 && !mav_testing::FileExists(ready); ++i)
    usleep(20000);
  ASSERT_TRUE(mav_testing::FileExists(ready));

  mav_testing::HttpsFakePeer https;
  std::string error;
  ASSERT_TRUE(https.Start(1, &error)) << error;
  const std::string port = std::to_string(udp_port);
  // The entries share one address and port and differ only in their key.
  auto entry = [&](const std::string& key) {
    return "{\"SpeedTestKey\":\"" + key +
           "\",\"Ip\":\"127.0.0.1\",\"Port\":" + port + ",\"Type\":0}";
  };
  mav_testing::FakeAnswer list;
  list.body =
      "{\"RspHead\":{\"Cmd\":1004,\"SeqNo\":1,\"ActionStatus\":\"OK\","
      "\"ErrorInfo\":\"\",\"ErrorCode\":0},\"RspBody\":{\"TinyId\":99,"
      "\"PacketNum\":10,\"Interval\":5,\"Timeout\":300,\"PacketLen\":300,"
      "\"AccessList\":[" +
      entry("full:20:400") + "," + entry("overload") + "," +
      entry("silence") + "]}}";
  https.SetAnswer("/request", list);
  mav_testing::FakeAnswer report;
  // SeqNo is 3 because the report takes that number after a list request with number 1; the
  // report's body is checked for it below.
  report.body =
      "{\"RspHead\":{\"Cmd\":1010,\"SeqNo\":3,\"ErrorInfo\":\"\","
      "\"ErrorCode\":0}}";
  https.SetAnswer("/report", report);
  // Set before the speed test exists and unset after its scope has ended, so the variable covers
  // both HTTPS requests.
  setenv("KORA_CA_BUNDLE", https.ca_path().c_str(), 1);

  WaitingClient client;
  {
    // No task runner, clock or factory is set, so the test runs on its own thread with real time,
    // HTTP and sockets. Only the two addresses are replaced.
    SpeedTest::Hooks hooks;
    const std::string base = https.base(0);
    hooks.env_info = mav_base::BindRepeating(
        [](std::string base) {
          mavel::EnvironmentConfig::SpeedTestEnvInfo info;
          info.req_url = base + "/request";
          info.report_url = base + "/report";
          return info;
        },
        base);
    // The destructor joins the thread at the end of this scope, so no callback can reach the
    // client afterwards. The client is declared outside the scope to outlive it.
    SpeedTest test(&client, nullptr, hooks);
    SpeedTestParams params;
    params.sdk_app_id = 1400000002;
    params.user_id = "bob";
    params.user_sig = "sig";
    // Selects bandwidth mode, in which the outcome comes as a single OnSpeedTestFinished. That is
    // what WaitFinished(1) waits for.
    params.has_expected_bandwidth = true;
    params.expected_up_bandwidth = 100000;
    params.expected_down_bandwidth = 100000;
    test.Start(params);
    ASSERT_TRUE(client.WaitFinished(1));
    // The report goes out just before the client hears the best result.
    for (int i = 0; i < 250 && https.Requests().size() < 2; ++i)
      usleep(20000);
  }
  unsetenv("KORA_CA_BUNDLE");

  const std::vector<SpeedInfo> finished = client.finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(finished[0].success) << finished[0].error_message;
  EXPECT_EQ(finished[0].ip, "127.0.0.1");
  EXPECT_FLOAT_EQ(finished[0].up_lost_rate, 0);
  EXPECT_FLOAT_EQ(finished[0].down_lost_rate, 0);
  EXPECT_GE(finished[0].rtt, 0);
  EXPECT_GT(finished[0].available_down_bandwidth, 0);

  const std::vector<mav_testing::RecordedRequest> requests = https.Requests();
  // One request for the list and one for the report; a failed server causes no request of its own.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/request");
  const auto asked = mav_base::JSONReader::Read(requests[0].body);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->FindPath("ReqHead.Cmd")->GetInt(), 1003);
  EXPECT_EQ(*asked->FindPath("ReqHead")->FindStringKey("UserId"), "bob");
  EXPECT_EQ(asked->FindPath("ReqBody.UpBandWidth")->GetInt(), 100000);
  EXPECT_EQ(requests[1].path, "/report");
  const auto told = mav_base::JSONReader::Read(requests[1].body);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->FindPath("ReqHead.SeqNo")->GetInt(), 3);
  // Only the full server succeeded.
  const auto entries = told->FindPath("ReqBody.AccessList")->GetList();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(*entries[0].FindStringKey("SpeedTestKey"), "full:20:400");
}

}  // namespace
}  // namespace vexa
