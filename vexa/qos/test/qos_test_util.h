// Test helpers of the QoS strategies: a delegate that records what reaches
// the channels, and a channel manager whose send cache the test sets.
#ifndef VEXA_QOS_TEST_QOS_TEST_UTIL_H_
#define VEXA_QOS_TEST_QOS_TEST_UTIL_H_

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "vexa/channel/local_channel_manager.h"
#include "vexa/qos/qos_delegate.h"

namespace vexa {
namespace test {

class RecordingQosDelegate : public QosDelegate {
 public:
  void OnAudioQosChanged(const AudioQoSControl& control) override {
    calls.push_back("audio " + std::to_string(control.encode_bitrate));
  }
  void OnVideoQosChanged(const VideoQoSControl& control) override {
    calls.push_back("video " + std::to_string(control.stream_type));
    videos.push_back(control);
  }
  std::vector<std::string> calls;
  std::vector<VideoQoSControl> videos;
};

class FakeChannelManager : public LocalChannelManager {
 public:
  std::optional<uint64_t> GetTransportSendCacheSize() override {
    return cache;
  }
  std::optional<uint64_t> cache;
};

inline VideoQoSControl MakeVideoControl(uint32_t stream,
                                        uint32_t bitrate = 1000000) {
  VideoQoSControl control;
  control.stream_type = stream;
  control.encode_bitrate = bitrate;
  control.frame_rate = 15;
  control.pacing_send_bitrate = bitrate;
  control.fec_ratio = 7;
  return control;
}

}  // namespace test
}  // namespace vexa

#endif  // VEXA_QOS_TEST_QOS_TEST_UTIL_H_
