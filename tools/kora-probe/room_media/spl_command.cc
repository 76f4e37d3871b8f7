// spl sqrt|div|levinson ORDER|resample48to8: the jitter-buffer core's
// fixed-point routines on standard input. sqrt reads one X per line, div
// one "NUM DEN" per line, levinson r[0..ORDER] on one line; resample48to8
// turns s16le at 48 kHz into s16le at 8 kHz, 480 samples in per 80 out.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "common_audio/neteq/signal_processing_library.h"
#include "tools/kora-probe/room_media/room_media_commands.h"

namespace kora_probe {

namespace {

// Takes a whole decimal number and leaves the range to the callers, which check the 64-bit value
// before they narrow it. Otherwise 4294967297 would turn into 1 instead of being refused.
bool ParseInt64(const std::string& s, int64_t* out) {
  if (s.empty())
    return false;
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0')
    return false;
  *out = v;
  return true;
}

int RunSqrt(const std::string& input) {
  std::istringstream lines(input);
  std::string line;
  int rc = 0;
  // A bad line prints an error in its place and reading goes on, so each non-empty input line
  // gives one output line. The exit code remembers that an error occurred.
  while (std::getline(lines, line)) {
    if (line.empty())
      continue;
    int64_t x = 0;
    if (!ParseInt64(line, &x) || x < 0 || x > INT32_MAX) {
      printf("error=invalid\n");
      rc = 1;
      continue;
    }
    printf("%d\n", Mavel_WebRtcSpl_SqrtFloor(static_cast<int32_t>(x)));
  }
  return rc;
}

int RunDiv(const std::string& input) {
  std::istringstream lines(input);
  std::string line;
  int rc = 0;
  while (std::getline(lines, line)) {
    if (line.empty())
      continue;
    std::istringstream fields(line);
    std::string a, b, extra;
    int64_t num = 0, den = 0;
    // Exactly two fields are accepted; reading a third one makes the line invalid. Zero is within
    // the range for DEN and is passed on to the routine.
    if (!(fields >> a >> b) || (fields >> extra) || !ParseInt64(a, &num) ||
        !ParseInt64(b, &den) || num < INT32_MIN || num > INT32_MAX ||
        den < INT16_MIN || den > INT16_MAX) {
      printf("error=invalid\n");
      rc = 1;
      continue;
    }
    printf("%d\n", Mavel_WebRtcSpl_DivW32W16(static_cast<int32_t>(num),
                                             static_cast<int16_t>(den)));
  }
  return rc;
}

int RunLevinson(const std::string& order_arg, const std::string& input) {
  int64_t order = 0;
  // The limit of 16 matches the arrays below: a holds ORDER + 1 values and k holds ORDER.
  if (!ParseInt64(order_arg, &order) || order < 1 || order > 16) {
    printf("error=invalid\n");
    return 1;
  }
  std::istringstream fields(input);
  std::vector<int32_t> r;
  std::string field;
  // Splits at any white space, so the values may also span lines. Order 2 needs exactly three
  // values, r[0] to r[2], and the first bad one ends the command.
  while (fields >> field) {
    int64_t v = 0;
    if (!ParseInt64(field, &v) || v < INT32_MIN || v > INT32_MAX) {
      printf("error=invalid\n");
      return 1;
    }
    r.push_back(static_cast<int32_t>(v));
  }
  if (r.size() != static_cast<size_t>(order) + 1) {
    printf("error=invalid\n");
    return 1;
  }
  int16_t a[17] = {0};
  int16_t k[16] = {0};
  // Both arrays start at zero and are printed whatever the routine returns, so the stable value
  // has to be read together with them.
  const int16_t stable = Mavel_WebRtcSpl_LevinsonDurbin(
      r.data(), a, k, static_cast<size_t>(order));
  std::string out = "stable=" + std::to_string(stable) + " a=";
  for (int64_t i = 0; i <= order; ++i)
    out += (i ? "," : "") + std::to_string(a[i]);
  out += " k=";
  for (int64_t i = 0; i < order; ++i)
    out += (i ? "," : "") + std::to_string(k[i]);
  printf("%s\n", out.c_str());
  return 0;
}

int RunResample(const std::string& input) {
  // The state is reset once and carried from block to block; a reset inside the loop would break
  // the signal at each block border.
  Mavel_WebRtcSpl_State48khzTo8khz state;
  Mavel_WebRtcSpl_ResetResample48khzTo8khz(&state);
  int32_t scratch[kMavelResample48khzTo8khzScratch];
  const size_t block_bytes = 480 * sizeof(int16_t);
  // Only full blocks of 960 bytes are converted. Input of 2,000 bytes gives two blocks, so 160
  // samples out, and the last 80 bytes are dropped.
  for (size_t off = 0; off + block_bytes <= input.size(); off += block_bytes) {
    int16_t in[480];
    int16_t out[80];
    memcpy(in, input.data() + off, block_bytes);
    Mavel_WebRtcSpl_Resample48khzTo8khz(in, out, &state, scratch);
    fwrite(out, sizeof(int16_t), 80, stdout);
  }
  fflush(stdout);
  return 0;
}

}  // namespace

// The argument count is checked before standard input is read, so a wrong call fails without
// waiting for input. A bad ORDER is noticed only after the input has been read.
int RunSpl(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("spl");
  const std::string& op = args[0];
  if (op == "sqrt" && args.size() == 1)
    return RunSqrt(ReadStdin());
  if (op == "div" && args.size() == 1)
    return RunDiv(ReadStdin());
  if (op == "levinson" && args.size() == 2)
    return RunLevinson(args[1], ReadStdin());
  if (op == "resample48to8" && args.size() == 1)
    return RunResample(ReadStdin());
  return UsageError("spl");
}

}  // namespace kora_probe
