// sonq-read (one packet as hex on stdin): the reader's view of a Sonq
// packet, one line each for the header, the payload walk, the codec
// description and, for FEC packets, the FEC frame.
#include <stdio.h>

#include <string>
#include <vector>

#include "common_audio/neteq/packet_buffer.h"
#include "common_audio/neteq/tick_timer.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/audio/sonq/sonq_format.h"
#include "vexa/audio/sonq/sonq_parser.h"

namespace kora_probe {

int RunSonqRead(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("sonq-read");
  std::string bytes;
  if (!DecodeHexText(ReadStdin(), &bytes)) {
    printf("error=invalid hex\n");
    return 1;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  zymavel::frame_s r;
  const int status = zymavel::fmt_decode(data, bytes.size(), &r);
  // The first test that matches names the packet, so the order matters if more than one holds.
  // This and the header line run even when decoding returned a nonzero status.
  const char* kind = zymavel::fmt_is_merge(&r)   ? "merge"
                     : zymavel::fmt_is_eos(&r)   ? "eos"
                     : zymavel::fmt_is_fec(&r)   ? "fec"
                     : zymavel::fmt_is_audio(&r) ? "audio"
                                                 : "other";
  const std::string energy =
      r.energy_present ? std::to_string(r.energy) : std::string("none");
  printf("status=%d type=%u version=%u kind=%s seq=%u ts=%u frame_code=%u "
         "rate_index=%u codec=%u channels=%u energy=%s subtype=%u\n",
         status, r.packet_type, r.version, kind, r.sequence, r.timestamp,
         r.frame_size, r.rate_index, r.codec, r.channels, energy.c_str(),
         r.subtype);
  // Walking the payloads advances the frame it is given, so the walk uses a copy and `r` stays at
  // the first payload for the FEC part below.
  zymavel::frame_s walk = r;
  int payloads = 0;
  int rc;
  const uint8_t* p;
  size_t n;
  // A result of 0 means another payload was found and 1 is the normal end. With another result the
  // code is printed in place of the count.
  while ((rc = zymavel::fmt_payload(&walk, &p, &n)) == 0)
    ++payloads;
  if (rc == 1)
    printf("payloads=%d\n", payloads);
  else
    printf("payload_status=%d\n", rc);
  mavel::audio::AudioPacketMetadata md;
  const char* error = nullptr;
  if (vexa::audio::SonqParser::ParseMetadata(r, &md, &error)) {
    printf("meta rate=%d format=%d frame_ms=%d\n", md.sample_rate,
           static_cast<int>(md.codec_format), md.frame_length_ms);
  } else {
    printf("meta error=\"%s\"\n", error ? error : "");
  }
  if (status == 0 && zymavel::fmt_is_fec(&r)) {
    zymavel::frame_s f = r;
    const uint8_t* frame = nullptr;
    size_t size = 0;
    zymavel::fmt_payload(&f, &frame, &size);
    // The buffer is given the timer and the parser the buffer, so this order of declaration
    // destroys each user before what it points to.
    mav_webrtc::TickTimer timer;
    mav_webrtc::PacketBuffer buffer(1200, &timer, "sonq-read");
    vexa::audio::SonqParser parser(&buffer);
    mavel::audio::AudioPacket packet;
    packet.payload.SetData(data, bytes.size());
    const bool valid = parser.ParsePacket(&packet);
    // The fields below reach up to frame[9], so ten bytes are needed. A frame that is absent or
    // shorter prints only valid=0.
    if (frame && size >= 10) {
      const unsigned index = frame[5], k = frame[6];
      // The sum is cut to 16 bits so that it wraps like a sequence number. With k = 4, index = 5
      // and 2 in bytes 8 and 9, first is 4 + 2 - 5 = 1; with 0 in those bytes it is 65535.
      const unsigned first =
          static_cast<uint16_t>(k + (frame[8] << 8 | frame[9]) - index);
      printf("fec valid=%d k=%u m=%u index=%u len=%u first=%u\n", valid ? 1 : 0,
             k, frame[7], index, frame[3] << 8 | frame[4], first);
    } else {
      printf("fec valid=0\n");
    }
  }
  // The exit code follows the header decode alone; metadata or FEC errors show only in the printed
  // lines.
  return status == 0 ? 0 : 1;
}

}  // namespace kora_probe
