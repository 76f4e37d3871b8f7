#include "video/mac/Utils/Codec/zyc_codec_utils.h"

namespace mavel {

std::optional<ZyCCodecUtils::StartCode> ZyCCodecUtils::searchNalStartFrom(
    const uint8_t* data,
    size_t length) {
  if (!data || length < 4)
    return std::nullopt;
  for (size_t i = 0; i + 3 < length; ++i) {
    if (data[i + 2] > 1) {
      i += 2;  // no code can begin at i, i + 1 or i + 2
      continue;
    }
    if (data[i] != 0 || data[i + 1] != 0)
      continue;
    if (data[i + 2] == 1)
      return StartCode{i + 3, 3};
    if (data[i + 3] == 1 && i + 4 < length)
      return StartCode{i + 4, 4};
  }
  return std::nullopt;
}

std::vector<std::vector<uint8_t>> ZyCCodecUtils::annexBNalusFrom(
    const uint8_t* data,
    size_t length) {
  std::vector<std::vector<uint8_t>> units;
  if (!data)
    return units;
  size_t at = 0;
  while (at < length) {
    std::optional<StartCode> code = searchNalStartFrom(data + at, length - at);
    if (!code) {
      units.emplace_back(data + at, data + length);
      break;
    }
    const size_t begin = at + code->position - code->length;
    if (begin > at)
      units.emplace_back(data + at, data + begin);
    at += code->position;
  }
  return units;
}

std::vector<uint8_t> ZyCCodecUtils::annexBFromLengthPrefixed(
    const uint8_t* data,
    size_t length) {
  std::vector<uint8_t> out;
  if (!data)
    return out;
  size_t at = 0;
  while (length >= 4 && at < length - 4) {
    const size_t n = (size_t{data[at]} << 24) | (size_t{data[at + 1]} << 16) |
                     (size_t{data[at + 2]} << 8) | data[at + 3];
    if (n > length - at - 4)
      break;
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), data + at + 4, data + at + 4 + n);
    at += n + 4;
  }
  return out;
}

std::vector<uint8_t> ZyCCodecUtils::lengthPrefixedFromNalus(
    const std::vector<std::vector<uint8_t>>& nalus) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& u : nalus) {
    const uint32_t n = static_cast<uint32_t>(u.size());
    const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8),
                            uint8_t(n)};
    out.insert(out.end(), len, len + 4);
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

}  // namespace mavel
