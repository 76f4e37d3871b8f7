// PlayerProxy: the Player the app's faces hold. Built on the player thread;
// every operation may be called from any thread and is posted to the player
// runner, where the proxy owns the real player (a live core, or a
// placeholder for addresses the SDK does not play). It keeps every setting
// and replays them onto a player it has to make anew (first start, or a
// change of address kind), takes the encryption token out of play
// addresses, and maps string-keyed properties and experimental JSON calls
// onto operations.
//
// Kept settings are written only by tasks on the player runner. `lock_`
// guards the owned player (the tasks, IsPlaying, GetStreamList and
// GetRenderingTimestamp take it); the start state is atomic.
//
// Secrets never reach the log: key, IV and token values print as "***".
#ifndef SDK_LIVE_PLAYER_PLAYER_PROXY_H_
#define SDK_LIVE_PLAYER_PLAYER_PROXY_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "sdk/live/common/net/player_network.h"
#include "sdk/live/player/player.h"

namespace mavel {
namespace live {

class PlayerProxy : public Player {
 public:
  // Makes the player of the types the SDK plays itself (every type but the
  // placeholders' 3 and 4).
  using CoreFactory = std::function<std::unique_ptr<Player>(
      mav_base::Optional<ModuleVersion> version,
      Type type,
      std::weak_ptr<Client> client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner)>;

  // The factory of the live player core.
  static CoreFactory LiveCoreFactory();
  // Player::Create's work after the engines are up: builds a proxy with
  // `core_factory` on `thread` and stores it in *out before returning.
  static void CreateOnThread(Player** out,
                             std::weak_ptr<Client> client,
                             mav_base::Thread* thread,
                             mav_base::Optional<ModuleVersion> version,
                             CoreFactory core_factory);

  // Start states.
  enum StartState : int32_t {
    kIdle = 0,
    kStartPosted = 1,
    kStarted = 2,
    kStopPosted = 3,
    kStopped = 4,
  };

  PlayerProxy(std::weak_ptr<Client> client,
              scoped_refptr<mav_base::SequencedTaskRunner> runner,
              mav_base::Optional<ModuleVersion> version,
              CoreFactory core_factory);
  ~PlayerProxy() override;
  PlayerProxy(const PlayerProxy&) = delete;
  PlayerProxy& operator=(const PlayerProxy&) = delete;

  // The player type of a play address.
  static Type TypeOfUrl(const std::string& url);
  // The encryption parameters carried in `url`'s "ZyEncryptionToken" query
  // key, with `url` without the token in their URL field; empty when there
  // is no valid token.
  static mav_base::Optional<AESCodecParams> ParseAESCodecParams(
      const std::string& url);
  // `text` with the values of encryption keys, IVs and tokens (JSON
  // members "encKey"/"encIV", query key "ZyEncryptionToken") as "***".
  static std::string Redact(const std::string& text);

  // Player:
  void SetView(
      std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>> view) override;
  int Start(const Config& config) override;
  void Stop(bool clear) override;
  bool IsPlaying() override;
  bool Switch(const std::string& url) override;
  std::vector<StreamInfo> GetStreamList() override;
  bool SetCacheParams(const CacheParams& params) override;
  void EnableSEIMessage(bool enable, int payload_type) override;
  void ShowDashboard(bool show) override;
  void SetRenderParams(const video::RenderParams& params) override;
  void MuteVideo(bool mute) override;
  void Snapshot(video::SnapshotSourceType source) override;
  void EnableHardwareDecoder(bool enable) override;
  void EnableBackgroundDecoding(bool enable) override;
  void EnableCustomRender(bool enable,
                          video::PixelFormat format,
                          video::BufferType type) override;
  void SetSharedEGLContext(
      std::shared_ptr<video::ObjcWrapper<EAGLContext>> context) override;
  void MuteAudio(bool mute) override;
  void EnableCustomAudioProcess(bool enable) override;
  bool SetVolume(int volume) override;
  void EnableVolumeEvaluation(int interval) override;
  void SetVideoBlockThreshold(int threshold) override;
  int64_t GetRenderingTimestamp() override;
  void SetAESCodecParams(const AESCodecParams& params) override;
  void SetFramework(int framework, int component) override;
  void StartRecord(const std::string& path, int a, int b) override;
  void StopRecord() override;
  int SetProperty(const std::string& key, const void* value) override;
  int CallExperimentalAPI(const std::string& json) override;

 private:
  struct Kept {
    mav_base::Optional<std::map<std::string, std::string>> headers;
    std::set<int> sei_types;
    mav_base::Optional<bool> dashboard;
    mav_base::Optional<bool> mute_video;
    mav_base::Optional<bool> hardware_decoding;
    mav_base::Optional<bool> background_decoding;
    mav_base::Optional<bool> custom_audio_process;
    mav_base::Optional<bool> mute_audio;
    mav_base::Optional<bool> custom_render;
    mav_base::Optional<video::PixelFormat> custom_render_format;
    mav_base::Optional<video::BufferType> custom_render_type;
    mav_base::Optional<int> volume;
    mav_base::Optional<int> volume_interval;
    mav_base::Optional<int> block_threshold;
    mav_base::Optional<CacheParams> cache;
    mav_base::Optional<CacheParams> quor_cache;
    std::shared_ptr<video::ObjcWrapper<EAGLContext>> egl_context;
    bool egl_context_set = false;
    std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>> view;
    bool view_set = false;
    video::RenderParams render;
    bool render_set = false;
    mav_base::Optional<AESCodecParams> aes;
    mav_base::Optional<int> framework;
    mav_base::Optional<int> component;
    mav_base::Optional<const void*> jitter_factory;
    mav_base::Optional<int> retry_limits;
    mav_base::Optional<int> retry_intervals_ms;
    mav_base::Optional<bool> realtime;
    std::string quor_domain;
    mav_base::Optional<std::set<std::string>> rsp_info_ids;
    mav_base::Optional<int> prefer_ip_stack;
    mav_base::Optional<int> audio_codec;
  };

  // Runs `fn` on the player runner.
  void Post(std::function<void()> fn);
  // Runs `fn` with the current player under the lock, when there is one.
  void WithPlayer(const std::function<void(Player*)>& fn);
  // Posts the storing and handing on of parameters found in a URL.
  void PostAESCodecParams(const AESCodecParams& params);
  void DoStart(Config config);
  void Replay(Player* player, Type type);
  void LogCall(const std::string& name, const std::string& args) const;

  int SetHeaders(const char* text);
  int SetFrameworkJson(const char* text);
  int SetQuorCacheParams(const char* text);
  int SetEncryptionParams(const char* text);
  int EnableReportStreamRspInfo(const char* text);

  const std::weak_ptr<Client> client_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  const mav_base::Optional<ModuleVersion> version_;
  const CoreFactory core_factory_;

  mav_base::Lock lock_;
  std::unique_ptr<Player> player_;  // Guarded by lock_.

  std::atomic<int32_t> start_state_{kIdle};
  // Player runner only.
  std::string last_url_;
  mav_base::Optional<Type> type_;
  Kept kept_;
  std::atomic<bool> version_logged_{false};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_PLAYER_PROXY_H_
