// LivePlayerClientWrapper: turns what happens inside one live player
// (network states, stalls, first frames, resolution and decoder changes,
// errors, statistics, SEI, recording) into the app's Player::Client calls,
// each with its event code and "EVT_" dictionary, and writes the matching
// dashboard lines.
//
// Shared-owned by the live player; also called by its streams. Handlers may
// be called on any thread: each posts one task to the dispatcher's queue
// (the main queue), where the flags live and the client is called, in the
// order the events happened. HandleAudioFrame and HandleCustomRenderFrame
// call the client at once on the caller's thread; the audio format they
// compare is atomic. A task that outlives the client does nothing.
#ifndef SDK_LIVE_PLAYER_LIVE_PLAYER_CLIENT_WRAPPER_H_
#define SDK_LIVE_PLAYER_LIVE_PLAYER_CLIENT_WRAPPER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/values.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "sdk/live/common/live_state.h"
#include "sdk/live/common/net/player_network.h"
#include "sdk/live/player/player.h"
#include "video/common/video_defines.h"

namespace mavel {
namespace dashboard {
class DashboardManager;
}
namespace live {

class LivePlayerClientWrapper
    : public std::enable_shared_from_this<LivePlayerClientWrapper> {
 public:
  // `dashboard` may be null (no dashboard lines).
  LivePlayerClientWrapper(std::weak_ptr<Player::Client> client,
                          const std::string& dashboard_id,
                          dashboard::DashboardManager* dashboard);
  ~LivePlayerClientWrapper();
  LivePlayerClientWrapper(const LivePlayerClientWrapper&) = delete;
  LivePlayerClientWrapper& operator=(const LivePlayerClientWrapper&) = delete;

  // Put into every event as "EVT_USERID"; applied in event order.
  void SetUserId(const std::string& user_id);
  // Back to the state of a fresh start: one "Begin play" again.
  void Reset();

  void HandleState(State state, mav_base::DictionaryValue&& info);
  void HandleBlockBegin();
  void HandleBlockEnd();
  void HandleSwitchFinish(SwitchResult result);
  void HandleSEIMessage(int payload_type,
                        std::unique_ptr<CopyOnWriteBuffer> data);
  void HandleFLVSessionId(const std::string& id);
  void HandleError(int32_t code, const std::string& message);
  void HandleWarning(int32_t code, const std::string& message) {}
  void HandleVideoRenderBlock(unsigned ms);
  void HandleRendingFirstVideoFrame(unsigned width, unsigned height);
  void HandleRendingFirstVideoFrameOnView(unsigned width, unsigned height);
  void HandleVideoResolutionChanged(unsigned width, unsigned height);
  void HandleDecoderCodecTypeChanged(const video::DecoderProperty& property);
  void HandleCustomRenderFrame(std::shared_ptr<video::NativePixelFrame> frame);
  void HandleSnapshot(
      std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> image);
  void HandleRecordingStart(int code, const std::string& path);
  void HandleRecordingProgress(long long progress, const std::string& path);
  void HandleRecordingComplete(int code, const std::string& path);
  void HandlePlayingFirstAudioFrame();
  void HandleAudioFrame(uint8_t* data,
                        size_t size,
                        uint32_t pts,
                        int sample_rate,
                        int channels,
                        int format);
  void HandleAudioVolume(int volume);
  void HandleMetaData(std::unique_ptr<std::map<std::string, std::string>> map);
  void HandleStatus(const PlayerStats& stats);

  // The dictionary of "OnNetStatus" for one statistics tick.
  static mav_base::DictionaryValue NetStatus(const PlayerStats& stats);

 private:
  // Runs `fn` on the dispatcher's queue with the client, while it lives.
  void Post(std::function<void(LivePlayerClientWrapper*, Player::Client*)> fn);
  // Dispatcher queue only:
  void Dashboard(const std::string& text);
  mav_base::DictionaryValue Common(const std::string& message) const;
  void Event(Player::Client* client, int code, const std::string& message);
  void EndLoading(Player::Client* client);
  void BeginPlay(Player::Client* client);
  mav_base::DictionaryValue SizeDictionary(const std::string& message,
                                           unsigned width,
                                           unsigned height) const;

  const scoped_refptr<PlatformDispatcher> dispatcher_;
  const std::weak_ptr<Player::Client> client_;
  const std::string dashboard_id_;
  dashboard::DashboardManager* const dashboard_;
  // Dispatcher queue only.
  bool loading_ = false;
  bool begin_play_pending_ = true;
  bool audio_started_ = false;
  bool video_started_ = false;
  std::string user_id_;
  // Audio thread (and Reset's task).
  std::atomic<int32_t> audio_sample_rate_{0};
  std::atomic<int32_t> audio_channels_{0};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_LIVE_PLAYER_CLIENT_WRAPPER_H_
