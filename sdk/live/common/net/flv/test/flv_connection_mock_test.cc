/*
 * Drives FLVConnectionMock, which plays a local FLV file named in the URL's query, on a mock
 * clock, so a tick happens when the test moves time forward. The fixture copies a sample stream to
 * a temporary directory and the URLs point at that copy. Frames and states land in the
 * RecordingClient, and the tests compare them with the connection's own counters. The connection
 * is stopped and released before the fixture's client goes away.
 */
#include "sdk/live/common/net/flv/flv_connection_mock.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace live {
namespace flv_connection_mock_test {
namespace {

class RecordingClient : public FLVConnection::Client {
 public:
  void OnVideoFrame(scoped_refptr<FLVConnection>,
                    std::unique_ptr<video::VideoFrame> frame) override {
    video_pts.push_back(frame->pts);
  }
  void OnAudioPacket(scoped_refptr<FLVConnection>,
                     std::unique_ptr<audio::AudioPacket>) override {
    ++audio;
  }
  void OnMetaData(
      scoped_refptr<FLVConnection>,
      std::unique_ptr<std::map<std::string, std::string>>) override {}
  void OnState(scoped_refptr<FLVConnection>,
               State state,
               mav_base::DictionaryValue&&) override {
    states.push_back(state);
  }
  void OnFLVSessionId(scoped_refptr<FLVConnection>,
                      const std::string&) override {}
  void OnError(scoped_refptr<FLVConnection>, HttpClient::Code) override {}
  std::vector<int64_t> video_pts;
  int audio = 0;
  std::vector<State> states;
};

class FLVConnectionMockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the template has to be a writable array.
    char dir[] = "/tmp/flvmockXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    path_ = dir_ + "/stream.flv";
    // A copy is played because one test changes the file's times, which must not happen to the
    // shared sample.
    FILE* in = fopen(MAV_LIVE_TEST_DATA_DIR "/h264_aac.flv", "rb");
    FILE* out = fopen(path_.c_str(), "wb");
    ASSERT_TRUE(in && out);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), in)) > 0) {
      fwrite(buf, 1, n, out);
      size_ += static_cast<int64_t>(n);
    }
    fclose(in);
    fclose(out);
    // Both runner arguments are the same mock runner, so work posted to either one runs on the
    // test thread when time is advanced.
    connection_ =
        mav_base::MakeRefCounted<FLVConnectionMock>(&client_, runner_, runner_);
  }
  void TearDown() override {
    connection_->Stop();
    // Work that Stop left queued can run while the connection and the client still exist; what
    // remains after that is discarded.
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(20));
    connection_ = nullptr;
    runner_->ClearPendingTasks();
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Start(const std::string& url) {
    Config config;
    config.url = url;
    connection_->Start(config);
  }
  void Ticks(int n) {
    runner_->FastForwardBy(
        mav_base::TimeDelta::FromMilliseconds(FLVConnectionMock::kTickMs * n));
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  RecordingClient client_;
  scoped_refptr<FLVConnectionMock> connection_;
  std::string dir_;
  std::string path_;
  int64_t size_ = 0;
};

TEST_F(FLVConnectionMockTest, ReadsTheFileInTicksAndLoopsWithRisingTimestamps) {
  // Rounded up so that ten ticks cover the file: 1005 bytes give 101 a tick, which is 909 after
  // nine ticks and the last 96 in the tenth.
  const int64_t per_tick = (size_ + 9) / 10;
  Start("http://local.test/x.flv?path=" + path_ +
        "&bitrate=" + std::to_string(per_tick));
  // The first tick needs no time to pass, hence nine more below make ten.
  runner_->RunUntilIdle();
  EXPECT_EQ(1, connection_->ticks());
  Ticks(9);
  EXPECT_EQ(10, connection_->ticks());
  EXPECT_EQ(size_, connection_->GetStats().bytes);
  EXPECT_EQ(per_tick, connection_->GetStats().net_speed);
  const size_t first_pass = client_.video_pts.size();
  ASSERT_GT(first_pass, 2u);
  Ticks(10);
  EXPECT_EQ(20, connection_->ticks());
  ASSERT_GT(client_.video_pts.size(), first_pass + 2);
  EXPECT_EQ(1, connection_->cycles());
  // The second pass continues above the first.
  EXPECT_GT(client_.video_pts[first_pass], client_.video_pts[first_pass - 1]);
  // Starting the file again is not a new connection, so no second state is reported.
  EXPECT_EQ((std::vector<State>{kStateConnected}), client_.states);
  EXPECT_TRUE(connection_->IsRecvAVFrame());
  EXPECT_GT(client_.audio, 0);
}

TEST_F(FLVConnectionMockTest, TouchedFileEndsTheConnection) {
  Start("http://local.test/x.flv?path=" + path_ + "&bitrate=1000");
  Ticks(2);
  // Sets both file times to 1000 s after the epoch and leaves the content as it was, so the
  // changed time alone has to end the connection.
  struct utimbuf times = {1000, 1000};
  ASSERT_EQ(0, utime(path_.c_str(), &times));
  Ticks(2);
  EXPECT_EQ((std::vector<State>{kStateConnected, kStateDisconnected}),
            client_.states);
  const int64_t ticks = connection_->ticks();
  Ticks(5);
  EXPECT_EQ(ticks, connection_->ticks());
}

TEST_F(FLVConnectionMockTest, UnreadableRequestsEndInDisconnected) {
  // The first two files cannot be opened; the other three URLs name a readable file but have a
  // bitrate that is absent, not a number, or zero.
  const std::string cases[] = {
      "http://local.test/x.flv?path=/nonexistent-dir-flv/a.flv&bitrate=1000",
      "http://local.test/x.flv?path=" + dir_ + "/missing.flv&bitrate=1000",
      "http://local.test/x.flv?path=" + path_,
      "http://local.test/x.flv?path=" + path_ + "&bitrate=fast",
      "http://local.test/x.flv?path=" + path_ + "&bitrate=0",
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    // Cleared before Stop, so a state that Stop itself reported would show up in the comparison
    // below.
    client_.states.clear();
    connection_->Stop();
    Start(url);
    Ticks(3);
    EXPECT_EQ((std::vector<State>{kStateDisconnected}), client_.states);
    EXPECT_EQ(0, connection_->ticks());
  }
}

}  // namespace
}  // namespace flv_connection_mock_test
}  // namespace live
}  // namespace mavel
