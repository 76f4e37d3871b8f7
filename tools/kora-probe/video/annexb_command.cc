// annexb --to-avcc|--from-avcc [--hevc] < IN > OUT: an Annex B stream on
// standard input rewritten as 4-byte length-prefixed units, or the reverse
// (four-byte start codes). The layout rules are the same for H.264 and
// HEVC; --hevc is accepted for symmetry with the codec utilities.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/kora-probe/video/video_commands.h"
#include "video/mac/Utils/Codec/zyc_codec_utils.h"

namespace kora_probe {

int RunAnnexB(const std::vector<std::string>& args) {
  int direction = 0;  // 1 to length-prefixed, 2 to Annex B
  for (const std::string& a : args) {
    if (a == "--to-avcc" && !direction)
      direction = 1;
    else if (a == "--from-avcc" && !direction)
      direction = 2;
    else if (a != "--hevc")
      return UsageError("annexb");
  }
  if (!direction)
    return UsageError("annexb");
  const std::string in = ReadStdin();
  const auto* data = reinterpret_cast<const uint8_t*>(in.data());
  const std::vector<uint8_t> out =
      direction == 1
          ? mavel::ZyCCodecUtils::lengthPrefixedFromNalus(
                mavel::ZyCCodecUtils::annexBNalusFrom(data, in.size()))
          : mavel::ZyCCodecUtils::annexBFromLengthPrefixed(data, in.size());
  fwrite(out.data(), 1, out.size(), stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace kora_probe
