// The stream description both remote audio jitter buffers keep (sample
// rate, channels, frame length) and how a packet's metadata updates it.
#ifndef VEXA_AUDIO_JITTER_STREAM_DESCRIPTION_H_
#define VEXA_AUDIO_JITTER_STREAM_DESCRIPTION_H_

#include <string>

#include "mavel_base/core/audio_packet.h"

namespace vexa {

// Takes the stream description of `m` into the buffer's `sample_rate`,
// `channels` and `frame_length_ms`, each change logged after `prefix`.
// False, with an error line and nothing taken, for channels other than 1
// or 2 or a rate the buffer does not accept (`rate_accepted`). `changed`:
// the rate or the channels changed (the frame length alone does not count).
bool TakeStreamDescription(const std::string& prefix,
                           const mavel::audio::AudioPacketMetadata& m,
                           bool rate_accepted,
                           int* sample_rate,
                           int* channels,
                           int* frame_length_ms,
                           bool* changed);

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_STREAM_DESCRIPTION_H_
