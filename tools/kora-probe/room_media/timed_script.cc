#include "tools/kora-probe/room_media/timed_script.h"

#include <stdio.h>

#include <iostream>

#include "base/time/time.h"

namespace kora_probe {

int RunTimedScript(
    mav_base::SimpleTestTickClock* clock,
    const std::function<
        bool(int64_t t, const std::string& op, std::istringstream& in)>& step) {
  const mav_base::TimeTicks origin = clock->NowTicks();
  std::string line;
  int number = 0;
  int64_t last_t = 0;
  while (std::getline(std::cin, line)) {
    ++number;
    std::istringstream in(line);
    int64_t t = 0;
    std::string op;
    if (!(in >> t))
      continue;
    if (!(in >> op) || t < last_t) {
      printf("error=line %d\n", number);
      return 1;
    }
    last_t = t;
    clock->AdvanceTo(origin + mav_base::TimeDelta::FromMilliseconds(t));
    if (!step(t, op, in)) {
      printf("error=line %d\n", number);
      return 1;
    }
  }
  return 0;
}

}  // namespace kora_probe
