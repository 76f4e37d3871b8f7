// The SNTP (RFC 4330) wire side of the NTP service: NTP timestamps to and
// from microseconds since 1601-01-01, the 48-byte client request, the
// checks a reply must pass and the mean of a burst's samples. Pure
// functions; any thread.
#ifndef MAVEL_BASE_SNTP_PACKET_H_
#define MAVEL_BASE_SNTP_PACKET_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "net/base/ip_endpoint.h"

namespace mavel {
namespace sntp {

constexpr size_t kPacketSize = 48;
constexpr uint16_t kServerPort = 123;
// Seconds from 1601-01-01 to 1900-01-01.
constexpr int64_t kSeconds1601To1900 = 9435484800;

// An NTP timestamp as it stands on the wire (seconds since 1900 in the
// high word, fraction in the low word).
uint64_t ToNtpTimestamp(int64_t us_since_1601);
// Seconds with the top bit clear belong to era 1 (from 2036-02-07 on):
// every value maps into 1968..2104, so no reply ever reads as 0.
int64_t FromNtpTimestamp(uint64_t timestamp);

// The request with `now` as its transmit timestamp; the wire form of that
// timestamp goes to *transmit.
void BuildRequest(int64_t now_us_since_1601,
                  uint8_t out[kPacketSize],
                  uint64_t* transmit);

struct Sample {
  int64_t offset_us = 0;
  int64_t delay_us = 0;
};

enum class ReplyVerdict {
  // Not a reply to this burst: dropped without effect.
  kIgnored,
  // A reply to this burst that fails the dispersion or order test: only
  // its offset may serve as the provisional one.
  kOffsetOnly,
  // A good sample.
  kSample,
};

// Checks `data` as a reply from `from` to requests sent to `queried`
// (port 123) whose transmit timestamps were `transmits`; `t4` is the
// arrival (microseconds since 1601). On kOffsetOnly and kSample, *sample
// holds the offset (and delay).
ReplyVerdict EvaluateReply(const uint8_t* data,
                           size_t size,
                           const mav_net::IPEndPoint& from,
                           const mav_net::IPAddress& queried,
                           const std::vector<uint64_t>& transmits,
                           int64_t t4,
                           Sample* sample);

// The burst's offset: the mean without the smallest and largest sample,
// accepted when no other sample lies 30 ms or more from it. False with
// fewer than 3 samples or a larger deviation.
bool BurstOffset(const std::vector<Sample>& samples, int64_t* offset_us);

}  // namespace sntp
}  // namespace mavel

#endif  // MAVEL_BASE_SNTP_PACKET_H_
