// sonq-recover [--parse-only]: sonq-stream lines on stdin, any subset and
// order. Each packet is parsed, audio is inserted as the jitter buffers do
// (into a buffer that keeps the whole stream) and recovery runs; prints
// "recovered seq=N ms=T hex=..." per rebuilt packet, then
// "fec_ratio=R groups=G". --parse-only parses only, on a 1,200 ms buffer,
// as for a deselected stream.
#include <stdio.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common_audio/neteq/packet_buffer.h"
#include "common_audio/neteq/tick_timer.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/sonq_probe_util.h"
#include "vexa/audio/sonq/sonq_parser.h"

namespace kora_probe {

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

int RunSonqRecover(const std::vector<std::string>& args) {
  bool parse_only = false;
  for (const std::string& a : args) {
    if (a != "--parse-only")
      return UsageError("sonq-recover");
    parse_only = true;
  }
  mav_webrtc::TickTimer timer;
  // A day of audio: the buffer never drops.
  mav_webrtc::PacketBuffer buffer(parse_only ? 1200 : 86400000, &timer,
                                  "sonq-recover");
  vexa::audio::SonqParser parser(&buffer);
  std::istringstream in(ReadStdin());
  std::string line;
  int bad = 0;
  while (std::getline(in, line)) {
    if (line.empty())
      continue;
    SonqStreamLine s;
    if (!ParseSonqStreamLine(line, &s)) {
      printf("error=invalid line\n");
      ++bad;
      continue;
    }
    auto packet = std::make_unique<mavel::audio::AudioPacket>();
    packet->payload.SetData(reinterpret_cast<const uint8_t*>(s.bytes.data()),
                            s.bytes.size());
    packet->timestamp = s.ms;
    packet->metadata.sequence_number = s.sequence;
    packet->type = s.kind == "fec" ? mavel::audio::kAudioPacketTypeFec
                                   : mavel::audio::kAudioPacketTypeNormal;
    if (!parser.ParsePacket(packet.get()) || parse_only)
      continue;
    if (packet->type == mavel::audio::kAudioPacketTypeNormal)
      Insert(&buffer, std::make_unique<mavel::audio::AudioPacket>(*packet));
    if (!parser.TryRecoverPackets(packet.get()))
      continue;
    for (auto& r : parser.TakeRecoveredPackets()) {
      printf("recovered %s\n",
             FormatSonqStreamLine("", r->metadata.sequence_number,
                                  r->timestamp, r->payload.cdata(),
                                  r->payload.size())
                 .substr(1)
                 .c_str());
      Insert(&buffer, std::move(r));
    }
  }
  printf("fec_ratio=%d groups=%zu\n", parser.GetFecRatio(),
         parser.group_count());
  return bad ? 1 : 0;
}

}  // namespace kora_probe
