// sonq-stream --packets N [--ratio K:M] [--bytes MIN-MAX] [--first-seq S]
// [--seed X] [--mute A-B]: the sending channel's packetizer and audio FEC
// encoder on N seeded frames (48 kHz mono, 20 ms, frame i at 20 i ms); in
// send order "audio|fec|eos seq=N ms=T hex=...". Raw numbers start at S,
// FEC numbers at 1; frames A to B are muted with end of stream (mode 1).
#include <stdio.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/sonq_probe_util.h"
#include "vexa/audio/sonq/fec_encoder.h"
#include "vexa/audio/sonq/sonq_packetizer.h"

namespace kora_probe {

namespace {

// Splits at the first separator and holds both halves to the same range. With '-' as separator,
// "-5-10" has an empty first half and is refused.
bool ParsePair(const std::string& s, char sep, int64_t lo, int64_t hi,
               int64_t* a, int64_t* b) {
  const size_t at = s.find(sep);
  return at != std::string::npos && ParseSonqInt(s.substr(0, at), lo, hi, a) &&
         ParseSonqInt(s.substr(at + 1), lo, hi, b);
}

// Receives the packets the FEC encoder generates, then numbers, packetizes and prints them at
// once. Their counter is separate from the audio numbers and wraps from 65535 to 0.
class StreamSender : public vexa::audio::FecEncoder::Client {
 public:
  explicit StreamSender(vexa::audio::SonqPacketizer* packetizer)
      : packetizer_(packetizer) {}
  void OnFecPacketGenerated(
      std::unique_ptr<mavel::audio::AudioPacket> packet) override {
    packet->metadata.sequence_number = fec_sequence_++;
    packetizer_->PacketizeFec(packet.get());
    Print("fec", *packet);
  }
  static void Print(const char* kind, const mavel::audio::AudioPacket& p) {
    printf("%s\n", FormatSonqStreamLine(kind, p.metadata.sequence_number,
                                        p.timestamp, p.payload.cdata(),
                                        p.payload.size())
                       .c_str());
  }

 private:
  vexa::audio::SonqPacketizer* const packetizer_;
  uint16_t fec_sequence_ = 1;
};

}  // namespace

int RunSonqStream(const std::vector<std::string>& args) {
  int64_t packets = -1, k = 4, m = 1, min_bytes = 20, max_bytes = 200,
          first_seq = 0, seed = 1, mute_a = -1, mute_b = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has = i + 1 < args.size();
    // An option without a value matches none of the branches and ends in the last one, which
    // refuses it.
    bool ok = has;
    if (a == "--packets" && has)
      ok = ParseSonqInt(args[++i], 0, 1000000, &packets);
    else if (a == "--ratio" && has)
      ok = ParsePair(args[++i], ':', 0, 64, &k, &m);
    else if (a == "--bytes" && has)
      ok = ParsePair(args[++i], '-', 0, 2100, &min_bytes, &max_bytes) &&
           min_bytes <= max_bytes;
    else if (a == "--first-seq" && has)
      ok = ParseSonqInt(args[++i], 0, 65535, &first_seq);
    else if (a == "--seed" && has)
      ok = ParseSonqInt(args[++i], 0, 0xFFFFFFFFll, &seed);
    else if (a == "--mute" && has)
      ok = ParsePair(args[++i], '-', 0, 1000000, &mute_a, &mute_b);
    else
      ok = false;
    if (!ok)
      return UsageError("sonq-stream");
  }
  // The starting value -1 marks a missing --packets, which is required; 0 is accepted and prints
  // no lines.
  if (packets < 0)
    return UsageError("sonq-stream");
  vexa::audio::SonqPacketizer packetizer;
  // The sender keeps a pointer to the packetizer, and the encoder is given one to the sender, so
  // they are declared in that order.
  StreamSender sender(&packetizer);
  vexa::audio::FecEncoder encoder(&sender);
  if (!encoder.SetRatio(static_cast<int>(k), static_cast<int>(m))) {
    printf("error=ratio\n");
    return 1;
  }
  std::mt19937 rng(static_cast<uint32_t>(seed));
  uint16_t raw = static_cast<uint16_t>(first_seq);
  for (int64_t i = 0; i < packets; ++i) {
    mavel::audio::AudioPacket p;
    p.metadata.sample_rate = 48000;
    p.metadata.channels = 1;
    p.metadata.frame_length_ms = 20;
    p.timestamp = static_cast<uint32_t>(20 * i);
    // The remainder plus the minimum covers both ends: 20-200 gives rng() % 181 + 20, so 20 to
    // 200. Size and bytes are drawn for muted frames too, so --mute does not change the content of
    // the other frames.
    const size_t size = static_cast<size_t>(
        min_bytes + rng() % static_cast<uint32_t>(max_bytes - min_bytes + 1));
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
      b = static_cast<uint8_t>(rng());
    p.payload.SetData(bytes.data(), bytes.size());
    // The energy is made up from the random bytes: the largest low seven bits of every second
    // byte, so 0 to 127. The last byte of an odd size is not looked at.
    int16_t peak = 0;
    for (size_t n = 0; n + 1 < size; n += 2)
      peak = std::max<int16_t>(peak, static_cast<int16_t>(bytes[n] & 0x7F));
    p.energy = peak;
    // The defaults of -1 match no frame, since i starts at 0. Muted frames skip the FEC encoder.
    if (i >= mute_a && i <= mute_b) {
      p.muted = true;
      // The callback hands out the next raw number and advances the same counter the audio frames
      // use, so a number is used up only when the packetizer asks for one.
      packetizer.PacketizeEos(
          &p, mav_base::BindOnce([](uint16_t* n) -> unsigned { return (*n)++; },
                                 &raw));
      if (!p.payload.empty())
        StreamSender::Print("eos", p);
      continue;
    }
    // The encoder gets the packet after it has been packetized. The audio line is printed before
    // the encoder is told to send, which keeps the output in send order. A group still incomplete
    // when the loop ends gets no such call.
    p.metadata.sequence_number = raw++;
    packetizer.Packetize(&p);
    const bool complete = encoder.PutPacket(&p);
    StreamSender::Print("audio", p);
    if (complete)
      encoder.EnsureEncodedPacketSent(p.metadata, p.timestamp);
  }
  return 0;
}

}  // namespace kora_probe
