// delay-replay [--packets N] [--max-delay MS] [--min-delay MS]
// [--limit-prob P] [--peak H,P]: replays packet arrivals through the delay
// manager and its peak detector. The options apply in that order, then the
// packet length becomes 20 ms. Each stdin line "TICK SEQ TS" sets the core
// clock to TICK x 10 ms and feeds SEQ and the 48 kHz timestamp TS; each
// prints "target=Q8 base=N peak=0|1".
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common_audio/neteq/delay_manager.h"
#include "common_audio/neteq/delay_peak_detector.h"
#include "common_audio/neteq/tick_timer.h"
#include "tools/kora-probe/room_media/room_media_commands.h"

namespace kora_probe {

namespace {

// Accepts a string only if strtoll consumes all of it: "12x" stops at 'x' and fails. The empty
// check is separate because an empty string also leaves end at the terminator. errno is cleared
// first since strtoll sets it on overflow but never resets it. *out is written only on success.
bool ParseLong(const std::string& s, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0)
    return false;
  *out = v;
  return true;
}

// Same whole-string rule as ParseLong, again leaving *out alone on failure.
bool ParseFloat(const std::string& s, float* out) {
  char* end = nullptr;
  const float v = strtof(s.c_str(), &end);
  if (s.empty() || *end != '\0')
    return false;
  *out = v;
  return true;
}

}  // namespace

int RunDelayReplay(const std::vector<std::string>& args) {
  long long packets = 60;
  // Empty optionals mean the option was not given; the matching setter is then not called and the
  // library default stands.
  std::optional<long long> max_delay, min_delay;
  std::optional<float> limit_prob;
  std::optional<std::pair<float, float>> peak;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size())
      return UsageError("delay-replay");
    const std::string& opt = args[i];
    const std::string& value = args[i + 1];
    long long v = 0;
    // The range tests are part of the branch condition, so an out-of-range or unparsable number
    // falls through to the final else and its usage error.
    if (opt == "--packets" && ParseLong(value, &v) && v >= 0 && v < 100000) {
      packets = v;
    } else if (opt == "--max-delay" && ParseLong(value, &v) && v >= 0 &&
               v < 1000000) {
      max_delay = v;
    } else if (opt == "--min-delay" && ParseLong(value, &v) && v >= 0 &&
               v < 1000000) {
      min_delay = v;
    } else if (opt == "--limit-prob") {
      float p = 0;
      if (!ParseFloat(value, &p))
        return UsageError("delay-replay");
      limit_prob = p;
    } else if (opt == "--peak") {
      // "2,1.5" splits into h = 2 and p = 1.5. A second comma stays in the P text and makes
      // ParseFloat reject it.
      const size_t comma = value.find(',');
      float h = 0, p = 0;
      if (comma == std::string::npos ||
          !ParseFloat(value.substr(0, comma), &h) ||
          !ParseFloat(value.substr(comma + 1), &p))
        return UsageError("delay-replay");
      peak = std::make_pair(h, p);
    } else {
      return UsageError("delay-replay");
    }
  }

  // Detector and manager share this one timer by pointer, and the manager also points at the
  // detector, so the declaration order matters: each object outlives those that refer to it.
  mav_webrtc::TickTimer timer(10);
  mav_webrtc::DelayPeakDetector detector(&timer);
  mav_webrtc::DelayManager manager(static_cast<size_t>(packets), &detector,
                                   &timer);
  if (max_delay)
    manager.SetMaximumDelay(static_cast<int>(*max_delay));
  if (min_delay)
    manager.SetMinimumDelay(static_cast<int>(*min_delay));
  if (limit_prob)
    manager.SetLimitProbability(*limit_prob);
  if (peak)
    detector.SetSensitivityFactor(peak->first, peak->second);
  manager.SetPacketAudioLength(20);

  std::istringstream lines(ReadStdin());
  std::string line;
  int rc = 0;
  while (std::getline(lines, line)) {
    // Blank lines print nothing, so output lines can be fewer than input lines.
    if (line.empty())
      continue;
    std::istringstream fields(line);
    std::string t, s, ts, extra;
    long long tick = 0, seq = 0, stamp = 0;
    // Requires exactly three fields: reading a fourth must fail. TICK may repeat, for packets
    // arriving in the same tick, but not go back. The SEQ and TS limits are the 16-bit and 32-bit
    // maxima, so the casts below lose nothing.
    if (!(fields >> t >> s >> ts) || (fields >> extra) ||
        !ParseLong(t, &tick) || !ParseLong(s, &seq) || !ParseLong(ts, &stamp) ||
        tick < static_cast<long long>(timer.ticks()) || seq < 0 ||
        seq > 65535 || stamp < 0 || stamp > 0xFFFFFFFFll) {
      printf("error=invalid\n");
      // A bad line leaves the timer and manager untouched and the replay goes on, but the exit
      // code stays 1.
      rc = 1;
      continue;
    }
    // Increment takes a distance, not a position: at tick 5, a line with TICK 8 advances by 3. The
    // earlier check against going back keeps this unsigned subtraction from wrapping.
    timer.Increment(static_cast<uint64_t>(tick) - timer.ticks());
    manager.Update(static_cast<uint16_t>(seq), static_cast<uint32_t>(stamp),
                   48000, 0);
    // The target is fixed point with 8 fraction bits, so 512 means 2.0.
    printf("target=%d base=%d peak=%d\n", manager.TargetLevel(),
           manager.base_target_level(), manager.PeakFound() ? 1 : 0);
  }
  return rc;
}

}  // namespace kora_probe
