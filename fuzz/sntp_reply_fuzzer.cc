// SNTP replies: the first 8 bytes are the burst's one transmit time, the
// rest the reply from the queried address. A reply is dropped or gives an
// offset; only one whose originate equals the transmit time counts.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "mavel_base/sntp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8)
    return 0;
  uint64_t transmit = 0;
  for (int i = 0; i < 8; ++i)
    transmit = transmit << 8 | data[i];
  const std::vector<uint64_t> transmits = {transmit};
  const mav_net::IPAddress server(127, 0, 0, 2);
  const int64_t t4 = mavel::sntp::FromNtpTimestamp(transmit) + 5000;
  mavel::sntp::Sample sample;
  const mavel::sntp::ReplyVerdict verdict = mavel::sntp::EvaluateReply(
      data + 8, size - 8, mav_net::IPEndPoint(server, 123), server, transmits,
      t4, &sample);
  if (verdict != mavel::sntp::ReplyVerdict::kIgnored) {
    if (size - 8 < mavel::sntp::kPacketSize)
      __builtin_trap();
    uint64_t originate = 0;
    for (int i = 0; i < 8; ++i)
      originate = originate << 8 | data[8 + 24 + i];
    if (originate != transmit)
      __builtin_trap();
  }
  std::vector<mavel::sntp::Sample> samples;
  for (size_t at = 8; at + 8 <= size && samples.size() < 64; at += 8) {
    int64_t v = 0;
    memcpy(&v, data + at, 8);
    samples.push_back({v >> 20, 0});  // offsets of at most ±2^43 µs
  }
  int64_t offset = 0;
  mavel::sntp::BurstOffset(samples, &offset);
  return 0;
}
