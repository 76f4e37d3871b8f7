/*
 * Feeds FLV audio tag bodies to the parser and checks the packets that come out. The parser keeps
 * state between calls: an AAC configuration body must come before raw AAC frames, and Reset
 * discards it. The tests therefore send bodies in sequence to one parser, and the decryption test
 * compares its payloads with those of a separate codec given the same parameters.
 */
#include "sdk/live/common/demuxer/flv_audio_parser.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace live {
namespace flv_audio_parser_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Payload(const audio::AudioPacket& packet) {
  return Bytes(packet.payload.cdata(),
               packet.payload.cdata() + packet.payload.size());
}

// The high nibble of the first byte is the format: 0xAF is AAC (10), 0x2F MP3 (2). AAC has a
// second byte, 0 for configuration and 1 for a raw frame, so its payload starts at offset 2, but
// that of MP3 at offset 1. The configuration 12 10 reads in bits as 00010 0100 0010: object type
// 2, rate index 4 (44100 Hz), two channels.
TEST(FLVAudioParserTest, ParsesAacAndMp3Bodies) {
  struct Step {
    Bytes body;
    // When false, the numeric fields and the payload below are not compared.
    bool packet;
    int32_t format;
    int32_t kind;
    int32_t rate;
    int32_t channels;
    int32_t profile;
    Bytes payload;
    // Null means the log is not checked, not that the step must be silent.
    const char* log;  // A line the step logs, or null.
  };
  struct Case {
    const char* name;
    // Run in order on one parser, so a step sees the configuration left by those before it.
    std::vector<Step> steps;
  } const kCases[] = {
      {"raw AAC before a header, then header and frame",
       {{{0xAF, 0x01, 0x21, 0x00},
         false,
         0,
         0,
         0,
         0,
         0,
         {},
         "Invalid channels or samplerate."},
        {{0xAF, 0x00, 0x12, 0x10},
         true,
         10,
         1,
         44100,
         2,
         1,
         {0x12, 0x10},
         nullptr},
        {{0xAF, 0x01, 0x21, 0x00, 0x49},
         true,
         10,
         2,
         44100,
         2,
         1,
         {0x21, 0x00, 0x49},
         nullptr},
        {{0xAF, 0x01}, false, 0, 0, 0, 0, 0, {}, nullptr},
        {{0xAF, 0x02, 0x00}, false, 0, 0, 0, 0, 0, {}, nullptr}}},
      {"a one-byte AAC header keeps the state empty",
       {{{0xAF, 0x00, 0x12},
         false,
         0,
         0,
         0,
         0,
         0,
         {},
         "Invalid channels or samplerate."}}},
      {"MP3",
       {{{0x2F, 0xFF, 0xFB, 0x90},
         true,
         2,
         2,
         48000,
         1,
         0,
         {0xFF, 0xFB, 0x90},
         nullptr},
        {{0x2F}, false, 0, 0, 0, 0, 0, {}, nullptr}}},
      {"other formats and empty bodies",
       {{{0xBF, 0x01, 0x02}, false, 0, 0, 0, 0, 0, {}, nullptr},
        {{}, false, 0, 0, 0, 0, 0, {}, "Invalid params."}}},
  };
  for (const Case& c : kCases) {
    FLVAudioParser parser;
    for (const Step& s : c.steps) {
      mav_testing::ScopedLogRecorder log;
      // An empty vector may return any pointer from data(), so null is passed explicitly for the
      // empty body.
      std::unique_ptr<audio::AudioPacket> packet = parser.DoParse(
          s.body.empty() ? nullptr : s.body.data(), s.body.size(), 1234);
      if (s.log) {
        EXPECT_TRUE(log.Has(s.log)) << c.name;
      }
      // Stops the test on a mismatch, so past this point a null packet is an expected one.
      ASSERT_EQ(s.packet, packet != nullptr) << c.name;
      if (!packet)
        continue;
      EXPECT_EQ(s.format, packet->metadata.codec_format) << c.name;
      EXPECT_EQ(s.kind, packet->payload_kind) << c.name;
      EXPECT_EQ(s.rate, packet->metadata.sample_rate) << c.name;
      EXPECT_EQ(s.channels, packet->metadata.channels) << c.name;
      EXPECT_EQ(s.profile, packet->metadata.profile) << c.name;
      EXPECT_EQ(1234u, packet->timestamp) << c.name;
      EXPECT_EQ(s.payload, Payload(*packet)) << c.name;
    }
  }
}

// The same raw frame parses before Reset and gives nothing after it, so the lost configuration is
// the only difference.
TEST(FLVAudioParserTest, ResetForgetsTheConfiguration) {
  FLVAudioParser parser;
  const Bytes header = {0xAF, 0x00, 0x12, 0x10};
  const Bytes frame = {0xAF, 0x01, 0x21};
  ASSERT_TRUE(parser.DoParse(header.data(), header.size(), 0));
  ASSERT_TRUE(parser.DoParse(frame.data(), frame.size(), 0));
  parser.Reset();
  EXPECT_FALSE(parser.DoParse(frame.data(), frame.size(), 0));
}

TEST(FLVAudioParserTest, DecryptsRawFramesOnlyInTheAacModes) {
  const std::string key = "000102030405060708090a0b0c0d0e0f";
  const std::string iv = "f0e0d0c0b0a090807060504030201000";
  Bytes frame = {0xAF, 0x01};
  // Twenty bytes make one AES block and a 4-byte tail, so a decrypted payload also shows the tail
  // left as it was.
  for (int i = 0; i < 20; ++i)
    frame.push_back(static_cast<uint8_t>(i));
  const Bytes header = {0xAF, 0x00, 0x12, 0x10};
  for (int32_t mode : {1, 2, 3, 5, 6, 7}) {
    AESCodecParams params;
    params.mode = mode;
    params.key = key;
    params.iv = iv;
    FLVAudioParser parser;
    parser.SetAESCodecParams(params);
    // The configuration has to go first or the raw frame would give no packet. Its payload is
    // expected unchanged in each mode.
    auto config = parser.DoParse(header.data(), header.size(), 0);
    ASSERT_TRUE(config);
    EXPECT_EQ(Bytes({0x12, 0x10}), Payload(*config));
    auto packet = parser.DoParse(frame.data(), frame.size(), 0);
    ASSERT_TRUE(packet);
    // Skips the two AAC header bytes, which are not part of the payload.
    Bytes expected(frame.begin() + 2, frame.end());
    FLVAESCodec codec(params);
    // Modes 1 to 3 concern video only, so there the raw frame must come through as sent.
    if (mode >= 5) {
      ASSERT_TRUE(codec.Decode(expected.data(), expected.size()));
    }
    EXPECT_EQ(expected, Payload(*packet)) << mode;
  }
}

}  // namespace
}  // namespace flv_audio_parser_test
}  // namespace live
}  // namespace mavel
