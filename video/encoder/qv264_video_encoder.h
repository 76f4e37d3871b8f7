// Qv264VideoEncoder: the engine's software H.264 encoder over its own
// encoder library. It maps VideoEncodeParams onto the library, applies
// frame-rate, bit-rate and key-frame changes between pictures, drives
// reference-picture selection (long-term references the receivers
// acknowledge) and a region-of-interest quantiser map, and returns each
// coded picture as a VideoFrame, Annex B or length-prefixed.
//
// Lives on the owner's encode queue; SetFps alone may be called from any
// thread (the pending rate is atomic and applied before the next picture).
#ifndef VIDEO_ENCODER_QV264_VIDEO_ENCODER_H_
#define VIDEO_ENCODER_QV264_VIDEO_ENCODER_H_

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "codec/h264_encoder/codec_app_def.h"
#include "video/encoder/encoder_interface.h"

namespace Qv264Enc {
class CQv264SVCEncoder;
}

namespace mavel {
namespace video {

class Qv264VideoEncoder : public EncoderInterface {
 public:
  // At most this many acknowledged frames are remembered.
  static constexpr size_t kMaxAckedFrames = 200;

  Qv264VideoEncoder();
  Qv264VideoEncoder(const Qv264VideoEncoder&) = delete;
  Qv264VideoEncoder& operator=(const Qv264VideoEncoder&) = delete;
  ~Qv264VideoEncoder() override;

  // EncoderInterface:
  int Start(const VideoEncodeParams* params) override;
  int Stop() override;
  std::pair<std::unique_ptr<VideoFrame>, int> EncodeFrame(
      const YUVFrame* picture) override;
  void SetBitrate(uint32_t kbps) override;
  void SetFps(uint32_t fps) override;
  void SetRpsIdrFps(uint32_t fps) override;
  void SetRPSRefBitmap(int base_index, uint16_t bitmap) override;
  void SetNearestRPS(int period) override;
  void RestartIDR() override;
  void SetRpsFramerateCallback(RPSFramerateCallback* callback) override;

  // The library parameters Start built; for tests and the probe.
  const Qv264Enc::TagEncParamExt& library_params() const { return ext_; }
  const std::set<int64_t>& acked_frames() const { return acked_; }
  // The ROI map of the last picture, one value per macroblock.
  const std::vector<float>& roi_map() const { return roi_map_; }
  Qv264Enc::CQv264SVCEncoder* library() const { return encoder_; }
  // Before Start: the library writes its reconstructed pictures to `path`
  // (I420), so a test can compare a decoder's pictures with them.
  void SetReconstructionDumpForTesting(const std::string& path) {
    dump_path_ = path;
  }

 private:
  enum KeyFrameRequest { kNoRequest = 0, kIdr = 1, kIntra = 2, kDone = 3 };
  static constexpr int kNoPicture = -1;

  bool InitEncoder(const VideoEncodeParams& params);
  void UninitEncoder();
  void ResetState();
  void BuildParams();
  void ChangeEncodeConfig();
  void FillRoiMap(const YUVFrame& picture);
  bool PictureUsable(const YUVFrame* picture) const;

  Qv264Enc::CQv264SVCEncoder* encoder_ = nullptr;
  Qv264Enc::TagEncParamExt ext_ = {};
  VideoEncodeParams params_;
  int keyframe_request_ = kNoRequest;
  std::atomic<uint32_t> pending_fps_{0};
  float current_fps_ = 0;
  uint32_t rps_idr_fps_ = 8;
  int nearest_period_ = 3;
  int nearest_counter_ = 0;
  bool rps_idr_mode_ = false;
  int last_type_ = kNoPicture;  // the library's frame type
  uint64_t frame_counter_ = 0;
  uint64_t gop_index_ = 0;
  uint64_t frame_index_ = 0;
  uint64_t ref_frame_index_ = 0;
  std::set<int64_t> acked_;
  std::vector<float> roi_map_;
  int roi_mb_width_ = 0;
  int roi_mb_height_ = 0;
  std::string dump_path_;
  RPSFramerateCallback* callback_ = nullptr;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_ENCODER_QV264_VIDEO_ENCODER_H_
