// AudioSyncTimeSourceBridge: a stable handle on one remote user's audio
// clock for that user's video and custom-data channels, while the user's
// remote audio channel (the source) is added and removed. Without a source
// every query answers 0. The server-mix flag is the bridge's own.
//
// Made by the remote channel manager, one per remote user, and shared with
// the channels. Video channels call from their worker threads, the manager
// sets the source from the network thread: the source and every call
// forwarded to it are guarded by one lock, so a source may go away as soon
// as SetSyncTimeSource(nullptr) has returned. The flag is atomic.
#ifndef VEXA_SYNC_AUDIO_SYNC_TIME_SOURCE_BRIDGE_H_
#define VEXA_SYNC_AUDIO_SYNC_TIME_SOURCE_BRIDGE_H_

#include <stdint.h>

#include <atomic>

#include "base/synchronization/lock.h"
#include "vexa/sync/audio_sync_time_source_interface.h"

namespace vexa {

class AudioSyncTimeSourceBridge : public AudioSyncTimeSourceInterface {
 public:
  AudioSyncTimeSourceBridge();
  AudioSyncTimeSourceBridge(const AudioSyncTimeSourceBridge&) = delete;
  AudioSyncTimeSourceBridge& operator=(const AudioSyncTimeSourceBridge&) =
      delete;
  ~AudioSyncTimeSourceBridge() override;

  // `source` (not owned) or null; it must stay valid until it is replaced.
  void SetSyncTimeSource(AudioSyncTimeSourceInterface* source);
  void SetAudioMixedByServer(bool mixed);

  uint32_t GetPlayingTimestamp() override;
  uint32_t GetReceivedTimestamp() override;
  uint32_t GetEstimatedDelay() override;
  void AdjustJitterBufferCache(int value) override;
  bool IsAudioMixedByServer() override;

 private:
  std::atomic<bool> mixed_by_server_{false};
  mav_base::Lock lock_;
  // Guarded by `lock_`.
  AudioSyncTimeSourceInterface* source_ = nullptr;
};

}  // namespace vexa

#endif  // VEXA_SYNC_AUDIO_SYNC_TIME_SOURCE_BRIDGE_H_
