/*
 * Runs RTMPPlayerNetworkImpl against small local servers and checks its retries, its choice of
 * address, its cache settings and what it does after a stop. Calls on the network are made on the
 * "player" runner through RunOnRunner, and its state reports are collected by RecordingClient for
 * the test thread to wait on. GatedPeer supplies the other end: it completes a handshake and holds
 * its script until told to go on, or closes connections at once to make an attempt fail. A network
 * has to end or be stopped before its peer is destroyed, since the peer's thread waits for the
 * client to hang up.
 */
#include "sdk/live/common/net/rtmp/rtmp_player_network_impl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "sdk/live/common/net/rtmp/test/rtmp_test_peer.h"

namespace mavel {
namespace live {
namespace rtmp_player_network_impl_test {
namespace {

// Records what the network reports, with the address it was on.
class RecordingClient : public PlayerNetwork::Client {
 public:
  struct Report {
    State state;
    std::string url;
    std::string channel;
  };
  void OnBlockBegin(scoped_refptr<PlayerNetwork>) override {}
  void OnBlockEnd(scoped_refptr<PlayerNetwork>) override {}
  void OnState(scoped_refptr<PlayerNetwork> network,
               State state,
               mav_base::DictionaryValue&& details) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Null when the details carry no such entry, which is recorded as an empty string.
    const std::string* channel = details.FindStringKey("CHANNEL_TYPE");
    // The address is read inside the callback, so it is the one in use when the state was
    // reported; read later, it could belong to the next attempt.
    reports_.push_back(
        {state,
         static_cast<RTMPPlayerNetworkImpl*>(network.get())->current_url(),
         channel ? *channel : ""});
    changed_.notify_all();
  }
  void OnSwitchFinish(scoped_refptr<PlayerNetwork>, SwitchResult) override {}
  void OnSEIMessage(scoped_refptr<PlayerNetwork>,
                    int,
                    std::unique_ptr<CopyOnWriteBuffer>) override {}
  void OnFLVSessionId(scoped_refptr<PlayerNetwork>,
                      const std::string&) override {}
  void OnAudioDecoderTypeChanged(scoped_refptr<PlayerNetwork>,
                                 audio::AudioCodecType) override {}
  void OnError(scoped_refptr<PlayerNetwork>, int) override {}
  void OnMetaData(
      scoped_refptr<PlayerNetwork>,
      std::unique_ptr<std::map<std::string, std::string>>) override {}

  // Waits up to 10 s for a report of state 4.
  bool WaitForDisconnected() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] {
      // Looks at the last report only: a disconnect that is followed by another state does not end
      // the wait.
      return !reports_.empty() && reports_.back().state == kStateDisconnected;
    });
  }
  std::vector<Report> reports() {
    std::lock_guard<std::mutex> hold(lock_);
    // Returns a copy, so the caller can walk through it without the lock.
    return reports_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
};

std::string RtmpUrl(uint16_t port) {
  return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/s";
}

// Serves its first `served` connections with the handshake, then, once
// opened, a script; every later connection is closed at once, which fails
// the client's handshake (a refusal would take the socket's whole connect
// time-out).
class GatedPeer {
 public:
  explicit GatedPeer(std::string script = "", int served = 1)
      : script_(std::move(script)), served_(served) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0 for the kernel to choose, then read back, so peers that exist together
    // never clash.
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listen_fd_, 4);
    socklen_t len = sizeof(addr);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket is listening and the members that Serve uses are set.
    thread_ = std::thread([this] { Serve(); });
  }
  ~GatedPeer() {
    // Frees a Serve loop still waiting at the gate; without it the join below would hang in tests
    // that never call Open.
    open_ = true;
    // Makes a blocked accept return with an error, which ends the thread. The descriptor is closed
    // only after the join, so its number cannot be reused while Serve still holds it.
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    close(listen_fd_);
  }
  void Open() { open_ = true; }
  int accepted() const { return accepted_; }
  uint16_t port() const { return port_; }

 private:
  static bool ReadN(int fd, size_t n) {
    char buf[4096];
    while (n > 0) {
      // Asks for no more than is still wanted, so bytes of the next part of the handshake stay in
      // the socket.
      ssize_t got = recv(fd, buf, n < sizeof(buf) ? n : sizeof(buf), 0);
      // Covers both an orderly close (0) and an error (negative).
      if (got <= 0)
        return false;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  void Serve() {
    for (;;) {
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0)
        return;
      // Connections closed at once are counted too. With served_ at 1 the first goes through and
      // the second, 2 > 1, is closed; with 0 none is served.
      if (++accepted_ > served_) {
        close(fd);
        continue;
      }
      // C0 and C1 together, 1 + 1536 bytes.
      if (ReadN(fd, 1537)) {
        // S0, S1 and S2 go out in one piece of 3073 bytes. All but the first are zero, so S2 does
        // not echo C1 and the client has to put up with that.
        std::string s(1 + 1536 * 2, '\0');
        s[0] = 3;
        send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        // C2, which completes the handshake. The gate comes after it, so the client is held with a
        // finished handshake and no further data.
        if (ReadN(fd, 1536)) {
          while (!open_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          // The client may have gone by now; the flag turns that into an error result instead of a
          // signal that would end the test program.
          send(fd, script_.data(), script_.size(), MSG_NOSIGNAL);
        }
      }
      // The client closes after the stop status.
      char buf[4096];
      // Connections are handled one at a time, so a new one waits in the accept queue until this
      // client has closed.
      while (recv(fd, buf, sizeof(buf), 0) > 0) {
      }
      close(fd);
    }
  }

  std::string script_;
  const int served_;
  // Set by the test thread and polled by the serving thread, hence atomic.
  std::atomic<bool> open_{false};
  std::atomic<int> accepted_{0};
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

class RTMPPlayerNetworkImplTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(thread_.Start()); }
  void TearDown() override {
    RunOnRunner([this] {
      // Null in tests that have already let go of their network. For the others this is where it
      // is stopped, on its own runner and before that thread ends.
      if (network_)
        network_->Stop();
      network_ = nullptr;
    });
    thread_.Stop();
  }

  // Waits until `f` has run on the runner, which keeps the locals that the task points to alive.
  // It must not be called on the runner, where it would wait for itself.
  template <typename F>
  void RunOnRunner(F f) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    thread_.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            [](F* f, std::mutex* m, std::condition_variable* cv, bool* done) {
              (*f)();
              std::lock_guard<std::mutex> h(*m);
              *done = true;
              // The lock is still held, so the waiter cannot leave and destroy cv in the middle of
              // this call.
              cv->notify_all();
            },
            &f, &m, &cv, &done));
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return done; });
  }

  void StartNetwork(const Config& config) {
    RunOnRunner([&] {
      network_ = mav_base::MakeRefCounted<RTMPPlayerNetworkImpl>(
          &client_, thread_.task_runner());
      network_->Start(config);
    });
  }

  mav_base::Thread thread_{"player"};
  // Outlives network_, which is declared later and holds a plain pointer to it.
  RecordingClient client_;
  scoped_refptr<RTMPPlayerNetworkImpl> network_;
};

std::vector<State> States(const std::vector<RecordingClient::Report>& r) {
  std::vector<State> states;
  for (const auto& report : r)
    states.push_back(report.state);
  return states;
}

TEST_F(RTMPPlayerNetworkImplTest, FailingEveryTimeEndsAfterTheRetryLimit) {
  struct Case {
    int retry_limits;
    std::vector<State> want;
  } const kCases[] = {
      {3,
       {kStateConnecting, kStateReconnecting, kStateReconnecting,
        kStateReconnecting, kStateDisconnected}},
      {0, {kStateConnecting, kStateDisconnected}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.retry_limits);
    RecordingClient client;
    GatedPeer closing("", 0);
    Config config;
    config.url = RtmpUrl(closing.port());
    config.retry_limits = c.retry_limits;
    // Short, so that the waits between attempts do not slow the test.
    config.retry_intervals_ms = 20;
    RunOnRunner([&] {
      network_ = mav_base::MakeRefCounted<RTMPPlayerNetworkImpl>(
          &client, thread_.task_runner());
      network_->Start(config);
    });
    ASSERT_TRUE(client.WaitForDisconnected());
    EXPECT_EQ(c.want, States(client.reports()));
    RunOnRunner([&] {
      // Disconnected is only reported: once the network has given up, its own state is back to
      // None.
      EXPECT_EQ(kStateNone, network_->state());
      // The client is local to this pass of the loop, so the network has to go before it does.
      network_ = nullptr;
    });
  }
}

// An end of stream tries the same address again; a failed connection the
// next one, wrapping round the list.
TEST_F(RTMPPlayerNetworkImplTest, EndOfStreamKeepsTheAddressFailureMovesOn) {
  // A user control message (type 4) with event 1, Stream EOF, for stream 1.
  const std::string eof =
      test::Chunk(2, 4, std::string("\x00\x01\x00\x00\x00\x01", 6));
  GatedPeer peer(test::PlayStart() + eof +
                 test::OnStatus("NetStream.Play.Stop"));
  const std::string p = RtmpUrl(peer.port());
  // Two separate listeners, so that each report's port shows which address was tried.
  GatedPeer closing1("", 0), closing2("", 0);
  const std::string r1 = RtmpUrl(closing1.port());
  const std::string r2 = RtmpUrl(closing2.port());
  Config config;
  config.url = p;
  config.enable_realtime = true;
  // Just enough to see the list wrap. After the end of stream p is tried again and closed at once;
  // then r1 and r2 fail, and the fourth retry is back at p.
  config.retry_limits = 4;
  config.retry_intervals_ms = 20;
  StartNetwork(config);
  // The address service is not configured, so the list is the URL alone;
  // once it is connecting, the test hands in a longer one.
  for (int i = 0; i < 500 && peer.accepted() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The peer's gate is still closed, so this first connection cannot end before the longer list is
  // in place.
  ASSERT_EQ(1, peer.accepted());
  RunOnRunner([&] {
    std::list<RTMPAccURLFetcher::AccURL> list(3);
    auto it = list.begin();
    for (const std::string* url : {&p, &r1, &r2}) {
      it->url = *url;
      it->type = RTMPAccURLFetcher::kTCP;
      ++it;
    }
    // Called on the runner, like the other calls on the network, and only then is the gate opened.
    // The other way round, the stream could end while the list held one address.
    network_->OnFetchURLListComplete(RTMPAccURLFetcher::kSuccess, "", list);
  });
  peer.Open();
  ASSERT_TRUE(client_.WaitForDisconnected());
  std::vector<std::string> retried;
  std::vector<State> states;
  for (const auto& report : client_.reports()) {
    states.push_back(report.state);
    // Only the retries are compared by address; the states are checked in full further down.
    if (report.state == kStateReconnecting)
      retried.push_back(report.url);
  }
  EXPECT_EQ((std::vector<std::string>{p, r1, r2, p}), retried);
  // Connected appears once, because the later connections are closed before a handshake.
  EXPECT_EQ(
      (std::vector<State>{kStateConnecting, kStateConnected, kStateReconnecting,
                          kStateReconnecting, kStateReconnecting,
                          kStateReconnecting, kStateDisconnected}),
      states);
}

TEST_F(RTMPPlayerNetworkImplTest, RealtimeCacheIsCappedAndTargetsTheMinimum) {
  struct Case {
    bool realtime;
    AudioJitterBuffer::CacheParams want;
  } const kCases[] = {
      {true, {false, 200, 200, 1200}},
      {false, {true, 800, 500, 3000}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.realtime);
    // Holds the connection after the handshake: a peer that closed at once
    // could make the network give up (no retries) before the parameters
    // are set, and a stopped network applies none.
    GatedPeer held;
    Config config;
    config.url = RtmpUrl(held.port());
    config.enable_realtime = c.realtime;
    config.retry_limits = 0;
    StartNetwork(config);
    RunOnRunner([&] {
      CacheParams params;
      params.force = true;
      params.min = 500;
      params.max = 3000;
      params.target = 800;
      network_->SetCacheParams(params);
      const AudioJitterBuffer::CacheParams got = network_->audio_cache_params();
      EXPECT_EQ(c.want.force_loading, got.force_loading);
      EXPECT_EQ(c.want.min_cache_ms, got.min_cache_ms);
      EXPECT_EQ(c.want.max_cache_ms, got.max_cache_ms);
      EXPECT_EQ(c.want.target_cache_ms, got.target_cache_ms);
      // Stopped within the loop: `held` is destroyed at the end of each pass and joins a thread
      // that waits for this client to close.
      network_->Stop();
      network_ = nullptr;
    });
  }
}

TEST_F(RTMPPlayerNetworkImplTest, QuicAskedForStillRunsOnTcp) {
  struct Case {
    const char* query;
    bool quic;
  } const kCases[] = {
      {"?quvane_use_quic=TRUE", true},
      {"?quvane_use_quic=1", true},
      {"?quvane_use_quic=0", false},
      {"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query);
    RecordingClient client;
    GatedPeer closing("", 0);
    Config config;
    config.url = RtmpUrl(closing.port()) + c.query;
    config.retry_limits = 0;
    RunOnRunner([&] {
      network_ = mav_base::MakeRefCounted<RTMPPlayerNetworkImpl>(
          &client, thread_.task_runner());
      network_->Start(config);
      // Checked in the same task as Start, so no other task of the runner can have changed the
      // list in between.
      EXPECT_EQ(c.quic, network_->rtmp_over_quic());
      ASSERT_EQ(1u, network_->url_list().size());
      // The query stays part of the address that will be used.
      EXPECT_EQ(config.url, network_->url_list()[0].url);
      EXPECT_EQ(RTMPAccURLFetcher::kTCP, network_->url_list()[0].type);
    });
    ASSERT_TRUE(client.WaitForDisconnected());
    // The flag records only what was asked for; the channel reported is TCP in each case.
    for (const auto& report : client.reports())
      EXPECT_EQ("TCP", report.channel);
    RunOnRunner([&] { network_ = nullptr; });
  }
}

TEST_F(RTMPPlayerNetworkImplTest, AudioAfterStopIsDropped) {
  // A peer that stays silent after the handshake keeps the network up.
  GatedPeer silent;
  Config config;
  config.url = RtmpUrl(silent.port());
  config.retry_limits = 0;
  StartNetwork(config);
  const auto packet = [] {
    // A new packet for each call, since OnAudioPacket takes ownership.
    auto p = std::make_unique<audio::AudioPacket>();
    p->payload_kind = audio::kAudioPayloadKindCoded;
    p->payload.SetData(reinterpret_cast<const uint8_t*>("\x21\x00"), 2);
    return p;
  };
  RunOnRunner([&] {
    network_->OnAudioPacket(packet());
    // Shows that the packet is acceptable while the network runs, so the 0 below is due to the
    // stop and not to the packet.
    EXPECT_EQ(1, network_->GetStats().audio_jitter.received_packet_count);
    network_->Stop();
    network_->OnAudioPacket(packet());
    // 0 rather than 1: the stop clears the count, and the late packet does not add to it.
    EXPECT_EQ(0, network_->GetStats().audio_jitter.received_packet_count);
    audio::AudioPacket out;
    EXPECT_FALSE(network_->GetAudioFrame(&out));
  });
}

TEST_F(RTMPPlayerNetworkImplTest, StartRefusesOtherSchemes) {
  RecordingClient client;
  RunOnRunner([&] {
    network_ = mav_base::MakeRefCounted<RTMPPlayerNetworkImpl>(
        &client, thread_.task_runner());
    Config config;
    // The last one begins with "rtmp" but has another scheme, so a mere prefix comparison would
    // let it through.
    for (const char* url : {"", "http://127.0.0.1/live/s.flv", "rtmpx://h/a"}) {
      config.url = url;
      // The same object is started three times; each refusal has to leave its address list empty.
      network_->Start(config);
      EXPECT_TRUE(network_->url_list().empty()) << url;
    }
  });
}

}  // namespace
}  // namespace rtmp_player_network_impl_test
}  // namespace live
}  // namespace mavel
