// PushSincResampler: a SincResampler driven by fixed blocks pushed in,
// source frames S in, destination frames D out, for a 10 ms style block
// pipeline. The first block's output starts half a kernel (16 samples) of
// silence late, so that no input is ever asked for ahead of time.
//
// Owned by one caller (a PushResampler channel) and used on its thread.
#ifndef COMMON_AUDIO_RESAMPLER_PUSH_SINC_RESAMPLER_H_
#define COMMON_AUDIO_RESAMPLER_PUSH_SINC_RESAMPLER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "common_audio/resampler/sinc_resampler.h"

namespace mav_webrtc {

class PushSincResampler : public SincResamplerCallback {
 public:
  PushSincResampler(size_t source_frames, size_t destination_frames);
  PushSincResampler(const PushSincResampler&) = delete;
  PushSincResampler& operator=(const PushSincResampler&) = delete;
  ~PushSincResampler() override;

  // A block of other than S frames, or a capacity below D, is refused:
  // the float form reads and writes nothing, the 16-bit form writes
  // zeroes; both return the smaller of D and the capacity. Otherwise D
  // frames are written and D returned.
  size_t Resample(const int16_t* source,
                  size_t source_length,
                  int16_t* destination,
                  size_t destination_capacity);
  size_t Resample(const float* source,
                  size_t source_length,
                  float* destination,
                  size_t destination_capacity);

  // SincResamplerCallback: hands the sinc resampler the pending block.
  void Run(size_t frames, float* destination) override;

  SincResampler* get_resampler_for_testing() { return resampler_.get(); }

 private:
  std::unique_ptr<SincResampler> resampler_;
  std::unique_ptr<float[]> float_buffer_;
  const float* source_ptr_ = nullptr;
  const int16_t* source_ptr_int_ = nullptr;
  const size_t source_frames_;
  const size_t destination_frames_;
  bool first_pass_ = true;
  size_t source_available_ = 0;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_RESAMPLER_PUSH_SINC_RESAMPLER_H_
