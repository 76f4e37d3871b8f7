// SyncBuffer: the jitter-buffer core's fixed-length playout buffer, the
// recent playout history followed by decoded samples not yet played, split
// by the next index. Owned by its jitter buffer, which serialises all calls.
#ifndef COMMON_AUDIO_NETEQ_SYNC_BUFFER_H_
#define COMMON_AUDIO_NETEQ_SYNC_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include "common_audio/neteq/audio_frame.h"
#include "common_audio/neteq/audio_multi_vector.h"

namespace mav_webrtc {

class SyncBuffer : public AudioMultiVector {
 public:
  // `length` zeros per channel, nothing to play.
  SyncBuffer(size_t channels, size_t length);

  // Samples from the next index to the end.
  size_t FutureLength() const;
  // Appends and drops as many samples from the front, keeping the length.
  void PushBack(const AudioMultiVector& append_this) override;
  void PushFrontZeros(size_t length);
  virtual void InsertZerosAtIndex(size_t length, size_t position);
  virtual void ReplaceAtIndex(const AudioMultiVector& insert_this,
                              size_t length,
                              size_t position);
  virtual void ReplaceAtIndex(const AudioMultiVector& insert_this,
                              size_t position);
  // Reads up to `requested_len` samples per channel to play into `output`.
  void GetNextAudioInterleaved(size_t requested_len, AudioFrame* output);
  void IncreaseEndTimestamp(uint32_t increment);

  size_t next_index() const { return next_index_; }
  void set_next_index(size_t value);
  uint32_t end_timestamp() const { return end_timestamp_; }
  void set_end_timestamp(uint32_t value) { end_timestamp_ = value; }

 private:
  size_t next_index_;
  uint32_t end_timestamp_ = 0;
};

// Before a time stretch of `*length` interleaved samples at the start of
// `decoded`, makes the stretch at least 240 * `fs_mult` samples per channel
// long by moving them back and borrowing the missing ones from the end of
// `sync`; `decoded` has room for them. Returns the samples per channel
// borrowed (0 when none were needed) and updates `*length`.
size_t BorrowForTimeStretch(SyncBuffer* sync,
                            size_t fs_mult,
                            int16_t* decoded,
                            int* length);

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_SYNC_BUFFER_H_
