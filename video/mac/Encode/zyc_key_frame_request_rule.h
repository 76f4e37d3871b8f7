// ZyCKeyFrameRequestRule: when an encoder answers a receiver's key-frame
// request, for the software and the hardware encoder alike. Both count
// their periodic key frame in frames (gop seconds at the configured rate),
// so whether it is "due" depends on the rate frames really arrive at: a
// request is ignored only when the periodic key frame comes within a
// second at the measured input rate. Forced key frames are at least
// min(2.5 s, one gop) apart, and any key frame answers the requests made
// before it.
//
// Owned by one encoder and used on its encode queue only.
#ifndef VIDEO_MAC_ENCODE_ZYC_KEY_FRAME_REQUEST_RULE_H_
#define VIDEO_MAC_ENCODE_ZYC_KEY_FRAME_REQUEST_RULE_H_

#include <stdint.h>

#include "base/time/tick_clock.h"
#include "video/mac/Encode/zyc_video_encode_config.h"

namespace mavel {

class ZyCKeyFrameRequestRule {
 public:
  // `clock` times the frames and key frames and must outlive the rule.
  explicit ZyCKeyFrameRequestRule(const mav_base::TickClock* clock);

  // A receiver asks for a key frame: kept for the next frames unless the
  // periodic one is due within a second (never under unlimited GOP).
  void request(const ZyCVideoEncodeConfig& config);
  // A key frame is wanted at the next chance, whatever the period.
  void requestNextChance() { pending_ = true; }
  // A frame goes into the encoder now: true when it is to be forced to a
  // key frame (which takes the pending request).
  bool onInputFrame(const ZyCVideoEncodeConfig& config);
  // A coded frame came out of the encoder.
  void onOutputFrame(bool keyFrame);

  bool pending() const { return pending_; }
  // Until the encoder's own periodic key frame, at the measured rate.
  double secondsToPeriodicKeyFrame(const ZyCVideoEncodeConfig& config) const;
  static int64_t minKeyFrameSpacingMs(const ZyCVideoEncodeConfig& config);

 private:
  const mav_base::TickClock* const clock_;
  bool pending_ = false;
  int64_t lastKeyFrameMs_ = 0;
  int64_t framesSinceKeyFrame_ = 0;
  int64_t lastFrameMs_ = -1;
  int64_t frameIntervalMs_ = 0;  // smoothed; 0 unknown
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_ZYC_KEY_FRAME_REQUEST_RULE_H_
