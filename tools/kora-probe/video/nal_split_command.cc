// nal-split --codec h264|h265 [--three-byte] [--length-size N] < DATA: the
// NAL units of the data on standard input, one line each ("nal kind=K
// size=S first=HH"), then "units=N".
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/common/video_avc_parser.h"
#include "video/common/video_hevc_parser.h"

namespace kora_probe {

int RunNalSplit(const std::vector<std::string>& args) {
  std::string codec;
  bool three_byte = false;
  // -1 means the option was not given, and the parser then keeps its own length size.
  int length_size = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--codec" && i + 1 < args.size()) {
      codec = args[++i];
    } else if (args[i] == "--three-byte") {
      three_byte = true;
    } else if (args[i] == "--length-size" && i + 1 < args.size()) {
      if (!mav_base::StringToInt(args[++i], &length_size))
        return UsageError("nal-split");
    } else {
      return UsageError("nal-split");
    }
  }
  // The codec is matched after all options are read, so a missing name and an unknown one both end
  // in the usage error.
  std::unique_ptr<mavel::video::VideoParser> parser;
  if (codec == "h264")
    parser = std::make_unique<mavel::video::VideoAVCParser>();
  else if (codec == "h265")
    parser = std::make_unique<mavel::video::VideoHEVCParser>();
  else
    return UsageError("nal-split");
  parser->set_accepts_three_byte_start_code(three_byte);
  // The upper bound is tested before the cast, because 256 would become 0 as a uint8_t. The number
  // is passed on as typed, with nothing subtracted, and the parser decides whether to take it. A
  // refusal returns 2.
  if (length_size >= 0 &&
      (length_size > 255 || !parser->SetAVCCNALULengthSizeMinusOne(
                                static_cast<uint8_t>(length_size)))) {
    fprintf(stderr, "nal-split: length size %d refused (1, 2 or 4)\n",
            length_size);
    return 2;
  }
  const std::string data = ReadStdin();
  // Both parser settings have to be made before this call, which splits the whole input in one go.
  const mavel::video::VideoParser::NalUnitList units = parser->DoParse(
      reinterpret_cast<const uint8_t*>(data.data()), data.size());
  for (const auto& unit : units) {
    printf("nal kind=%d size=%zu first=%02x\n", unit->kind, unit->data.size(),
           unit->data.cdata()[0]);
  }
  printf("units=%zu\n", units.size());
  return 0;
}

}  // namespace kora_probe
