/*
 * Drives RTMPConnection against a scripted peer on the loopback address and checks what it
 * reports, how quickly it lets go and how it bounds its backlog. The scripts start with PlayStart
 * and go on with messages built here byte by byte. A connection is made, started and released on
 * the runner thread through RunOnRunner, while the test thread sleeps in RecordingClient::WaitFor
 * until a report satisfies it. A test that starts a connection calls Release at its end, while its
 * peer and the runner are both still up.
 */
#include "sdk/live/common/net/rtmp/rtmp_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "sdk/live/common/live_setting.h"
#include "sdk/live/common/net/rtmp/rtmp_connection_impl.h"
#include "sdk/live/common/net/rtmp/test/rtmp_test_peer.h"

namespace mavel {
namespace live {
namespace rtmp_connection_test {
namespace {

using test::Be24;
using test::Chunk;
using test::LoopbackPeer;
using test::OnStatus;
using test::PlayStart;

// Records what the connection reports, on the client's runner.
class RecordingClient : public RTMPConnection::Client {
 public:
  void OnVideoFrame(std::unique_ptr<video::VideoFrame> frame) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++video_frames_;
    changed_.notify_all();
  }
  void OnAudioPacket(std::unique_ptr<audio::AudioPacket> packet) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Only coded packets leave a timestamp, so the AAC sequence header that opens the scripts'
    // audio is not counted: four audio tags in the aggregate test give three entries.
    if (packet->payload_kind == audio::kAudioPayloadKindCoded)
      audio_ts_.push_back(packet->timestamp);
    changed_.notify_all();
  }
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> map) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++metadata_;
    changed_.notify_all();
  }
  void OnState(State state, RTMPChannel::ErrorCode error) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Appended rather than overwritten, so order and repeats stay visible; a second Connecting
    // report would shift the entries that the tests read by index.
    states_.push_back({state, error});
    changed_.notify_all();
  }

  // Waits up to 5 s for `done`; whether it came.
  template <typename Done>
  bool WaitFor(Done done) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate runs with lock_ held, so `done` reads the fields directly and must not call
    // anything that takes lock_ again. On a time-out the result is the predicate's last value, so
    // a report that comes right at the limit still counts.
    return changed_.wait_for(hold, std::chrono::seconds(5),
                             [&] { return done(*this); });
  }

  // The runner thread changes the fields below under this lock, and WaitFor looks at them under it
  // from the test thread.
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<State, RTMPChannel::ErrorCode>> states_;
  std::vector<uint32_t> audio_ts_;
  int metadata_ = 0;
  int video_frames_ = 0;
};

// The AVC sequence header and the first key frame of the FLV fixture, as
// video tag bodies.
bool ReadKeyFrameTags(std::string* config, std::string* key) {
  FILE* f = fopen(MAV_LIVE_TEST_DATA_DIR "/h264_aac.flv", "rb");
  if (!f)
    return false;
  std::string flv;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    flv.append(buf, n);
  fclose(f);
  // The first tag starts after the 9-byte FLV header and the 4-byte size field that precedes it.
  size_t at = 13;
  while (at + 11 <= flv.size() && (config->empty() || key->empty())) {
    const uint8_t type = static_cast<uint8_t>(flv[at]);
    // Each byte is cast to unsigned before it is shifted; a plain char may be signed, and a byte
    // such as 0x80 would then spread ones over the upper bits of the size.
    const size_t size = (static_cast<uint8_t>(flv[at + 1]) << 16) |
                        (static_cast<uint8_t>(flv[at + 2]) << 8) |
                        static_cast<uint8_t>(flv[at + 3]);
    // A tag cut off by the end of the file ends the search instead of giving a short body.
    if (at + 11 + size > flv.size())
      break;
    const std::string body = flv.substr(at + 11, size);
    // Type 9 is video, and 0x17 is a key frame (1) coded as AVC (7). The second body byte tells a
    // sequence header (0) from picture data (1); the size test makes sure that it exists.
    if (type == 9 && size > 2 && static_cast<uint8_t>(body[0]) == 0x17) {
      if (body[1] == 0 && config->empty())
        *config = body;
      else if (body[1] == 1 && key->empty())
        *key = body;
    }
    // Steps over the 11-byte tag header, the body and the 4-byte size that trails it: a 10-byte
    // body moves on by 25.
    at += 11 + size + 4;
  }
  return !config->empty() && !key->empty();
}

// An FLV tag as an aggregate carries it (bodies under 245 bytes).
std::string FlvTag(char type, uint32_t ts, const std::string& body) {
  // The four zero bytes are the extended timestamp byte and the 3-byte stream id. The trailing
  // size covers header and body, and only its lowest byte is filled in: a body of 244 gives 255,
  // the most that one byte holds.
  return std::string(1, type) + Be24(static_cast<uint32_t>(body.size())) +
         Be24(ts) + std::string(4, '\0') + body +
         std::string("\x00\x00\x00", 3) +
         std::string(1, static_cast<char>(body.size() + 11));
}

std::string AudioTag(uint32_t ts, const std::string& body) {
  return FlvTag('\x08', ts, body);
}

std::string Message(int csid,
                    uint8_t type,
                    uint32_t ts,
                    const std::string& body) {
  std::string out = Chunk(csid, type, body);
  // Overwrites the three timestamp bytes behind the basic header. This takes the basic header to
  // be one byte long, so csid has to stay below 64.
  out.replace(1, 3, Be24(ts));
  return out;
}

class RTMPConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runner_thread_.Start()); }
  void TearDown() override { runner_thread_.Stop(); }

  // Makes, starts and (at the end of the test) releases a connection on
  // the client's runner.
  void StartOn(const std::string& url, bool metadata) {
    RunOnRunner([&] {
      connection_ =
          RTMPConnection::Create(url, &client_, runner_thread_.task_runner());
      // A failed assertion leaves only the lambda. The test itself goes on and fails at its own
      // wait.
      ASSERT_TRUE(connection_);
      // Set before Start, so that it holds from the first message on.
      connection_->EnableMetaData(metadata);
      RTMPChannel::Config config;
      config.url = url;
      connection_->Start(config);
      // Starting twice is deliberate: the second call has to be ignored. The aggregate test checks
      // this by finding Connected right after Connecting and a single accepted connection.
      connection_->Start(config);
    });
  }
  void Release() {
    // Drops the fixture's reference on the runner and returns only when that is done, which lets
    // the tests time how long a release takes.
    RunOnRunner([&] { connection_ = nullptr; });
  }
  // Runs `f` on the runner and blocks until it has finished. The task gets raw pointers to locals
  // of this call, which stay valid because the call outlasts the task. Calling it from the runner
  // itself would deadlock.
  template <typename F>
  void RunOnRunner(F f) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    runner_thread_.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](F* f, std::mutex* m, std::condition_variable* cv, bool* done) {
              (*f)();
              std::lock_guard<std::mutex> hold(*m);
              *done = true;
              // Notified with the mutex held: the waiter cannot return, and so destroy cv, before
              // the task lets go of it.
              cv->notify_all();
            },
            &f, &m, &cv, &done));
    std::unique_lock<std::mutex> hold(m);
    // The flag covers a task that finished before the wait began, whose notification nobody was
    // there to hear.
    cv.wait(hold, [&] { return done; });
  }

  mav_base::Thread runner_thread_{"client"};
  // Declared before connection_, so it is destroyed after it; the connection is given a plain
  // pointer to this object.
  RecordingClient client_;
  scoped_refptr<RTMPConnection> connection_;
};

TEST_F(RTMPConnectionTest, AggregateSubTagsAreRebasedOnTheMessageTime) {
  // The explicit length matters: the second byte is zero and would end a C string there.
  const std::string config = std::string("\xaf\x00\x12\x10", 4);
  const std::string raw = std::string("\xaf\x01", 2) + "abcdefgh";
  // The first sub-tag, at 1000, lines up with the message time of 5000, a shift of 4000. The raw
  // frames at 1000, 1023 and 1046 therefore come out at 5000, 5023 and 5046.
  const std::string aggregate = AudioTag(1000, config) + AudioTag(1000, raw) +
                                AudioTag(1023, raw) + AudioTag(1046, raw);
  LoopbackPeer peer(PlayStart() + Message(6, 22, 5000, aggregate));
  StartOn(peer.url(), false);
  ASSERT_TRUE(client_.WaitFor(
      [](RecordingClient& c) { return c.audio_ts_.size() >= 3; }));
  EXPECT_EQ((std::vector<uint32_t>{5000, 5023, 5046}), client_.audio_ts_);
  // Connecting once (a second Start is ignored), then connected.
  ASSERT_GE(client_.states_.size(), 2u);
  EXPECT_EQ(kStateConnecting, client_.states_[0].first);
  EXPECT_EQ(kStateConnected, client_.states_[1].first);
  Release();
  EXPECT_EQ(1, peer.accepted());
}

TEST_F(RTMPConnectionTest, MetadataThatDecodesToNothingIsNotReported) {
  // An empty data message, then a real one.
  const std::string meta = std::string("\x02\x00\x0a", 3) + "onMetaData" +
                           std::string("\x08\x00\x00\x00\x01", 5) +
                           std::string("\x00\x05", 2) + "width" +
                           std::string(1, '\0') + std::string(8, '\0') +
                           std::string("\x00\x00\x09", 3);
  // Audio after both marks the end of what the peer sends.
  LoopbackPeer peer(PlayStart() + Message(6, 18, 0, "") +
                    Message(6, 18, 0, meta) +
                    Message(7, 8, 0, std::string("\xaf\x00\x12\x10", 4)) +
                    Message(7, 8, 0, std::string("\xaf\x01", 2) + "abcd"));
  StartOn(peer.url(), true);
  ASSERT_TRUE(
      client_.WaitFor([](RecordingClient& c) { return !c.audio_ts_.empty(); }));
  // Two data messages were sent, and only the one with content may count.
  EXPECT_EQ(1, client_.metadata_);
  Release();
}

// Metadata comes out once, in a message of its own or as a sub-tag of an
// aggregate (which was decoded only to be dropped).
TEST_F(RTMPConnectionTest, MetadataIsReportedFromMessagesAndAggregates) {
  // In AMF0: a string (2) of length 10, then an array (8) announcing one entry, the key "width"
  // with the number (0) 0.0, and the end mark 0, 0, 9.
  const std::string meta = std::string("\x02\x00\x0a", 3) + "onMetaData" +
                           std::string("\x08\x00\x00\x00\x01", 5) +
                           std::string("\x00\x05", 2) + "width" +
                           std::string(1, '\0') + std::string(8, '\0') +
                           std::string("\x00\x00\x09", 3);
  const std::string config = std::string("\xaf\x00\x12\x10", 4);
  const std::string raw = std::string("\xaf\x01", 2) + "abcd";
  struct Case {
    const char* name;
    std::string messages;
  } const kCases[] = {
      {"own message", Message(6, 18, 0, meta) + Message(7, 8, 0, config) +
                          Message(7, 8, 0, raw)},
      {"aggregate sub-tag",
       Message(6, 22, 0,
               FlvTag('\x12', 0, meta) + AudioTag(0, config) +
                   AudioTag(0, raw))},
  };
  for (const Case& c : kCases) {
    // Without this reset the second case would count 2, and the old timestamps would end its wait
    // at once.
    client_.metadata_ = 0;
    client_.audio_ts_.clear();
    LoopbackPeer peer(PlayStart() + c.messages);
    StartOn(peer.url(), true);
    // Audio after the metadata marks the end of what the peer sends.
    ASSERT_TRUE(client_.WaitFor(
        [](RecordingClient& c) { return !c.audio_ts_.empty(); }))
        << c.name;
    EXPECT_EQ(1, client_.metadata_) << c.name;
    Release();
  }
}

TEST_F(RTMPConnectionTest, ReleasingEndsABlockedReadAtOnce) {
  LoopbackPeer peer(PlayStart());
  StartOn(peer.url(), false);
  // The second state report is awaited because the peer then has nothing more to send, so the
  // release meets a reader waiting for data.
  ASSERT_TRUE(client_.WaitFor(
      [](RecordingClient& c) { return c.states_.size() >= 2; }));
  const auto start = std::chrono::steady_clock::now();
  Release();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A listener whose accept queue is full: a connect to it hangs until its
// time-out (the kernel drops the SYNs).
class FullBacklogListener {
 public:
  FullBacklogListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // Even with a backlog of 0 the kernel queues a connection, so the queue has to be filled by
    // hand below.
    listen(fd_, 0);
    socklen_t len = sizeof(addr);
    // Port 0 was bound, so the kernel picked one; it is read back here for the fillers and the
    // tests.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Connections nobody accepts fill the queue.
    for (int i = 0; i < 4; ++i) {
      // Non-blocking, as the later connects would otherwise hang in this constructor just as the
      // connection under test is meant to.
      const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
      // Kept open until the destructor, because closing a filler would give up its place or its
      // attempt.
      fillers_.push_back(c);
    }
  }
  ~FullBacklogListener() {
    for (int c : fillers_)
      close(c);
    close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// Releasing a connection ends it within the stop bound whatever it is
// doing: a name lookup that never answers and a connect to a listener that
// never answers (once 10 s each, the player thread frozen that long).
TEST_F(RTMPConnectionTest, ReleasingWhileConnectingReturnsAtOnce) {
  FullBacklogListener backlog;
  struct Case {
    const char* name;
    bool lookup_answers;
  } const kCases[] = {
      {"lookup that never answers", false},
      {"connect to a full backlog", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Holds back the lookup that never answers. If an assertion leaves the loop early, destroying
    // the promise also ends the wait on its future.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Shared, since the resolver has to be copyable and a promise is not. The resolver captures by
    // value because it may still be waiting after Release has returned.
    auto asked = std::make_shared<std::promise<void>>();
    std::future<void> was_asked = asked->get_future();
    const bool answers = c.lookup_answers;
    // A host name rather than an address, so that a lookup takes place; the port leads the
    // answered case to the full listener.
    const std::string url =
        "rtmp://stream.test:" + std::to_string(backlog.port()) + "/live/s";
    RunOnRunner([&] {
      connection_ =
          RTMPConnection::Create(url, &client_, runner_thread_.task_runner());
      ASSERT_TRUE(connection_);
      // The resolver has to be in place before Start, or the name would go to the usual lookup.
      static_cast<RTMPConnectionImpl*>(connection_.get())
          ->channel_for_testing()
          ->SetResolverForTesting(
              [asked, released, answers](const std::string&) {
                // A second set_value on the same promise throws, so this counts on one lookup per
                // case.
                asked->set_value();
                mav_net::IPAddress loopback(127, 0, 0, 1);
                if (!answers)
                  released.wait();
                return mavel::AddressResolver::AddressList{loopback};
              });
      RTMPChannel::Config config;
      config.url = url;
      connection_->Start(config);
    });
    ASSERT_EQ(std::future_status::ready,
              was_asked.wait_for(std::chrono::seconds(5)));
    // Into the lookup's wait or the connect's.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    Release();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    RecordProperty(answers ? "backlog_stop_ms" : "lookup_stop_ms",
                   static_cast<int>(took.count()));
    // 100 ms is the rule; the bound leaves room for a loaded machine.
    EXPECT_LT(took.count(), 500);
    // Comes after the measurement: only now may the stuck lookup return, which proves that the
    // release did not wait for it.
    release.set_value();
  }
}

// While the client's runner is busy, the reading thread stops reading at
// the backlog bound instead of posting every message it reads; once the
// runner is free, reading goes on and nothing is lost.
TEST_F(RTMPConnectionTest, ReadingPausesWhileTheRunnerIsBehind) {
  // Has to exceed kMaxBacklogMessages, or the reader would never have a reason to pause.
  constexpr int kPackets = 1000;
  std::string script =
      PlayStart() + Message(7, 8, 0, std::string("\xaf\x00\x12\x10", 4));
  for (int i = 0; i < kPackets; ++i)
    script += Message(7, 8, static_cast<uint32_t>(i * 23),
                      std::string("\xaf\x01", 2) + "abcd");
  LoopbackPeer peer(script);
  StartOn(peer.url(), false);
  // StartOn has waited for the runner, so connection_ is set. The plain pointer is good only until
  // Release, which is why Release comes last.
  auto* impl = static_cast<RTMPConnectionImpl*>(connection_.get());
  // The runner is held until the reader has paused.
  std::promise<void> go;
  std::shared_future<void> going = go.get_future().share();
  // From here until go.set_value() the runner is blocked, so RunOnRunner must not be called in
  // between.
  runner_thread_.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce([](std::shared_future<void> f) { f.wait(); }, going));
  // Polls for at most 500 times 10 ms, or 5 s.
  for (int i = 0; i < 500 && impl->backlog_pauses() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(impl->backlog_pauses(), 1);
  EXPECT_LE(impl->max_backlog_messages(),
            RTMPConnectionImpl::kMaxBacklogMessages);
  go.set_value();
  ASSERT_TRUE(client_.WaitFor([](RecordingClient& c) {
    return c.audio_ts_.size() >= static_cast<size_t>(kPackets);
  }));
  // Checked again after the queue has drained, to catch an overshoot when reading resumed.
  EXPECT_LE(impl->max_backlog_messages(),
            RTMPConnectionImpl::kMaxBacklogMessages);
  Release();
}

TEST_F(RTMPConnectionTest, KeyFrameIntervalIsRoundedToWholeSeconds) {
  std::string config, key;
  ASSERT_TRUE(ReadKeyFrameTags(&config, &key));
  struct Case {
    uint32_t second_ms;
    uint32_t gop_s;
  } const kCases[] = {{2400, 2}, {600, 1}, {1600, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.second_ms);
    // The first key frame is at 0, so the time of the second is the interval itself.
    LoopbackPeer peer(PlayStart() + Message(6, 9, 0, config) +
                      Message(6, 9, 0, key) + Message(6, 9, c.second_ms, key));
    {
      std::lock_guard<std::mutex> hold(client_.lock_);
      client_.video_frames_ = 0;
    }
    StartOn(peer.url(), false);
    ASSERT_TRUE(client_.WaitFor(
        [](RecordingClient& c) { return c.video_frames_ >= 2; }));
    uint32_t gop = 0;
    RunOnRunner([&] { gop = connection_->GetStats().gop_s; });
    EXPECT_EQ(c.gop_s, gop);
    Release();
  }
}

TEST_F(RTMPConnectionTest, MockHostMakesNoConnection) {
  LiveSetting::GetInstance()->SetRtmpMockHostPrefix("rtmp://mock.invalid/");
  EXPECT_FALSE(RTMPConnection::Create("rtmp://mock.invalid/live/s", &client_,
                                      runner_thread_.task_runner()));
  // The setting lives in a singleton, so a prefix left in place would reach the tests that run
  // after this one.
  LiveSetting::GetInstance()->SetRtmpMockHostPrefix("");
}

}  // namespace
}  // namespace rtmp_connection_test
}  // namespace live
}  // namespace mavel
