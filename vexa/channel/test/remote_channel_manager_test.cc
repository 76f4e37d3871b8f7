/*
 * Feeds hand-built UDT media packets to a RemoteChannelManager on a mock clock and checks which
 * are delivered, which are dropped and why, and which channels appear as a result. The fixture
 * starts a manager bound to one server endpoint. Tests then send packets through Receive() or
 * straight into ReceivePacket(), and read the outcome from the returned ReceiveResult, the channel
 * list, the captured log and the callbacks held by RecordingClient. Time moves only when a test
 * forwards the runner, so timeouts can be checked at exact millisecond limits. The later tests
 * cover stopping and restarting, decryption and the directory that maps tinyids to user ids.
 */
#include "vexa/channel/remote_channel_manager.h"

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "net/base/ip_address.h"
#include "testing/console_log_capture.h"
#include "testing/mock_time_task_runner.h"
#include "testing/udt_media_packet.h"
#include "vexa/channel/remote_audio_channel.h"
#include "vexa/crypto/packet_crypto.h"

namespace vexa {
namespace remote_channel_manager_test {
namespace {

using Manager = RemoteChannelManager;

// Keeps ids and values instead of the channel references it is handed, so recording a callback
// does not extend a channel's life.
class RecordingClient : public RemoteChannelManager::Client {
 public:
  void OnChannelAdded(scoped_refptr<RemoteChannel> channel) override {
    added.push_back(channel->GetId());
  }
  // Both vectors grow together, so reasons[i] belongs to removed[i].
  void OnChannelRemoved(scoped_refptr<RemoteChannel> channel,
                        RemoveReason reason) override {
    removed.push_back(channel->GetId());
    reasons.push_back(reason);
  }
  void OnRecvFirstRemoteAudioFrame(uint64_t tinyid) override {
    first_audio.push_back(tinyid);
  }
  void OnPlayFirstRemoteAudioFrame(const std::string&) override {}
  void OnKeyPathPointAdded(const KeyPathPoint& point) override {
    points.push_back(point);
  }
  void OnVideoReferenceStrategy(uint64_t, StreamType, uint32_t) override {}
  void OnChannelAvailable(const std::string&, StreamType, bool) override {}
  void OnVideoChannelSwitched(scoped_refptr<RemoteChannel>) override {}
  void OnStreamOutputStatusChanged(const StreamOutputStatus&) override {}
  void OnJitterBufferStatusChanged(const StreamOutputStatus&) override {}

  std::vector<internal::InnerChannelId> added;
  std::vector<internal::InnerChannelId> removed;
  std::vector<RemoveReason> reasons;
  std::vector<uint64_t> first_audio;
  std::vector<KeyPathPoint> points;
};

class RemoteChannelManagerTest : public testing::Test {
 protected:
  // The manager is configured before it is started. Tests rely on server_ being the accepted
  // sender, since Receive() uses it unless told otherwise.
  RemoteChannelManagerTest() {
    manager_ =
        std::make_unique<Manager>(&client_, nullptr, nullptr, runner_->clock());
    manager_->SetConnectionInfo(server_, 77, 7);
    manager_->Start();
  }
  // The manager goes first, while the client and the runner it was given are still alive. Tasks
  // still queued after that are discarded, not run against a destroyed manager.
  ~RemoteChannelManagerTest() override {
    manager_.reset();
    runner_->ClearPendingTasks();
  }

  // A null `from` stands for the configured server, so tests name an endpoint only when the sender
  // matters. The receive time comes from the mock clock.
  Manager::ReceiveResult Receive(const mav_testing::UdtMediaPacket& packet,
                                 const mav_net::IPEndPoint* from = nullptr) {
    return manager_->ReceivePacket(packet.Buffer(), from ? *from : server_,
                                   runner_->NowTicks());
  }

  size_t CountChannels() const { return manager_->ChannelsForTesting().size(); }

  // The search resumes one character after each hit, so overlapping matches count separately: "aa"
  // occurs twice in "aaa".
  static size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  }

  // Declaration order matters here: handle_ is built from runner_, and manager_ comes last because
  // it holds a pointer to client_ and the runner's clock.
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::ThreadTaskRunnerHandle handle_{runner_};
  const mav_net::IPEndPoint server_{mav_net::IPAddress(127, 0, 0, 9), 8000};
  RecordingClient client_;
  std::unique_ptr<Manager> manager_;
};

// Each case breaks one condition of acceptance. No case may leave a channel behind, so rejection
// has to come before channel creation.
TEST_F(RemoteChannelManagerTest, DropsWhatIsNotTheRoomsMedia) {
  // One endpoint differs from server_ only in the address and the next only in the port, which
  // shows that both parts are compared.
  const mav_net::IPEndPoint other(mav_net::IPAddress(127, 0, 0, 10), 8000);
  const mav_net::IPEndPoint other_port(mav_net::IPAddress(127, 0, 0, 9), 8001);
  mav_testing::UdtMediaPacket other_room;
  other_room.room_id = 8;
  mav_testing::UdtMediaPacket short_packet;
  // Keeps at most the first 30 bytes of a packet that is otherwise well formed, so it is the
  // length that makes parsing fail.
  std::string cut = short_packet.Bytes().substr(0, 30);
  struct Case {
    const char* name;
    mavel::CopyOnWriteBuffer packet;
    mav_net::IPEndPoint from;
    Manager::DropReason reason;
    size_t room_lines;
  };
  const Case kCases[] = {
      {"other sender address", mav_testing::UdtMediaPacket().Buffer(), other,
       Manager::kDroppedEndpoint, 0},
      {"other sender port", mav_testing::UdtMediaPacket().Buffer(), other_port,
       Manager::kDroppedEndpoint, 0},
      {"other room, logged once", other_room.Buffer(), server_,
       Manager::kDroppedRoom, 1},
      {"short packet", mavel::CopyOnWriteBuffer(cut), server_,
       Manager::kDroppedParse, 0},
      {"empty packet", mavel::CopyOnWriteBuffer(), server_,
       Manager::kDroppedParse, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Capture starts anew for each case, so room_lines is compared with the output of a single
    // packet.
    mav_testing::CaptureConsoleLog();
    const Manager::ReceiveResult r =
        manager_->ReceivePacket(c.packet, c.from, runner_->NowTicks());
    const std::string log = mav_testing::GetCapturedConsoleLog();
    EXPECT_EQ(c.reason, r.reason);
    EXPECT_EQ(c.room_lines,
              Occurrences(log,
                          "Recv unexpected packet from other room, "
                          "other roomid:8"))
        << log;
    EXPECT_EQ(0u, CountChannels());
  }
}

// The first packet creates the channel and the second finds it again by tinyid and stream. Nothing
// has told the manager a user id for 4242, so the channel's user id stays empty and OnChannelAdded
// is not called, yet the first audio frame is still reported, once for the two packets.
TEST_F(RemoteChannelManagerTest, UnknownTinyidGetsAnUnannouncedChannel) {
  mav_testing::UdtMediaPacket p;
  p.tinyid = 4242;
  Manager::ReceiveResult r = Receive(p);
  EXPECT_EQ(Manager::kDelivered, r.reason);
  EXPECT_TRUE(r.new_channel);
  p.seq = p.mixed_seq = 2;
  r = Receive(p);
  EXPECT_EQ(Manager::kDelivered, r.reason);
  EXPECT_FALSE(r.new_channel);
  ASSERT_EQ(1u, CountChannels());
  const internal::InnerChannelId id =
      manager_->ChannelsForTesting()[0]->GetId();
  EXPECT_EQ(4242u, id.tinyid);
  EXPECT_TRUE(id.user_id.empty());
  EXPECT_TRUE(client_.added.empty());
  EXPECT_EQ((std::vector<uint64_t>{4242}), client_.first_audio);
}

// TLV 10021 holding a single byte 1 overrides the sender's tinyid: the packet says 4242, but the
// channel belongs to kServerMixTinyid.
TEST_F(RemoteChannelManagerTest, ServerMixFlagRoutesToThePseudoUser) {
  mav_testing::UdtMediaPacket p;
  p.tinyid = 4242;
  p.Tlv(10021, std::string(1, '\x01'));
  EXPECT_TRUE(Receive(p).new_channel);
  // Created unannounced, announced with its user id at the next packet.
  EXPECT_TRUE(client_.added.empty());
  // Two more packets arrive but `added` must hold one entry, so the announcement is not repeated
  // with later packets.
  for (uint32_t s = 2; s <= 3; ++s) {
    p.seq = p.mixed_seq = s;
    EXPECT_EQ(Manager::kDelivered, Receive(p).reason);
  }
  ASSERT_EQ(1u, CountChannels());
  ASSERT_EQ(1u, client_.added.size());
  EXPECT_EQ(kServerMixTinyid, client_.added[0].tinyid);
  EXPECT_EQ(std::string(kServerMixUserId), client_.added[0].user_id);

  // A zero flag is the sender's own stream.
  mav_testing::UdtMediaPacket own;
  own.tinyid = 4242;
  // The count-and-character constructor gives a one-byte string holding zero. Passing the literal
  // "\x00" would give an empty string, because construction from a C string stops at the first
  // null.
  own.Tlv(10021, std::string(1, '\x00'));
  EXPECT_TRUE(Receive(own).new_channel);
  // The unmixed stream gets its own channel under 4242, next to the one for the mix.
  EXPECT_EQ(2u, CountChannels());
}

// Sends the same kind of packet, command 1009, down two paths. Through ReceivePacket() it is
// logged as invalid once; handed to DispatchForTesting() it is not.
TEST_F(RemoteChannelManagerTest, LoopBackReadsLocalMediaAsReceived) {
  struct Case {
    bool loop_back;
    size_t invalid_lines;
  };
  const Case kCases[] = {{false, 1}, {true, 0}};
  uint64_t tinyid = 500;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.loop_back);
    mav_testing::UdtMediaPacket p;
    // Each case uses a new tinyid, 501 and then 502, so the second does not meet a channel left by
    // the first.
    p.tinyid = ++tinyid;
    p.command = 1009;
    mav_testing::CaptureConsoleLog();
    if (c.loop_back)
      manager_->DispatchForTesting(p.Buffer(), runner_->NowTicks());
    else
      Receive(p);
    const std::string log = mav_testing::GetCapturedConsoleLog();
    EXPECT_EQ(c.invalid_lines, Occurrences(log, "Invalid UDT Packet, cmd:1009"))
        << log;
  }
}

// The restart does not repeat SetConnectionInfo(), yet a packet from server_ is delivered, so the
// connection settings have to survive Stop().
TEST_F(RemoteChannelManagerTest, StoppedManagerDropsPackets) {
  manager_->Stop();
  EXPECT_EQ(Manager::kDroppedStopped,
            Receive(mav_testing::UdtMediaPacket()).reason);
  EXPECT_EQ(0u, CountChannels());
  // Start again after a stop.
  manager_->Start();
  EXPECT_EQ(Manager::kDelivered, Receive(mav_testing::UdtMediaPacket()).reason);
}

// Worker threads are counted per user, not per stream. The two video streams of 1001 share one
// thread, as do those of 2002, while 3003 sends only audio and gets none. Each of the six streams
// still has its own channel.
TEST_F(RemoteChannelManagerTest, OneWorkerThreadPerUserForVideo) {
  const std::pair<uint64_t, uint8_t> kStreams[] = {
      {1001, kStreamTypeBigVideo}, {1001, kStreamTypeSmallVideo},
      {1001, kStreamTypeAudio},    {2002, kStreamTypeBigVideo},
      {2002, kStreamTypeSubVideo}, {3003, kStreamTypeAudio},
  };
  for (const auto& s : kStreams) {
    mav_testing::UdtMediaPacket p;
    p.tinyid = s.first;
    p.stream_type = s.second;
    EXPECT_EQ(Manager::kDelivered, Receive(p).reason);
  }
  EXPECT_EQ(6u, CountChannels());
  EXPECT_EQ((std::vector<std::string>{"Vexa_WorkerThread_1001",
                                      "Vexa_WorkerThread_2002"}),
            manager_->WorkerThreadNamesForTesting());
  // Stopping must also let go of the worker threads, not only the channels.
  manager_->Stop();
  EXPECT_TRUE(manager_->WorkerThreadNamesForTesting().empty());
}

// The mix channel receives two packets because it is announced only at the second. The channel for
// tinyid 9 has no user id and remains unannounced. Stop() drops both but reports only the first,
// so the client sees no removal without an earlier addition.
TEST_F(RemoteChannelManagerTest, StopReportsAnnouncedChannelsOnly) {
  mav_testing::UdtMediaPacket mix;
  mix.Tlv(10021, std::string(1, '\x01'));
  Receive(mix);
  mix.seq = mix.mixed_seq = 2;
  Receive(mix);
  mav_testing::UdtMediaPacket plain;
  plain.tinyid = 9;
  Receive(plain);
  ASSERT_EQ(2u, CountChannels());
  ASSERT_EQ(1u, client_.added.size());

  manager_->Stop();
  ASSERT_EQ(1u, client_.removed.size());
  EXPECT_EQ(kServerMixTinyid, client_.removed[0].tinyid);
  EXPECT_EQ(kRemoveReasonUnsubscribedByView, client_.reasons[0]);
  EXPECT_EQ(0u, CountChannels());
}

TEST_F(RemoteChannelManagerTest, ResetStateRaisesAResetPointPerChannel) {
  for (uint64_t tinyid : {11u, 12u}) {
    mav_testing::UdtMediaPacket p;
    p.tinyid = tinyid;
    Receive(p);
  }
  // A reset leaves the channels in place: both still exist afterwards, and each has raised one
  // point carrying its own tinyid.
  manager_->ResetState();
  EXPECT_EQ(2u, manager_->state_for_testing());
  std::vector<uint64_t> tinyids;
  for (const KeyPathPoint& point : client_.points) {
    EXPECT_EQ(32009u, point.event);
    tinyids.push_back(point.tinyid);
  }
  // Sorted before comparing, so the test does not depend on the order in which channels are
  // visited.
  std::sort(tinyids.begin(), tinyids.end());
  EXPECT_EQ((std::vector<uint64_t>{11, 12}), tinyids);
  EXPECT_EQ(2u, CountChannels());
}

// Every packet is opened before it goes anywhere; one that fails to open
// is dropped and counted, and never reaches a channel as media.
TEST_F(RemoteChannelManagerTest, DecryptionFailureDropsAndCounts) {
  const std::string key(16, '\x2b');
  // `seal` below is set up with the same two arguments, so what it encrypts is what the manager
  // can open.
  manager_->SetKey(key, 8);
  manager_->EnableDecryption(true);
  PacketCrypto seal;
  seal.SetKey(key, 8);
  // Builds a packet with the given sequence number and encrypts it in place, so callers get the
  // sealed bytes.
  auto sealed = [&](uint32_t seq) {
    mav_testing::UdtMediaPacket p;
    p.seq = p.mixed_seq = seq;
    mavel::CopyOnWriteBuffer b = p.Buffer();
    EXPECT_TRUE(seal.Encrypt(&b));
    return b;
  };

  struct Case {
    const char* name;
    int flip_at;  // byte to change from the end; 0 none
    Manager::DropReason reason;
  };
  const Case kCases[] = {
      {"tag changed", 2, Manager::kDroppedDecrypt},
      {"ciphertext changed", 12, Manager::kDroppedDecrypt},
      {"intact", 0, Manager::kDelivered},
  };
  uint64_t failures = 0;
  uint32_t seq = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mavel::CopyOnWriteBuffer b = sealed(++seq);
    // The offset counts back from the end: with 100 bytes and flip_at 2, index 98 changes. XOR
    // with 0x40 inverts one bit, so the byte is sure to differ. Zero has to be skipped, as it
    // would point one past the last byte.
    if (c.flip_at)
      b.data()[b.size() - c.flip_at] ^= 0x40;
    mav_testing::CaptureConsoleLog();
    const Manager::ReceiveResult r =
        manager_->ReceivePacket(b, server_, runner_->NowTicks());
    const std::string log = mav_testing::GetCapturedConsoleLog();
    EXPECT_EQ(c.reason, r.reason);
    if (c.reason == Manager::kDroppedDecrypt) {
      ++failures;
      EXPECT_NE(std::string::npos, log.find("failed to decrypt")) << log;
      // This holds only because the failing cases come before the intact one, which creates the
      // channel.
      EXPECT_EQ(0u, CountChannels());
    } else {
      // The reported length is that of the opened payload: the packet sent in the clear further
      // down gives the same 40.
      EXPECT_EQ(40u, r.info.payload_length);
    }
    // The counter is cumulative: 1, then 2, and still 2 after the intact packet.
    EXPECT_EQ(failures, manager_->decrypt_failures());
  }
  ASSERT_EQ(1u, CountChannels());

  // Decryption off: packets are taken as they come.
  manager_->EnableDecryption(false);
  mav_testing::UdtMediaPacket clear;
  clear.seq = clear.mixed_seq = 9;
  const Manager::ReceiveResult r = Receive(clear);
  EXPECT_EQ(Manager::kDelivered, r.reason);
  EXPECT_EQ(40u, r.info.payload_length);
}

TEST_F(RemoteChannelManagerTest,
       HostUserDirectoryForgetsUsersGoneOverFiveSeconds) {
  // The first list holds users who are present and the second those who have gone. An entry has to
  // be found in both directions, by tinyid and by user id.
  manager_->UpdateHostUserList({RemoteUserInfo(5, "bob", 20)}, {});
  std::string user_id;
  ASSERT_TRUE(manager_->QueryUserId(5, &user_id));
  EXPECT_EQ("bob", user_id);
  uint64_t tinyid = 0;
  ASSERT_TRUE(manager_->QueryTinyid("bob", &tinyid));
  EXPECT_EQ(5u, tinyid);
  // The mix user is known without ever having been listed.
  EXPECT_TRUE(manager_->QueryUserId(kServerMixTinyid, &user_id));
  EXPECT_EQ(std::string(kServerMixUserId), user_id);
  EXPECT_FALSE(manager_->QueryUserId(6, nullptr));

  manager_->UpdateHostUserList({}, {RemoteUserInfo(5, "bob", 20)});
  // A departed user stays known for a while. At exactly 5000 ms he is still found, because the
  // limit has to be exceeded and not just reached.
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(5000));
  EXPECT_TRUE(manager_->QueryTinyid("bob", &tinyid));
  // The heartbeat after 5001 ms forgets him.
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(1000));
  EXPECT_FALSE(manager_->QueryTinyid("bob", &tinyid));
  EXPECT_FALSE(manager_->QueryUserId(5, &user_id));
}

}  // namespace
}  // namespace remote_channel_manager_test
}  // namespace vexa
