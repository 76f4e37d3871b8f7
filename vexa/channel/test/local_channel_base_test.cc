/*
 * Sends packets through a ProbeLocalChannel and checks what reaches a recording manager:
 * redundancy copies, answers to retransmission requests and their sealing. Make builds the
 * channels on the fixture's manager, crypto state and clock. Take hands over the recorded packets
 * and empties the record, so a check sees just what was sent since the last Take. Wire bytes are
 * parsed and opened with the room_sim helpers, and one test passes them on through a relay. Other
 * tests follow the log lines about silent channels or run one channel from several threads.
 */
#include "vexa/channel/local_channel_base.h"

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "gtest/gtest.h"
#include "testing/local_channel/probe_local_channel.h"
#include "testing/room_sim/media_relay.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/test/recording_local_channel_manager.h"
#include "vexa/udt/udt_packet.h"

namespace vexa {
namespace local_channel_base_test {
namespace {

constexpr uint64_t kTinyid = 0x1234567890;
constexpr uint32_t kRoom = 4321;

// Keeps what the channels hand over instead of sending it.
class RecordingManager : public RecordingLocalChannelManager {
 public:
  RecordingManager() : RecordingLocalChannelManager(nullptr) {}
};

// Copies the wire bytes, since OpenUdt changes the string it is given and the tests still need the
// sealed form.
std::string Bytes(const udt::UdtPacket& p) {
  return std::string(reinterpret_cast<const char*>(p.buffer.data()),
                     p.buffer.size());
}

class LocalChannelBaseTest : public testing::Test {
 protected:
  // The crypto state is handed to the channel here, so a test that wants encryption fills crypto_
  // before it calls Make.
  scoped_refptr<ProbeLocalChannel> Make(StreamType type) {
    auto channel = mav_base::MakeRefCounted<ProbeLocalChannel>(
        &manager_, nullptr, type, nullptr, nullptr, &clock_);
    internal::SelfSettings self;
    self.tinyid = kTinyid;
    self.room_id = kRoom;
    self.location_id = 9;
    channel->UpdateUdtInfo(&self, &crypto_);
    channel->Start();
    return channel;
  }

  // Channels are given the addresses of the clock and the manager. They are locals of the tests,
  // so these members outlive them.
  mav_base::SimpleTestTickClock clock_;
  RecordingManager manager_;
  internal::CryptoState crypto_;
};

// Copies per first-time media packet, for an even and an odd raw sequence.
TEST_F(LocalChannelBaseTest, SendsRedundancyCopiesByRateChorusAndRtt) {
  // How to read the table: for video, and for audio past 150 ms, the rate includes the original,
  // so 300 means two copies. Chorus audio gets its copies on top, so 300 means three. Low-delay
  // audio gets one fewer than audio past 150 ms at 300 and 400. Copies for even sequences alone
  // occur only at the lowest step: 250 past 150 ms gives one copy to each packet, not one and a
  // half.
  struct Case {
    StreamType type;
    bool chorus;
    int rtt_ms;
    uint32_t rate;
    int copies_even;
    int copies_odd;
  } const kCases[] = {
      // Audio, low delay (RTT at most 150 ms).
      {kStreamTypeAudio, false, 150, 50, 0, 0},
      {kStreamTypeAudio, false, 150, 100, 0, 0},
      {kStreamTypeAudio, false, 150, 150, 1, 0},
      {kStreamTypeAudio, false, 150, 200, 1, 0},
      {kStreamTypeAudio, false, 150, 250, 1, 0},
      {kStreamTypeAudio, false, 150, 300, 1, 1},
      {kStreamTypeAudio, false, 150, 400, 2, 2},
      // Audio past 150 ms.
      {kStreamTypeAudio, false, 151, 150, 1, 0},
      {kStreamTypeAudio, false, 151, 200, 1, 1},
      {kStreamTypeAudio, false, 151, 250, 1, 1},
      {kStreamTypeAudio, false, 151, 300, 2, 2},
      {kStreamTypeAudio, false, 151, 400, 3, 3},
      // Chorus audio, whatever the RTT.
      {kStreamTypeAudio, true, 100, 0, 0, 0},
      {kStreamTypeAudio, true, 100, 50, 1, 0},
      {kStreamTypeAudio, true, 100, 100, 1, 1},
      {kStreamTypeAudio, true, 300, 150, 1, 1},
      {kStreamTypeAudio, true, 100, 200, 2, 2},
      {kStreamTypeAudio, true, 100, 250, 2, 2},
      {kStreamTypeAudio, true, 100, 300, 3, 3},
      {kStreamTypeAudio, true, 100, 400, 4, 4},
      // Video: chorus and RTT play no part.
      {kStreamTypeBigVideo, false, 100, 100, 0, 0},
      {kStreamTypeBigVideo, false, 100, 150, 1, 0},
      {kStreamTypeBigVideo, false, 100, 200, 1, 1},
      {kStreamTypeSubVideo, true, 100, 250, 1, 1},
      {kStreamTypeSmallVideo, false, 100, 300, 2, 2},
      {kStreamTypeBigVideo, false, 500, 400, 3, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << StreamTypeToString(c.type) << " chorus " << c.chorus
                 << " rtt " << c.rtt_ms << " R " << c.rate);
    // A channel for each case, so that no rate, RTT or chorus setting carries over.
    auto channel = Make(c.type);
    ChorusParam chorus;
    chorus.enabled = c.chorus;
    channel->SetChorusParam(chorus);
    channel->OnRttUpdated(c.rtt_ms);
    channel->set_redundancy_rate(c.rate);
    for (uint32_t seq : {10u, 11u, 12u}) {
      const uint32_t bytes = channel->SendMediaPacket(seq);
      // Taken after each packet, so that the count belongs to this sequence alone.
      const std::vector<udt::UdtPacket> sent = manager_.Take();
      const int want = seq % 2 == 0 ? c.copies_even : c.copies_odd;
      ASSERT_EQ(sent.size(), static_cast<size_t>(want) + 1) << seq;
      for (int i = 0; i < want; ++i) {
        EXPECT_EQ(sent[i].kind, udt::UdtPacket::kResent);
        EXPECT_EQ(sent[i].sequence, seq);
        // Copies reach the manager with a timestamp of 0.
        EXPECT_EQ(sent[i].timestamp, 0u);
        EXPECT_EQ(sent[i].stream_type, static_cast<int>(c.type));
      }
      // The original goes after its copies.
      EXPECT_EQ(sent.back().kind, udt::UdtPacket::kMedia);
      // The result counts the bytes of the copies only, so it is 0 when none went out. A copy is
      // as long as its original, which makes the product exact.
      EXPECT_EQ(bytes, want * sent.back().buffer.size());
    }
  }
}

// A copy says 1013, is sealed again under the room key, and the relay
// takes it from the sender and hands it on as a retransmission, sealed
// with the receiver's key.
TEST_F(LocalChannelBaseTest,
       RedundancyCopyIsSealedRetransmissionTheRelayTakes) {
  crypto_.enabled = true;
  crypto_.key = "0123456789abcdef";
  crypto_.tag_length = 12;
  auto channel = Make(kStreamTypeAudio);
  channel->OnRttUpdated(200);
  // Gives exactly one copy for sequence 10, so the record holds the copy first and the original
  // second.
  channel->set_redundancy_rate(200);
  channel->SendMediaPacket(10);
  const std::vector<udt::UdtPacket> sent = manager_.Take();
  ASSERT_EQ(sent.size(), 2u);

  std::string copy = Bytes(sent[0]);
  std::string original = Bytes(sent[1]);
  room_sim::UdtHeader h;
  // The header can be parsed before the packet is opened, as sealing covers the payload and not
  // these fields.
  ASSERT_TRUE(room_sim::ParseUdt(copy, &h));
  EXPECT_EQ(h.cmd, 1013);
  EXPECT_EQ(h.seq, 10u);
  EXPECT_EQ(h.tinyid, kTinyid);
  EXPECT_EQ(h.room_id, kRoom);
  ASSERT_TRUE(room_sim::ParseUdt(original, &h));
  EXPECT_EQ(h.cmd, 1009);

  std::string copy_plain = copy;
  std::string original_plain = original;
  // OpenUdt works in place, hence the separate plain strings. The sealed copy is still needed
  // further down for the relay.
  ASSERT_TRUE(room_sim::OpenUdt(&copy_plain, crypto_.key, 12));
  ASSERT_TRUE(room_sim::OpenUdt(&original_plain, crypto_.key, 12));
  room_sim::UdtHeader hc, ho;
  ASSERT_TRUE(room_sim::ParseUdt(copy_plain, &hc));
  ASSERT_TRUE(room_sim::ParseUdt(original_plain, &ho));
  // Both payloads are the same once opened, so the copy carries the media unchanged under another
  // command.
  EXPECT_EQ(copy_plain.substr(hc.payload_offset, hc.payload_len),
            original_plain.substr(ho.payload_offset, ho.payload_len));
  EXPECT_EQ(hc.payload_len, 20u);
  // Sealed: the wire payload is not the plain one.
  EXPECT_NE(copy.substr(hc.payload_offset, hc.payload_len),
            copy_plain.substr(hc.payload_offset, hc.payload_len));

  room_sim::RelayOptions options;
  options.forward_all = true;
  // The relay's clock stands at 0, and TakeDue(0) below collects the packet without any waiting.
  room_sim::MediaRelay relay(options, [] { return int64_t{0}; });
  room_sim::RelayUser sender{kTinyid,
                             kRoom,
                             crypto_.key,
                             12,
                             {0x7F000001, 9000},
                             {0x7F000001, 40001},
                             room_sim::Proto::kUdp};
  // Key and tag length both differ from the sender's, so a packet that was passed on without being
  // sealed anew could not be opened with them.
  room_sim::RelayUser receiver{77,
                               kRoom,
                               "fedcba9876543210",
                               16,
                               {0x7F000001, 9000},
                               {0x7F000001, 40002},
                               room_sim::Proto::kUdp};
  relay.SetUser(sender);
  relay.SetUser(receiver);
  relay.Receive(sender.local, sender.peer, sender.proto, copy);
  std::vector<room_sim::OutPacket> out = relay.TakeDue(0);
  ASSERT_EQ(out.size(), 1u);
  std::string forwarded = out[0].bytes;
  // Opens only with the receiver's key and its 16-byte tag, which shows that the relay sealed the
  // payload again.
  ASSERT_TRUE(room_sim::OpenUdt(&forwarded, receiver.key, 16));
  ASSERT_TRUE(room_sim::ParseUdt(forwarded, &h));
  // The copy arrived as 1013 and leaves as 1014, with its sequence kept.
  EXPECT_EQ(h.cmd, 1014);
  EXPECT_EQ(h.seq, 10u);
  EXPECT_EQ(forwarded.substr(h.payload_offset, h.payload_len),
            copy_plain.substr(hc.payload_offset, hc.payload_len));
}

TEST_F(LocalChannelBaseTest, CopiesGoInClearWithoutEncryption) {
  auto channel = Make(kStreamTypeBigVideo);
  channel->set_redundancy_rate(200);
  // An odd sequence still gets its copy here, since video at a rate of 200 gives one to even and
  // odd alike.
  channel->SendMediaPacket(3);
  const std::vector<udt::UdtPacket> sent = manager_.Take();
  ASSERT_EQ(sent.size(), 2u);
  room_sim::UdtHeader h;
  ASSERT_TRUE(room_sim::ParseUdt(Bytes(sent[0]), &h));
  EXPECT_EQ(h.cmd, 1013);
  // The payload is read without opening the packet: twenty bytes, each holding the sequence number
  // 3.
  EXPECT_EQ(Bytes(sent[0]).substr(h.payload_offset, h.payload_len),
            std::string(20, '\x03'));
}

// With encryption on, a copy that cannot be sealed (here: a key the cipher
// refuses) is not sent at all rather than sent in clear.
TEST_F(LocalChannelBaseTest, CopyThatCannotBeSealedIsNotSent) {
  crypto_.enabled = true;
  crypto_.key = "short";
  crypto_.tag_length = 16;
  auto channel = Make(kStreamTypeAudio);
  // A rate of 400 asks for at least two copies at any RTT, so an empty record can only come from
  // the sealing step.
  channel->set_redundancy_rate(400);
  // Built by hand and passed straight to SendRedundancyPacket, so that no original goes through
  // the manager and the record shows copies alone.
  UdtPacketizer stored(4, 16, 0, true);
  const uint8_t payload[4] = {1, 2, 3, 4};
  stored.Start()
      .SetUdtHeader(static_cast<int64_t>(kTinyid), kRoom, 0, 1009, 1, 8)
      .SetControlHeader(0, 1, 0)
      .SetPayload(payload, sizeof(payload))
      .End();
  EXPECT_EQ(channel->SendRedundancyPacket(&stored), 0u);
  EXPECT_TRUE(manager_.Take().empty());
}

TEST_F(LocalChannelBaseTest, UpdateWithoutEncryptionKeepsTheKey) {
  crypto_.enabled = true;
  crypto_.key = "0123456789abcdef";
  crypto_.tag_length = 16;
  auto channel = Make(kStreamTypeAudio);
  EXPECT_EQ(channel->packet_key(), crypto_.key);
  internal::SelfSettings self;
  internal::CryptoState off;
  // Differs from the key in use, so that taking it over would show. The state itself is left with
  // encryption off.
  off.key = "another key 16b!";
  channel->UpdateUdtInfo(&self, &off);
  EXPECT_EQ(channel->packet_key(), "0123456789abcdef");
  // And packets now go in clear.
  channel->SendMediaPacket(1);
  const std::vector<udt::UdtPacket> sent = manager_.Take();
  ASSERT_EQ(sent.size(), 1u);
  room_sim::UdtHeader h;
  ASSERT_TRUE(room_sim::ParseUdt(Bytes(sent[0]), &h));
  // Readable without opening, although the channel still holds the old key: whether packets are
  // sealed depends on the switch and not on the key.
  EXPECT_EQ(Bytes(sent[0]).substr(h.payload_offset, h.payload_len),
            std::string(20, '\x01'));
}

// Retransmission answers come from the send history: held numbers are sent
// again as 1013 with their stored priority, numbers below the history come
// back; the keeping time follows the ARQ cache duration.
TEST_F(LocalChannelBaseTest, AnswersArqRequestsFromTheSendHistory) {
  crypto_.enabled = true;
  crypto_.key = "0123456789abcdef";
  crypto_.tag_length = 16;
  auto channel = Make(kStreamTypeBigVideo);
  for (uint32_t seq = 5; seq <= 9; ++seq)
    channel->SendMediaPacket(seq);
  // Throws away the originals, so that the next Take holds the answers only.
  manager_.Take();

  // The history runs from 5 to 9. 2 lies below it and comes back as missing, while 6 and 8 are
  // sent again in the order asked.
  EXPECT_EQ(channel->OnArqRequest({2, 6, 8}), (std::vector<uint32_t>{2}));
  std::vector<udt::UdtPacket> sent = manager_.Take();
  ASSERT_EQ(sent.size(), 2u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].kind, udt::UdtPacket::kResent);
    EXPECT_EQ(sent[i].priority, udt::kPacketPriorityMedium);
    EXPECT_EQ(sent[i].sequence, i == 0 ? 6u : 8u);
    std::string plain = Bytes(sent[i]);
    // The answers are sealed too and open with the channel's own key.
    ASSERT_TRUE(room_sim::OpenUdt(&plain, crypto_.key, 16));
    room_sim::UdtHeader h;
    ASSERT_TRUE(room_sim::ParseUdt(plain, &h));
    EXPECT_EQ(h.cmd, 1013);
    EXPECT_EQ(h.seq, sent[i].sequence);
  }
  EXPECT_EQ(channel->resend_count(), 2u);

  struct Case {
    uint32_t cache_ms;
    int64_t age_ms;
    bool held;
  } const kCases[] = {
      {2000, 1900, true},  {2000, 2100, false}, {4000, 3900, true},
      {4000, 4100, false}, {9000, 4100, false},  // clamped to 4000
  };
  uint32_t seq = 100;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.cache_ms << " ms, " << c.age_ms);
    channel->SetArqCacheDuration(c.cache_ms);
    // New numbers for each case (110, 120 and so on), so that a packet from an earlier case cannot
    // answer the request.
    seq += 10;
    channel->SendMediaPacket(seq);
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(c.age_ms));
    // The history forgets on its next store.
    channel->SendMediaPacket(seq + 1);
    manager_.Take();
    // A forgotten packet is returned as missing and nothing is sent. A held one is sent once and
    // nothing is returned.
    const std::vector<uint32_t> missing = channel->OnArqRequest({seq});
    EXPECT_EQ(missing.empty(), c.held);
    EXPECT_EQ(manager_.Take().size(), c.held ? 1u : 0u);
  }
}

TEST_F(LocalChannelBaseTest, DropsFramesOfTheOtherKind) {
  auto audio = Make(kStreamTypeAudio);
  auto video = Make(kStreamTypeBigVideo);
  // Each channel gets the frame type of the other one, and the audio channel also gets an SEI
  // message. All three calls must end without a packet.
  audio->SendFrame(std::make_unique<mavel::video::VideoFrame>());
  video->SendFrame(std::make_unique<mavel::audio::AudioPacket>());
  audio->SendSeiMessage(mavel::CopyOnWriteBuffer(), SeiSendOptions());
  EXPECT_TRUE(manager_.Take().empty());
  EXPECT_FALSE(video->GetVideoEnabled());
  EXPECT_EQ(audio->GetType(), kStreamTypeAudio);
  EXPECT_EQ(audio->ToString(), "[local-vexa] Audio");
  EXPECT_EQ(video->ToString(), "[local-vexa] BigStream");
}

// The log callback is a plain function with no state bound to it, so it reaches the running test's
// lines through these pointers. SetUp sets them before the callback is installed.
std::vector<std::string>* g_lines = nullptr;
mav_base::Lock* g_lines_lock = nullptr;
// Logging is shared by the whole process, so lines that are not about the silence watch are
// filtered out. The lock is needed because lines can come from several threads at once.
void RecordLine(const std::string& line, int) {
  if (line.find("No frame sent for") == std::string::npos &&
      line.find("Resume sending frames") == std::string::npos) {
    return;
  }
  mav_base::AutoLock lock(*g_lines_lock);
  g_lines->push_back(line);
}

class SendActivityTest : public LocalChannelBaseTest {
 protected:
  void SetUp() override {
    g_lines = &lines_;
    g_lines_lock = &lock_;
    mav_logging::LoggingSettings settings;
    settings.logging_dest = mav_logging::LOG_TO_STDERR;
    // Passes the address of callback_, so that member has to live until TearDown puts other
    // settings in place.
    settings.log_callback = &callback_;
    ASSERT_TRUE(mav_logging::InitLogging(settings));
  }
  void TearDown() override {
    // The default settings go in before g_lines is cleared, because RecordLine writes through that
    // pointer.
    EXPECT_TRUE(mav_logging::InitLogging(mav_logging::LoggingSettings()));
    g_lines = nullptr;
  }
  // Swapping empties the store, so each call returns just the lines logged since the one before.
  std::vector<std::string> Lines() {
    mav_base::AutoLock lock(lock_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

  const mav_logging::LogCallback callback_ =
      mav_base::BindRepeating(&RecordLine);
  mav_base::Lock lock_;
  std::vector<std::string> lines_;
};

TEST_F(SendActivityTest, WarnsOncePerSilenceAndNotesTheResume) {
  auto channel = Make(kStreamTypeAudio);
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(6500));
  // Nothing has been sent yet, so the time runs from when Make set the channel up.
  EXPECT_EQ(channel->TimeSinceLastSentData().InMilliseconds(), 6500);
  // Passing false checks for silence without counting as a send. The second call finds the same
  // silence and must add no line.
  channel->NotifySentData(false);
  channel->NotifySentData(false);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // 6500 ms is reported in whole seconds, cut down to 6.
  EXPECT_NE(lines[0].find("[local-vexa] Audio No frame sent for 6 seconds"),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(channel->send_stalled());

  channel->SendMediaPacket(1);
  // Sending goes on normally by now, so only the packet before it logs a resume.
  channel->SendMediaPacket(2);
  lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Resume sending frames"), std::string::npos);
  EXPECT_FALSE(channel->send_stalled());
  EXPECT_EQ(channel->TimeSinceLastSentData().InMilliseconds(), 0);
}

// The manager's silence check and the send path meet on the watch from two
// threads: one warning per silence however the calls interleave.
TEST_F(SendActivityTest, WatchIsSharedSafelyBetweenThreads) {
  auto channel = Make(kStreamTypeAudio);
  for (int round = 0; round < 4; ++round) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        // The threads spin until go is set, so that they start their calls together rather than
        // one after another as they are created.
        while (!go.load()) {
        }
        for (int i = 0; i < 50; ++i)
          channel->NotifySentData(false);
      });
    }
    go.store(true);
    for (auto& t : threads)
      t.join();
    channel->NotifySentData(true);
  }
  const std::vector<std::string> lines = Lines();
  int warnings = 0, resumes = 0;
  for (const std::string& line : lines) {
    // RecordLine lets just two kinds of line through, so a line that is not a warning is a resume.
    if (line.find("No frame sent for") != std::string::npos)
      ++warnings;
    else
      ++resumes;
  }
  EXPECT_EQ(warnings, 4);
  EXPECT_EQ(resumes, 4);
}

// RTT updates, the send path and statistics reads run on three threads; a
// statistics copy is always one whole record.
TEST_F(LocalChannelBaseTest, StatisticsCopyAndRttAreSafeAcrossThreads) {
  auto channel = Make(kStreamTypeAudio);
  channel->set_redundancy_rate(300);
  std::atomic<bool> stop{false};
  std::thread rtt([&] {
    // The RTT runs from 100 to 199 and round again, so it keeps crossing the 150 ms limit that
    // decides the number of copies while the writer sends.
    for (int i = 0; !stop.load(); ++i)
      channel->OnRttUpdated(100 + i % 100);
  });
  // The writer sends at least once even when the reader's loop ends before
  // it was scheduled (a loaded machine).
  std::thread writer([&] {
    // 16 is the first number at which a media packet goes out, so the loop runs at least that far
    // even if stop is set early.
    for (uint32_t i = 1; !stop.load() || i <= 16; ++i) {
      // Writes the same number into several fields of the record. A copy taken halfway through
      // such a write would show two different numbers in the comparisons below.
      channel->SetStatsForTesting(i);
      if (i % 16 == 0)
        channel->SendMediaPacket(i);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const LocalChannelStats stats = channel->GetStats();
    ASSERT_EQ(stats.audio_net.sent_packets, stats.video_net.expected_packets);
    ASSERT_EQ(stats.audio_net.sent_packets, stats.audio_net.resend_count);
    EXPECT_EQ(stats.stream_type, 1);
  }
  stop.store(true);
  rtt.join();
  writer.join();
  // Read after both threads have been joined, so every packet of the writer has reached the
  // manager.
  EXPECT_FALSE(manager_.Take().empty());
}

}  // namespace
}  // namespace local_channel_base_test
}  // namespace vexa
