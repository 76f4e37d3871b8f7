/*
 * Turns command-line text and raw standard input into the shape and blocks of an erasure code, and
 * writes blocks back out. The stream carries no block borders: the length of a block is the input
 * size divided by the count, so 12 bytes for 3 blocks give 4 bytes each.
 */
#include "tools/kora-probe/room_media/rs_probe_util.h"

#include <stdio.h>

#include "base/strings/string_number_conversions.h"
#include "vexa/fec/rs_fec.h"

namespace kora_probe {

bool ParseRsShape(const std::string& k_text,
                  const std::string& m_text,
                  int* k,
                  int* m) {
  return mav_base::StringToInt(k_text, k) && *k >= 1 &&
         *k <= vexa::RsFec::kMaxDataBlocks &&
         mav_base::StringToInt(m_text, m) && *m >= 0 &&
         *m <= vexa::RsFec::kMaxParityBlocks;
}

bool SplitBlocks(const std::string& data,
                 int count,
                 std::vector<std::vector<uint8_t>>* blocks) {
  // The count is tested first so that the modulo cannot divide by zero. Empty input passes and
  // gives `count` empty blocks.
  if (count <= 0 || data.size() % static_cast<size_t>(count) != 0)
    return false;
  const size_t length = data.size() / static_cast<size_t>(count);
  if (length > vexa::RsFec::kMaxBlockLength)
    return false;
  blocks->clear();
  for (int i = 0; i < count; ++i) {
    const char* begin = data.data() + static_cast<size_t>(i) * length;
    blocks->emplace_back(begin, begin + length);
  }
  return true;
}

bool WriteBlocks(const std::vector<std::vector<uint8_t>>& blocks, int count) {
  for (int i = 0; i < count; ++i) {
    const auto& block = blocks[static_cast<size_t>(i)];
    if (fwrite(block.data(), 1, block.size(), stdout) != block.size())
      return false;
  }
  return fflush(stdout) == 0;
}

}  // namespace kora_probe
