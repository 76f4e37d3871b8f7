/*
 * Runs one small state machine per stream type of a remote user and tells the caller which changes
 * to pass on. Statuses set the local and remote flags and then meet the transition rules, while
 * data availability comes in through SetAvailable. Whichever call completes the conditions yields
 * the playing status, so a call that returns false may still have stored something a later one
 * needs.
 */
#include "vexa/internal/stream_output_state.h"

namespace vexa {

namespace {

using S = StreamOutputStatus;

}  // namespace

bool UserStreamOutputState::StreamState::CheckPlaying(uint32_t reason_to_keep,
                                                      uint32_t new_state) {
  if (!local_on || !remote_on)
    return false;
  // Kept even without data, for SetAvailable to report later: local on, then remote on stores
  // reason 3, and when the data arrives playing goes out with 3.
  reason = reason_to_keep;
  if (!available)
    return false;
  state = new_state;
  return true;
}

bool UserStreamOutputState::StreamState::UpdateIfNeed(
    StreamOutputStatus* status) {
  const uint32_t s = status->status;
  const uint32_t r = status->reason;
  // Note which side the change came from.
  bool* side = r == S::kReasonLocal    ? &local_on
               : r == S::kReasonRemote ? &remote_on
                                       : nullptr;
  if (side && s == S::kStatusPlaying)
    *side = true;
  else if (side && s == S::kStatusStopped)
    *side = false;

  // The side flags are already updated here, so a filtered status still counts later. A stopped
  // stream leaves that state only through playing, never straight to loading.
  if (s == state || s == S::kStatusNone ||
      (state == S::kStatusStopped && s == S::kStatusLoading)) {
    return false;
  }
  if (state == S::kStatusLoading && s == S::kStatusPlaying) {
    if (r != S::kReasonDataFlow)
      return false;
    return CheckPlaying(S::kReasonDataFlow, s);
  }
  if (state == S::kStatusPlaying && s == S::kStatusLoading) {
    if (r != S::kReasonDataFlow)
      return false;
    state = S::kStatusLoading;
    return true;
  }
  if (r == S::kReasonDataFlow) {
    switch (s) {
      case S::kStatusPlaying:
        // Not from loading: reported with the local reason.
        status->reason = S::kReasonLocal;
        return CheckPlaying(S::kReasonLocal, s);
      case S::kStatusStopped:
        // Data flow may stop a loading stream but not a playing one.
        if (state != S::kStatusLoading)
          return false;
        status->reason = S::kReasonLocal;
        state = S::kStatusStopped;
        return true;
      case S::kStatusLoading:
        state = S::kStatusLoading;
        return true;
      default:
        return false;
    }
  }
  if (s == S::kStatusPlaying)
    return CheckPlaying(r, s);
  state = s;
  return true;
}

bool UserStreamOutputState::StreamState::SetAvailable(
    bool is_available,
    StreamOutputStatus* out) {
  available = is_available;
  // Losing the data only clears the flag; a playing state stays until a status changes it.
  if (!is_available || !local_on || !remote_on ||
      state == S::kStatusPlaying) {
    return false;
  }
  state = S::kStatusPlaying;
  out->status = S::kStatusPlaying;
  out->reason = reason;
  return true;
}

UserStreamOutputState::UserStreamOutputState() {
  streams_.max_load_factor(1.0f);
}

UserStreamOutputState::~UserStreamOutputState() = default;

bool UserStreamOutputState::UpdateIfNeed(StreamOutputStatus* status) {
  return streams_[status->stream_type].UpdateIfNeed(status);
}

bool UserStreamOutputState::SetAvailable(uint32_t stream_type,
                                         bool available,
                                         StreamOutputStatus* out) {
  // find() adds no entry, unlike operator[] above, so availability given before the type's first
  // status is not stored.
  auto it = streams_.find(stream_type);
  if (it == streams_.end())
    return false;
  return it->second.SetAvailable(available, out);
}

}  // namespace vexa
