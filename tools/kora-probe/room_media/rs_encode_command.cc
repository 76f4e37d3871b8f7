// rs-encode K M [--power]: reads K equal data blocks from standard input
// (each at most 2,048 bytes) and writes the M parity blocks of the
// Reed-Solomon code, Cauchy matrix unless --power.
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/rs_probe_util.h"
#include "vexa/fec/rs_fec.h"

namespace kora_probe {

int RunRsEncode(const std::vector<std::string>& args) {
  int k = 0, m = 0;
  if (args.size() < 2 || args.size() > 3 ||
      (args.size() == 3 && args[2] != "--power") ||
      !ParseRsShape(args[0], args[1], &k, &m)) {
    return UsageError("rs-encode");
  }
  const bool cauchy = args.size() == 2;
  std::vector<std::vector<uint8_t>> data;
  if (!SplitBlocks(ReadStdin(), k, &data)) {
    printf("error=bad_blocks\n");
    return 1;
  }
  const size_t length = data[0].size();
  vexa::RsFec fec(true);
  fec.UpdateParams(static_cast<uint8_t>(k), static_cast<uint8_t>(m), cauchy);
  std::vector<std::vector<uint8_t>> parity(m, std::vector<uint8_t>(length));
  std::vector<const uint8_t*> in;
  std::vector<uint8_t*> out;
  for (auto& block : data)
    in.push_back(block.data());
  for (auto& block : parity)
    out.push_back(block.data());
  if (!fec.Encode(in, out, static_cast<uint32_t>(length))) {
    printf("error=encode_failed\n");
    return 1;
  }
  return WriteBlocks(parity, m) ? 0 : 1;
}

}  // namespace kora_probe
