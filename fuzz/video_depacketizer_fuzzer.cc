// The video depacketizer and the H.264 SPS reader on bytes as the network
// delivers them.
//
// Input: a run of records, each a 2-byte length, a kind byte and that many
// bytes. Kind bit 0: the bytes are an SPS candidate for the SPS reader;
// otherwise they are the payload of one video packet (RTP header onward)
// with the kind's upper bits as the packet kind and the frame type, and go
// to AssembleFrame. Nothing may read outside the bytes given.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "testing/simple_test_tick_clock.h"
#include "vexa/video/h264_sps_parser.h"
#include "vexa/video/video_depacketizer.h"

namespace {

class NullClient : public vexa::VideoDepacketizer::Client {
 public:
  void OnSeqRecoveredByFec(const std::vector<unsigned int>&) override {}
  void OnPacketParsedErrorNotify() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullClient client;
  mav_base::SimpleTestTickClock clock;
  vexa::VideoDepacketizer depacketizer(
      &client, vexa::internal::InnerChannelId(1, 2), nullptr, &clock);
  uint32_t seq = 0;
  size_t at = 0;
  while (at + 3 <= size) {
    const size_t length = (size_t{data[at]} << 8) | data[at + 1];
    const uint8_t kind = data[at + 2];
    at += 3;
    const size_t take = length < size - at ? length : size - at;
    // A copy of exactly the record, so that a read past it is caught.
    std::vector<uint8_t> record(data + at, data + at + take);
    at += take;
    if (kind & 1) {
      vexa::H264SpsParser parser;
      parser.Parse(record.data(), static_cast<unsigned>(record.size()));
      continue;
    }
    vexa::PacketInfo info;
    info.kind = (kind & 2) ? vexa::kPacketTypeOldMedia : vexa::kPacketTypeUdtV3;
    info.seq = ++seq;
    info.timestamp = kind >> 4;
    info.frame_type = (kind & 4) ? 0 : 1;
    short gop = -1, index = -1;
    depacketizer.AssembleFrame(
        mavel::CopyOnWriteBuffer(record.data(), record.size()),
        clock.NowTicks(), info, &gop, &index);
    if (kind & 8) {
      clock.Advance(mav_base::TimeDelta::FromSeconds(3));
      depacketizer.CleanupObsoleteCache();
    }
  }
  return 0;
}
