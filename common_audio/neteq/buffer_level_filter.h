// BufferLevelFilter: the smoothed fill level of the jitter-buffer core, in
// packets (Q8), that the decision logic compares with the delay manager's
// limits. Owned by its jitter buffer, which serialises all calls.
#ifndef COMMON_AUDIO_NETEQ_BUFFER_LEVEL_FILTER_H_
#define COMMON_AUDIO_NETEQ_BUFFER_LEVEL_FILTER_H_

#include <stddef.h>

namespace mav_webrtc {

class BufferLevelFilter {
 public:
  BufferLevelFilter();
  BufferLevelFilter(const BufferLevelFilter&) = delete;
  BufferLevelFilter& operator=(const BufferLevelFilter&) = delete;
  virtual ~BufferLevelFilter();

  virtual void Reset();
  // Folds in the current level; samples added or removed by time stretching
  // since the last update are taken off at once.
  virtual void Update(size_t buffer_size_packets,
                      int time_stretched_samples,
                      size_t packet_len_samples);
  // Picks the smoothing factor for a target level in packets.
  virtual void SetTargetBufferLevel(int target_buffer_level);
  virtual int filtered_current_level() const;

  int level_factor() const { return level_factor_; }

 private:
  int level_factor_;            // Q8.
  int filtered_current_level_;  // Packets, Q8.
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_BUFFER_LEVEL_FILTER_H_
