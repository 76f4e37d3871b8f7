#include "tools/kora-probe/base/base_commands.h"

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <sstream>
#include <string>

#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/seq_num_unwrapper.h"

namespace kora_probe {

// kora-probe unwrap u16|u32|trunc16|trunc32: reads one raw value a line
// (or "reset") from stdin and prints each unwrapped 64-bit result. trunc16
// is the frame-identifier unwrapper (256..65535); "reset" starts a plain
// unwrapper afresh and calls Reset() on a truncated one, printing nothing.
int RunUnwrap(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("unwrap");
  mavel::SeqNumUnwrapper<uint16_t> u16;
  mavel::SeqNumUnwrapper<uint32_t> u32;
  mavel::TruncatedSeqNumUnwrapper<uint16_t, 256, 65535> t16;
  mavel::TruncatedSeqNumUnwrapper<uint32_t, 0, 0xFFFFFFFFu> t32;
  std::function<int64_t(uint64_t)> unwrap;
  std::function<void()> reset;
  uint64_t max = 0xFFFF;
  const std::string& kind = args[0];
  if (kind == "u16") {
    unwrap = [&](uint64_t v) { return u16.Unwrap(static_cast<uint16_t>(v)); };
    reset = [&] { u16 = mavel::SeqNumUnwrapper<uint16_t>(); };
  } else if (kind == "u32") {
    max = 0xFFFFFFFFu;
    unwrap = [&](uint64_t v) { return u32.Unwrap(static_cast<uint32_t>(v)); };
    reset = [&] { u32 = mavel::SeqNumUnwrapper<uint32_t>(); };
  } else if (kind == "trunc16") {
    unwrap = [&](uint64_t v) { return t16.Unwrap(static_cast<uint16_t>(v)); };
    reset = [&] { t16.Reset(); };
  } else if (kind == "trunc32") {
    max = 0xFFFFFFFFu;
    unwrap = [&](uint64_t v) { return t32.Unwrap(static_cast<uint32_t>(v)); };
    reset = [&] { t32.Reset(); };
  } else {
    return UsageError("unwrap");
  }
  std::istringstream in(ReadStdin());
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty())
      continue;
    if (line == "reset") {
      reset();
      continue;
    }
    uint64_t v = 0;
    if (!mav_base::StringToUint64(line, &v) || v > max) {
      fprintf(stderr, "line %d: not a %s value: %s\n", line_no, kind.c_str(),
              line.c_str());
      return 2;
    }
    printf("%lld\n", static_cast<long long>(unwrap(v)));
  }
  return 0;
}

}  // namespace kora_probe
