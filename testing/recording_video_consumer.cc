#include "testing/recording_video_consumer.h"

#include <utility>

#include "vexa/video/h264_sps_parser.h"
#include "video/common/video_event_msg.h"

namespace mav_testing {

namespace video = mavel::video;

RecordingVideoConsumer::RecordingVideoConsumer(std::shared_ptr<Client> client,
                                               std::string name,
                                               std::string out_path,
                                               LineSink sink)
    : client_(client),
      name_(std::move(name)),
      out_path_(std::move(out_path)),
      sink_(std::move(sink)) {}

RecordingVideoConsumer::~RecordingVideoConsumer() {
  if (out_)
    fclose(out_);
}

std::vector<std::string> RecordingVideoConsumer::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void RecordingVideoConsumer::set_render_timestamp(uint64_t timestamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  render_timestamp_ = timestamp;
}

void RecordingVideoConsumer::set_stats(const video::RangedStats& stats) {
  std::lock_guard<std::mutex> lock(mutex_);
  stats_ = stats;
}

void RecordingVideoConsumer::set_writable_state(video::WritableState state) {
  std::lock_guard<std::mutex> lock(mutex_);
  writable_ = state;
}

void RecordingVideoConsumer::set_snapshot_image(
    std::shared_ptr<zy_shim::UIImage> image) {
  std::lock_guard<std::mutex> lock(mutex_);
  snapshot_image_ = std::move(image);
}

void RecordingVideoConsumer::Note(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(line);
  }
  if (sink_)
    sink_(line);
}

void RecordingVideoConsumer::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first_rendered_ = false;
    width_ = height_ = 0;
  }
  Note("Start");
}

void RecordingVideoConsumer::Pause() {
  Note("Pause");
}

void RecordingVideoConsumer::Resume() {
  Note("Resume");
}

void RecordingVideoConsumer::Stop(bool clear_last_frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first_rendered_ = false;
    width_ = height_ = 0;
  }
  Note(std::string("Stop clear=") + (clear_last_frame ? "1" : "0"));
}

void RecordingVideoConsumer::SetDecoderStrategy(
    video::DecoderStrategy strategy) {
  Note("SetDecoderStrategy strategy=" + std::to_string(strategy));
}

void RecordingVideoConsumer::EnableBackgroundDecoding(bool enable) {
  Note(std::string("EnableBackgroundDecoding enable=") + (enable ? "1" : "0"));
}

void RecordingVideoConsumer::DeliverFrame(
    std::unique_ptr<video::VideoFrame> frame) {
  if (!frame)
    return;
  Note("DeliverFrame type=" + std::to_string(frame->frame_type) +
       " size=" + std::to_string(frame->data.size()));
  vexa::H264SpsParser parser;
  const bool sized = frame->codec == video::kVideoCodecH264 &&
                     parser.Parse(frame->data.cdata(),
                                  static_cast<unsigned>(frame->data.size())) &&
                     parser.GetWidth() > 0 && parser.GetHeight() > 0;
  bool first = false;
  bool resized = false;
  uint32_t width = 0, height = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!out_path_.empty() && !out_)
      out_ = fopen(out_path_.c_str(), "ab");
    if (out_) {
      fwrite(frame->data.cdata(), 1, frame->data.size(), out_);
      fflush(out_);
    }
    if (sized) {
      width = static_cast<uint32_t>(parser.GetWidth());
      height = static_cast<uint32_t>(parser.GetHeight());
      first = !first_rendered_;
      first_rendered_ = true;
      resized = width != width_ || height != height_;
      width_ = width;
      height_ = height;
    }
  }
  std::shared_ptr<Client> client = client_.lock();
  if (!client)
    return;
  if (first) {
    client->OnDecodeFirstFrame(this);
    client->OnRenderFirstFrame(
        this, width, height,
        video::MakeRenderFirstFrameEventMsg(static_cast<int32_t>(width),
                                            static_cast<int32_t>(height)));
  }
  if (resized) {
    client->OnResolutionChanged(
        this, width, height,
        video::MakeResolutionChangedEventMsg(static_cast<int32_t>(width),
                                             static_cast<int32_t>(height)));
  }
}

void RecordingVideoConsumer::SetDisplayView(ViewHandle view) {
  Note(std::string("SetDisplayView view=") + (view ? "1" : "0"));
}

void RecordingVideoConsumer::EnableCustomRender(bool enable,
                                                video::PixelFormat format,
                                                video::BufferType buffer) {
  Note(std::string("EnableCustomRender enable=") + (enable ? "1" : "0"));
}

void RecordingVideoConsumer::SetRenderParams(
    const video::RenderParams& params) {
  std::string line = "SetRenderParams";
  if (params.render_mode)
    line += " render_mode=" + std::to_string(*params.render_mode);
  if (params.mirror_mode)
    line += " mirror_mode=" + std::to_string(*params.mirror_mode);
  if (params.rotation)
    line += " rotation=" + std::to_string(*params.rotation);
  if (params.background_color)
    line += " background_color=" + std::to_string(*params.background_color);
  Note(line);
}

uint64_t RecordingVideoConsumer::GetCurrentRenderTimestamp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return render_timestamp_;
}

video::RangedStats RecordingVideoConsumer::GetStats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

video::WritableState RecordingVideoConsumer::GetWritableState() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writable_;
}

void RecordingVideoConsumer::SetRenderFreezeThreshold(uint32_t ms) {
  Note("SetRenderFreezeThreshold ms=" + std::to_string(ms));
}

void RecordingVideoConsumer::Snapshot(
    video::SnapshotSourceType source,
    mav_base::OnceCallback<void(ImageHandle)> callback) {
  Note("Snapshot source=" + std::to_string(source));
  std::shared_ptr<zy_shim::UIImage> image;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    image = snapshot_image_;
  }
  std::move(callback).Run(
      std::make_shared<video::ObjcWrapper<zy_shim::UIImage>>(image, false));
}

void RecordingVideoConsumer::SetScene(video::ConsumerScene scene) {
  Note("SetScene scene=" + std::to_string(scene));
}

void RecordingVideoConsumer::SetServerConfig(
    const mavel::ServerVideoConfig& config) {
  Note("SetServerConfig freeze=" + std::to_string(config.freeze_delimit));
}

void RecordingVideoConsumer::SetHWDecoderDeviceRelatedParams(
    const std::string& params) {
  Note("SetHWDecoderDeviceRelatedParams params=" + params);
}

}  // namespace mav_testing
