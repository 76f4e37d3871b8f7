// PcmFormatConverter: turns a PCM stream of any format into blocks of one
// output format (rate, channels and samples per block). Input is staged
// into pieces that map to a whole number of output samples, resampled with
// the SILK converter and queued; Read takes one output block at a time.
// Without a converter (none built), pieces whose rate or channels differ
// from the output are dropped; a converter that refuses the rates gives
// silence of the converted length.
//
// Owned by one user, who serialises its calls. Writing and reading into
// the caller's frame allocate nothing once running.
#ifndef COMMON_AUDIO_DATA_CALLBACK_PCM_FORMAT_CONVERTER_H_
#define COMMON_AUDIO_DATA_CALLBACK_PCM_FORMAT_CONVERTER_H_

#include <stddef.h>

#include <memory>

#include "common_audio/base/audio_frame_ring_buffer.h"
#include "common_audio/data_callback/pcm_format.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class PcmFormatConverter {
 public:
  // Makes the converters it uses; null when none can be made.
  using ResamplerFactory = std::unique_ptr<AudioResampleInterface> (*)();

  explicit PcmFormatConverter(const PcmFormat& output_format);
  // With another source of converters than the SILK kind (for tests).
  PcmFormatConverter(const PcmFormat& output_format,
                     ResamplerFactory resampler_factory);
  PcmFormatConverter(const PcmFormatConverter&) = delete;
  PcmFormatConverter& operator=(const PcmFormatConverter&) = delete;
  ~PcmFormatConverter();

  // Frames that are not PCM, are empty, have no rate or channel count or
  // end in a partial sample frame are ignored.
  void Write(const AudioFrame& frame);
  // One block of exactly the output length, or null.
  std::unique_ptr<AudioFrame> Read();
  // The same into `out`; false (and `out` untouched) when none is ready.
  bool Read(AudioFrame* out);
  // Whole output blocks buffered; 0 when the output length is 0.
  size_t ReadableFrameCount() const;
  // Empties both rings and starts a new converter.
  void Clear();
  // Silences what both rings hold (keeping its amount) and starts a new
  // converter.
  void ZeroBuffer();
  const PcmFormat& GetOutputFormat() const { return output_format_; }

  // The input length, from `samples`, that converts to a whole number of
  // output samples (for tests and the staging rule).
  static int PreferredInputLength(int samples, int in_rate, int out_rate);
  // Samples per channel of the pieces input is staged into.
  int preferred_input_length() const { return preferred_length_; }

 private:
  void Convert(const AudioFrame& piece);

  const ResamplerFactory resampler_factory_;
  const PcmFormat output_format_;
  std::unique_ptr<AudioResampleInterface> resampler_;
  AudioFrame work_frame_;
  AudioFrame piece_;
  AudioFrameRingBuffer output_;
  AudioFrameRingBuffer staging_;
  PcmFormat last_input_;
  int preferred_length_ = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_DATA_CALLBACK_PCM_FORMAT_CONVERTER_H_
