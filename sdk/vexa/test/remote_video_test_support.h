// What the remote video tests share: a pipeline client that notes the
// video callbacks as lines, a remote channel double that notes what the
// stream asks of it and plays the worker thread's part, and the capture of
// the recording consumers that the streams get.
#ifndef SDK_VEXA_TEST_REMOTE_VIDEO_TEST_SUPPORT_H_
#define SDK_VEXA_TEST_REMOTE_VIDEO_TEST_SUPPORT_H_

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/values.h"
#include "sdk/vexa/pipeline_client.h"
#include "sdk/vexa/test/null_pipeline_client.h"
#include "testing/recording_video_consumer.h"
#include "vexa/channel/remote_channel.h"
#include "video/mac/Decode/video_consumer.h"

namespace mavel {
namespace vexa {
namespace testing_support {

// Each line has the form "Name key=value ...", so a test can compare the whole of seen with a list
// of strings. The list has no lock: read it only when the thread that delivers the callbacks is
// idle.
class VideoLineClient : public NullPipelineClient {
 public:
  std::vector<std::string> seen;

  void OnError(ZyMavelError error, const std::string& message) override {
    seen.push_back("OnError code=" + std::to_string(error) +
                   " message=" + message);
  }
  void OnWarning(ZyMavelWarning warning,
                 const std::string& message,
                 const mav_base::Value& extra) override {
    // The extra value is not part of the line, so a test that cares about it needs another client.
    seen.push_back("OnWarning code=" + std::to_string(warning) +
                   " message=" + message);
  }
  void OnFirstVideoFrame(const std::string& user_id,
                         internal::VexaVideoStreamType type,
                         uint32_t width,
                         uint32_t height) override {
    seen.push_back("OnFirstVideoFrame user_id=" + user_id + " type=" +
                   std::to_string(type) + " width=" + std::to_string(width) +
                   " height=" + std::to_string(height));
  }
  void OnSEIMessageReceived(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            const CopyOnWriteBuffer& data,
                            unsigned char payload_type) override {
    // The string is built from pointer and size, so zero bytes inside the message are kept and no
    // terminator is needed.
    seen.push_back("OnSEIMessageReceived user_id=" + user_id +
                   " type=" + std::to_string(type) +
                   " payload_type=" + std::to_string(payload_type) +
                   " data=" + std::string(data.cdata<char>(), data.size()));
  }
  void OnUserVideoSizeChanged(const std::string& user_id,
                              internal::VexaVideoStreamType type,
                              uint32_t width,
                              uint32_t height) override {
    seen.push_back("OnUserVideoSizeChanged user_id=" + user_id + " type=" +
                   std::to_string(type) + " width=" + std::to_string(width) +
                   " height=" + std::to_string(height));
  }
  // Leaves no line, so a change of the CDN stream's state cannot disturb an exact comparison of
  // seen.
  void OnCdnStreamStateChanged(const std::string& cdn_url,
                               uint32_t status,
                               ZyMavelError error,
                               const std::string& message,
                               const std::string& extra_info) override {}
};

// A bound channel double: notes the stream's calls to it as lines.
class FakeRemoteChannel : public ::vexa::RemoteChannel {
 public:
  explicit FakeRemoteChannel(::vexa::internal::InnerChannelId id)
      : id_(std::move(id)) {}

  // Returns a copy made under the lock, so the test can compare it while other threads go on
  // adding lines.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  ::vexa::VideoReceiver* receiver() const {
    // The lock covers the pointer, not the object behind it. The double does not own the receiver,
    // so a test may call it only while the stream that set it keeps it alive.
    std::lock_guard<std::mutex> lock(mutex_);
    return receiver_;
  }
  ::vexa::VideoSyncTimeSourceInterface* sync_source() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sync_source_;
  }
  // interval_ is not under the lock, so set it before another thread can ask for it.
  void set_average_frame_interval(int ms) { interval_ = ms; }

  std::string ToString() const override { return id_.ToString(); }
  void SetAudioRenderMode(AudioRenderMode mode) override {}
  void SetCacheParams(const ::vexa::CacheParams& params) override {}
  void SetNetEQParams(const ::vexa::NetEQParams& params) override {}
  // Plays a channel with no audio: the result is -1 and the packet stays untouched.
  int GetAudioFrame(mavel::audio::AudioPacket* packet) override { return -1; }
  void SetVideoReceiver(::vexa::VideoReceiver* receiver) override {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = receiver;
    // Null gets a line of its own, so the list shows whether the stream attached a receiver or
    // took it away again.
    calls_.push_back(receiver ? "SetVideoReceiver" : "SetVideoReceiver null");
  }
  void SetVideoSyncTimeSource(
      ::vexa::VideoSyncTimeSourceInterface* source) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sync_source_ = source;
    calls_.push_back(source ? "SetVideoSyncTimeSource"
                            : "SetVideoSyncTimeSource null");
  }
  void SetAbilityOptions(const ::vexa::VideoDecodeAbility& ability) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Just the first field is noted; a change in the rest of the ability does not show in the
    // line.
    calls_.push_back("SetAbilityOptions first=" +
                     std::to_string(ability.first));
  }
  ::vexa::StreamType GetType() const override {
    // Taken from the id, so the type and the id of one double cannot disagree.
    return static_cast<::vexa::StreamType>(id_.stream_type);
  }
  ::vexa::internal::InnerChannelId GetId() const override { return id_; }
  ::vexa::RemoteChannelStats GetStats() const override { return {}; }
  void SetMediaSinkInterface(::vexa::MediaSinkInterface* sink) override {}
  void RequestVideoKeyFrame() override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("RequestVideoKeyFrame");
  }
  int GetAverageFrameInterval() override { return interval_; }
  void SetAudioReceiver(
      std::weak_ptr<::vexa::AudioReceiver> receiver) override {}
  void OnSyncBufferWriteableSignal(int count,
                                   ::vexa::VolumeStatus status) override {}

 private:
  // Private, so a test cannot put the double on the stack or delete it by its own type; it ends
  // through the virtual destructor of its base.
  ~FakeRemoteChannel() override = default;

  const ::vexa::internal::InnerChannelId id_;
  // Mutable, because the const getters have to lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  ::vexa::VideoReceiver* receiver_ = nullptr;
  ::vexa::VideoSyncTimeSourceInterface* sync_source_ = nullptr;
  int interval_ = 0;
};

// Puts a recording consumer under every stream made while it lives and
// keeps them in creation order.
class ConsumerCapture {
 public:
  // The factory keeps a raw pointer to this object and there is one factory for the whole process.
  // So let only one capture live at a time, and create it before the streams it should catch.
  ConsumerCapture() {
    video::ScopedVideoConsumer::SetFactoryForTesting(
        [this](std::shared_ptr<video::VideoConsumer::Client> client,
               const video::ConsumerExtraParams* params)
            -> scoped_refptr<video::VideoConsumer> {
          // The extra params may be null; the consumer then gets an empty text instead.
          auto consumer =
              mav_base::MakeRefCounted<mav_testing::RecordingVideoConsumer>(
                  std::move(client), params ? params->text : std::string(),
                  std::string(), nullptr);
          // Taken only after the consumer is built, so its constructor never runs under the lock.
          std::lock_guard<std::mutex> lock(mutex_);
          made_.push_back(consumer);
          return consumer;
        });
  }
  // Clears the factory before the members go, since a stream made later would otherwise call into
  // a dead object. Consumers already handed out live on through their own references.
  ~ConsumerCapture() {
    video::ScopedVideoConsumer::SetFactoryForTesting(nullptr);
  }

  std::vector<scoped_refptr<mav_testing::RecordingVideoConsumer>> made() {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_;
  }
  // Null as long as no stream has asked for a consumer, so check it before use when creation is
  // itself in question.
  scoped_refptr<mav_testing::RecordingVideoConsumer> last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_.empty() ? nullptr : made_.back();
  }

 private:
  std::mutex mutex_;
  std::vector<scoped_refptr<mav_testing::RecordingVideoConsumer>> made_;
};

// An Annex B key frame: the SPS of a picture of `width` x `height` (176x144
// or 320x240) and an IDR slice stand-in.
inline std::unique_ptr<video::VideoFrame> KeyFrameOfSize(int width) {
  static const uint8_t kSps176[] = {
      0x00, 0x00, 0x00, 0x01, 0x67, 0xf4, 0x00, 0x0a, 0x91, 0x9b,
      0x28, 0x58, 0x9d, 0x80, 0x88, 0x00, 0x00, 0x03, 0x00, 0x08,
      0x00, 0x00, 0x03, 0x00, 0xa0, 0x78, 0x91, 0x2c, 0xb0};
  static const uint8_t kSps320[] = {
      0x00, 0x00, 0x00, 0x01, 0x67, 0xf4, 0x00, 0x0c, 0x91, 0x9b,
      0x28, 0x28, 0x3f, 0x60, 0x22, 0x00, 0x00, 0x03, 0x00, 0x02,
      0x00, 0x00, 0x03, 0x00, 0x28, 0x1e, 0x28, 0x53, 0x2c};
  static const uint8_t kIdr[] = {0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84};
  auto frame = std::make_unique<video::VideoFrame>();
  // Any width other than 176 gives the 320 table, without an error. The sizes are passed along
  // because the tables contain zero bytes, at which a plain C string would end.
  std::string bytes =
      width == 176
          ? std::string(reinterpret_cast<const char*>(kSps176), sizeof(kSps176))
          : std::string(reinterpret_cast<const char*>(kSps320),
                        sizeof(kSps320));
  bytes.append(reinterpret_cast<const char*>(kIdr), sizeof(kIdr));
  // The frame holds both pieces in one buffer, parameter set first: 29 + 7 = 36 bytes for either
  // size.
  frame->data = CopyOnWriteBuffer(bytes);
  // The type is set by hand and not read from the bytes, so the two have to be kept in step here.
  frame->frame_type = video::kVideoFrameTypeIDR;
  return frame;
}

// Neither argument is checked against the other, so a test can also build a frame whose bytes are
// no real bitstream.
inline std::unique_ptr<video::VideoFrame> FrameOf(int32_t type,
                                                  const std::string& bytes) {
  auto frame = std::make_unique<video::VideoFrame>();
  frame->data = CopyOnWriteBuffer(bytes);
  frame->frame_type = type;
  return frame;
}

}  // namespace testing_support
}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_TEST_REMOTE_VIDEO_TEST_SUPPORT_H_
