// ZyLivePlayerObserverImpl: the engine player's client for one
// ZyLivePlayer. Events, net status, metadata (2028) and SEI messages
// (2012) go to the play listener as event codes with dictionaries; PCM and
// its format to the audio delegate; custom-render pixel buffers to the
// video delegate; record progress and completion to the record listener;
// volumes and snapshots to the blocks. Nothing is posted: each call runs
// on the thread of the engine's callback.
//
// Shared-owned by its player (the engine holds it weakly). The delegates
// and the player are non-retaining references, stored and read atomically;
// the blocks are copies guarded by `lock_` and called outside it.
#ifndef SDK_LIVE_APPLE_ZY_LIVE_PLAYER_OBSERVER_IMPL_H_
#define SDK_LIVE_APPLE_ZY_LIVE_PLAYER_OBSERVER_IMPL_H_

#import <Foundation/Foundation.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "base/synchronization/lock.h"
#import "sdk/live/apple/zy_live_player.h"
#include "sdk/live/player/player.h"

namespace mavel {
namespace live {

class ZyLivePlayerObserverImpl
    : public Player::Client,
      public std::enable_shared_from_this<ZyLivePlayerObserverImpl> {
 public:
  ZyLivePlayerObserverImpl();
  ZyLivePlayerObserverImpl(const ZyLivePlayerObserverImpl&) = delete;
  ZyLivePlayerObserverImpl& operator=(const ZyLivePlayerObserverImpl&) = delete;
  ~ZyLivePlayerObserverImpl() override;

  void SetPlayer(ZyLivePlayer* player);
  void SetPlayListener(id<ZyLivePlayListener> listener);
  void SetVideoDelegate(id<ZyVideoCustomProcessDelegate> delegate);
  void SetAudioDelegate(id<ZyAudioRawDataDelegate> delegate);
  void SetRecordListener(id<ZyLiveRecordListener> listener);
  // Copied; nil clears.
  void SetVolumeBlock(ZyLiveVolumeBlock block);
  void SetSnapshotBlock(ZyLiveSnapshotBlock block);
  // Every reference and block dropped.
  void Clear();

  // Player::Client:
  void OnEvent(int event, mav_base::DictionaryValue&& params) override;
  void OnNetStatus(mav_base::DictionaryValue&& status) override;
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>> metadata) override;
  void OnSEIMessage(int payload_type,
                    std::unique_ptr<CopyOnWriteBuffer> data) override;
  void OnAudioInfoChanged(int sample_rate, int channels) override;
  void OnAudioFrame(unsigned char* data,
                    unsigned long length,
                    unsigned int pts,
                    int sample_rate,
                    int channels,
                    int format) override;
  void OnCustomRenderFrame(
      std::shared_ptr<video::NativePixelFrame> frame) override;
  void OnAudioVolume(int volume) override;
  void OnSnapshot(std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> image) override;
  void OnRecordProgress(long long progress_ms,
                        const std::string& path) override;
  void OnRecordComplete(int code, const std::string& path) override;

 private:
  // The listener when it and the player are there and it answers.
  id Listener(const std::atomic<void*>& slot, SEL selector) const;
  void SendEvent(int code, NSDictionary* param);

  std::atomic<void*> player_{nullptr};
  std::atomic<void*> play_listener_{nullptr};
  std::atomic<void*> video_delegate_{nullptr};
  std::atomic<void*> audio_delegate_{nullptr};
  std::atomic<void*> record_listener_{nullptr};
  mav_base::Lock lock_;
  ZyLiveVolumeBlock volume_block_ = nil;      // Guarded by lock_.
  ZyLiveSnapshotBlock snapshot_block_ = nil;  // Guarded by lock_.
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_APPLE_ZY_LIVE_PLAYER_OBSERVER_IMPL_H_
