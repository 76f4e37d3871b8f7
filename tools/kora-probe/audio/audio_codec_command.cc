// audio-codec: a WAV file through the engine's AAC or Opus encoder into an
// ADTS or Ogg Opus file, or such a file through the engine's decoder into a
// WAV file.
//
//   audio-codec encode --codec aac|opus [--bitrate BPS] [--frame-ms 20|40]
//       [--mode 0|1|2] [--vbr] [--fec] IN.wav OUT
//     prints "init ok=1|0 bitrate_set=B", then "packets=N bytes=N
//     frame_ms=F". AAC gets one block of silence at the end, so that the
//     encoder's look-ahead gives out the last real block; Opus gets silence
//     until its packets cover the pre-skip (312) and the input.
//   audio-codec decode --codec aac|opus [--rate R] [--channels C] IN OUT.wav
//     prints "packets=N decoded=N refused=N rate=R channels=C samples=N".
//     AAC: the first header's configuration, then the access units, output
//     by default at the stream's rate and channels. Opus: the packets at R
//     (48000 by default) and C (the header's by default), without the
//     pre-skip and cut at the stream's end.
#include <math.h>
#include <opus.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common_audio/codec/aac/aac_audio_specific_config_codec.h"
#include "common_audio/codec/aac/aac_encoder_apple_impl.h"
#include "common_audio/codec/audio_decoder.h"
#include "common_audio/codec/audio_encoder.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_adts.h"
#include "tools/kora-probe/audio/probe_ogg_opus.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

using mavel::audio::AudioCodecFormat;
using mavel::audio::AudioEncodeParams;
using mavel::audio::AudioPacket;

// In samples at 48 kHz, whatever the input's rate: 312 / 48 = 6.5 ms. The Ogg writer and the end
// position are both given this value and must agree, or a reader would cut the audio in the wrong
// place.
constexpr int kPreSkip = 312;

// bitrate -1 keeps the default of AudioEncodeParams, so 0 counts as a real request. rate and
// channels of 0 mean that Decode picks them, from the stream or, for the Opus rate, 48000.
struct Options {
  std::string mode;
  std::string codec;
  int bitrate = -1;
  int frame_ms = 20;
  int encode_mode = 0;
  bool vbr = false;
  bool fec = false;
  int rate = 0;
  int channels = 0;
  std::vector<std::string> files;
};

// The limits of one thousand million either way keep the cast within int and also refuse strtol's
// clamped result on overflow. "20ms" fails because end stops at the m, and "" needs its own test
// because it would otherwise read as 0.
bool ParseInt(const std::string& text, int* out) {
  char* end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < -1000000000L || v > 1000000000L)
    return false;
  *out = static_cast<int>(v);
  return true;
}

bool Parse(const std::vector<std::string>& args, Options* o) {
  if (args.empty())
    return false;
  o->mode = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Captures i by reference and steps over the number it reads, so the loop doesn't see it again
    // as a flag or file. That also lets a negative number follow a flag.
    auto value = [&](int* out) {
      return i + 1 < args.size() && ParseInt(args[++i], out);
    };
    // With --codec as the last argument this test fails, and the branch for unknown flags below
    // refuses it.
    if (a == "--codec" && i + 1 < args.size()) {
      o->codec = args[++i];
    } else if (a == "--bitrate") {
      if (!value(&o->bitrate))
        return false;
    } else if (a == "--frame-ms") {
      if (!value(&o->frame_ms))
        return false;
    } else if (a == "--mode") {
      if (!value(&o->encode_mode))
        return false;
    } else if (a == "--rate") {
      if (!value(&o->rate))
        return false;
    } else if (a == "--channels") {
      if (!value(&o->channels))
        return false;
    } else if (a == "--vbr") {
      o->vbr = true;
    } else if (a == "--fec") {
      o->fec = true;
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      o->files.push_back(a);
    }
  }
  // Flags of the other mode are accepted and have no effect; --rate with encode, for example, is
  // parsed but not read by Encode.
  return (o->mode == "encode" || o->mode == "decode") &&
         (o->codec == "aac" || o->codec == "opus") && o->files.size() == 2;
}

// An empty file still returns true with an empty string; only a failed open returns false.
bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Returns a block of exactly the asked length, filled with zeros past the end of the input; Encode
// relies on this for its trailing silence. With 2500 mono frames and blocks of 1024, block 2
// copies 452 samples and leaves 572 zeros, and block 3 is all silence. The start test also keeps
// the unsigned subtraction from wrapping.
AudioPacket PcmBlock(const WavData& wav, size_t first, size_t frames) {
  AudioPacket packet;
  packet.metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
  packet.metadata.sample_rate = wav.sample_rate;
  packet.metadata.channels = wav.channels;
  packet.metadata.frame_length_ms = 20;
  std::vector<int16_t> block(frames * static_cast<size_t>(wav.channels), 0);
  const size_t start = first * static_cast<size_t>(wav.channels);
  if (start < wav.samples.size()) {
    const size_t n = std::min(block.size(), wav.samples.size() - start);
    std::copy(wav.samples.begin() + static_cast<ptrdiff_t>(start),
              wav.samples.begin() + static_cast<ptrdiff_t>(start + n),
              block.begin());
  }
  packet.payload.SetData(reinterpret_cast<const uint8_t*>(block.data()),
                         block.size() * sizeof(int16_t));
  return packet;
}

int Encode(const Options& o) {
  WavData wav;
  std::string error;
  if (!ReadWav(o.files[0], &wav, &error)) {
    fprintf(stderr, "%s: %s\n", o.files[0].c_str(), error.c_str());
    return 1;
  }
  const bool aac = o.codec == "aac";
  AudioEncodeParams params;
  params.num_channels = wav.channels;
  params.sample_rate = wav.sample_rate;
  params.frame_length_ms = o.frame_ms;
  if (o.bitrate >= 0)
    params.bitrate_bps = o.bitrate;
  params.encode_mode = o.encode_mode;
  params.bitrate_mode = o.vbr ? 2 : 0;
  params.inbandfec_enabled = o.fec;
  std::unique_ptr<mavel::audio::AudioEncoderInterface> encoder =
      mavel::audio::DefaultAudioEncoderFactory().CreateEncoder(
          aac ? mavel::audio::kAudioCodecFormatAACAlt
              : mavel::audio::kAudioCodecFormatOpus);
  const bool ok = encoder->Init(params);
  // For AAC the rate is worked out from the parameters, for Opus it is read back from the encoder
  // after Init. It is printed even if Init failed.
  const int bitrate_set = aac ? mavel::audio::AACEncoderAppleImpl::BitrateFor(
                                    params, params.bitrate_bps)
                              : encoder->GetEncodeParams().bitrate_bps;
  printf("init ok=%d bitrate_set=%d\n", ok ? 1 : 0, bitrate_set);
  if (!ok)
    return 1;

  // AAC takes 1024 frames per access unit. Opus is fed 20 ms at a time, 320 frames at 16000 Hz,
  // whatever --frame-ms says.
  const size_t block_frames =
      aac ? 1024 : static_cast<size_t>(wav.sample_rate) * 20 / 1000;
  // Rounds up, so that a partial last block is encoded too: 2500 frames in blocks of 1024 make 3.
  const size_t blocks = (wav.frames() + block_frames - 1) / block_frames;
  // Opus: the packets must cover the pre-skip too, so silence follows
  // until they do.
  const int64_t end_granule =
      kPreSkip + static_cast<int64_t>(wav.frames()) * 48000 / wav.sample_rate;
  int64_t granule = 0;
  std::string out;
  OggOpusWriter ogg(wav.channels, wav.sample_rate, kPreSkip);
  int packets = 0;
  size_t bytes = 0;
  int last_ms = o.frame_ms;
  // AAC runs one block past the input. Opus goes on until granule, which grows only when a packet
  // comes out, reaches end_granule. One second at 48000 Hz in 20 ms packets stands at 48000 after
  // 50 blocks, short of 48312, so a silent 51st takes it to 48960.
  for (size_t b = 0; b < blocks || (aac ? b == blocks : granule < end_granule);
       ++b) {
    mav_base::Optional<AudioPacket> coded =
        encoder->Encode(PcmBlock(wav, b * block_frames, block_frames));
    // No packet for this block isn't an error; the loop moves on to feed the next one.
    if (!coded)
      continue;
    ++packets;
    bytes += coded->payload.size();
    if (aac) {
      const std::vector<uint8_t> header =
          AdtsHeader(2, wav.sample_rate, wav.channels, coded->payload.size());
      out.append(header.begin(), header.end());
      out.append(reinterpret_cast<const char*>(coded->payload.cdata()),
                 coded->payload.size());
    } else {
      last_ms = coded->metadata.frame_length_ms;
      // Milliseconds to samples at 48 kHz: a 20 ms packet adds 960, a 40 ms packet 1920.
      granule += last_ms * 48;
      ogg.AddPacket(coded->payload.cdata(), coded->payload.size(),
                    last_ms * 48);
    }
  }
  if (!aac) {
    // The end excludes the silence added after the input, which lets a reader cut it off, as
    // Decode does with keep.
    const int64_t end =
        kPreSkip + static_cast<int64_t>(wav.frames()) * 48000 / wav.sample_rate;
    out = ogg.Finish(end);
  }
  if (!WriteFile(o.files[1], out)) {
    fprintf(stderr, "%s: cannot write\n", o.files[1].c_str());
    return 1;
  }
  // The AAC frame length is rounded to two decimals: 1024 frames at 44100 Hz give 23.22. Opus
  // reports the length of its last packet.
  const double frame_ms =
      aac ? round(1024.0 * 1000 * 100 / wav.sample_rate) / 100 : last_ms;
  printf("packets=%d bytes=%zu frame_ms=%g\n", packets, bytes, frame_ms);
  return 0;
}

// Turns either file type into one list of packets, then runs a single decoding loop over it. The
// trimming afterwards works through skip and keep, which stay at 0 and -1 for AAC and so change
// nothing there.
int Decode(const Options& o) {
  std::string file;
  if (!ReadFile(o.files[0], &file)) {
    fprintf(stderr, "%s: cannot read\n", o.files[0].c_str());
    return 1;
  }
  const bool aac = o.codec == "aac";
  std::string error;
  std::vector<AudioPacket> packets;
  int rate = o.rate;
  int channels = o.channels;
  int64_t skip = 0;
  int64_t keep = -1;
  if (aac) {
    AdtsStream adts;
    if (!ReadAdts(file, &adts, &error)) {
      fprintf(stderr, "%s: %s\n", o.files[0].c_str(), error.c_str());
      return 1;
    }
    mavel::audio::AACAudioSpecificConfigCodec config;
    config.Decode(adts.config.data(), adts.config.size());
    if (rate == 0)
      rate = config.sample_rate;
    if (channels == 0)
      channels = config.channels;
    // The configuration goes in as a packet of its own ahead of the access units. It is included
    // in the printed packet count, so 100 units show as packets=101.
    AudioPacket head;
    head.metadata.codec_format = mavel::audio::kAudioCodecFormatAACAlt;
    head.payload_kind = mavel::audio::kAudioPayloadKindAacConfig;
    head.payload.SetData(adts.config.data(), adts.config.size());
    packets.push_back(head);
    for (const std::vector<uint8_t>& unit : adts.units) {
      AudioPacket packet;
      packet.metadata.codec_format = mavel::audio::kAudioCodecFormatAACAlt;
      packet.payload.SetData(unit.data(), unit.size());
      packets.push_back(packet);
    }
  } else {
    OggOpusStream ogg;
    if (!ReadOggOpus(file, &ogg, &error)) {
      fprintf(stderr, "%s: %s\n", o.files[0].c_str(), error.c_str());
      return 1;
    }
    if (rate == 0)
      rate = 48000;
    if (channels == 0)
      channels = ogg.channels;
    // Converts from 48 kHz to output frames: a pre-skip of 312 is 104 frames at 16000 Hz. If the
    // stream's end lies before its pre-skip, keep stays -1 and nothing is cut.
    skip = static_cast<int64_t>(ogg.pre_skip) * rate / 48000;
    if (ogg.end_granule >= ogg.pre_skip)
      keep = (ogg.end_granule - ogg.pre_skip) * rate / 48000;
    for (const std::vector<uint8_t>& p : ogg.packets) {
      AudioPacket packet;
      packet.metadata.codec_format = mavel::audio::kAudioCodecFormatOpus;
      packet.metadata.sample_rate = rate;
      packet.metadata.channels = channels;
      const int samples =
          p.empty() ? 0
                    : opus_packet_get_nb_samples(
                          p.data(), static_cast<opus_int32>(p.size()), 48000);
      // opus_packet_get_nb_samples returns a negative code for a malformed packet, which becomes a
      // length of 0 here. The packet is still passed to the decoder and not dropped.
      packet.metadata.frame_length_ms = samples > 0 ? samples / 48 : 0;
      packet.payload.SetData(p.data(), p.size());
      packets.push_back(packet);
    }
  }

  std::unique_ptr<mavel::audio::AudioDecoderInterface> decoder =
      mavel::audio::DefaultAudioDecoderFactory().CreateAudioDecoder(
          aac ? mavel::audio::kAudioCodecFormatAACAlt
              : mavel::audio::kAudioCodecFormatOpus);
  decoder->SetOutputSampleRate(rate);
  decoder->SetOutputChannels(channels);
  WavData wav;
  wav.sample_rate = rate;
  wav.channels = channels;
  int decoded = 0;
  int refused = 0;
  for (const AudioPacket& packet : packets) {
    AudioPacket out;
    if (!decoder->Decode(packet, &out)) {
      // A configuration packet gives no audio of its own, so a false result for it isn't counted
      // as refused.
      if (packet.payload_kind != mavel::audio::kAudioPayloadKindAacConfig)
        ++refused;
      continue;
    }
    ++decoded;
    const int16_t* s = reinterpret_cast<const int16_t*>(out.payload.cdata());
    wav.samples.insert(wav.samples.end(), s, s + out.payload.size() / 2);
  }
  // At least 1, so that the size arithmetic below holds for a zero or negative channel count,
  // which is refused just before writing.
  const size_t c = static_cast<size_t>(std::max(channels, 1));
  const size_t dropped =
      std::min(wav.samples.size(), static_cast<size_t>(skip) * c);
  wav.samples.erase(wav.samples.begin(),
                    wav.samples.begin() + static_cast<ptrdiff_t>(dropped));
  // Must follow the removal of the pre-skip, since keep doesn't include it. In mono at 48000 Hz,
  // 48960 decoded samples less 312 leave 48648, and an end of 48312 cuts them to 48000.
  if (keep >= 0 && wav.samples.size() > static_cast<size_t>(keep) * c)
    wav.samples.resize(static_cast<size_t>(keep) * c);
  if (channels < 1 || !WriteWav(o.files[1], wav, &error)) {
    fprintf(stderr, "%s: cannot write %s\n", o.files[1].c_str(), error.c_str());
    return 1;
  }
  printf("packets=%zu decoded=%d refused=%d rate=%d channels=%d samples=%zu\n",
         packets.size(), decoded, refused, rate, channels, wav.frames());
  return 0;
}

}  // namespace

int RunAudioCodec(const std::vector<std::string>& args) {
  Options o;
  if (!Parse(args, &o))
    return UsageError("audio-codec");
  return o.mode == "encode" ? Encode(o) : Decode(o);
}

}  // namespace kora_probe
