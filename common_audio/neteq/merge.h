// Merge: joins the first decoded audio after a concealment to it. It finds
// the best alignment of the new audio against extended concealment data,
// cross-fades over up to 60 samples per 8 kHz of rate and hands the samples
// it borrowed from the sync buffer's unplayed part back to it. Owned by its
// jitter buffer, which serialises all calls; the expand and sync buffer are
// the owner's.
#ifndef COMMON_AUDIO_NETEQ_MERGE_H_
#define COMMON_AUDIO_NETEQ_MERGE_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "common_audio/neteq/audio_multi_vector.h"

namespace mav_webrtc {

class Expand;
class SyncBuffer;

class Merge {
 public:
  Merge(int fs_hz, size_t num_channels, Expand* expand, SyncBuffer* sync_buffer);
  Merge(const Merge&) = delete;
  Merge& operator=(const Merge&) = delete;
  virtual ~Merge();

  // `input` holds `input_length` interleaved samples, changed in place;
  // `external_mute_factors` one Q14 factor per channel. Returns the new
  // samples per channel in `output` (0 for an input that does not split
  // into whole samples per channel).
  virtual size_t Process(int16_t* input,
                         size_t input_length,
                         int16_t* external_mute_factors,
                         AudioMultiVector* output);
  virtual size_t RequiredFutureSamples();

 protected:
  const int fs_hz_;
  const size_t num_channels_;

 private:
  static constexpr int kMaxSampleRate = 48000;
  static constexpr size_t kExpandDownsampLength = 100;
  static constexpr size_t kInputDownsampLength = 40;
  static constexpr size_t kMaxCorrelationLength = 60;
  // The unplayed samples a merge keeps for its seam.
  static constexpr size_t kMaxOldLength = 210 * kMaxSampleRate / 8000;

  // The sync buffer's unplayed samples followed by repeated concealment
  // blocks; returns its length.
  size_t GetExpandedSignal(size_t* old_length, size_t* expand_period);
  int16_t SignalScaling(const int16_t* input,
                        size_t input_length,
                        const int16_t* expanded_signal) const;
  void Downsample(const int16_t* input,
                  size_t input_length,
                  const int16_t* expanded_signal,
                  size_t expanded_length);
  size_t CorrelateAndPeakSearch(size_t start_position,
                                size_t input_length,
                                size_t expand_period) const;

  const int fs_mult_;
  const size_t timestamps_per_call_;
  Expand* const expand_;
  SyncBuffer* const sync_buffer_;
  int16_t expanded_downsampled_[kExpandDownsampLength];
  int16_t input_downsampled_[kInputDownsampLength];
  AudioMultiVector expanded_;
  std::vector<int16_t> temp_data_;
  // Kept from call to call, so that a merge on the playout path allocates
  // nothing once they have grown.
  AudioMultiVector input_vector_;
  AudioMultiVector expanded_temp_;
  std::vector<int16_t> input_channel_;
  std::vector<int16_t> expanded_channel_;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_MERGE_H_
