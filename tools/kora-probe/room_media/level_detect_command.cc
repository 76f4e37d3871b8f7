/*
 * Reads time and level pairs from stdin, passes them in input order to one LevelDetector and
 * prints its nonzero results; a malformed line ends the run with code 2, after the output of the
 * lines before it.
 */
#include "tools/kora-probe/room_media/room_media_commands.h"

#include <stdint.h>
#include <stdio.h>

#include <sstream>
#include <string>

#include "base/strings/string_number_conversions.h"
#include "vexa/stats/level_detector.h"

namespace kora_probe {

// kora-probe level-detect THRESHOLD WINDOW_MS: feeds a level detector
// stdin lines "T LEVEL" (T in ms) and prints "T avg=N" whenever it reports.
int RunLevelDetect(const std::vector<std::string>& args) {
  unsigned threshold = 0;
  unsigned window_ms = 0;
  if (args.size() != 2 || !mav_base::StringToUint(args[0], &threshold) ||
      !mav_base::StringToUint(args[1], &window_ms)) {
    return UsageError("level-detect");
  }
  vexa::LevelDetector detector(threshold, window_ms);
  std::istringstream in(ReadStdin());
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty())
      continue;
    std::istringstream words(line);
    int64_t t = 0;
    uint64_t level = 0;
    std::string extra;
    words >> t >> level;
    // The level is read into 64 bits so that 4294967296 is refused here instead of being narrowed
    // to 0. "-1" wraps to the largest 64-bit value and fails the same test.
    if (words.fail() || level > 0xFFFFFFFFu || (words >> extra)) {
      fprintf(stderr, "line %d: expected \"T LEVEL\": %s\n", line_no,
              line.c_str());
      return 2;
    }
    const uint32_t avg = detector.Update(t, static_cast<uint32_t>(level));
    if (avg != 0)
      printf("%lld avg=%u\n", static_cast<long long>(t), avg);
  }
  return 0;
}

}  // namespace kora_probe
