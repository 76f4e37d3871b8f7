// ZyCIOSSystemLoopBackRecorder: the platform side of the system loopback
// recorder. It is the recorder's delegate on the broadcast link under its
// own key, turns each audio packet of the tunnel into an AudioFrame for the
// recorder and writes it to the loopback dump point, and empties the
// recorder's observer list when the broadcast finishes.
//
// Made and kept by a SystemLoopbackRecorder, and kept by the link while
// registered (start to stop). The link calls it on its output queue. Its
// lock guards the pointer back to the recorder and is held while a packet
// or the finished event goes to the recorder, so the recorder clears the
// pointer (setRecorder(nullptr)) before it goes and no delivery reaches it
// afterwards.
#ifndef AUDIO_DEVICE_IOS_ZYC_IOS_SYSTEM_LOOPBACK_RECORDER_H_
#define AUDIO_DEVICE_IOS_ZYC_IOS_SYSTEM_LOOPBACK_RECORDER_H_

#include <memory>
#include <string>

#include "base/mavel_base/base/throtter.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "video/mac/Capture/zy_replay_kit_app.h"

namespace mavel {

namespace audio {
class SystemLoopbackRecorder;
}

class ZyCIOSSystemLoopBackRecorder
    : public ZyReplayKitAppDelegate,
      public std::enable_shared_from_this<ZyCIOSSystemLoopBackRecorder> {
 public:
  // Least time between two warnings about unusable packets.
  static constexpr int kBadPacketWarningIntervalMs = 5000;

  // initWithRecorder: the key is "iOSAudioSystemLoopback-" and this
  // object's hash value (its address) in decimal. Must be owned by a
  // shared_ptr before start. `clock` (not owned; null: the system's) times
  // the warnings.
  explicit ZyCIOSSystemLoopBackRecorder(
      audio::SystemLoopbackRecorder* recorder,
      const mav_base::TickClock* clock = nullptr);
  ZyCIOSSystemLoopBackRecorder(const ZyCIOSSystemLoopBackRecorder&) = delete;
  ZyCIOSSystemLoopBackRecorder& operator=(const ZyCIOSSystemLoopBackRecorder&) =
      delete;
  ~ZyCIOSSystemLoopBackRecorder() override;

  const std::string& replaykitObserverKey() const { return key_; }
  // Takes effect at the next start.
  void setReplaykitObserverKey(const std::string& key) { key_ = key; }
  audio::SystemLoopbackRecorder* recorder();
  // Waits for a delivery to the recorder in progress; none starts after it.
  void setRecorder(audio::SystemLoopbackRecorder* recorder);

  // Registers with, and leaves, the broadcast link under the key.
  void start();
  void stop();

  // ZyReplayKitAppDelegate:
  void onReceiveAudioPacket(const replayKit::AudioPacket* packet) override;
  void onBroadcastExtStarted() override;
  void onBroadcastExtPaused() override;
  void onBroadcastExtResumed() override;
  void onBroadcastExtFinished() override;

 private:
  std::string key_;

  mav_base::Lock lock_;
  audio::SystemLoopbackRecorder* recorder_;  // Guarded by lock_.
  Throtter bad_packet_warning_;              // Guarded by lock_.
};

}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_ZYC_IOS_SYSTEM_LOOPBACK_RECORDER_H_
