// StreamOutputStatus: the output status of one remote stream as a media
// channel or the per-user output state reports it to the engine. A plain
// copyable value.
#ifndef VEXA_INTERNAL_STREAM_OUTPUT_STATUS_H_
#define VEXA_INTERNAL_STREAM_OUTPUT_STATUS_H_

#include <stdint.h>

#include <string>

namespace vexa {

struct StreamOutputStatus {
  enum Status : uint32_t {
    kNone = 0,
    // The stream stalls or is being buffered.
    kLoading = 1,
    kPlaying = 2,
    kStopped = 3,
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

  std::string user_id;
  uint64_t tinyid = 0;
  // A vexa::StreamType.
  uint32_t stream_type = 0;
  uint32_t status = kNone;
  uint32_t reason = kReasonNone;
  // When the status began (ms).
  uint64_t time_ms = 0;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_STREAM_OUTPUT_STATUS_H_
