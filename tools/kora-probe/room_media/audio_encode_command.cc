// audio-encode [--channels N] [--rate HZ] [--frame-ms MS] [--bits N]
// [--bitrate BPS] [--set-bitrate BPS@FRAME]... < PCM: s16le PCM through
// the room's default audio encoder, 20 ms a call (a shorter tail goes in as
// it is). Prints "init ok=1|0", "packet frame=I bytes=N hex=H" per packet
// (I: the input block that completed it, from 0), then "params channels=N
// sample_rate=N frame_ms=N bits=N bitrate=N" and "stats empty=1|0".
// --set-bitrate changes the bitrate just before block FRAME.
#include <stdio.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "common_audio/codec/audio_encoder.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/audio/default_audio_encoder.h"

namespace kora_probe {

namespace {

// Splits at the first '@', so "32000@50" yields bps 32000 and frame 50, while a second '@' lands
// in the frame text and fails the integer parse. The npos test has to come first because both
// substr calls depend on a real position. Only the frame is range-checked; bps may be any integer.
bool ParseSetBitrate(const std::string& text, int* bps, int* frame) {
  const size_t at = text.find('@');
  return at != std::string::npos &&
         mav_base::StringToInt(text.substr(0, at), bps) &&
         mav_base::StringToInt(text.substr(at + 1), frame) && *frame >= 0;
}

}  // namespace

int RunAudioEncode(const std::vector<std::string>& args) {
  mavel::audio::AudioEncodeParams params;
  // A multimap keeps several changes for one block, and equal keys stay in command-line order, so
  // the last one given is the last one applied.
  std::multimap<int, int> bitrate_at;  // block -> bps
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size())
      return UsageError("audio-encode");
    const std::string& v = args[++i];
    // Stays false for an unrecognised option, which then ends in the same usage error as a bad
    // value.
    bool ok = false;
    if (a == "--channels") {
      // The lower bounds here and on --rate keep the block size above zero (at least 1000 / 50 * 1
      // * 2 = 40 bytes); the read loop advances by that size and would never end on zero.
      ok = mav_base::StringToInt(v, &params.num_channels) &&
           params.num_channels >= 1 && params.num_channels <= 8;
    } else if (a == "--rate") {
      ok = mav_base::StringToInt(v, &params.sample_rate) &&
           params.sample_rate >= 1000 && params.sample_rate <= 384000;
    } else if (a == "--frame-ms") {
      // Frame length, bits and bitrate are only parsed as integers, with no range check before
      // they reach Init.
      ok = mav_base::StringToInt(v, &params.frame_length_ms);
    } else if (a == "--bits") {
      ok = mav_base::StringToInt(v, &params.bits_per_channel);
    } else if (a == "--bitrate") {
      ok = mav_base::StringToInt(v, &params.bitrate_bps);
    } else if (a == "--set-bitrate") {
      int bps = 0, frame = 0;
      ok = ParseSetBitrate(v, &bps, &frame);
      if (ok)
        bitrate_at.emplace(frame, bps);
    }
    if (!ok)
      return UsageError("audio-encode");
  }

  vexa::DefaultAudioEncoder encoder(
      std::make_unique<mavel::audio::DefaultAudioEncoderFactory>());
  // A failed Init is reported but does not stop the run or change the exit code. The flush gets
  // this line out before the read of standard input can block.
  printf("init ok=%d\n", encoder.Init(params) ? 1 : 0);
  fflush(stdout);

  const std::string pcm = ReadStdin();
  // Bytes in 20 ms of 16-bit samples: 48000 Hz stereo gives 960 * 2 * 2 = 3840. It follows the
  // rate and channels, not --frame-ms.
  const size_t block = static_cast<size_t>(params.sample_rate) / 50 *
                       static_cast<size_t>(params.num_channels) * 2;
  int index = 0;
  for (size_t offset = 0; offset < pcm.size(); offset += block, ++index) {
    // Applied before the block is encoded; changes keyed past the last block are never reached.
    const auto changes = bitrate_at.equal_range(index);
    for (auto it = changes.first; it != changes.second; ++it)
      encoder.SetEncodeBitrate(it->second);
    auto packet = std::make_unique<mavel::audio::AudioPacket>();
    packet->metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
    packet->metadata.sample_rate = params.sample_rate;
    packet->metadata.channels = params.num_channels;
    packet->metadata.frame_length_ms = 20;
    packet->timestamp = static_cast<uint32_t>(index * 20);
    const size_t n = std::min(block, pcm.size() - offset);
    packet->payload.SetData(
        reinterpret_cast<const uint8_t*>(pcm.data()) + offset, n);
    auto out = encoder.Encode(std::move(packet));
    // No packet for this block. The loop step still advances index, so a packet completed by the
    // third block prints frame=2.
    if (!out.has_value())
      continue;
    printf(
        "packet frame=%d bytes=%zu hex=%s\n", index, out->payload.size(),
        mav_base::HexEncode(out->payload.cdata(), out->payload.size()).c_str());
  }

  // Read back from the encoder instead of the local params, so the line shows the encoder's own
  // view after the bitrate changes.
  const mavel::audio::AudioEncodeParams p = encoder.GetEncodeParams();
  printf("params channels=%d sample_rate=%d frame_ms=%d bits=%d bitrate=%d\n",
         p.num_channels, p.sample_rate, p.frame_length_ms, p.bits_per_channel,
         p.bitrate_bps);
  const vexa::AudioSourceStats s = encoder.GetStats();
  const bool empty = !s.bitrate.has_value() && !s.source_value_2.has_value() &&
                     !s.sample_rate.has_value() &&
                     !s.source_value_4.has_value();
  printf("stats empty=%d\n", empty ? 1 : 0);
  return 0;
}

}  // namespace kora_probe
