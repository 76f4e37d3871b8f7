// Audio3aReferenceBuffer: cuts an app's echo reference, appended in pieces
// of any length, into the 20 ms frames the 3A processor takes, keeping what
// is left for the next piece. Owned by the 3A processor manager and used
// under its lock; not thread-safe on its own. Its storage is reused, so
// pieces of a steady size allocate nothing after the first.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_3A_REFERENCE_BUFFER_H_
#define AUDIO_DSP_PROCESSING_AUDIO_3A_REFERENCE_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class Audio3aReferenceBuffer {
 public:
  // Ten seconds of 48 kHz stereo, the bound of the engine's frame rings.
  static constexpr size_t kMaxBufferedBytes = 1920000;

  Audio3aReferenceBuffer();
  Audio3aReferenceBuffer(const Audio3aReferenceBuffer&) = delete;
  Audio3aReferenceBuffer& operator=(const Audio3aReferenceBuffer&) = delete;
  ~Audio3aReferenceBuffer();

  // Appends 16-bit interleaved PCM; the arguments are valid (non-null,
  // positive). A piece in another format than the buffered audio drops
  // that audio first, since the two cannot be joined. A piece that would
  // take the buffer past kMaxBufferedBytes is refused (false).
  bool Write(const uint8_t* data, size_t size, int sample_rate, int channels);

  // The next 20 ms, in a frame the buffer owns and overwrites at the next
  // read; null while less than 20 ms is buffered.
  const AudioFrame* Read20Ms();

  size_t buffered_bytes() const { return buffered_.size() - read_offset_; }
  float BufferedMs() const;

 private:
  std::vector<uint8_t> buffered_;
  // Bytes at the front of `buffered_` already handed out.
  size_t read_offset_ = 0;
  int sample_rate_ = 0;
  int channels_ = 0;
  AudioFrame frame_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_3A_REFERENCE_BUFFER_H_
