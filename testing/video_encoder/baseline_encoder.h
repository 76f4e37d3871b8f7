// BaselineEncoder: the engine's software encoder started in the Baseline
// profile whatever its caller asks for, so that a stream made through the
// encode stages keeps the CAVLC coding the comparisons of the tests,
// probes and benchmarks were made with. Optionally one thread and a hook
// run before each frame is coded (a benchmark's "first frame reached the
// encoder" mark).
//
// As thread-safe as the encoder it wraps.
#ifndef TESTING_VIDEO_ENCODER_BASELINE_ENCODER_H_
#define TESTING_VIDEO_ENCODER_BASELINE_ENCODER_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <utility>

#include "video/encoder/encoder_interface.h"

namespace mav_testing {

class BaselineEncoder : public mavel::video::EncoderInterface {
 public:
  // `one_thread`: also start with one coding thread.
  explicit BaselineEncoder(bool one_thread = false,
                           std::function<void()> before_frame = nullptr)
      : inner_(mavel::video::EncoderInterface::CreateEncoder()),
        one_thread_(one_thread),
        before_frame_(std::move(before_frame)) {}

  int Start(const mavel::video::VideoEncodeParams* params) override {
    mavel::video::VideoEncodeParams baseline = *params;
    baseline.profile = 0;
    if (one_thread_)
      baseline.thread_number = 1;
    return inner_->Start(&baseline);
  }
  int Stop() override { return inner_->Stop(); }
  std::pair<std::unique_ptr<mavel::video::VideoFrame>, int> EncodeFrame(
      const mavel::video::YUVFrame* picture) override {
    if (before_frame_)
      before_frame_();
    return inner_->EncodeFrame(picture);
  }
  void SetBitrate(uint32_t kbps) override { inner_->SetBitrate(kbps); }
  void SetFps(uint32_t fps) override { inner_->SetFps(fps); }
  void SetRpsIdrFps(uint32_t fps) override { inner_->SetRpsIdrFps(fps); }
  void SetRPSRefBitmap(int base, uint16_t bitmap) override {
    inner_->SetRPSRefBitmap(base, bitmap);
  }
  void SetNearestRPS(int period) override { inner_->SetNearestRPS(period); }
  void RestartIDR() override { inner_->RestartIDR(); }
  void SetRpsFramerateCallback(
      mavel::video::RPSFramerateCallback* cb) override {
    inner_->SetRpsFramerateCallback(cb);
  }

 private:
  const std::unique_ptr<mavel::video::EncoderInterface> inner_;
  const bool one_thread_;
  const std::function<void()> before_frame_;
};

}  // namespace mav_testing

#endif  // TESTING_VIDEO_ENCODER_BASELINE_ENCODER_H_
