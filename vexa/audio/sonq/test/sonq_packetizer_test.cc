/*
 * Checks how SonqPacketizer turns audio, muted and FEC packets into version 3 packets, replacing
 * each payload in place; the tests decode the result to inspect it. Every packetizer keeps a
 * sample clock that starts from a process-wide value, moves on with each audio or muted frame, and
 * is handed back when the packetizer is destroyed. That value outlives a test, so the fixture
 * resets it before each one.
 */
#include "vexa/audio/sonq/sonq_packetizer.h"

#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "gtest/gtest.h"
#include "vexa/audio/sonq/sonq_format.h"

namespace vexa {
namespace audio {
namespace sonq_packetizer_test {
namespace {

mavel::audio::AudioPacket Frame(uint16_t seq, int rate = 48000, int ms = 20) {
  mavel::audio::AudioPacket p;
  p.metadata.sequence_number = seq;
  p.metadata.sample_rate = rate;
  p.metadata.frame_length_ms = ms;
  // Not zero, so the tests can tell that audio packets carry the energy and end-of-stream packets
  // do not.
  p.energy = 321;
  const uint8_t bytes[3] = {1, 2, 3};
  p.payload.SetData(bytes, 3);
  return p;
}

// A failed decode is recorded but the frame is still returned, so this suits only packets that
// should be valid.
zymavel::frame_s Decode(const mavel::audio::AudioPacket& p) {
  zymavel::frame_s r;
  EXPECT_EQ(zymavel::fmt_decode(p.payload.cdata(), p.payload.size(), &r), 0);
  return r;
}

class SonqPacketizerTest : public testing::Test {
 protected:
  void SetUp() override { SonqPacketizer::SetGlobalTimestampForTesting(0); }
};

TEST_F(SonqPacketizerTest, AudioHeaderCarriesTheTimestampAfterTheFrame) {
  struct Case {
    int rate, ms;
    uint32_t step;
    uint8_t rate_index, frame_code;
  };
  // The step is rate x ms / 1000: 48000 x 20 / 1000 = 960 and 44100 x 20 / 1000 = 882. 44100 has
  // rate index 0.
  const Case kCases[] = {{48000, 20, 960, 7, 1},  {48000, 40, 1920, 7, 2},
                         {32000, 20, 640, 6, 1},  {16000, 20, 320, 2, 1},
                         {44100, 20, 882, 0, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rate);
    SonqPacketizer packetizer;
    // Read before packetizing, because the header carries the clock after the frame: start + 960
    // in the first case.
    const uint32_t start = packetizer.timestamp_in_samples();
    mavel::audio::AudioPacket p = Frame(42, c.rate, c.ms);
    packetizer.Packetize(&p);
    ASSERT_EQ(p.payload.size(), 27u);
    EXPECT_EQ(p.payload.cdata()[2], 0xBF);
    const zymavel::frame_s r = Decode(p);
    EXPECT_EQ(r.timestamp, start + c.step);
    EXPECT_EQ(r.rate_index, c.rate_index);
    EXPECT_EQ(r.frame_size, c.frame_code);
    EXPECT_EQ(r.sequence, 42);
    EXPECT_EQ(r.energy, 321);
    EXPECT_EQ(r.codec, 14);
  }
  // A frame of 30 ms gets frame-size code 0, which receivers refuse.
  SonqPacketizer packetizer;
  // The packetizer does not refuse the odd length, so the error appears only at the reader.
  // Decode() expects success and cannot be used here.
  mavel::audio::AudioPacket p = Frame(1, 48000, 30);
  packetizer.Packetize(&p);
  zymavel::frame_s r;
  EXPECT_EQ(zymavel::fmt_decode(p.payload.cdata(), p.payload.size(), &r), -3);
}

TEST_F(SonqPacketizerTest, EndOfStreamSchedule) {
  SonqPacketizer packetizer;
  mavel::audio::AudioPacket audio = Frame(1);
  packetizer.Packetize(&audio);
  // The callback hands out a number only when a packet is really sent. Eleven sends take 100 to
  // 110 and leave 111.
  unsigned int next = 100;
  std::vector<int> sent;
  std::vector<uint32_t> timestamps;
  for (int frame = 1; frame <= 60; ++frame) {
    mavel::audio::AudioPacket p = Frame(0);
    p.muted = true;
    const uint32_t seq = packetizer.PacketizeEos(
        &p, mav_base::BindOnce([](unsigned int* n) { return (*n)++; },
                               &next));
    // An emptied payload means that this frame sends nothing; the returned sequence is then 0.
    if (p.payload.empty()) {
      EXPECT_EQ(seq, 0u);
      continue;
    }
    sent.push_back(frame);
    EXPECT_EQ(p.type, mavel::audio::kAudioPacketTypeEndOfStream);
    EXPECT_EQ(p.payload.size(), 28u);
    const zymavel::frame_s r = Decode(p);
    EXPECT_TRUE(zymavel::fmt_is_eos(&r));
    EXPECT_EQ(r.energy, 0);
    EXPECT_EQ(r.sequence, seq);
    // The clock also moves on frames that send nothing: frame 6 carries 960 x 7 = 6,720 although
    // frame 5 was not sent.
    timestamps.push_back(r.timestamp);
  }
  // The first four frames all send, then the gaps grow to 2, 4, 6, 8 and 10 and stay at 10.
  EXPECT_EQ(sent, (std::vector<int>{1, 2, 3, 4, 6, 10, 16, 24, 34, 44, 54}));
  EXPECT_EQ(next, 111u);
  // Each timestamp is that of its frame: audio at 960, then 960 per frame.
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(timestamps[i], 960u * (1 + sent[i]));
  // Audio restarts the schedule.
  packetizer.Packetize(&audio);
  // Frame 61 would fall between sends, 54 + 10 = 64 being next. Sending at once shows that the
  // audio packet reset the count.
  mavel::audio::AudioPacket p = Frame(0);
  EXPECT_NE(packetizer.PacketizeEos(
                &p, mav_base::BindOnce([]() -> unsigned int { return 7; })),
            0u);
}

TEST_F(SonqPacketizerTest, FecHeader) {
  SonqPacketizer packetizer;
  mavel::audio::AudioPacket p;
  p.metadata.sequence_number = 5;
  // FEC packets keep the timestamp set on the packet; the sample clock, still 0 here, is not used.
  p.timestamp = 777;
  const uint8_t frame[15] = {1, 'R', 'S', 0, 3, 5, 4, 1, 0, 1, 9, 9, 9,
                             'C', 'D'};
  p.payload.SetData(frame, sizeof(frame));
  packetizer.PacketizeFec(&p);
  EXPECT_EQ(p.type, mavel::audio::kAudioPacketTypeFec);
  // The 15-byte frame plus 13 bytes of header, length and end marker.
  ASSERT_EQ(p.payload.size(), 28u);
  zymavel::frame_s r = Decode(p);
  EXPECT_TRUE(zymavel::fmt_is_fec(&r));
  EXPECT_EQ(r.timestamp, 777u);
  EXPECT_EQ(r.sequence, 5);
}

TEST_F(SonqPacketizerTest, SampleClockContinuesAcrossPacketizers) {
  {
    SonqPacketizer first;
    mavel::audio::AudioPacket p = Frame(1);
    for (int i = 0; i < 5; ++i)
      first.Packetize(&p);
    // The first packetizer has counted 4,800 samples but has not handed them back, so this one
    // still starts at 0.
    SonqPacketizer second;  // started before the first one ended
    EXPECT_EQ(second.timestamp_in_samples(), 0u);
    second.Packetize(&p);
  }
  // The second is destroyed first with 960, then the first with 5 x 960 = 4,800.
  EXPECT_EQ(SonqPacketizer::GlobalTimestampForTesting(), 4800u);
  SonqPacketizer third;
  EXPECT_EQ(third.timestamp_in_samples(), 4800u);
}

TEST_F(SonqPacketizerTest, PacketizersOnTwoThreads) {
  auto run = [](int frames) {
    // Created inside the thread function, so it is destroyed, and its clock handed back, before
    // join() returns.
    SonqPacketizer packetizer;
    for (int i = 0; i < frames; ++i) {
      mavel::audio::AudioPacket p = Frame(static_cast<uint16_t>(i));
      packetizer.Packetize(&p);
    }
  };
  // Alone, the threads end at 288,000 and 192,000. If one starts after the other has finished it
  // continues from that clock, up to 480,000, so the check below is a lower bound and not an exact
  // value.
  std::thread a(run, 300);
  std::thread b(run, 200);
  a.join();
  b.join();
  // The larger of the two ends wins, whichever finished last.
  EXPECT_GE(SonqPacketizer::GlobalTimestampForTesting(), 300u * 960u);
}

}  // namespace
}  // namespace sonq_packetizer_test
}  // namespace audio
}  // namespace vexa
