/*
 * Checks the decoder and its glue against packets encoded directly with libopus, so the project's
 * own encoder plays no part. The decoder tests cover the decoded tone, the announced frame length,
 * a change of format within one decoder and recovery after bad input. The glue test walks a single
 * instance through creation, decoding, concealment, DTX and reset, and each step relies on the
 * state left by the one before.
 */
#include "common_audio/codec/opus/opus_decoder.h"

#include <opus.h>

#include <string>
#include <vector>

#include "common_audio/codec/opus/opus_decoder_glue.h"
#include "common_audio/codec/test/encoder_test_util.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace audio {
namespace {

// Opus packets of `ms` each of a 440 Hz tone, made by the bare library.
std::vector<std::vector<uint8_t>> OpusPackets(int rate,
                                              int channels,
                                              int ms,
                                              int count) {
  int error = OPUS_OK;
  ::OpusEncoder* encoder =
      opus_encoder_create(rate, channels, OPUS_APPLICATION_AUDIO, &error);
  std::vector<std::vector<uint8_t>> packets;
  for (int i = 0; i < count; ++i) {
    const std::vector<int16_t> pcm = test::ToneBlock(rate, channels, ms, i);
    std::vector<uint8_t> out(4000);
    const int n = opus_encode(encoder, pcm.data(), rate * ms / 1000, out.data(),
                              static_cast<opus_int32>(out.size()));
    // A failed encode leaves an empty packet in the list, so the count still holds and the decoder
    // under test will refuse it.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    packets.push_back(out);
  }
  opus_encoder_destroy(encoder);
  return packets;
}

AudioPacket Packet(const std::vector<uint8_t>& payload,
                   int rate,
                   int channels,
                   int ms) {
  AudioPacket packet;
  packet.metadata.codec_format = kAudioCodecFormatOpus;
  packet.metadata.sample_rate = rate;
  packet.metadata.channels = channels;
  packet.metadata.frame_length_ms = ms;
  // A recognisable value, so a test can see that the decoder carries the packet's description over
  // to its output.
  packet.metadata.sequence_number = 77;
  packet.payload.SetData(payload.data(), payload.size());
  return packet;
}

TEST(OpusDecoderTest, DecodesPacketsToTheTone) {
  OpusDecoder decoder;
  EXPECT_EQ(decoder.GetCodecType(), kAudioCodecTypeSoftware);
  EXPECT_EQ(decoder.GetCacheSizeInMs(), 0);
  // No packet has been seen yet, so there is no rate to report.
  EXPECT_EQ(decoder.GetOutputSampleRate(), 0);
  // Output always has the packet's format.
  decoder.SetOutputSampleRate(16000);
  // Both setters ask for something other than the stream's format; the 48 kHz stereo sizes below
  // show that they have no effect.
  decoder.SetOutputChannels(1);
  std::vector<int16_t> pcm;
  for (const std::vector<uint8_t>& p : OpusPackets(48000, 2, 20, 10)) {
    AudioPacket out;
    ASSERT_TRUE(decoder.Decode(Packet(p, 48000, 2, 20), &out));
    EXPECT_EQ(out.metadata.codec_format, kAudioCodecFormatPCM);
    EXPECT_EQ(out.metadata.sequence_number, 77);
    // 960 samples per channel, two channels, two bytes each: 3840 bytes.
    EXPECT_EQ(out.payload.size(), 960u * 2 * 2);
    const int16_t* s = reinterpret_cast<const int16_t*>(out.payload.cdata());
    pcm.insert(pcm.end(), s, s + out.payload.size() / 2);
  }
  EXPECT_EQ(decoder.GetInputSampleRate(), 48000);
  EXPECT_EQ(decoder.GetOutputSampleRate(), 48000);
  EXPECT_EQ(decoder.GetInputChannels(), 2);
  EXPECT_EQ(decoder.GetOutputChannels(), 2);
  // Counted per channel, so stereo does not double it.
  EXPECT_EQ(decoder.GetInFrameLenInSamples(), 960);
  // Serves here only to measure pitch: the PCM decoded above is put into it directly.
  test::OpusOracle oracle(48000, 2);
  oracle.pcm = pcm;
  EXPECT_NEAR(oracle.Hz(48000, 960), 440, 3);
}

TEST(OpusDecoderTest, DeliversOnlyTheAnnouncedFrameLengthUpTo60ms) {
  struct Case {
    int coded_ms;
    int announced_ms;
    bool delivered;
  };
  // A 20 ms packet announced as 40 yields 1920 bytes where 3840 are expected, and the reverse
  // fails the same way. The 80/80 pair agrees with itself but exceeds the 60 ms limit.
  const Case kCases[] = {
      {20, 20, true},  {20, 40, false}, {40, 40, true},
      {40, 20, false}, {60, 60, true},  {80, 80, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.coded_ms << "/" << c.announced_ms);
    // A fresh decoder for each case, so no earlier frame size can show up in the getter.
    OpusDecoder decoder;
    const std::vector<uint8_t> p = OpusPackets(48000, 1, c.coded_ms, 1)[0];
    ASSERT_FALSE(p.empty());
    AudioPacket out;
    EXPECT_EQ(decoder.Decode(Packet(p, 48000, 1, c.announced_ms), &out),
              c.delivered);
    // Decoded either way.
    EXPECT_EQ(decoder.GetInFrameLenInSamples(), 48 * c.coded_ms);
    EXPECT_EQ(out.payload.empty(), !c.delivered);
  }
}

TEST(OpusDecoderTest, AnotherRateOrChannelCountRemakesTheDecoder) {
  OpusDecoder decoder;
  const std::vector<std::vector<uint8_t>> packets =
      OpusPackets(48000, 1, 20, 3);
  AudioPacket out;
  ASSERT_TRUE(decoder.Decode(Packet(packets[0], 48000, 1, 20), &out));
  // The same stream announced at 16 kHz decodes at 16 kHz.
  ASSERT_TRUE(decoder.Decode(Packet(packets[1], 16000, 1, 20), &out));
  EXPECT_EQ(decoder.GetInputSampleRate(), 16000);
  // 20 ms at 16 kHz is 320 samples of two bytes.
  EXPECT_EQ(out.payload.size(), 320u * 2);
  // Now only the channel count differs. The stream is still mono, and libopus gives it out on both
  // channels.
  ASSERT_TRUE(decoder.Decode(Packet(packets[2], 16000, 2, 20), &out));
  EXPECT_EQ(decoder.GetOutputChannels(), 2);
  EXPECT_EQ(out.payload.size(), 320u * 2 * 2);
}

TEST(OpusDecoderTest, BadInputGivesFalseAndTheNextPacketDecodes) {
  const std::vector<std::vector<uint8_t>> packets =
      OpusPackets(48000, 1, 20, 8);
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    int rate;
    int channels;
    const char* log;
  };
  // The empty payload is refused before anything is logged, hence no text. The next two fail in
  // decoding and the last three in creating the library decoder. The truncated case reads "invalid
  // argument" because the glue reports every decode failure as -1, which is OPUS_BAD_ARG.
  const Case kCases[] = {
      {"empty", {}, 48000, 1, nullptr},
      // A code-3 packet announcing more frames than it holds.
      {"truncated",
       {0x03, 0xff},
       48000,
       1,
       "OpusDecoder decode failed invalid argument"},
      {"oversized", std::vector<uint8_t>(1500 * 5, 0x0b), 48000, 1,
       "OpusDecoder decode failed "},
      {"no opus rate", packets[0], 44100, 1,
       "create OpusDecoder failed invalid argument"},
      {"no channels", packets[0], 48000, 0, "create OpusDecoder failed "},
      {"three channels", packets[0], 48000, 3, "create OpusDecoder failed "},
  };
  // Shared by all cases on purpose: each bad input must leave it able to decode the good packet
  // that follows.
  OpusDecoder decoder;
  AudioPacket out;
  // Each case uses up one good packet, so the list must hold at least as many packets as there are
  // cases.
  size_t next = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_testing::ScopedLogRecorder log;
    // Emptied because the previous good decode filled it; the payload check below would otherwise
    // see old data.
    out = AudioPacket();
    EXPECT_FALSE(
        decoder.Decode(Packet(c.payload, c.rate, c.channels, 20), &out));
    EXPECT_TRUE(out.payload.empty());
    if (c.log) {
      EXPECT_TRUE(log.Has(c.log)) << log.Text();
    }
    // After a refused rate or channel count this also makes a new library decoder, since the old
    // one was freed.
    EXPECT_TRUE(decoder.Decode(Packet(packets[next++], 48000, 1, 20), &out));
    EXPECT_EQ(out.payload.size(), 960u * 2);
  }
  // A missing output is refused up front, even with a valid packet.
  EXPECT_FALSE(decoder.Decode(Packet(packets[0], 48000, 1, 20), nullptr));
}

TEST(OpusDecoderGlueTest, CreatesDecodesAndConceals) {
  EXPECT_EQ(WebRtcOpus_DecoderCreate(nullptr, 48000, 1), -7);
  EXPECT_EQ(WebRtcOpus_DecoderFree(nullptr), -1);
  WebRtcOpusDecInst* inst = nullptr;
  EXPECT_EQ(WebRtcOpus_DecoderCreate(&inst, 44100, 1), OPUS_BAD_ARG);
  // The failed creation must not have touched the pointer.
  EXPECT_EQ(inst, nullptr);
  ASSERT_EQ(WebRtcOpus_DecoderCreate(&inst, 48000, 1), 0);
  WebRtcOpus_DecoderInit(inst);
  std::vector<int16_t> pcm(kWebRtcOpusMaxFrameSamples);
  // Starts at a value the glue does not report, so the checks for 0 prove that it was written.
  int16_t speech = -1;
  // Before any packet, concealment is of the 20 ms the decoder assumes.
  EXPECT_EQ(WebRtcOpus_Decode(inst, nullptr, 0, pcm.data(), &speech), 960);
  EXPECT_EQ(speech, 0);
  const std::vector<std::vector<uint8_t>> packets =
      OpusPackets(48000, 1, 40, 2);
  // 40 ms at 48 kHz is 1920 samples, which becomes the size for the concealment that follows.
  EXPECT_EQ(WebRtcOpus_Decode(inst, packets[0].data(), packets[0].size(),
                              pcm.data(), &speech),
            1920);
  EXPECT_EQ(speech, 0);
  // Concealment follows the last frame size, up to 120 ms.
  EXPECT_EQ(WebRtcOpus_DecodePlc(inst, pcm.data(), 2), 3840);
  // A direct concealment call does not change the remembered size, so this is 4 * 1920 = 7680, cut
  // to 5760, and not a multiple of the 3840 just produced.
  EXPECT_EQ(WebRtcOpus_DecodePlc(inst, pcm.data(), 4), 5760);
  // One- and two-byte payloads are DTX frames; the flag holds for
  // concealment until a real frame or a reset.
  const uint8_t dtx[] = {0x08};
  EXPECT_GT(WebRtcOpus_Decode(inst, dtx, 1, pcm.data(), &speech), 0);
  EXPECT_EQ(speech, 2);
  // An empty payload leaves the flag alone, so the loss still counts as DTX.
  EXPECT_GT(WebRtcOpus_Decode(inst, nullptr, 0, pcm.data(), &speech), 0);
  EXPECT_EQ(speech, 2);
  // A payload longer than two bytes ends DTX.
  EXPECT_GT(WebRtcOpus_Decode(inst, packets[1].data(), packets[1].size(),
                              pcm.data(), &speech),
            0);
  EXPECT_EQ(speech, 0);
  // Enters DTX again so that the reset has something to clear; without it the final 0 would prove
  // nothing.
  WebRtcOpus_Decode(inst, dtx, 1, pcm.data(), &speech);
  WebRtcOpus_DecoderInit(inst);
  WebRtcOpus_Decode(inst, nullptr, 0, pcm.data(), &speech);
  EXPECT_EQ(speech, 0);
  const uint8_t bad[] = {0x03, 0xff};
  // The library's own error code is not passed on; a failed decode is always -1.
  EXPECT_EQ(WebRtcOpus_Decode(inst, bad, sizeof(bad), pcm.data(), &speech), -1);
  EXPECT_EQ(WebRtcOpus_DecoderFree(inst), 0);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
