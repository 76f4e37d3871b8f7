// A probe script on a virtual clock: stdin lines "T OP ARGS...", T in ms
// from the start and never falling. Lines that do not start with a number
// are skipped.
#ifndef TOOLS_KORA_PROBE_ROOM_MEDIA_TIMED_SCRIPT_H_
#define TOOLS_KORA_PROBE_ROOM_MEDIA_TIMED_SCRIPT_H_

#include <stdint.h>

#include <functional>
#include <sstream>
#include <string>

#include "testing/simple_test_tick_clock.h"

namespace kora_probe {

// Moves `clock` to its time at the call plus T before each line and gives
// `step` T, OP and the rest of the line. A line without OP, with a falling
// T or that `step` refuses (false) prints "error=line N" and ends the
// script with 1; the end of stdin gives 0.
int RunTimedScript(
    mav_base::SimpleTestTickClock* clock,
    const std::function<
        bool(int64_t t, const std::string& op, std::istringstream& in)>& step);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_MEDIA_TIMED_SCRIPT_H_
