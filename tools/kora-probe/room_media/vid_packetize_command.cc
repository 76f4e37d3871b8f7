// vid-packetize [--fec KEY,OTHER] [--stream-type T] [--tinyid N] [--room N]
// [--location N] [--custom-enc] [--ntp-ms N] [--ntp-reliable 0|1]: the video
// packetizer over frames read one a line from standard input
// ("type=T gop=G index=I ref=R pts=P [rotation=D] [profile=N] [codec=C]
// [svc=B] payload=HEX"); prints "pkt prio=P fec=0|1 seq=S mixed=M
// hex=PACKET" per packet. Sequence counters start at 1.
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/sonq_probe_util.h"
#include "tools/kora-probe/room_media/video_probe_util.h"
#include "vexa/internal/ntp_reliability.h"
#include "vexa/video/video_packetizer.h"

namespace kora_probe {

namespace {

int64_t g_ntp_ms = 0;
bool g_reliable = true;
int64_t FixedNtpUs() {
  return g_ntp_ms * 1000;
}
bool FixedReliable() {
  return g_reliable;
}

class Printer : public vexa::VideoPacketizer::Client {
 public:
  void OnPacket(std::unique_ptr<vexa::UdtPacketizer> packet,
                vexa::udt::PacketPriority priority) override {
    const auto& b = packet->buffer();
    printf("pkt prio=%d fec=%d seq=%u mixed=%u hex=%s\n",
           static_cast<int>(priority), packet->is_fec() ? 1 : 0,
           packet->sequence(), packet->mixed_sequence(),
           FormatVideoHex(b.cdata(), b.size()).c_str());
  }
  uint32_t NextRawSequence(vexa::StreamType) override { return raw_++; }
  uint32_t NextFecSequence(vexa::StreamType) override { return fec_++; }
  uint32_t NextMixedSequence(vexa::StreamType) override { return mixed_++; }

 private:
  uint32_t raw_ = 1, fec_ = 1, mixed_ = 1;
};

bool Field(const std::map<std::string, std::string>& f,
           const char* name,
           int64_t lo,
           int64_t hi,
           bool required,
           int64_t* value) {
  auto it = f.find(name);
  if (it == f.end())
    return !required;
  return ParseSonqInt(it->second, lo, hi, value);
}

}  // namespace

int RunVidPacketize(const std::vector<std::string>& args) {
  int64_t key_ratio = 0, other_ratio = 0, stream = 2, v = 0;
  vexa::internal::SelfSettings self;
  self.tinyid = 0x1122334455667788ull;
  self.room_id = 8848;
  self.location_id = 7;
  bool custom = false;
  bool fixed_ntp = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has = i + 1 < args.size();
    bool ok = true;
    if (a == "--fec" && has) {
      const std::string s = args[++i];
      const size_t comma = s.find(',');
      ok = comma != std::string::npos &&
           ParseSonqInt(s.substr(0, comma), 0, 1000, &key_ratio) &&
           ParseSonqInt(s.substr(comma + 1), 0, 1000, &other_ratio);
    } else if (a == "--stream-type" && has) {
      ok = ParseSonqInt(args[++i], 0, 255, &stream);
    } else if (a == "--tinyid" && has) {
      char* end = nullptr;
      const std::string s = args[++i];
      self.tinyid = strtoull(s.c_str(), &end, 0);
      ok = !s.empty() && end && *end == 0;
    } else if (a == "--room" && has) {
      ok = ParseSonqInt(args[++i], 0, 4294967295ll, &v);
      self.room_id = static_cast<uint32_t>(v);
    } else if (a == "--location" && has) {
      ok = ParseSonqInt(args[++i], 0, 4294967295ll, &v);
      self.location_id = static_cast<uint32_t>(v);
    } else if (a == "--custom-enc") {
      custom = true;
    } else if (a == "--ntp-ms" && has) {
      ok = ParseSonqInt(args[++i], 0, INT64_C(1) << 50, &g_ntp_ms);
      fixed_ntp = true;
    } else if (a == "--ntp-reliable" && has) {
      ok = ParseSonqInt(args[++i], 0, 1, &v);
      g_reliable = v == 1;
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError("vid-packetize");
  }
  if (fixed_ntp)
    vexa::internal::SetNtpTimestampFunction(&FixedNtpUs);
  vexa::internal::SetNtpReliabilityFunction(&FixedReliable);
  Printer printer;
  vexa::VideoPacketizer packetizer(static_cast<vexa::StreamType>(stream),
                                   &printer);
  vexa::internal::CryptoState crypto;
  packetizer.SetInfo(&self, &crypto);
  packetizer.SetFecRatio(static_cast<unsigned>(key_ratio),
                         static_cast<unsigned>(other_ratio));
  packetizer.SetCustomEncryption(custom);
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    if (line.empty())
      continue;
    std::map<std::string, std::string> f;
    int64_t type = 0, gop = 0, index = 0, ref = 0, pts = 0, rotation = 0,
            profile = 1, codec = 0, svc = -1;
    std::vector<uint8_t> payload;
    const bool ok = ParseVideoFields(line, &f) &&
                    Field(f, "type", 0, 65535, true, &type) &&
                    Field(f, "gop", 0, 255, true, &gop) &&
                    Field(f, "index", 0, 255, true, &index) &&
                    Field(f, "ref", 0, 255, true, &ref) &&
                    Field(f, "pts", 0, INT64_C(1) << 40, true, &pts) &&
                    Field(f, "rotation", 0, 270, false, &rotation) &&
                    Field(f, "profile", 0, 255, false, &profile) &&
                    Field(f, "codec", 0, 3, false, &codec) &&
                    Field(f, "svc", 0, 255, false, &svc) &&
                    f.count("payload") && ParseVideoHex(f["payload"], &payload);
    if (!ok) {
      fprintf(stderr, "kora-probe vid-packetize: bad frame line: %s\n",
              line.c_str());
      status = 1;
      continue;
    }
    auto frame = std::make_unique<mavel::video::VideoFrame>();
    frame->data = mavel::CopyOnWriteBuffer(payload.data(), payload.size());
    frame->frame_type = static_cast<int32_t>(type);
    frame->gop_index = static_cast<uint64_t>(gop);
    frame->frame_index = static_cast<uint64_t>(index);
    frame->reference_frame_index = static_cast<uint64_t>(ref);
    frame->pts = pts;
    frame->rotation = static_cast<int32_t>(rotation);
    frame->profile = static_cast<int32_t>(profile);
    frame->codec = static_cast<int32_t>(codec);
    if (svc >= 0) {
      frame->svc = true;
      frame->svc_info = static_cast<uint8_t>(svc);
    }
    packetizer.PacketizeFrame(std::move(frame));
  }
  vexa::internal::SetNtpTimestampFunction(nullptr);
  vexa::internal::SetNtpReliabilityFunction(nullptr);
  return status;
}

}  // namespace kora_probe
