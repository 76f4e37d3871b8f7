// sonq-write audio|eos|fec [seq=N] [ts=N] [rate=HZ] [channels=N]
// [frame_ms=N] [energy=N|none] [entries=HEX16,...] [values=N,...]
// [payload=HEX]: one Sonq packet from the writer input the packetizer fills
// (ts is the header timestamp) -> "hex=...".
#include <stdio.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/sonq_probe_util.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/audio/sonq/sonq_format.h"
#include "vexa/audio/sonq/sonq_packetizer.h"

namespace kora_probe {

namespace {

// An empty string gives no parts and a trailing comma adds none, but "1,,2" gives an empty middle
// part, which the callers then check.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ','))
    parts.push_back(part);
  return parts;
}

}  // namespace

int RunSonqWrite(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("sonq-write");
  const std::string kind = args[0];
  if (kind != "audio" && kind != "eos" && kind != "fec")
    return UsageError("sonq-write");
  zymavel::fmt_enc_info_s info;
  // Kept apart from `info` because the packet holds codes, not these units; they are converted
  // once all arguments are read.
  int64_t rate = 48000, frame_ms = 20;
  std::string payload;
  info.energy_present = true;
  for (size_t i = 1; i < args.size(); ++i) {
    const size_t eq = args[i].find('=');
    if (eq == std::string::npos)
      return UsageError("sonq-write");
    const std::string key = args[i].substr(0, eq);
    const std::string value = args[i].substr(eq + 1);
    int64_t v = 0;
    bool ok = true;
    if (key == "seq") {
      // The fields are assigned before `ok` is tested. That does no harm, because a false `ok`
      // returns before `info` is used.
      ok = ParseSonqInt(value, 0, 65535, &v);
      info.sequence = static_cast<uint16_t>(v);
    } else if (key == "ts") {
      ok = ParseSonqInt(value, 0, 0xFFFFFFFFll, &v);
      info.timestamp = static_cast<uint32_t>(v);
    } else if (key == "rate") {
      ok = ParseSonqInt(value, 0, 1000000, &rate);
    } else if (key == "channels") {
      ok = ParseSonqInt(value, 1, 255, &v);
      info.channels = static_cast<uint8_t>(v);
    } else if (key == "frame_ms") {
      ok = ParseSonqInt(value, 0, 1000, &frame_ms);
    } else if (key == "energy") {
      if (value == "none") {
        info.energy_present = false;
      } else {
        ok = ParseSonqInt(value, 0, 65535, &v);
        info.energy = static_cast<uint16_t>(v);
      }
    } else if (key == "entries") {
      const auto parts = SplitCommas(value);
      // The count is checked before the loop, as it bounds the writes into info.entries. Each part
      // must be 16 hex digits, which are the 8 bytes that memcpy copies.
      ok = parts.size() <= zymavel::kFmtMaxEntries;
      for (size_t n = 0; ok && n < parts.size(); ++n) {
        std::string bytes;
        ok = parts[n].size() == 16 && DecodeHexText(parts[n], &bytes);
        if (ok)
          memcpy(info.entries[n], bytes.data(), 8);
      }
      info.entry_count = static_cast<uint8_t>(parts.size());
    } else if (key == "values") {
      // Fills the values only; the entry count comes from entries= alone.
      const auto parts = SplitCommas(value);
      ok = parts.size() <= zymavel::kFmtMaxEntries;
      for (size_t n = 0; ok && n < parts.size(); ++n) {
        ok = ParseSonqInt(parts[n], 0, 65535, &v);
        info.values[n] = static_cast<uint16_t>(v);
      }
    } else if (key == "payload") {
      ok = DecodeHexText(value, &payload);
    } else {
      ok = false;
    }
    if (!ok)
      return UsageError("sonq-write");
  }
  uint8_t out[vexa::audio::SonqPacketizer::kPacketBufferSize];
  size_t size = 0;
  // An FEC packet starts from a fresh input that takes over just the timestamp and the sequence.
  // Arguments such as channels=2 or energy=5 are still checked, but do not reach the packet; the
  // payload does.
  if (kind == "fec") {
    zymavel::fmt_enc_info_s fec;
    fec.flags = 0x0E;
    fec.packet_type = zymavel::kFmtTypeFec;
    fec.timestamp = info.timestamp;
    fec.sequence = info.sequence;
    info = fec;
  } else {
    info.flags = 0xBF;
    info.packet_type = zymavel::kFmtTypeAudio;
    info.codec = 14;
    // The packetizer's own mappings turn hertz and milliseconds into header codes, so the probe
    // and the packetizer cannot drift apart.
    info.rate_index =
        vexa::audio::SonqPacketizer::RateIndex(static_cast<int>(rate));
    info.frame_size =
        vexa::audio::SonqPacketizer::FrameSizeCode(static_cast<int>(frame_ms));
  }
  // End of stream is written in one call and does not use payload=. The other kinds go through
  // begin, payload and end on one shared state, and the size is set only by the last step.
  if (kind == "eos") {
    zymavel::fmt_enc_eos_v3(&info, out, sizeof(out), &size);
  } else {
    zymavel::fmt_enc_s state;
    zymavel::fmt_enc_begin_v3(&info, out, sizeof(out), &state);
    zymavel::fmt_enc_payload_v3(
        &state, reinterpret_cast<const uint8_t*>(payload.data()),
        payload.size());
    zymavel::fmt_enc_end_v3(&state, &size);
  }
  printf("hex=%s\n", LowerHex(out, size).c_str());
  return 0;
}

}  // namespace kora_probe
