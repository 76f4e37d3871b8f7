// Test helper: splits an Annex B elementary stream (H.264 or HEVC) into
// access units, each with whether it holds an IDR/IRAP picture.
#ifndef VIDEO_MAC_DECODE_TEST_ANNEXB_ACCESS_UNITS_H_
#define VIDEO_MAC_DECODE_TEST_ANNEXB_ACCESS_UNITS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace mavel {
namespace test {

struct AccessUnit {
  std::string bytes;
  bool key = false;
};

inline std::vector<AccessUnit> SplitAccessUnits(const std::string& stream,
                                                bool hevc) {
  // Start offsets of NAL units (after their start codes), with the offset
  // of the start code itself.
  struct Nal {
    size_t code;
    size_t payload;
  };
  std::vector<Nal> nals;
  const size_t n = stream.size();
  for (size_t i = 0; i + 3 <= n; ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      const size_t code = (i > 0 && stream[i - 1] == 0) ? i - 1 : i;
      nals.push_back({code, i + 3});
      i += 2;
    }
  }
  std::vector<AccessUnit> units;
  bool haveSlice = false;
  for (size_t k = 0; k < nals.size(); ++k) {
    const size_t end = k + 1 < nals.size() ? nals[k + 1].code : n;
    if (nals[k].payload >= end)
      continue;
    const uint8_t h0 = static_cast<uint8_t>(stream[nals[k].payload]);
    const uint8_t next =
        nals[k].payload + (hevc ? 2 : 1) < end
            ? static_cast<uint8_t>(stream[nals[k].payload + (hevc ? 2 : 1)])
            : 0;
    bool vcl, firstSlice, key, prefix;
    if (hevc) {
      const int type = (h0 >> 1) & 0x3f;
      vcl = type < 32;
      key = type >= 16 && type <= 21;
      prefix = (type >= 32 && type <= 35) || type == 39;
    } else {
      const int type = h0 & 0x1f;
      vcl = type == 1 || type == 5;
      key = type == 5;
      prefix = type == 6 || type == 7 || type == 8 || type == 9;
    }
    firstSlice = vcl && (next & 0x80);
    if (units.empty() || (haveSlice && (prefix || firstSlice))) {
      units.emplace_back();
      haveSlice = false;
    }
    units.back().bytes.append(stream, nals[k].code, end - nals[k].code);
    if (vcl)
      haveSlice = true;
    if (key)
      units.back().key = true;
  }
  return units;
}

}  // namespace test
}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_TEST_ANNEXB_ACCESS_UNITS_H_
