// rs-decode K M LOST [--power]: reads the K + M blocks of a Reed-Solomon
// code word from standard input (lost ones with any bytes), LOST naming the
// lost block numbers comma-separated (0 to K-1 data, K to K+M-1 parity;
// "-" for none), and writes the K data blocks; error=decode_failed with
// exit 1 when the decoder refuses.
#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/rs_probe_util.h"
#include "vexa/fec/rs_fec.h"

namespace kora_probe {

int RunRsDecode(const std::vector<std::string>& args) {
  int k = 0, m = 0;
  if (args.size() < 3 || args.size() > 4 ||
      (args.size() == 4 && args[3] != "--power") ||
      !ParseRsShape(args[0], args[1], &k, &m)) {
    return UsageError("rs-decode");
  }
  const bool cauchy = args.size() == 3;
  std::set<int> lost;
  if (args[2] != "-") {
    for (const std::string& item : mav_base::SplitString(
             args[2], ",", mav_base::TRIM_WHITESPACE,
             mav_base::SPLIT_WANT_ALL)) {
      int b = 0;
      if (!mav_base::StringToInt(item, &b) || b < 0 || b >= k + m)
        return UsageError("rs-decode");
      lost.insert(b);
    }
  }
  std::vector<std::vector<uint8_t>> blocks;
  if (!SplitBlocks(ReadStdin(), k + m, &blocks)) {
    printf("error=bad_blocks\n");
    return 1;
  }
  const size_t length = blocks[0].size();
  std::vector<uint8_t*> data;
  std::vector<const uint8_t*> parity;
  std::vector<uint32_t> data_indices, parity_indices;
  for (int b = 0; b < k + m; ++b) {
    if (b < k)
      data.push_back(blocks[b].data());
    else
      parity.push_back(blocks[b].data());
    if (lost.count(b))
      continue;
    if (b < k)
      data_indices.push_back(static_cast<uint32_t>(b));
    else
      parity_indices.push_back(static_cast<uint32_t>(b - k));
  }
  vexa::RsFec fec(false);
  fec.UpdateParams(static_cast<uint8_t>(k), static_cast<uint8_t>(m), cauchy);
  if (!fec.Decode(data, data_indices, parity, parity_indices,
                  static_cast<uint32_t>(length))) {
    printf("error=decode_failed\n");
    return 1;
  }
  return WriteBlocks(blocks, k) ? 0 : 1;
}

}  // namespace kora_probe
