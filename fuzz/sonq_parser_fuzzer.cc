// The Sonq reader and the receive side of audio FEC on packets as the
// network delivers them.
//
// Input: a run of packets, each a 2-byte length, a kind byte (bit 0: FEC as
// the transport marks it; bit 1: insert into the packet buffer) and that
// many bytes. Each packet's header and payloads are walked with the format
// functions, then the parser takes it as a jitter buffer does (parse,
// insert, recover), and every recovered packet is parsed again at decode
// time. Nothing may read outside the bytes given.
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "common_audio/neteq/packet_buffer.h"
#include "common_audio/neteq/tick_timer.h"
#include "vexa/audio/sonq/sonq_format.h"
#include "vexa/audio/sonq/sonq_parser.h"

namespace {

void Insert(mav_webrtc::PacketBuffer* buffer,
            std::unique_ptr<mavel::audio::AudioPacket> packet) {
  mav_webrtc::Packet p;
  p.timestamp = packet->metadata.timestamp_in_samples;
  p.sequence_number = packet->metadata.sequence_number;
  p.packet_sequence_number = packet->metadata.sequence_number;
  p.packet = std::move(packet);
  buffer->InsertPacket(std::move(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  mav_webrtc::TickTimer timer;
  mav_webrtc::PacketBuffer buffer(2000, &timer, "fuzz");
  vexa::audio::SonqParser parser(&buffer);
  uint16_t sequence = 0;
  while (size >= 3) {
    const size_t length = static_cast<size_t>(in[0] << 8 | in[1]);
    const uint8_t kind = in[2];
    in += 3;
    size -= 3;
    const size_t n = length < size ? length : size;
    // The bytes in a buffer of their own, so that a read past them shows.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[n ? n : 1]);
    for (size_t i = 0; i < n; ++i)
      bytes[i] = in[i];
    in += n;
    size -= n;

    zymavel::frame_s r;
    zymavel::fmt_decode(bytes.get(), n, &r);
    const uint8_t* p;
    size_t len;
    for (int i = 0; i < 64 && zymavel::fmt_payload(&r, &p, &len) == 0; ++i) {
    }
    zymavel::fmt_dec_end(&r);

    auto packet = std::make_unique<mavel::audio::AudioPacket>();
    packet->payload.SetData(bytes.get(), n);
    packet->timestamp = sequence * 20u;
    packet->metadata.sequence_number = sequence++;
    if (kind & 1)
      packet->type = mavel::audio::kAudioPacketTypeFec;
    if (!parser.ParsePacket(packet.get()))
      continue;
    if ((kind & 2) && packet->type == mavel::audio::kAudioPacketTypeNormal)
      Insert(&buffer, std::make_unique<mavel::audio::AudioPacket>(*packet));
    parser.TryRecoverPackets(packet.get());
    for (auto& recovered : parser.TakeRecoveredPackets()) {
      mav_webrtc::Packet decode;
      decode.packet = std::move(recovered);
      parser.ParseSonqAudio(&decode);
    }
  }
  parser.GetFecRatio();
  return 0;
}
