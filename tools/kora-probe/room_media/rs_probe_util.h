// What the erasure-code subcommands of kora-probe share: the code's shape
// from the command line and the blocks on standard input.
#ifndef TOOLS_KORA_PROBE_ROOM_MEDIA_RS_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_ROOM_MEDIA_RS_PROBE_UTIL_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace kora_probe {

// K (1 to 200) and M (0 to 200) as decimal text. False for anything else.
bool ParseRsShape(const std::string& k_text,
                  const std::string& m_text,
                  int* k,
                  int* m);

// Cuts `data` into `count` equal blocks of at most 2,048 bytes. False when
// it does not divide evenly or the blocks would be longer.
bool SplitBlocks(const std::string& data,
                 int count,
                 std::vector<std::vector<uint8_t>>* blocks);

// Writes the blocks one after another to standard output.
bool WriteBlocks(const std::vector<std::vector<uint8_t>>& blocks, int count);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_MEDIA_RS_PROBE_UTIL_H_
