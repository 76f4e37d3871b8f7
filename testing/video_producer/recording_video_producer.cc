#include "testing/video_producer/recording_video_producer.h"

#include <sstream>
#include <utility>

namespace mavel {
namespace video {

RecordingVideoProducer::RecordingVideoProducer(std::shared_ptr<Client> client)
    : client_(client) {}

RecordingVideoProducer::~RecordingVideoProducer() = default;

// static
void RecordingVideoProducer::Install(Observer observer) {
  ScopedVideoProducer::SetFactoryForTesting(
      [observer](std::shared_ptr<Client> client,
                 const ProducerExtraParams& extra)
          -> scoped_refptr<ScopedVideoProducer> {
        auto producer =
            mav_base::MakeRefCounted<RecordingVideoProducer>(std::move(client));
        if (observer)
          observer(producer);
        return producer;
      });
}

// static
void RecordingVideoProducer::Uninstall() {
  ScopedVideoProducer::SetFactoryForTesting(nullptr);
}

// static
std::string RecordingVideoProducer::EncodeParamsText(
    const EncodeParams& params) {
  std::ostringstream text;
  text << "width=" << params.width.value_or(0)
       << " height=" << params.height.value_or(0)
       << " fps=" << params.framerate.value_or(0)
       << " bitrate=" << params.bitrate.value_or(0) << " ref="
       << static_cast<int>(
              params.reference_strategy.value_or(kReferenceStrategyGop));
  if (params.enables_hevc)
    text << " hevc=" << (*params.enables_hevc ? 1 : 0);
  if (params.base_frame_index)
    text << " base_frame=" << *params.base_frame_index;
  if (params.base_gop_index)
    text << " base_gop=" << *params.base_gop_index;
  return text.str();
}

std::vector<std::string> RecordingVideoProducer::calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

std::vector<std::string> RecordingVideoProducer::CallsNamed(
    const std::string& name) const {
  std::vector<std::string> named;
  for (const std::string& line : calls()) {
    if (line == name || line.rfind(name + " ", 0) == 0)
      named.push_back(line);
  }
  return named;
}

void RecordingVideoProducer::ClearCalls() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
}

mav_base::Optional<EncodeParams> RecordingVideoProducer::last_start_encode(
    VideoStreamType type) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = start_encode_.find(type);
  if (found == start_encode_.end())
    return mav_base::nullopt;
  return found->second;
}

mav_base::Optional<EncodeParams> RecordingVideoProducer::last_set_encode(
    VideoStreamType type) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = set_encode_.find(type);
  if (found == set_encode_.end())
    return mav_base::nullopt;
  return found->second;
}

mav_base::Optional<VideoCaptureParams>
RecordingVideoProducer::last_capture_params() const {
  std::lock_guard<std::mutex> hold(lock_);
  return capture_params_;
}

void RecordingVideoProducer::set_stats(const RangedStats& stats) {
  std::lock_guard<std::mutex> hold(lock_);
  stats_ = stats;
}

std::shared_ptr<VideoProducer::Client> RecordingVideoProducer::client() const {
  std::lock_guard<std::mutex> hold(lock_);
  return client_.lock();
}

void RecordingVideoProducer::SetCallSink(
    std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> hold(lock_);
  sink_ = std::move(sink);
}

void RecordingVideoProducer::Note(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(line);
    sink = sink_;
  }
  if (sink)
    sink(line);
}

void RecordingVideoProducer::SetClient(std::shared_ptr<Client> client) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    client_ = client;
  }
  Note("SetClient");
}

void RecordingVideoProducer::StartCapture(const VideoCaptureParams& params) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    capture_params_ = params;
  }
  Note("StartCapture source=" + std::to_string(params.source));
}

void RecordingVideoProducer::StopCapture() {
  Note("StopCapture");
}

void RecordingVideoProducer::PauseCapture() {
  Note("PauseCapture");
}

void RecordingVideoProducer::ResumeCapture() {
  Note("ResumeCapture");
}

void RecordingVideoProducer::SetCaptureParams(
    const VideoCaptureParams& params) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    capture_params_ = params;
  }
  Note("SetCaptureParams source=" + std::to_string(params.source) +
       " fps=" + std::to_string(params.framerate.value_or(0)) +
       " width=" + std::to_string(params.width.value_or(0)) +
       " height=" + std::to_string(params.height.value_or(0)));
}

void RecordingVideoProducer::SendCustomVideoFrame(
    std::shared_ptr<NativePixelFrame> frame) {
  Note("SendCustomVideoFrame");
}

void RecordingVideoProducer::SetWatermark(ImageHandle image,
                                          double x,
                                          double y,
                                          double width,
                                          bool visible_on_local_preview) {
  Note("SetWatermark visible=" +
       std::to_string(visible_on_local_preview ? 1 : 0));
}

void RecordingVideoProducer::EnableCustomPreprocess(bool enable,
                                                    PixelFormat format,
                                                    BufferType buffer) {
  Note("EnableCustomPreprocess enable=" + std::to_string(enable ? 1 : 0));
}

void RecordingVideoProducer::SetDisplayView(ViewHandle view) {
  Note(std::string("SetDisplayView view=") + (view ? "1" : "0"));
}

void RecordingVideoProducer::EnableCustomRender(bool enable,
                                                PixelFormat format,
                                                BufferType buffer) {
  Note("EnableCustomRender enable=" + std::to_string(enable ? 1 : 0));
}

void RecordingVideoProducer::SetRenderParams(const RenderParams& params) {
  Note("SetRenderParams");
}

void RecordingVideoProducer::SetGSensorMode(GSensorMode mode) {
  Note("SetGSensorMode mode=" + std::to_string(mode));
}

void RecordingVideoProducer::SetHomeOrientation(int32_t orientation) {
  Note("SetHomeOrientation orientation=" + std::to_string(orientation));
}

void RecordingVideoProducer::StartEncode(VideoStreamType type,
                                         const EncodeParams& params) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    start_encode_[type] = params;
  }
  Note("StartEncode type=" + std::to_string(type) + " " +
       EncodeParamsText(params));
}

void RecordingVideoProducer::StopEncode(VideoStreamType type) {
  Note("StopEncode type=" + std::to_string(type));
}

void RecordingVideoProducer::SetEncodeParams(VideoStreamType type,
                                             const EncodeParams& params) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    set_encode_[type] = params;
  }
  Note("SetEncodeParams type=" + std::to_string(type) + " " +
       EncodeParamsText(params));
}

void RecordingVideoProducer::SetEncoderStrategy(VideoStreamType type,
                                                EncoderStrategy strategy) {
  Note("SetEncoderStrategy type=" + std::to_string(type) +
       " strategy=" + std::to_string(strategy));
}

void RecordingVideoProducer::SetEncodeMirrorMode(bool mirror) {
  Note("SetEncodeMirrorMode mirror=" + std::to_string(mirror ? 1 : 0));
}

void RecordingVideoProducer::SetEncodeRotation(VideoRotation rotation) {
  Note("SetEncodeRotation rotation=" + std::to_string(rotation));
}

void RecordingVideoProducer::SetRpsNearestRefSize(VideoStreamType type,
                                                  int32_t size) {
  Note("SetRpsNearestRefSize type=" + std::to_string(type) +
       " size=" + std::to_string(size));
}

void RecordingVideoProducer::RequestKeyFrame(VideoStreamType type) {
  Note("RequestKeyFrame type=" + std::to_string(type));
}

void RecordingVideoProducer::DeliverRpsAck(VideoStreamType type,
                                           const RpsAck& ack) {
  Note("DeliverRpsAck type=" + std::to_string(type));
}

void RecordingVideoProducer::SetServerConfig(const ServerVideoConfig& config) {
  Note("SetServerConfig");
}

RangedStats RecordingVideoProducer::GetStats(VideoStreamType type) {
  std::lock_guard<std::mutex> hold(lock_);
  return stats_;
}

void RecordingVideoProducer::SetCameraFocusPosition(int32_t x, int32_t y) {
  Note("SetCameraFocusPosition x=" + std::to_string(x) +
       " y=" + std::to_string(y));
}

void RecordingVideoProducer::SetBeautyStyle(BeautyStyle style) {
  Note("SetBeautyStyle style=" + std::to_string(style));
}

void RecordingVideoProducer::SetBeautyLevel(float level) {
  Note("SetBeautyLevel level=" + std::to_string(level));
}

void RecordingVideoProducer::SetWhitenessLevel(float level) {
  Note("SetWhitenessLevel level=" + std::to_string(level));
}

void RecordingVideoProducer::EnableSharpnessEnhancement(bool enable) {
  Note("EnableSharpnessEnhancement enable=" + std::to_string(enable ? 1 : 0));
}

void RecordingVideoProducer::SetRuddyLevel(float level) {
  Note("SetRuddyLevel level=" + std::to_string(level));
}

void RecordingVideoProducer::SetLUTColorFilter(ImageHandle image) {
  Note(std::string("SetLUTColorFilter image=") + (image ? "1" : "0"));
}

void RecordingVideoProducer::SetLUTColorFilterStrength(float strength) {
  Note("SetLUTColorFilterStrength strength=" + std::to_string(strength));
}

void RecordingVideoProducer::SetLUTColorFilter(ImageHandle left,
                                               float left_strength,
                                               ImageHandle right,
                                               float right_strength,
                                               float left_ratio) {
  Note("SetLUTColorFilter left_ratio=" + std::to_string(left_ratio));
}

int RecordingVideoProducer::SetGreenScreenFile(const std::string& path) {
  Note("SetGreenScreenFile path=" + path);
  return 0;
}

void RecordingVideoProducer::SetHWEncoderDeviceRelatedParams(
    const std::string& params) {
  Note("SetHWEncoderDeviceRelatedParams text=" + params);
}

void RecordingVideoProducer::UpdateRoiConfig(
    const std::vector<RoiConfigInfo>& config) {
  Note("UpdateRoiConfig count=" + std::to_string(config.size()));
}

void RecordingVideoProducer::EnableRoiEncoding(bool enable) {
  Note("EnableRoiEncoding enable=" + std::to_string(enable ? 1 : 0));
}

}  // namespace video
}  // namespace mavel
