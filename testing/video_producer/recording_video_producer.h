// RecordingVideoProducer: a video producer for tests and the probe tool. It
// notes every call as one line ("StartEncode type=0 width=720 ..."), keeps
// the encoder parameters it was last given per stream, answers GetStats
// with what the test sets, and raises client events only when the test
// asks (Client()). Install() puts a factory behind
// ScopedVideoProducer::Create that makes recording producers and hands each
// one to an observer.
//
// Any thread; the notes are guarded by a lock.
#ifndef TESTING_VIDEO_PRODUCER_RECORDING_VIDEO_PRODUCER_H_
#define TESTING_VIDEO_PRODUCER_RECORDING_VIDEO_PRODUCER_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "video/capturer/video_producer.h"

namespace mavel {
namespace video {

class RecordingVideoProducer : public ScopedVideoProducer {
 public:
  using Observer =
      std::function<void(scoped_refptr<RecordingVideoProducer> producer)>;

  explicit RecordingVideoProducer(std::shared_ptr<Client> client);

  // Makes every later ScopedVideoProducer::Create a recording producer;
  // `observer` sees each one as it is made. Uninstall restores the default.
  static void Install(Observer observer);
  static void Uninstall();

  // The lines noted so far, and those whose call name is `name`.
  std::vector<std::string> calls() const;
  std::vector<std::string> CallsNamed(const std::string& name) const;
  void ClearCalls();
  // What the last StartEncode or SetEncodeParams of `type` carried.
  mav_base::Optional<EncodeParams> last_start_encode(
      VideoStreamType type) const;
  mav_base::Optional<EncodeParams> last_set_encode(VideoStreamType type) const;
  mav_base::Optional<VideoCaptureParams> last_capture_params() const;
  void set_stats(const RangedStats& stats);
  std::shared_ptr<Client> client() const;
  // Also hands every noted line to `sink` (a tool's printing).
  void SetCallSink(std::function<void(const std::string&)> sink);

  // "call=NAME key=value ..." form of one encoder parameter set.
  static std::string EncodeParamsText(const EncodeParams& params);

  // VideoProducer:
  void SetClient(std::shared_ptr<Client> client) override;
  void StartCapture(const VideoCaptureParams& params) override;
  void StopCapture() override;
  void PauseCapture() override;
  void ResumeCapture() override;
  void SetCaptureParams(const VideoCaptureParams& params) override;
  void SendCustomVideoFrame(std::shared_ptr<NativePixelFrame> frame) override;
  void SetWatermark(ImageHandle image,
                    double x,
                    double y,
                    double width,
                    bool visible_on_local_preview) override;
  void EnableCustomPreprocess(bool enable,
                              PixelFormat format,
                              BufferType buffer) override;
  void SetDisplayView(ViewHandle view) override;
  void EnableCustomRender(bool enable,
                          PixelFormat format,
                          BufferType buffer) override;
  void SetRenderParams(const RenderParams& params) override;
  void SetGSensorMode(GSensorMode mode) override;
  void SetHomeOrientation(int32_t orientation) override;
  void StartEncode(VideoStreamType type, const EncodeParams& params) override;
  void StopEncode(VideoStreamType type) override;
  void SetEncodeParams(VideoStreamType type,
                       const EncodeParams& params) override;
  void SetEncoderStrategy(VideoStreamType type,
                          EncoderStrategy strategy) override;
  void SetEncodeMirrorMode(bool mirror) override;
  void SetEncodeRotation(VideoRotation rotation) override;
  void SetRpsNearestRefSize(VideoStreamType type, int32_t size) override;
  void RequestKeyFrame(VideoStreamType type) override;
  void DeliverRpsAck(VideoStreamType type, const RpsAck& ack) override;
  void SetServerConfig(const ServerVideoConfig& config) override;
  RangedStats GetStats(VideoStreamType type) override;
  void SetCameraFocusPosition(int32_t x, int32_t y) override;
  void SetBeautyStyle(BeautyStyle style) override;
  void SetBeautyLevel(float level) override;
  void SetWhitenessLevel(float level) override;
  void EnableSharpnessEnhancement(bool enable) override;
  void SetRuddyLevel(float level) override;
  void SetLUTColorFilter(ImageHandle image) override;
  void SetLUTColorFilterStrength(float strength) override;
  void SetLUTColorFilter(ImageHandle left,
                         float left_strength,
                         ImageHandle right,
                         float right_strength,
                         float left_ratio) override;
  int SetGreenScreenFile(const std::string& path) override;
  void SetHWEncoderDeviceRelatedParams(const std::string& params) override;
  void UpdateRoiConfig(const std::vector<RoiConfigInfo>& config) override;
  void EnableRoiEncoding(bool enable) override;

 protected:
  ~RecordingVideoProducer() override;
  // Notes one line; subclasses hear every call through it.
  virtual void Note(const std::string& line);

 private:
  mutable std::mutex lock_;
  std::weak_ptr<Client> client_;
  std::vector<std::string> calls_;
  std::map<int32_t, EncodeParams> start_encode_;
  std::map<int32_t, EncodeParams> set_encode_;
  mav_base::Optional<VideoCaptureParams> capture_params_;
  RangedStats stats_;
  std::function<void(const std::string&)> sink_;
};

}  // namespace video
}  // namespace mavel

#endif  // TESTING_VIDEO_PRODUCER_RECORDING_VIDEO_PRODUCER_H_
