// V2ZyLivePlayerObserverImpl: the engine player's client for one
// V2ZyLivePlayer. It turns each engine callback into the matching message
// to the app's observer, when the observer answers it; the event codes,
// net status and network quality go only to observers that adopt
// V2ZyLivePlayerObserverTamo. Nothing is posted: the message is sent on
// the thread of the engine's callback.
//
// Shared-owned by its player (the engine holds it weakly). The observer and
// the player are non-retaining references, stored and read atomically; the
// player clears both before it goes. Each callback loads them once and
// retains the observer for the length of the message.
#ifndef SDK_LIVE_APPLE_V2_ZY_LIVE_PLAYER_OBSERVER_IMPL_H_
#define SDK_LIVE_APPLE_V2_ZY_LIVE_PLAYER_OBSERVER_IMPL_H_

#import <Foundation/Foundation.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#import "sdk/live/apple/v2_zy_live_player.h"
#include "sdk/live/player/player.h"

namespace mavel {
namespace live {

class V2ZyLivePlayerObserverImpl
    : public Player::Client,
      public std::enable_shared_from_this<V2ZyLivePlayerObserverImpl> {
 public:
  V2ZyLivePlayerObserverImpl();
  V2ZyLivePlayerObserverImpl(const V2ZyLivePlayerObserverImpl&) = delete;
  V2ZyLivePlayerObserverImpl& operator=(const V2ZyLivePlayerObserverImpl&) =
      delete;
  ~V2ZyLivePlayerObserverImpl() override;

  void setObserver(id<V2ZyLivePlayerObserver> observer);
  void setPlayer(id<V2ZyLivePlayer> player);

  // Player::Client:
  void OnEvent(int event, mav_base::DictionaryValue&& params) override;
  void OnNetStatus(mav_base::DictionaryValue&& status) override;
  void OnError(int code,
               const std::string& message,
               mav_base::DictionaryValue&& extra) override;
  void OnWarning(int code,
                 const std::string& message,
                 mav_base::DictionaryValue&& extra) override;
  void OnVideoResolutionChanged(int width, int height) override;
  void OnConnected(mav_base::DictionaryValue&& extra) override;
  void OnVideoPlaying(bool first, mav_base::DictionaryValue&& extra) override;
  void OnVideoLoading(mav_base::DictionaryValue&& extra) override;
  void OnAudioPlaying(bool first, mav_base::DictionaryValue&& extra) override;
  void OnAudioLoading(mav_base::DictionaryValue&& extra) override;
  void OnStats(const PlayerStats& stats) override;
  void OnAudioFrame(unsigned char* data,
                    unsigned long length,
                    unsigned int pts,
                    int sample_rate,
                    int channels,
                    int format) override;
  void OnSEIMessage(int payload_type,
                    std::unique_ptr<CopyOnWriteBuffer> data) override;
  void OnAudioVolume(int volume) override;
  void OnSnapshot(std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> image) override;
  void OnCustomRenderFrame(
      std::shared_ptr<video::NativePixelFrame> frame) override;
  void OnNetworkQuality(int quality) override;

 private:
  std::atomic<void*> observer_{nullptr};
  std::atomic<void*> player_{nullptr};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_APPLE_V2_ZY_LIVE_PLAYER_OBSERVER_IMPL_H_
