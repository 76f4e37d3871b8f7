// sps-parse < BYTES: the picture size from the H.264 SPS that opens the
// bytes on standard input: "width=W height=H", or "result=none" and exit 1.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/kora-probe/room_media/room_media_commands.h"
#include "vexa/video/h264_sps_parser.h"

namespace kora_probe {

int RunSpsParse(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("sps-parse");
  const std::string bytes = ReadStdin();
  vexa::H264SpsParser parser;
  if (!parser.Parse(reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<unsigned>(bytes.size()))) {
    printf("result=none\n");
    return 1;
  }
  printf("width=%d height=%d\n", parser.GetWidth(), parser.GetHeight());
  return 0;
}

}  // namespace kora_probe
