// sei --encode TYPE HEX [--hevc] [--start-code]: the SEI unit that carries
// the payload HEX with payload type TYPE ("hex=..."). sei --decode HEX
// [--hevc]: the payload type and payload of a unit given without start
// code ("type=T payload=HEX").
#include <stdio.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "tools/kora-probe/video/video_commands.h"
#include "video/common/sei_codec.h"
#include "video/common/video_frame.h"

namespace kora_probe {

namespace {

// Empty text is answered here without the converter and leaves out as it was, so an empty payload
// can be encoded.
bool ReadHex(const std::string& hex, std::string* out) {
  return hex.empty() || mav_base::HexStringToString(hex, out);
}

std::string Hex(const mavel::CopyOnWriteBuffer& bytes) {
  std::string out;
  // Two digits and the terminating zero that snprintf writes.
  char pair[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(pair, sizeof(pair), "%02x", bytes.cdata()[i]);
    out += pair;
  }
  return out;
}

}  // namespace

// The two switches may stand anywhere. The remaining words keep their order, and their number and
// first word choose the mode.
int RunSei(const std::vector<std::string>& args) {
  bool hevc = false;
  bool start_code = false;
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    if (a == "--hevc")
      hevc = true;
    else if (a == "--start-code")
      start_code = true;
    else
      rest.push_back(a);
  }
  std::string bytes;
  if (rest.size() == 3 && rest[0] == "--encode") {
    int type = 0;
    // The type is passed on as a uint8_t, so 256 is refused here instead of turning into 0.
    if (!mav_base::StringToInt(rest[1], &type) || type < 0 || type > 255 ||
        !ReadHex(rest[2], &bytes)) {
      return UsageError("sei");
    }
    const mavel::CopyOnWriteBuffer unit = mavel::video::SeiCodec::Encode(
        mavel::CopyOnWriteBuffer(bytes), static_cast<uint8_t>(type),
        hevc ? mavel::video::kVideoCodecH265 : mavel::video::kVideoCodecH264,
        start_code);
    printf("hex=%s\n", Hex(unit).c_str());
    return 0;
  }
  // A start code applies to encoding alone; with --decode the switch falls through to the usage
  // error.
  if (rest.size() == 2 && rest[0] == "--decode" && !start_code) {
    if (!ReadHex(rest[1], &bytes))
      return UsageError("sei");
    // Starts at 0 so that the line below prints a defined value even if Decode leaves it alone.
    uint32_t type = 0;
    const mavel::CopyOnWriteBuffer payload = mavel::video::SeiCodec::Decode(
        mavel::CopyOnWriteBuffer(bytes),
        hevc ? mavel::video::SeiCodec::kH265 : mavel::video::SeiCodec::kH264,
        &type);
    printf("type=%u payload=%s\n", type, Hex(payload).c_str());
    return 0;
  }
  return UsageError("sei");
}

}  // namespace kora_probe
