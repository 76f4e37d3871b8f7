// StreamOutputStatus: the output state a media channel reports for one
// remote stream (loading, playing, stopped) and what changed it; the
// per-user output state decides which of them reach the engine's client.
// A plain copyable value.
#ifndef VEXA_INTERNAL_STREAM_OUTPUT_STATUS_H_
#define VEXA_INTERNAL_STREAM_OUTPUT_STATUS_H_

#include <stdint.h>

#include <string>

namespace vexa {

struct StreamOutputStatus {
  enum Status : uint32_t {
    kStatusNone = 0,
    // The stream stalls or is being buffered.
    kStatusLoading = 1,
    kStatusPlaying = 2,
    kStatusStopped = 3,
  };
  enum StatusChangeReason : uint32_t {
    kReasonNone = 0,
    // Raised by the jitter buffers and the stutter statistics.
    kReasonDataFlow = 1,
    // The local subscription changed.
    kReasonLocal = 2,
    // The remote user's publishing changed.
    kReasonRemote = 3,
  };

  bool operator==(const StreamOutputStatus& other) const = default;

  std::string user_id;
  uint64_t tinyid = 0;
  // A vexa::StreamType.
  uint32_t stream_type = 0;
  uint32_t status = kStatusNone;
  uint32_t reason = kReasonNone;
  // When the status began (ms).
  uint64_t time_ms = 0;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_STREAM_OUTPUT_STATUS_H_
