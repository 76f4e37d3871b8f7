// AudioMultiVector: one AudioVector per channel, with every operation
// applied to all channels alike. Decoded audio and the signal operations'
// output live in these. Not locked: its jitter buffer serialises all calls.
#ifndef COMMON_AUDIO_NETEQ_AUDIO_MULTI_VECTOR_H_
#define COMMON_AUDIO_NETEQ_AUDIO_MULTI_VECTOR_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "common_audio/neteq/audio_vector.h"

namespace mav_webrtc {

class AudioMultiVector {
 public:
  // Empty channels; 0 channels is taken as 1.
  explicit AudioMultiVector(size_t N);
  // Each channel holds `initial_size` zeros.
  AudioMultiVector(size_t N, size_t initial_size);
  AudioMultiVector(const AudioMultiVector&) = delete;
  AudioMultiVector& operator=(const AudioMultiVector&) = delete;
  virtual ~AudioMultiVector();

  virtual void Clear();
  // Every channel becomes `length` zeros.
  virtual void Zeros(size_t length);
  virtual void CopyTo(AudioMultiVector* copy_to) const;
  // `length` interleaved values (length / Channels() per channel).
  virtual void PushBackInterleaved(const int16_t* append_this, size_t length);
  // Nothing unless both have the same channel count.
  virtual void PushBack(const AudioMultiVector& append_this);
  virtual void PushBackFromIndex(const AudioMultiVector& append_this,
                                 size_t index);
  virtual void PopFront(size_t length);
  virtual void PopBack(size_t length);
  // Return the number of values written to `destination`.
  virtual size_t ReadInterleaved(size_t length, int16_t* destination) const;
  virtual size_t ReadInterleavedFromIndex(size_t start_index,
                                          size_t length,
                                          int16_t* destination) const;
  virtual size_t ReadInterleavedFromEnd(size_t length,
                                        int16_t* destination) const;
  virtual void OverwriteAt(const AudioMultiVector& insert_this,
                           size_t length,
                           size_t position);
  virtual void CrossFade(const AudioMultiVector& append_this,
                         size_t fade_length);
  virtual size_t Channels() const;
  // Size and emptiness of channel 0.
  virtual size_t Size() const;
  // Extends every channel with zeros to at least `required_size`.
  virtual void AssertSize(size_t required_size);
  virtual bool Empty() const;
  virtual void CopyChannel(size_t from_channel, size_t to_channel);

  const AudioVector& operator[](size_t index) const;
  AudioVector& operator[](size_t index);

 protected:
  std::vector<std::unique_ptr<AudioVector>> channels_;
  size_t num_channels_;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_AUDIO_MULTI_VECTOR_H_
