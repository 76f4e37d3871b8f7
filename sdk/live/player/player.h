// Player: the live player as the app's faces see it, one per playback
// view, with the receiver of everything it reports (Player::Client) and the
// records that describe a playback (Config, CacheParams, StreamInfo).
//
// Implementations live on the player's task thread; every operation may be
// called from any thread (the proxy posts it there). The client is held
// weakly and called on the main queue.
#ifndef SDK_LIVE_PLAYER_PLAYER_H_
#define SDK_LIVE_PLAYER_PLAYER_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/task/sequenced_task_runner.h"
#include "base/values.h"
#include "common_audio/base/audio_types.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/player/player_stats.h"
#include "video/common/video_defines.h"

namespace mav_base {
class Thread;
}

namespace zy_shim {
class UIView;
class UIImage;
}  // namespace zy_shim
class EAGLContext;

namespace mavel {
namespace video {
template <typename T>
class ObjcWrapper;
class NativePixelFrame;
}  // namespace video

namespace live {

// The player cache window, in milliseconds.
struct CacheParams {
  bool force = false;
  int32_t target = 0;
  int32_t min = 0;
  int32_t max = 0;

  // "force:F min:N max:N target:N".
  std::string ToString() const;
};

// One playback; copied by value into every hop.
struct Config {
  std::string url;
  // Extra request headers of the HTTP-FLV request.
  std::map<std::string, std::string> header;
  bool enable_meta_data = false;
  // Name of the response header that carries the FLV session id.
  std::string flv_session_key;
  int32_t connect_timeout_ms = 8000;
  int32_t read_timeout_ms = 8000;
  int32_t write_timeout_ms = 8000;
  // Names of response headers whose values are reported.
  std::set<std::string> stream_rsp_info_ids;
  // Local IP stack: 1 IPv4, 2 IPv6.
  int32_t prefer_ip_stack = 1;
  // 1 or 2 (`audio::AudioCodecType`).
  int32_t audio_decoder_type = 1;
  int32_t retry_limits = 3;
  int32_t retry_intervals_ms = 3000;
  // Accelerated (real-time) RTMP pull.
  bool enable_realtime = false;
  std::string quor_domain;

  // The line every start logs; the response-header names are left out.
  std::string ToString() const;
};

// One entry of the stream list a network reports.
struct StreamInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitrate = 0;
  std::string url;
};

class Player {
 public:
  class Client {
   public:
    virtual void OnEvent(int event, mav_base::DictionaryValue&& params) = 0;
    virtual void OnAudioInfoChanged(int sample_rate, int channels) {}
    virtual void OnMetaData(
        std::unique_ptr<std::map<std::string, std::string>> metadata) {}
    virtual void OnNetStatus(mav_base::DictionaryValue&& status) = 0;
    virtual void OnError(int code,
                         const std::string& message,
                         mav_base::DictionaryValue&& extra) {}
    virtual void OnWarning(int code,
                           const std::string& message,
                           mav_base::DictionaryValue&& extra) {}
    virtual void OnVideoResolutionChanged(int width, int height) {}
    virtual void OnConnected(mav_base::DictionaryValue&& extra) {}
    virtual void OnVideoPlaying(bool first, mav_base::DictionaryValue&& extra) {
    }
    virtual void OnVideoLoading(mav_base::DictionaryValue&& extra) {}
    virtual void OnAudioPlaying(bool first, mav_base::DictionaryValue&& extra) {
    }
    virtual void OnAudioLoading(mav_base::DictionaryValue&& extra) {}
    virtual void OnStats(const PlayerStats& stats) {}
    virtual void OnAudioFrame(unsigned char* data,
                              unsigned long length,
                              unsigned int pts,
                              int sample_rate,
                              int channels,
                              int format) = 0;
    virtual void OnSEIMessage(int payload_type,
                              std::unique_ptr<CopyOnWriteBuffer> data) = 0;
    virtual void OnAudioVolume(int volume) = 0;
    virtual void OnSnapshot(
        std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> image) = 0;
    virtual void OnRecordStart(int code, const std::string& path) {}
    virtual void OnRecordProgress(long long progress_ms,
                                  const std::string& path) {}
    virtual void OnRecordComplete(int code, const std::string& path) {}
    virtual void OnCustomRenderFrame(
        std::shared_ptr<video::NativePixelFrame> frame) = 0;
    virtual void OnNetworkQuality(int quality) {}
    virtual ~Client() = default;
  };

  virtual ~Player() = default;

  virtual void SetView(
      std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>> view) = 0;
  // 0 started, -2 empty URL, -3 already playing.
  virtual int Start(const Config& config) = 0;
  virtual void Stop(bool clear) = 0;
  virtual bool IsPlaying() = 0;
  virtual bool Switch(const std::string& url) = 0;
  virtual std::vector<StreamInfo> GetStreamList() = 0;
  virtual bool SetCacheParams(const CacheParams& params) = 0;
  virtual void EnableSEIMessage(bool enable, int payload_type) = 0;
  virtual void ShowDashboard(bool show) = 0;
  virtual void SetRenderParams(const video::RenderParams& params) = 0;
  virtual void MuteVideo(bool mute) = 0;
  virtual void Snapshot(video::SnapshotSourceType source) = 0;
  virtual void EnableHardwareDecoder(bool enable) = 0;
  virtual void EnableBackgroundDecoding(bool enable) = 0;
  virtual void EnableCustomRender(bool enable,
                                  video::PixelFormat format,
                                  video::BufferType type) = 0;
  virtual void SetSharedEGLContext(
      std::shared_ptr<video::ObjcWrapper<EAGLContext>> context) = 0;
  virtual void MuteAudio(bool mute) = 0;
  virtual void EnableCustomAudioProcess(bool enable) = 0;
  virtual bool SetVolume(int volume) = 0;
  virtual void EnableVolumeEvaluation(int interval) = 0;
  virtual void SetVideoBlockThreshold(int threshold) = 0;
  virtual int64_t GetRenderingTimestamp() = 0;
  virtual void SetAESCodecParams(const AESCodecParams& params) = 0;
  virtual void SetFramework(int framework, int component) = 0;
  virtual void StartRecord(const std::string& path, int a, int b) = 0;
  virtual void StopRecord() = 0;
  // 0, -2 (bad or missing value), -4 (unknown key).
  virtual int SetProperty(const std::string& key, const void* value) = 0;
  // 0 or -2.
  virtual int CallExperimentalAPI(const std::string& json) = 0;

  // Starts the engine base and the audio engine (first call in the
  // process only), then builds the player on `thread` (started by the
  // caller, who keeps owning it) and stores it in *out before returning.
  static void Create(Player** out,
                     std::weak_ptr<Client> client,
                     mav_base::Thread* thread,
                     mav_base::Optional<ModuleVersion> version);
  // Ends `player` on its thread, then stops and deletes the thread on a
  // pool thread. Returns at once.
  static void Destroy(Player* player, std::unique_ptr<mav_base::Thread> thread);

  // The process-wide playout route of the audio engine's device; acts at
  // once on the calling thread.
  static void SetAudioRoute(audio::AudioRouteType route);

  // Placeholders for addresses this SDK does not play (they log an error).
  static std::unique_ptr<Player> CreateVexaPlayer(
      std::weak_ptr<Client> client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  static std::unique_ptr<Player> CreateRoomPlayer(
      std::weak_ptr<Client> client,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_PLAYER_H_
