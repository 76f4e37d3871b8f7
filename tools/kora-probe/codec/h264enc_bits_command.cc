// h264enc-bits: reads one writer operation a line ("u N V", "ue V", "se V",
// "te R V", "trailing", "flush") and prints "hex=BYTES bits=N": the whole
// bytes the writer holds after the last operation and the bits written.
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "codec/h264_encoder/bit_writer.h"
#include "tools/kora-probe/codec/codec_commands.h"

namespace kora_probe {

namespace {

using namespace Qv264Enc;

bool Apply(TagBitStringAux* bs, const std::string& line) {
  std::istringstream words(line);
  std::string op;
  words >> op;
  long long a = 0, b = 0;
  if (op == "u") {
    if (!(words >> a >> b) || a < 0 || a > 32 || b < 0 ||
        (a < 32 && (b >> a) != 0))
      return false;
    BsWriteBits(bs, static_cast<int32_t>(a), static_cast<uint32_t>(b));
  } else if (op == "ue") {
    if (!(words >> a) || a < 0 || a > 0xfffffffeLL)
      return false;
    BsWriteUE(bs, static_cast<uint32_t>(a));
  } else if (op == "se") {
    if (!(words >> a) || a < -0x7fffffffLL || a > 0x7fffffffLL)
      return false;
    BsWriteSE(bs, static_cast<int32_t>(a));
  } else if (op == "te") {
    if (!(words >> a >> b) || a < 1 || b < 0 || b > 0xfffffffeLL ||
        (a == 1 && b > 1))
      return false;
    BsWriteTE(bs, static_cast<int32_t>(a), static_cast<uint32_t>(b));
  } else if (op == "trailing") {
    BsRbspTrailingBits(bs);
  } else if (op == "flush") {
    BsFlush(bs);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int RunH264EncBits(const std::vector<std::string>& args) {
  if (!args.empty()) {
    fprintf(stderr, "h264enc-bits: no arguments expected\n");
    return 2;
  }
  std::vector<std::string> lines;
  char buffer[256];
  while (fgets(buffer, sizeof(buffer), stdin)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (!line.empty())
      lines.push_back(line);
  }
  // Each operation writes at most 63 bits; a flush adds its slack.
  std::vector<uint8_t> out(lines.size() * 8 + 16, 0);
  TagBitStringAux bs;
  BsInit(&bs, out.data(), static_cast<int32_t>(out.size()));
  for (const std::string& line : lines) {
    if (!Apply(&bs, line)) {
      fprintf(stderr, "h264enc-bits: cannot read \"%s\"\n", line.c_str());
      return 1;
    }
  }
  const int32_t bits = BsGetBitsPos(&bs);
  // Store the accumulator's whole bytes without moving the writer.
  TagBitStringAux copy = bs;
  BsFlush(&copy);
  std::string hex;
  char byte[3];
  for (int32_t i = 0; i < bits / 8; ++i) {
    snprintf(byte, sizeof(byte), "%02x", out[i]);
    hex += byte;
  }
  printf("hex=%s bits=%d\n", hex.c_str(), bits);
  return 0;
}

}  // namespace kora_probe
