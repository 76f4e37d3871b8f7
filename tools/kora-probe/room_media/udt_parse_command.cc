// udt-parse: reads a room datagram as hex text on standard input and prints
// what the reader makes of it: "kind=K ok=0|1" and the parse result on one
// line, then for a UDT v3 packet a line "ext" with the TLVs it carries.
// Exit 1 when the packet does not parse.
#include <inttypes.h>
#include <stdio.h>

#include <string>

#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/udt/udt_packet_reader.h"

namespace kora_probe {

namespace {

void PrintBuffer(const char* name,
                 const std::optional<mavel::CopyOnWriteBuffer>& b) {
  if (b)
    printf(" %s=%s", name, LowerHex(b->cdata(), b->size()).c_str());
}

void PrintExt(const uint8_t* data, const vexa::PacketInfo& info) {
  vexa::PacketExtInfo ext;
  vexa::ParseExtraPacketInfo(data + info.ext_offset, info.ext_length, &ext);
  printf("ext");
  if (ext.send_time_10003)
    printf(" send_time_10003=%u", unsigned{*ext.send_time_10003});
  if (ext.send_time_10001)
    printf(" send_time_10001=%u", unsigned{*ext.send_time_10001});
  if (ext.svc)
    printf(" svc=%u", unsigned{*ext.svc});
  if (ext.server_mix)
    printf(" server_mix=%u", unsigned{*ext.server_mix});
  PrintBuffer("tlv1000", ext.tlv1000);
  PrintBuffer("tlv10004", ext.tlv10004);
  PrintBuffer("tlv1008", ext.tlv1008);
  PrintBuffer("tlv10020", ext.tlv10020);
  printf("\n");
}

}  // namespace

int RunUdtParse(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("udt-parse");
  std::string packet;
  if (!DecodeHexText(ReadStdin(), &packet)) {
    fprintf(stderr, "kora-probe udt-parse: standard input is not hex\n");
    return 2;
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(packet.data());
  vexa::PacketInfo info;
  const bool ok = vexa::ParsePacket(data, packet.size(), &info);
  printf("kind=%d ok=%d", static_cast<int>(info.kind), ok ? 1 : 0);
  if (info.kind == vexa::kPacketTypeSignal) {
    printf(" head_offset=%u head_length=%u payload_offset=%" PRIu64
           " payload_length=%" PRIu64 "\n",
           info.head_offset, info.head_length, info.payload_offset,
           info.payload_length);
  } else {
    printf(" payload_offset=%" PRIu64 " payload_length=%" PRIu64
           " ext_offset=%" PRIu64 " ext_length=%" PRIu64 " tinyid=%" PRIu64
           " stream_type=%u mixed_seq=%u room_id=%u seq=%u command=%u"
           " timestamp=%u frame_type=%u\n",
           info.payload_offset, info.payload_length, info.ext_offset,
           info.ext_length, info.tinyid, info.stream_type, info.mixed_seq,
           info.room_id, info.seq, unsigned{info.command}, info.timestamp,
           unsigned{info.frame_type});
  }
  if (ok && info.kind == vexa::kPacketTypeUdtV3)
    PrintExt(data, info);
  return ok ? 0 : 1;
}

}  // namespace kora_probe
