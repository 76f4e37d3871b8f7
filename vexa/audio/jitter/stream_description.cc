/*
 * Both checks come before the first write, so a rejected packet leaves the caller's rate, channels
 * and frame length as they were and `changed` false, while an accepted one overwrites and logs
 * just the fields that differ.
 */
#include "vexa/audio/jitter/stream_description.h"

#include "base/logging.h"

namespace vexa {

bool TakeStreamDescription(const std::string& prefix,
                           const mavel::audio::AudioPacketMetadata& m,
                           bool rate_accepted,
                           int* sample_rate,
                           int* channels,
                           int* frame_length_ms,
                           bool* changed) {
  *changed = false;
  // A packet wrong in both channels and rate logs the channel error alone, since this check
  // returns first.
  if (m.channels != 1 && m.channels != 2) {
    LOG(ERROR) << prefix << " Invalid channels: " << m.channels;
    return false;
  }
  if (!rate_accepted) {
    LOG(ERROR) << prefix << " Sample rate is invalid: " << m.sample_rate;
    return false;
  }
  if (m.sample_rate != *sample_rate) {
    *sample_rate = m.sample_rate;
    LOG(INFO) << prefix << " sample rate changed to: " << *sample_rate;
    *changed = true;
  }
  if (m.channels != *channels) {
    *channels = m.channels;
    LOG(INFO) << prefix << " channels num changed to: " << *channels;
    *changed = true;
  }
  // Going from 20 to 40 ms frames at the same rate and channels stores 40 and still leaves
  // `changed` false.
  if (m.frame_length_ms != *frame_length_ms) {
    *frame_length_ms = m.frame_length_ms;
    LOG(INFO) << prefix << " frame length in ms changed to: "
              << *frame_length_ms;
  }
  return true;
}

}  // namespace vexa
