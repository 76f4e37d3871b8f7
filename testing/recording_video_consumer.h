// RecordingVideoConsumer: a video consumer for tests and probes, put under
// the room's remote streams through ScopedVideoConsumer's factory hook. It
// notes every call as a line ("Start", "Stop clear=1", "DeliverFrame
// type=0 size=1234" ...), appends each received H.264 access unit to a
// file when given one, and plays the decoder's part of the events: after
// each Start, the first frame whose SPS gives a size raises
// OnDecodeFirstFrame, OnRenderFirstFrame and OnResolutionChanged; a later
// change of the SPS size raises OnResolutionChanged again.
//
// Any thread: the lines and the state are guarded by one lock; the client
// is called outside it, on the thread that delivered the frame.
#ifndef TESTING_RECORDING_VIDEO_CONSUMER_H_
#define TESTING_RECORDING_VIDEO_CONSUMER_H_

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "video/mac/Decode/video_consumer.h"

namespace mav_testing {

class RecordingVideoConsumer : public mavel::video::VideoConsumer {
 public:
  // Called with each line as it is noted, besides keeping it.
  using LineSink = std::function<void(const std::string& line)>;

  RecordingVideoConsumer(std::shared_ptr<Client> client,
                         std::string name,
                         std::string out_path,
                         LineSink sink);

  // The consumer's name (the maker's extra text) and its lines so far.
  const std::string& name() const { return name_; }
  std::vector<std::string> calls() const;
  // The client while it lives, for tests that play further events.
  std::shared_ptr<Client> client() const { return client_.lock(); }
  void set_render_timestamp(uint64_t timestamp);
  void set_stats(const mavel::video::RangedStats& stats);
  void set_writable_state(mavel::video::WritableState state);
  // The answer of the next snapshots; null: a handle to no image.
  void set_snapshot_image(std::shared_ptr<zy_shim::UIImage> image);

  // mavel::video::VideoConsumer:
  void Start() override;
  void Pause() override;
  void Resume() override;
  void Stop(bool clear_last_frame) override;
  void SetDecoderStrategy(mavel::video::DecoderStrategy strategy) override;
  void EnableBackgroundDecoding(bool enable) override;
  void DeliverFrame(std::unique_ptr<mavel::video::VideoFrame> frame) override;
  void SetDisplayView(ViewHandle view) override;
  void EnableCustomRender(bool enable,
                          mavel::video::PixelFormat format,
                          mavel::video::BufferType buffer) override;
  void SetRenderParams(const mavel::video::RenderParams& params) override;
  uint64_t GetCurrentRenderTimestamp() override;
  mavel::video::RangedStats GetStats() override;
  mavel::video::WritableState GetWritableState() override;
  void SetRenderFreezeThreshold(uint32_t ms) override;
  void Snapshot(mavel::video::SnapshotSourceType source,
                mav_base::OnceCallback<void(ImageHandle)> callback) override;
  void SetScene(mavel::video::ConsumerScene scene) override;
  void SetServerConfig(const mavel::ServerVideoConfig& config) override;
  void SetHWDecoderDeviceRelatedParams(const std::string& params) override;

 private:
  ~RecordingVideoConsumer() override;
  void Note(const std::string& line);

  const std::weak_ptr<Client> client_;
  const std::string name_;
  const std::string out_path_;
  const LineSink sink_;

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  FILE* out_ = nullptr;
  bool first_rendered_ = false;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint64_t render_timestamp_ = 0;
  mavel::video::RangedStats stats_;
  mavel::video::WritableState writable_ = mavel::video::kWritableStateWritable;
  std::shared_ptr<zy_shim::UIImage> snapshot_image_;
};

}  // namespace mav_testing

#endif  // TESTING_RECORDING_VIDEO_CONSUMER_H_
