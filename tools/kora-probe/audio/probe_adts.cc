/*
 * Converts between bare AAC access units and ADTS framing, in memory. AdtsHeader() packs the
 * fields for one unit, and ReadAdts() unpacks the same layout frame by frame, using each frame's
 * length to find the next.
 */
#include "tools/kora-probe/audio/probe_adts.h"

namespace kora_probe {

namespace {

// The position is the frequency index stored in the header, so the order must not change: 48000 is
// 3 and 44100 is 4.
const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                      22050, 16000, 12000, 11025, 8000,  7350};

int RateIndex(int rate) {
  for (int i = 0; i < 13; ++i) {
    if (kRates[i] == rate)
      return i;
  }
  return -1;
}

}  // namespace

std::vector<uint8_t> AdtsHeader(int object_type,
                                int sample_rate,
                                int channels,
                                size_t unit_bytes) {
  const int index = RateIndex(sample_rate);
  // The frame length counts the header too, so the largest unit that fits is 8191 - 7 = 8184
  // bytes.
  const size_t length = unit_bytes + 7;
  if (index < 0 || length > 0x1fff || object_type < 1 || object_type > 4 ||
      channels < 1 || channels > 7)
    return {};
  const int profile = object_type - 1;
  // For type 2, 44100 Hz, 2 channels and a 100-byte unit, the length is 107 and the bytes are FF
  // F1 50 80 0D 7F FC.
  return {
      0xff,
      // MPEG-4, layer 0, no CRC.
      0xf1,
      static_cast<uint8_t>((profile << 6) | (index << 2) | (channels >> 2)),
      static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11)),
      static_cast<uint8_t>((length >> 3) & 0xff),
      // Buffer fullness 0x7ff (variable rate), one raw data block.
      static_cast<uint8_t>(((length & 7) << 5) | 0x1f),
      0xfc,
  };
}

bool ReadAdts(const std::string& bytes, AdtsStream* out, std::string* error) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t at = 0;
  while (at + 7 <= n) {
    // The mask checks the sync and layer bits but ignores the MPEG version and the CRC flag.
    if (p[at] != 0xff || (p[at + 1] & 0xf6) != 0xf0)
      break;
    const bool crc = (p[at + 1] & 1) == 0;
    const int profile = p[at + 2] >> 6;
    const int index = (p[at + 2] >> 2) & 0x0f;
    const int channels = ((p[at + 2] & 1) << 2) | (p[at + 3] >> 6);
    const size_t length = (static_cast<size_t>(p[at + 3] & 3) << 11) |
                          (static_cast<size_t>(p[at + 4]) << 3) |
                          (p[at + 5] >> 5);
    const size_t header = crc ? 9 : 7;
    // A length below the header size would give a negative payload, and a zero length would never
    // advance.
    if (length < header || at + length > n)
      break;
    if (out->config.empty()) {
      const int type = profile + 1;
      // Five bits of type, four of index, four of channels: AAC-LC at 44100 Hz in stereo gives 12
      // 10.
      out->config = {
          static_cast<uint8_t>((type << 3) | (index >> 1)),
          static_cast<uint8_t>(((index & 1) << 7) | (channels << 3)),
      };
    }
    out->units.emplace_back(p + at + header, p + at + length);
    at += length;
  }
  if (out->config.empty()) {
    *error = "not an ADTS stream";
    return false;
  }
  return true;
}

}  // namespace kora_probe
