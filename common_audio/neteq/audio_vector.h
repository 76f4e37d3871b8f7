// AudioVector: a growable ring buffer of 16-bit samples of one channel, the
// storage of the jitter-buffer core's decoded audio. One slot always stays
// free so that full and empty differ. Not locked: its jitter buffer
// serialises all calls.
#ifndef COMMON_AUDIO_NETEQ_AUDIO_VECTOR_H_
#define COMMON_AUDIO_NETEQ_AUDIO_VECTOR_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

namespace mav_webrtc {

class AudioVector {
 public:
  // Empty, with room for 10 samples.
  AudioVector();
  // `initial_size` zeros.
  explicit AudioVector(size_t initial_size);
  AudioVector(const AudioVector&) = delete;
  AudioVector& operator=(const AudioVector&) = delete;
  virtual ~AudioVector();

  virtual void Clear();
  // `copy_to` becomes a linear copy of this vector.
  virtual void CopyTo(AudioVector* copy_to) const;
  // Up to `length` samples from `position` into a flat array.
  virtual void CopyTo(size_t length, size_t position, int16_t* copy_to) const;
  virtual void PushFront(const AudioVector& prepend_this);
  virtual void PushFront(const int16_t* prepend_this, size_t length);
  virtual void PushBack(const AudioVector& append_this);
  // `length` samples of `append_this` from its `position`.
  virtual void PushBack(const AudioVector& append_this,
                        size_t length,
                        size_t position);
  virtual void PushBack(const int16_t* append_this, size_t length);
  // Appends `length` samples taken `stride` apart from `append_this` (one
  // channel of interleaved audio).
  void PushBackStrided(const int16_t* append_this,
                       size_t length,
                       size_t stride);
  virtual void PopFront(size_t length);
  virtual void PopBack(size_t length);
  // Appends `extra_length` zeros.
  virtual void Extend(size_t extra_length);
  virtual void InsertAt(const int16_t* insert_this,
                        size_t length,
                        size_t position);
  virtual void InsertZerosAt(size_t length, size_t position);
  virtual void OverwriteAt(const AudioVector& insert_this,
                           size_t length,
                           size_t position);
  virtual void OverwriteAt(const int16_t* insert_this,
                           size_t length,
                           size_t position);
  // Fades the last samples of this vector into the first of `append_this`
  // and appends the rest of it.
  virtual void CrossFade(const AudioVector& append_this, size_t fade_length);
  virtual size_t Size() const;
  virtual bool Empty() const;

  // Grows the storage to hold `n` samples; never shrinks.
  void Reserve(size_t n);

  const int16_t& operator[](size_t index) const;
  int16_t& operator[](size_t index);

 private:
  void InsertByPushBack(const int16_t* insert_this,
                        size_t length,
                        size_t position);
  void InsertByPushFront(const int16_t* insert_this,
                         size_t length,
                         size_t position);
  void InsertZerosByPushBack(size_t length, size_t position);
  void InsertZerosByPushFront(size_t length, size_t position);

  std::unique_ptr<int16_t[]> array_;
  // What a self copy or an insertion moves aside, kept from call to call so
  // that the playout path allocates nothing once it runs.
  std::vector<int16_t> scratch_;
  size_t capacity_;
  size_t begin_index_;
  size_t end_index_;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_AUDIO_VECTOR_H_
