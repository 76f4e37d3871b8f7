// VideoEncoderBitrateMonitor: watches whether the big stream's encoder
// really produces the bitrate the server asked for. It sums the payload of
// the admitted frames per one-second window (frame timestamps), keeps the
// last 16 windows beside the targets of those seconds, and when the real
// bitrate strays from the target for long enough corrects the encoder: a
// bitrate offset on top of the server's target, an encoder restart, or a
// switch to the software encoder, each with its own limits.
//
// Owned by the local video channel's QoS control (LocalVideoQos) and used
// on the channel's thread, except the mode, which is atomic. The delegate
// (the channel, not owned) outlives the monitor.
#ifndef VEXA_CHANNEL_VIDEO_ENCODER_BITRATE_MONITOR_H_
#define VEXA_CHANNEL_VIDEO_ENCODER_BITRATE_MONITOR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <string>

#include "base/optional.h"
#include "vexa/video/video_source_interface.h"

namespace vexa {

class VideoEncoderBitrateMonitor {
 public:
  // The encoder as the monitor reaches it: the channel's video source for
  // the channel's stream type. A gone source makes each call a no-op.
  class Delegate {
   public:
    // The log prefix of the channel.
    virtual std::string ToString() const = 0;
    virtual void SetQosEncodeParams(
        const VideoSourceInterface::QosEncodeParams& params) = 0;
    virtual mav_base::Optional<VideoSourceInterface::EncodeParams>
    GetSourceEncodeParams() = 0;
    virtual void RestartCaptureEncoder(
        const VideoSourceInterface::EncodeParams& params) = 0;
    virtual void SetCaptureEncoderStrategy(int strategy) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  enum Mode : uint32_t {
    kModeOff = 0,
    kModeAdjustOffset = 1,
    kModeRestartEncoder = 2,
    kModeSoftwareEncoder = 3,
  };
  enum Action : uint32_t {
    kActionNone = 0,
    kActionOffset = 1,
    kActionRestart = 2,
    kActionSoftwareSwitch = 3,
  };

  static constexpr size_t kWindowCount = 16;
  static constexpr uint64_t kSkipWindows = 16;

  explicit VideoEncoderBitrateMonitor(Delegate* delegate);
  VideoEncoderBitrateMonitor(const VideoEncoderBitrateMonitor&) = delete;
  VideoEncoderBitrateMonitor& operator=(const VideoEncoderBitrateMonitor&) =
      delete;
  ~VideoEncoderBitrateMonitor();

  // The server's bitrate-adjust word: the mode in the top two bits, the
  // lower threshold (percent) in the low byte, the upper one in the next.
  void SetBitrateAdjust(uint32_t value);
  uint32_t mode() const { return mode_.load(); }

  // The bitrate the server last asked for; the encoder gets it plus
  // offset().
  void SetServerTargetBitrate(uint32_t bps) { server_target_bps_ = bps; }
  int32_t offset() const { return offset_; }

  // Every admitted frame of the big stream: its timestamp (ms) and payload
  // size.
  void AdjustBitrate(uint64_t timestamp_ms, size_t payload_size);

  // Starts measuring afresh (also on every change of the video's enabled
  // state): the next kSkipWindows windows are not counted.
  void ResetTargetAndRealBitrate();

  // Tests.
  int32_t lower_threshold() const { return lower_threshold_; }
  int32_t upper_threshold() const { return upper_threshold_; }
  uint64_t window_start_ms() const { return window_start_ms_; }
  uint64_t skip_count() const { return skip_count_; }
  size_t real_count() const { return real_bitrates_.size(); }
  size_t target_count() const { return target_bitrates_.size(); }
  int64_t total_target_encode_bitrate_bps() const {
    return total_target_encode_bitrate_bps_;
  }
  int64_t average_16() const { return average_16_; }
  int64_t average_8() const { return average_8_; }
  int64_t average_4() const { return average_4_; }
  uint32_t clamp_count() const { return clamp_count_; }
  uint32_t restart_count() const { return restart_count_; }
  uint32_t last_action() const { return last_action_; }
  bool adjust_available() const { return adjust_available_; }
  bool restart_available() const { return restart_available_; }
  bool software_switch_available() const { return software_available_; }

 private:
  void InitialAdjustBitrate(uint64_t timestamp_ms);
  // One finished window: counts it and, with full lists, evaluates.
  void EvaluateWindow(uint64_t timestamp_ms, uint32_t target_bps);
  void AdjustEncoderBitrate(int32_t offset, uint32_t target_bps, int64_t d8);
  void ResetEncoder(uint32_t target_bps, uint64_t timestamp_ms);
  void SwitchSoftwareEncoder(uint32_t target_bps);
  void ResumeAdjustStatus();
  void UpdateRealBitrate(int32_t bits);
  void UpdateTargetBitrate(uint32_t target_bps);
  std::string Prefix() const;

  Delegate* const delegate_;
  std::atomic<uint32_t> mode_{kModeOff};
  int32_t lower_threshold_ = 10;
  int32_t upper_threshold_ = 50;
  uint32_t server_target_bps_ = 0;
  int32_t offset_ = 0;
  std::deque<int32_t> target_bitrates_;
  int64_t total_target_encode_bitrate_bps_ = 0;
  std::deque<int32_t> real_bitrates_;
  int64_t average_16_ = 0;
  int64_t average_8_ = 0;
  int64_t average_4_ = 0;
  bool initialized_ = false;
  uint64_t window_start_ms_ = 0;
  int64_t window_bytes_ = 0;
  uint32_t clamp_count_ = 0;
  uint32_t restart_count_ = 0;
  uint32_t last_action_ = kActionNone;
  bool adjust_available_ = true;
  bool restart_available_ = true;
  bool software_available_ = true;
  uint64_t restart_reenable_ms_ = 0;
  uint64_t skip_count_ = kSkipWindows;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_VIDEO_ENCODER_BITRATE_MONITOR_H_
