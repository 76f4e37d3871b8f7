// The output status of remote streams: StreamOutputStatus is what a media
// channel reports for one remote stream, and UserStreamOutputState decides
// per remote user, from the local subscription, the remote publishing and
// the data flow, whether a status is to be reported to the engine's client.
// A stream is reported playing only when it is subscribed, published and its
// data is available.
//
// One UserStreamOutputState per remote user, owned by the remote channel
// manager and used on its thread only; nothing is locked.
#ifndef VEXA_INTERNAL_STREAM_OUTPUT_STATE_H_
#define VEXA_INTERNAL_STREAM_OUTPUT_STATE_H_

#include <stdint.h>

#include <string>
#include <unordered_map>

#include "vexa/internal/stream_output_status.h"

namespace vexa {

class UserStreamOutputState {
 public:
  struct StreamState {
    // True when `status` is to be reported; may rewrite its reason.
    bool UpdateIfNeed(StreamOutputStatus* status);
    // True when the data completes the playing conditions; `out` then holds
    // the playing status and its reason.
    bool SetAvailable(bool available, StreamOutputStatus* out);

    uint32_t state = StreamOutputStatus::kStatusStopped;
    // The reason to report with a playing status.
    uint32_t reason = StreamOutputStatus::kReasonNone;
    bool local_on = false;
    bool remote_on = false;
    bool available = false;

   private:
    bool CheckPlaying(uint32_t reason_to_keep, uint32_t new_state);
  };

  UserStreamOutputState();
  ~UserStreamOutputState();

  // The stream state of the status's type (a new, stopped one when there is
  // none) takes `status`; true when it is to be reported.
  bool UpdateIfNeed(StreamOutputStatus* status);
  // False when there is no state for `stream_type`.
  bool SetAvailable(uint32_t stream_type,
                    bool available,
                    StreamOutputStatus* out);

 private:
  std::unordered_map<uint32_t, StreamState> streams_;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_STREAM_OUTPUT_STATE_H_
