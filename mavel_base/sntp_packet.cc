/*
 * Builds SNTP requests and turns the replies into one clock offset per burst. BuildRequest hands
 * back the transmit time it wrote, the caller collects these for the burst, and EvaluateReply
 * accepts a reply only if it echoes one of them. The resulting samples go to BurstOffset, which
 * averages them or rejects the burst. Times are microseconds since 1601 in the code and 32.32
 * fixed-point seconds since 1900 on the wire; no state is kept between calls.
 */
#include "mavel_base/sntp_packet.h"

#include <string.h>

#include <algorithm>

namespace mavel {
namespace sntp {

namespace {

constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kEraSeconds = int64_t{1} << 32;
constexpr uint32_t kMaxDispersionMs = 100;
constexpr int64_t kMaxDeviationUs = 30000;

// Words are big-endian on the wire, so they are assembled byte by byte, whatever the host order or
// alignment.
uint32_t ReadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint64_t ReadTimestamp(const uint8_t* p) {
  return static_cast<uint64_t>(ReadWord(p)) << 32 | ReadWord(p + 4);
}

void WriteWord(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// The seconds are cut to 32 bits and so wrap in 2036. The factor is 2^32 / 10^6; even 999,999
// microseconds stay below 2^32.
uint64_t ToNtpTimestamp(int64_t us_since_1601) {
  const int64_t seconds = us_since_1601 / kUsPerSecond - kSeconds1601To1900;
  const int64_t rest_us = us_since_1601 % kUsPerSecond;
  const uint32_t wire_seconds = static_cast<uint32_t>(seconds);
  const uint32_t fraction =
      static_cast<uint32_t>(static_cast<double>(rest_us) * 4294.967296);
  return static_cast<uint64_t>(wire_seconds) << 32 | fraction;
}

int64_t FromNtpTimestamp(uint64_t timestamp) {
  int64_t seconds = static_cast<int64_t>(timestamp >> 32);
  const uint32_t fraction = static_cast<uint32_t>(timestamp);
  // A clear top bit is read as the era that begins in 2036, so the values cover 1968 to 2104: wire
  // second 0 means 2036, not 1900.
  if ((seconds & 0x80000000) == 0)
    seconds += kEraSeconds;
  return (seconds + kSeconds1601To1900) * kUsPerSecond +
         static_cast<int64_t>(static_cast<double>(fraction) / 4294.967296);
}

void BuildRequest(int64_t now_us_since_1601,
                  uint8_t out[kPacketSize],
                  uint64_t* transmit) {
  memset(out, 0, kPacketSize);
  out[0] = 0x23;  // no warning, version 4, client
  out[2] = 4;
  out[3] = 0xFA;
  WriteWord(0x00010000, out + 4);
  WriteWord(0x00010000, out + 8);
  *transmit = ToNtpTimestamp(now_us_since_1601);
  WriteWord(static_cast<uint32_t>(*transmit >> 32), out + 40);
  WriteWord(static_cast<uint32_t>(*transmit), out + 44);
}

// Fills the sample for kSample and kOffsetOnly and leaves it untouched for kIgnored.
ReplyVerdict EvaluateReply(const uint8_t* data,
                           size_t size,
                           const mav_net::IPEndPoint& from,
                           const mav_net::IPAddress& queried,
                           const std::vector<uint64_t>& transmits,
                           int64_t t4,
                           Sample* sample) {
  if (!data || size < kPacketSize)
    return ReplyVerdict::kIgnored;
  if (from.port() != kServerPort || from.address() != queried)
    return ReplyVerdict::kIgnored;
  const int leap = data[0] >> 6;
  const int mode = data[0] & 0x07;
  const int stratum = data[1];
  const uint64_t originate = ReadTimestamp(data + 24);
  const uint64_t receive = ReadTimestamp(data + 32);
  const uint64_t transmit = ReadTimestamp(data + 40);
  if (mode != 4 || leap == 3 || stratum == 0 || transmit == 0)
    return ReplyVerdict::kIgnored;
  if (std::find(transmits.begin(), transmits.end(), originate) ==
      transmits.end()) {
    return ReplyVerdict::kIgnored;
  }
  const int64_t t1 = FromNtpTimestamp(originate);
  const int64_t t2 = FromNtpTimestamp(receive);
  const int64_t t3 = FromNtpTimestamp(transmit);
  // With t1 = 1000, t2 = 6010, t3 = 6020 and t4 = 1030 the offset is (12030 - 2030) / 2 = 5000 and
  // the delay 30 - 10 = 20.
  sample->offset_us = ((t2 + t3) - (t1 + t4)) / 2;
  sample->delay_us = (t4 - t1) - (t3 - t2);
  // The field is 16.16 fixed-point seconds, so 0x2000 gives 125 ms and is over the limit.
  // Multiplying in 64 bits avoids overflow.
  const uint32_t dispersion_ms = static_cast<uint32_t>(
      static_cast<uint64_t>(ReadWord(data + 8)) * 1000 / 65536);
  if (dispersion_ms > kMaxDispersionMs || t2 > t3 || t4 < t1)
    return ReplyVerdict::kOffsetOnly;
  return ReplyVerdict::kSample;
}

// Averages without the smallest and largest sample, hence the minimum of three. Offsets of 10, 12,
// 14 and 90 ms give (126 - 10 - 90) / 2 = 13 ms. On false the output is not written.
bool BurstOffset(const std::vector<Sample>& samples, int64_t* offset_us) {
  if (samples.size() < 3)
    return false;
  int64_t sum = 0;
  int64_t smallest = samples[0].offset_us;
  int64_t largest = samples[0].offset_us;
  for (const Sample& s : samples) {
    sum += s.offset_us;
    smallest = std::min(smallest, s.offset_us);
    largest = std::max(largest, s.offset_us);
  }
  const int64_t mean =
      (sum - smallest - largest) / static_cast<int64_t>(samples.size() - 2);
  int64_t deviation = 0;
  for (const Sample& s : samples) {
    // Skips every sample equal to an extreme, although the mean left out just one of each.
    if (s.offset_us == smallest || s.offset_us == largest)
      continue;
    const int64_t d =
        s.offset_us > mean ? s.offset_us - mean : mean - s.offset_us;
    deviation = std::max(deviation, d);
  }
  if (deviation >= kMaxDeviationUs)
    return false;
  *offset_us = mean;
  return true;
}

}  // namespace sntp
}  // namespace mavel
