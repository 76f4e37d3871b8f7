// rs-sweep K M [--power] [--len N]: tries every way to lose M of the K + M
// blocks of one code word (data from a fixed seed, N bytes a block, 64 by
// default) and prints patterns=P failed=F wrong=W: F decodes refused, W
// decodes that gave other bytes than the data. Refuses (error=
// too_many_patterns) beyond 10,000,000 patterns.
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_media/rs_probe_util.h"
#include "vexa/fec/rs_fec.h"

namespace kora_probe {

namespace {

constexpr uint64_t kMaxPatterns = 10000000;

// C(n, r), or kMaxPatterns + 1 once it passes kMaxPatterns.
uint64_t Combinations(int n, int r) {
  uint64_t c = 1;
  for (int i = 1; i <= r; ++i) {
    // After step i, c is C(n - r + i, i), a whole number, so multiplying before dividing loses
    // nothing: C(5, 2) goes 1 * 4 / 1 = 4, then 4 * 5 / 2 = 10. These values never fall as i
    // grows, which makes the early stop right, and the stop keeps the product far below 64 bits.
    c = c * static_cast<uint64_t>(n - r + i) / static_cast<uint64_t>(i);
    if (c > kMaxPatterns)
      return kMaxPatterns + 1;
  }
  return c;
}

}  // namespace

int RunRsSweep(const std::vector<std::string>& args) {
  int k = 0, m = 0;
  if (args.size() < 2 || !ParseRsShape(args[0], args[1], &k, &m))
    return UsageError("rs-sweep");
  bool cauchy = true;
  int length = 64;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--power") {
      cauchy = false;
    } else if (args[i] == "--len" && i + 1 < args.size() &&
               mav_base::StringToInt(args[i + 1], &length) && length >= 0 &&
               length <= static_cast<int>(vexa::RsFec::kMaxBlockLength)) {
      ++i;
    } else {
      return UsageError("rs-sweep");
    }
  }
  if (Combinations(k + m, m) > kMaxPatterns) {
    printf("error=too_many_patterns\n");
    return 1;
  }
  vexa::RsFec fec(false);
  fec.UpdateParams(static_cast<uint8_t>(k), static_cast<uint8_t>(m), cauchy);
  // The generator and seed are fixed, so each run with the same K, M and length tests the same
  // bytes.
  std::mt19937 rng(20261231);
  const size_t len = static_cast<size_t>(length);
  std::vector<std::vector<uint8_t>> original(k, std::vector<uint8_t>(len));
  for (auto& block : original) {
    for (auto& b : block)
      b = static_cast<uint8_t>(rng());
  }
  std::vector<std::vector<uint8_t>> parity(m, std::vector<uint8_t>(len));
  {
    std::vector<const uint8_t*> in;
    std::vector<uint8_t*> out;
    for (auto& block : original)
      in.push_back(block.data());
    for (auto& block : parity)
      out.push_back(block.data());
    fec.Encode(in, out, static_cast<uint32_t>(len));
  }
  std::vector<const uint8_t*> parity_pointers;
  for (auto& block : parity)
    parity_pointers.push_back(block.data());

  uint64_t patterns = 0, failed = 0, wrong = 0;
  // The lost block numbers, kept in ascending order; the first pattern is 0 to M-1.
  std::vector<int> lost(m);
  for (int i = 0; i < m; ++i)
    lost[i] = i;
  // The decoder works on this copy while `original` stays as the reference. The pointers are taken
  // once, so the blocks must keep their storage through the loop; fills and same-size copies do
  // not grow them.
  std::vector<std::vector<uint8_t>> data = original;
  std::vector<uint8_t*> data_pointers;
  for (auto& block : data)
    data_pointers.push_back(block.data());
  for (;;) {
    ++patterns;
    std::vector<bool> gone(k + m, false);
    for (int b : lost)
      gone[b] = true;
    std::vector<uint32_t> data_indices, parity_indices;
    for (int b = 0; b < k + m; ++b) {
      if (gone[b]) {
        // Overwriting a lost data block makes a decoder that reports success without rebuilding it
        // count as wrong. Lost parity blocks keep their bytes and are just left out of the
        // indices.
        if (b < k)
          std::fill(data[b].begin(), data[b].end(), 0xa5);
      } else if (b < k) {
        data_indices.push_back(static_cast<uint32_t>(b));
      } else {
        parity_indices.push_back(static_cast<uint32_t>(b - k));
      }
    }
    if (!fec.Decode(data_pointers, data_indices, parity_pointers,
                    parity_indices, static_cast<uint32_t>(len))) {
      ++failed;
    } else if (data != original) {
      ++wrong;
    }
    // Only the lost data blocks are put back, which relies on Decode leaving the surviving ones as
    // they were.
    for (int b : lost) {
      if (b < k)
        data[b] = original[b];
    }
    // Steps to the next ascending combination. Position i can go no higher than K + i, so the
    // rightmost position below its limit moves up and those after it follow on directly. With K =
    // 2 and M = 2, {0,3} becomes {1,2}, and {2,3} is the last of six. With M = 0 the loop ends
    // after one pattern that loses nothing.
    int i = m - 1;
    while (i >= 0 && lost[i] == k + i)
      --i;
    if (i < 0)
      break;
    ++lost[i];
    for (int t = i + 1; t < m; ++t)
      lost[t] = lost[t - 1] + 1;
  }
  printf("patterns=%llu failed=%llu wrong=%llu\n",
         static_cast<unsigned long long>(patterns),
         static_cast<unsigned long long>(failed),
         static_cast<unsigned long long>(wrong));
  return 0;
}

}  // namespace kora_probe
