// udt-build audio|video KEY=VALUE...: writes one UDT v3 media packet with
// the packetizer, in the order the media channels call it, and prints it as
// hex=<packet>. Numbers are decimal; tlv1000, tlv10004, tlv1008 and payload
// are hex. reliable=1 answers "reliable" for the network time (10003
// instead of 10001); probe=1 marks the finished packet as a bandwidth
// probe.
#include <stdio.h>

#include <map>
#include <set>
#include <string>

#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/internal/ntp_reliability.h"
#include "vexa/udt/udt_packetizer.h"

namespace kora_probe {

namespace {

const std::set<std::string> kCommonKeys = {
    "tinyid",   "room",       "location",  "command",  "mixed",
    "seq",      "send_time",  "reliable",  "svc",      "custom_enc",
    "tlv1000",  "tlv10004",   "tlv1008",   "timestamp", "stream_type",
    "frame_type", "payload",  "probe"};
const std::set<std::string> kVideoKeys = {
    "index",     "raw",    "fec",      "frame_index", "gop_index",
    "slices",    "slice_index", "ref", "rotation",    "profile",
    "first_seq", "pad"};
const std::set<std::string> kHexKeys = {"tlv1000", "tlv10004", "tlv1008",
                                        "payload"};

bool Reliable() {
  return true;
}

struct Fields {
  std::map<std::string, uint64_t> numbers;
  std::map<std::string, std::string> bytes;

  uint64_t Number(const char* key, uint64_t fallback) const {
    auto it = numbers.find(key);
    return it == numbers.end() ? fallback : it->second;
  }
  bool Has(const char* key) const { return numbers.count(key) != 0; }
  mavel::CopyOnWriteBuffer Buffer(const char* key) const {
    auto it = bytes.find(key);
    if (it == bytes.end())
      return mavel::CopyOnWriteBuffer();
    return mavel::CopyOnWriteBuffer(it->second);
  }
};

bool ParseFields(const std::vector<std::string>& args,
                 bool video,
                 Fields* fields) {
  for (size_t i = 1; i < args.size(); ++i) {
    const size_t eq = args[i].find('=');
    if (eq == std::string::npos)
      return false;
    const std::string key = args[i].substr(0, eq);
    const std::string value = args[i].substr(eq + 1);
    if (!kCommonKeys.count(key) && !(video && kVideoKeys.count(key)))
      return false;
    if (kHexKeys.count(key)) {
      if (!DecodeHexText(value, &fields->bytes[key]))
        return false;
      continue;
    }
    uint64_t number = 0;
    if (!mav_base::StringToUint64(value, &number))
      return false;
    fields->numbers[key] = number;
  }
  return true;
}

}  // namespace

int RunUdtBuild(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != "audio" && args[0] != "video"))
    return UsageError("udt-build");
  const bool video = args[0] == "video";
  Fields f;
  if (!ParseFields(args, video, &f))
    return UsageError("udt-build");

  vexa::internal::SetNtpReliabilityFunction(f.Number("reliable", 0) ? Reliable
                                                                    : nullptr);
  const mavel::CopyOnWriteBuffer payload = f.Buffer("payload");
  const mavel::CopyOnWriteBuffer side1000 = f.Buffer("tlv1000");
  const mavel::CopyOnWriteBuffer extra10004 = f.Buffer("tlv10004");
  const mavel::CopyOnWriteBuffer side1008 = f.Buffer("tlv1008");
  const bool svc = f.Has("svc");
  const bool custom_encryption = f.Number("custom_enc", 0) != 0;
  const uint32_t ext_length = vexa::UdtPacketizer::GetUdtV3ExtHeadLength(
      custom_encryption ? 1 : 0, svc, side1000.size(), extra10004.size(),
      side1008.size());
  if (ext_length > UINT16_MAX) {
    fprintf(stderr, "kora-probe udt-build: TLVs too long\n");
    return 2;
  }

  vexa::UdtPacketizer p(payload.size(), 0, ext_length, !video);
  p.Start()
      .SetUdtHeader(static_cast<int64_t>(f.Number("tinyid", 0)),
                    static_cast<int>(f.Number("room", 0)),
                    static_cast<int>(f.Number("location", 0)),
                    static_cast<int>(f.Number("command", 1009)),
                    static_cast<uint32_t>(f.Number("mixed", 0)),
                    static_cast<uint32_t>(f.Number("seq", 0)))
      .SetUdtHeaderTlvNtpTimestamp(f.Number("send_time", 0))
      .SetUdtHeaderTlvSvcInfo(svc, static_cast<uint8_t>(f.Number("svc", 0)))
      .SetUdtHeaderTlvCustomEncryption(custom_encryption)
      .SetControlHeader(static_cast<uint32_t>(f.Number("timestamp", 0)),
                        static_cast<int>(f.Number("stream_type", video ? 2 : 1)),
                        static_cast<int>(f.Number("frame_type", video ? 0 : 1)));
  if (video) {
    const uint8_t index = static_cast<uint8_t>(f.Number("index", 0));
    const uint8_t raw = static_cast<uint8_t>(f.Number("raw", 1));
    const uint8_t slices = static_cast<uint8_t>(f.Number("slices", 1));
    p.SetRtpHeader(index, raw, static_cast<uint8_t>(f.Number("fec", 0)),
                   slices > 1 ? 12 : 11,
                   static_cast<uint8_t>(f.Number("frame_index", 0)),
                   static_cast<uint8_t>(f.Number("gop_index", 0)))
        .SetRtpExtHeader(static_cast<uint8_t>(f.Number("slice_index", 0)),
                         slices);
    if (index == 0 && raw > 0) {
      p.SetFrameHeader(static_cast<uint8_t>(f.Number("ref", 0)),
                       static_cast<uint8_t>(f.Number("rotation", 0)),
                       static_cast<uint8_t>(f.Number("profile", 0)),
                       static_cast<uint32_t>(f.Number("first_seq", 0)),
                       static_cast<uint32_t>(f.Number("pad", 0)));
    }
  }
  p.SetPayload(payload.cdata(), payload.size())
      .SetUdtHeaderTlvAudioExtendData(side1000, vexa::udt::kTlvAudioSideData)
      .SetUdtHeaderTlvAudioExtendData(extra10004,
                                      vexa::udt::kTlvAudioExtraData)
      .SetUdtHeaderTlvAudioExtendData(side1008, vexa::udt::kTlvAudioSideData2)
      .End();
  vexa::internal::SetNtpReliabilityFunction(nullptr);

  mavel::CopyOnWriteBuffer packet = p.buffer();
  if (f.Number("probe", 0) &&
      !vexa::UdtPacketizer::MarkBandwidthProbeFlag(&packet)) {
    printf("error=probe_flag_does_not_fit\n");
    return 1;
  }
  printf("hex=%s\n", LowerHex(packet.cdata(), packet.size()).c_str());
  return 0;
}

}  // namespace kora_probe
