// vid-depacketize [--out FILE]: the video depacketizer over packets read
// one a line from standard input (hex, or a vid-packetize "pkt" line; a
// leading "t=MS " sets the test clock first; "cleanup", "reset" and
// "stats" run those operations). Prints "frame ..." per frame,
// "recovered seqs=S,..." when FEC rebuilt packets, "parse_error" per
// header the depacketizer refused, "stats fps=F redundancy=R", and last
// "frames=N". --out appends every frame's payload to FILE.
#include <stdio.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/md5.h"
#include "testing/simple_test_tick_clock.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/sonq_probe_util.h"
#include "tools/kora-probe/room_media/video_probe_util.h"
#include "vexa/udt/udt_packet_reader.h"
#include "vexa/video/video_depacketizer.h"

namespace kora_probe {

namespace {

class Printer : public vexa::VideoDepacketizer::Client {
 public:
  void OnSeqRecoveredByFec(const std::vector<unsigned int>& seqs) override {
    if (seqs.empty())
      return;
    std::string text;
    for (unsigned int s : seqs)
      text += (text.empty() ? "" : ",") + std::to_string(s);
    printf("recovered seqs=%s\n", text.c_str());
  }
  void OnPacketParsedErrorNotify() override { printf("parse_error\n"); }
};

}  // namespace

int RunVidDepacketize(const std::vector<std::string>& args) {
  std::string out_path;
  if (args.size() == 2 && args[0] == "--out")
    out_path = args[1];
  else if (!args.empty())
    return UsageError("vid-depacketize");
  FILE* out = nullptr;
  if (!out_path.empty()) {
    out = fopen(out_path.c_str(), "wb");
    if (!out) {
      fprintf(stderr, "kora-probe vid-depacketize: cannot write %s\n",
              out_path.c_str());
      return 1;
    }
  }
  mav_base::SimpleTestTickClock clock;
  const mav_base::TimeTicks origin = clock.NowTicks();
  Printer printer;
  vexa::VideoDepacketizer depacketizer(
      &printer, vexa::internal::InnerChannelId(1, 2), nullptr, &clock);
  int frames = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("t=", 0) == 0) {
      const size_t space = line.find(' ');
      int64_t ms = 0;
      if (!ParseSonqInt(
              line.substr(2, space == std::string::npos ? std::string::npos
                                                        : space - 2),
              0, INT64_C(1) << 40, &ms)) {
        printf("parse_error\n");
        continue;
      }
      clock.SetNowTicks(origin + mav_base::TimeDelta::FromMilliseconds(ms));
      line = space == std::string::npos ? "" : line.substr(space + 1);
    }
    if (line.empty())
      continue;
    if (line == "cleanup") {
      depacketizer.CleanupObsoleteCache();
      continue;
    }
    if (line == "reset") {
      depacketizer.Reset();
      continue;
    }
    if (line == "stats") {
      const auto stats = depacketizer.GetStats();
      printf("stats fps=%u redundancy=%u\n", stats.frame_rate,
             static_cast<unsigned>(stats.fec_percent));
      continue;
    }
    std::string hex = line;
    const size_t at = line.find("hex=");
    if (line.rfind("pkt ", 0) == 0 && at != std::string::npos)
      hex = line.substr(at + 4);
    std::vector<uint8_t> bytes;
    vexa::PacketInfo info;
    mavel::CopyOnWriteBuffer packet;
    if (ParseVideoHex(hex, &bytes))
      packet = mavel::CopyOnWriteBuffer(bytes.data(), bytes.size());
    if (bytes.empty() || !vexa::ParsePacket(packet, &info) ||
        (info.kind != vexa::kPacketTypeUdtV3 &&
         info.kind != vexa::kPacketTypeOldMedia)) {
      printf("parse_error\n");
      continue;
    }
    short gop = -1, index = -1;
    auto frame = depacketizer.AssembleFrame(
        packet.Slice(info.payload_offset, info.payload_length),
        clock.NowTicks(), info, &gop, &index);
    if (!frame)
      continue;
    ++frames;
    const std::string md5 = mav_base::MD5String(
        mav_base::StringPiece(frame->data.cdata<char>(), frame->data.size()));
    printf(
        "frame gop=%llu index=%llu ref=%llu type=%d pts=%lld rotation=%d "
        "profile=%d codec=%d first_seq=%u size=%zu md5=%s\n",
        static_cast<unsigned long long>(frame->gop_index),
        static_cast<unsigned long long>(frame->frame_index),
        static_cast<unsigned long long>(frame->reference_frame_index),
        frame->frame_type, static_cast<long long>(frame->pts), frame->rotation,
        frame->profile, frame->codec, frame->first_packet_seq,
        frame->data.size(), md5.c_str());
    if (out && frame->data.size())
      fwrite(frame->data.cdata(), 1, frame->data.size(), out);
  }
  if (out)
    fclose(out);
  printf("frames=%d\n", frames);
  return 0;
}

}  // namespace kora_probe
