// Test helper: a VideoConsumer::Client that writes each event as a line.
#ifndef VIDEO_MAC_DECODE_TEST_RECORDING_CONSUMER_CLIENT_H_
#define VIDEO_MAC_DECODE_TEST_RECORDING_CONSUMER_CLIENT_H_

#include <mutex>
#include <string>
#include <vector>

#include "video/mac/Decode/video_consumer.h"

namespace mavel {
namespace test {

class RecordingConsumerClient : public video::VideoConsumer::Client {
 public:
  void OnError(const video::VideoConsumer*,
               int32_t code,
               const EventMsg& msg) override {
    Add("error " + std::to_string(code) + " " + msg.ToString());
  }
  void OnWarning(const video::VideoConsumer*,
                 int32_t code,
                 const EventMsg& msg) override {
    Add("warning " + std::to_string(code) + " " + msg.ToString());
  }
  void OnDecoderTypeChanged(const video::VideoConsumer*,
                            const video::DecoderProperty& property,
                            const EventMsg& msg) override {
    Add("type " + std::to_string(property.type) + " " +
        std::to_string(property.codec));
  }
  void OnRequestKeyFrame(const video::VideoConsumer*,
                         const EventMsg& msg) override {
    Add("key " + msg.ToString());
  }
  void OnDecodeFirstFrame(const video::VideoConsumer*) override {
    Add("decode_first");
  }
  void OnRenderFirstFrame(const video::VideoConsumer*,
                          uint32_t w,
                          uint32_t h,
                          const EventMsg&) override {
    Add("render_first " + std::to_string(w) + "x" + std::to_string(h));
  }
  void OnRenderFirstFrameOnView(const video::VideoConsumer*,
                                uint32_t w,
                                uint32_t h,
                                const EventMsg&) override {
    Add("view_first " + std::to_string(w) + "x" + std::to_string(h));
  }
  void OnResolutionChanged(const video::VideoConsumer*,
                           uint32_t w,
                           uint32_t h,
                           const EventMsg&) override {
    Add("resolution " + std::to_string(w) + "x" + std::to_string(h));
  }
  void OnCustomRenderFrame(
      const video::VideoConsumer*,
      std::shared_ptr<video::NativePixelFrame> frame) override {
    Add("custom");
  }
  void OnRenderFreeze(const video::VideoConsumer*,
                      uint32_t ms,
                      const EventMsg&) override {
    Add("freeze " + std::to_string(ms));
  }
  void OnAccurateRenderFreeze(const video::VideoConsumer*,
                              uint32_t ms) override {
    Add("block " + std::to_string(ms));
  }
  int GetAverageFrameInterval() override { return 33; }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  size_t Count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& line : lines_)
      n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace test
}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_TEST_RECORDING_CONSUMER_CLIENT_H_
