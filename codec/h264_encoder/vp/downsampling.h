// CDownsampling: makes a smaller copy of a planar 4:2:0 picture. Large
// ratios go through repeated halving in work buffers made once at
// creation; without them, or for very large sources, the exact ratios
// (half, quarter, third) have direct kernels and every other ratio takes
// the bilinear one.
#ifndef CODEC_H264_ENCODER_VP_DOWNSAMPLING_H_
#define CODEC_H264_ENCODER_VP_DOWNSAMPLING_H_

#include <memory>

#include "codec/h264_encoder/vp/vp_strategy.h"

namespace Qv264VP {

// The method number of the one-plane half-size form.
inline constexpr int32_t kMethodDownsampleHalfLuma = 11;

class CDownsampling : public IStrategy {
 public:
  // Which path the last picture took; tests read it.
  enum class Path { kNone, kHalf, kQuarter, kThird, kGeneral, kWorkBuffers };

  explicit CDownsampling(uint32_t cpu_flags);
  ~CDownsampling() override;

  EResult Process(int32_t method,
                  SPixMap* source,
                  SPixMap* destination,
                  SProcessParam param) override;

  Path last_path() const { return last_path_; }
  // Halving steps into the work buffers of the last picture.
  int32_t last_halvings() const { return last_halvings_; }
  // Drops the work buffers, as a failed allocation would.
  void DropWorkBuffersForTesting();

 private:
  struct Plane {
    uint8_t* data;
    int32_t stride;
  };
  EResult Direct(const SPixMap& src, const SPixMap& dst);
  EResult ThroughWorkBuffers(const SPixMap& src, const SPixMap& dst);

  static constexpr size_t kLumaBytes = 0x1FE000;
  static constexpr size_t kChromaBytes = 522240;
  std::unique_ptr<uint8_t[]> work_[2];
  Path last_path_ = Path::kNone;
  int32_t last_halvings_ = 0;
};

// Kernels over one plane: (destination, its stride, source, its stride,
// source width, source height); the half kernel's width may be rounded up
// into the source's border.
void Qv264DyadicDownsampleHalf_c(uint8_t* dst,
                                 int32_t dst_stride,
                                 const uint8_t* src,
                                 int32_t src_stride,
                                 int32_t src_width,
                                 int32_t src_height);
void Qv264DownsampleQuarter_c(uint8_t* dst,
                              int32_t dst_stride,
                              const uint8_t* src,
                              int32_t src_stride,
                              int32_t src_width,
                              int32_t src_height);
void Qv264DownsampleThird_c(uint8_t* dst,
                            int32_t dst_stride,
                            const uint8_t* src,
                            int32_t src_stride,
                            int32_t src_width,
                            int32_t src_height);
// Bilinear to any smaller size; `accurate` takes finer steps.
void Qv264GeneralBilinearDownsample_c(uint8_t* dst,
                                      int32_t dst_stride,
                                      int32_t dst_width,
                                      int32_t dst_height,
                                      const uint8_t* src,
                                      int32_t src_stride,
                                      int32_t src_width,
                                      int32_t src_height,
                                      bool accurate);

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_DOWNSAMPLING_H_
