// PacingSyncBridge: lets the local audio and video channels read each
// other's pacing figures while either may come and go. The local channel
// manager owns it, sets both channels as sources when it has both and
// clears them otherwise. Every forwarded call holds the read lock, so a
// source stays valid until ClearSyncSource returns; with no source a call
// answers 0 or false. Any thread.
#ifndef VEXA_PACING_PACING_SYNC_BRIDGE_H_
#define VEXA_PACING_PACING_SYNC_BRIDGE_H_

#include <stdint.h>

#include "base/synchronization/read_write_lock.h"
#include "vexa/pacing/pacing_sync_interface.h"

namespace vexa {

class PacingSyncBridge : public PacingSyncInterface {
 public:
  PacingSyncBridge();
  PacingSyncBridge(const PacingSyncBridge&) = delete;
  PacingSyncBridge& operator=(const PacingSyncBridge&) = delete;
  ~PacingSyncBridge() override;

  // The sources are not owned.
  void SetSyncSource(PacingSyncInterface* audio, PacingSyncInterface* video);
  void ClearSyncSource();

  // PacingSyncInterface: the video's news goes to the audio source and the
  // audio's to the video source; each question to the channel it is about.
  void NotifyVideoPacketSent(int64_t bytes) override;
  void NotifyAudioPacketSent(int64_t bytes) override;
  int GetVideoMaxPacingDelayMs() override;
  int GetAudioPacingBitrate() override;
  int64_t GetAudioCacheBytes() override;
  bool IsVideoBitrateAdjustByClient() override;
  bool IsAudioPacingSend() override;

 private:
  mav_base::subtle::ReadWriteLock lock_;
  PacingSyncInterface* audio_ = nullptr;  // Guarded by `lock_`.
  PacingSyncInterface* video_ = nullptr;  // Guarded by `lock_`.
};

}  // namespace vexa

#endif  // VEXA_PACING_PACING_SYNC_BRIDGE_H_
