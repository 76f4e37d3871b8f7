// AudioBufferListHelper: owns a platform AudioBufferList with one buffer and
// its zero-filled data, grown to the size the input callback needs and
// never shrunk, so that callbacks of a steady size allocate nothing. Used
// by the audio unit wrapper on the audio thread only.
#ifndef AUDIO_DEVICE_APPLE_AUDIO_BUFFER_LIST_HELPER_H_
#define AUDIO_DEVICE_APPLE_AUDIO_BUFFER_LIST_HELPER_H_

#include <stddef.h>

#include <memory>

#include "shims/audiotoolbox/audio_unit.h"

namespace mavel {
namespace audio {

class AudioBufferListHelper {
 public:
  explicit AudioBufferListHelper(size_t capacity = 0);
  AudioBufferListHelper(const AudioBufferListHelper&) = delete;
  AudioBufferListHelper& operator=(const AudioBufferListHelper&) = delete;
  ~AudioBufferListHelper();

  // A new zeroed list of one buffer of `bytes` bytes (none for 0).
  void InitCapacity(size_t bytes);
  // InitCapacity only when the capacity is smaller than `bytes`.
  void EnsureCapacity(size_t bytes);

  zy_shim::AudioBufferList* list() { return list_; }
  size_t capacity() const { return capacity_; }

 private:
  zy_shim::AudioBufferList* list_ = nullptr;
  std::unique_ptr<unsigned char[]> list_block_;
  std::unique_ptr<unsigned char[]> data_block_;
  size_t capacity_ = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_APPLE_AUDIO_BUFFER_LIST_HELPER_H_
