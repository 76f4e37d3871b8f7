// StreamOutputStatus: the output state a media channel reports for one
// remote stream (loading, playing, stopped) and what changed it. A plain
// copyable value.
#ifndef VEXA_INTERNAL_STREAM_OUTPUT_STATUS_H_
#define VEXA_INTERNAL_STREAM_OUTPUT_STATUS_H_

#include <stdint.h>

#include <string>

namespace vexa {

struct StreamOutputStatus {
  enum Status : uint32_t {
    kStatusNone = 0,
    kStatusLoading = 1,
    kStatusPlaying = 2,
    kStatusStopped = 3,
  };
  enum StatusChangeReason : uint32_t {
    kReasonNone = 0,
    kReasonDataFlow = 1,
    kReasonLocal = 2,
    kReasonRemote = 3,
  };

  bool operator==(const StreamOutputStatus& other) const = default;

  std::string user_id;
  uint64_t tinyid = 0;
  uint32_t stream_type = 0;
  uint32_t status = kStatusNone;
  uint32_t reason = kReasonNone;
  uint64_t time_ms = 0;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_STREAM_OUTPUT_STATUS_H_
