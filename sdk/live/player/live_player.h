// LivePlayer: the player behind the proxy for HTTP-FLV, RTMP, low-latency
// and HLS addresses. It owns one playback's parts: the player network of
// its type, the audio stream (a track of the engine's mixer), the video
// stream (into a video consumer), the event wrapper that reports to the
// app's client, the playback-quality reporter, the recorder and the 2-s
// statistics tick. The parts are made once and used for every start.
//
// Owned by the proxy; lives on the player's task runner and is only called
// there, as are the network's and the recorder's callbacks and the timer.
// The audio stream alone is pulled on the playout thread.
#ifndef SDK_LIVE_PLAYER_LIVE_PLAYER_H_
#define SDK_LIVE_PLAYER_LIVE_PLAYER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "base/task/sequenced_task_runner.h"
#include "base/timer/timer.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/net/player_network.h"
#include "sdk/live/common/recording/live_recorder.h"
#include "sdk/live/player/player.h"
#include "sdk/live/player/player_reporter.h"

namespace mavel {
namespace audio {
class AudioEngine;
}
namespace dashboard {
class DashboardManager;
}
namespace live {

class LivePlayerClientWrapper;
class PlayerAudioStream;
class PlayerVideoStream;

class LivePlayer : public Player,
                   public PlayerNetwork::Client,
                   public LiveRecorder::Client,
                   public Loggable {
 public:
  // The host name of the peer-to-peer relay: a play URL naming it and
  // "127.0.0.1" is marked peer-to-peer in the reports.
  static constexpr char kP2PRelayHost[] = "p2p.relay.mavel.localhost";

  // What a test puts in place of the process's parts; empty fields keep
  // them.
  struct Parts {
    std::function<scoped_refptr<PlayerNetwork>(
        Type type,
        PlayerNetwork::Client* client,
        scoped_refptr<mav_base::SequencedTaskRunner> runner)>
        network_factory;
    PlayerReporter::Environment reporter;
    audio::AudioEngine* audio_engine = nullptr;
    dashboard::DashboardManager* dashboard = nullptr;
    // Of the statistics and volume timers.
    const mav_base::TickClock* clock = nullptr;
  };

  LivePlayer(mav_base::Optional<ModuleVersion> version,
             Type type,
             std::weak_ptr<Player::Client> client,
             scoped_refptr<mav_base::SequencedTaskRunner> runner);
  LivePlayer(mav_base::Optional<ModuleVersion> version,
             Type type,
             std::weak_ptr<Player::Client> client,
             scoped_refptr<mav_base::SequencedTaskRunner> runner,
             Parts parts);
  ~LivePlayer() override;
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;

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
  void SetFramework(int framework, int component) override {}
  void StartRecord(const std::string& path, int a, int b) override;
  void StopRecord() override;
  int SetProperty(const std::string& key, const void* value) override;
  int CallExperimentalAPI(const std::string& json) override { return 0; }

  // PlayerNetwork::Client:
  void OnBlockBegin(scoped_refptr<PlayerNetwork> network) override;
  void OnBlockEnd(scoped_refptr<PlayerNetwork> network) override;
  void OnState(scoped_refptr<PlayerNetwork> network,
               State state,
               mav_base::DictionaryValue&& info) override;
  void OnSwitchFinish(scoped_refptr<PlayerNetwork> network,
                      SwitchResult result) override;
  void OnSEIMessage(scoped_refptr<PlayerNetwork> network,
                    int payload_type,
                    std::unique_ptr<CopyOnWriteBuffer> payload) override;
  void OnFLVSessionId(scoped_refptr<PlayerNetwork> network,
                      const std::string& session_id) override;
  void OnStreamListUpdate(scoped_refptr<PlayerNetwork> network,
                          const std::vector<StreamInfo>& list) override;
  void OnAudioDecoderTypeChanged(scoped_refptr<PlayerNetwork> network,
                                 audio::AudioCodecType type) override;
  void OnError(scoped_refptr<PlayerNetwork> network, int code) override;
  void OnMetaData(
      scoped_refptr<PlayerNetwork> network,
      std::unique_ptr<std::map<std::string, std::string>> metadata) override;

  // LiveRecorder::Client:
  void OnLiveRecordingStart(int error, const std::string& path) override;
  void OnLiveRecordingProgress(long long progress,
                               const std::string& path) override;
  void OnLiveRecordingComplete(int error, const std::string& path) override;

  // For tests: the report record gathered since the last tick, and the
  // statistics tick's state.
  const PlayerReporter::Stats& report_stats() const { return report_stats_; }
  bool stats_timer_running() const { return stats_timer_.IsRunning(); }
  const std::string& player_id() const { return player_id_; }

 private:
  void Dashboard(const std::string& message);
  // Stop's work; `dashboard` writes its line.
  void StopPlaying(bool clear, bool dashboard);
  void FillReportStart(const Config& config);
  void UpdateStats();

  const Type type_;
  const ModuleVersion version_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  dashboard::DashboardManager* const dashboard_;
  std::string player_id_;
  std::shared_ptr<LivePlayerClientWrapper> wrapper_;
  std::shared_ptr<LiveRecorder> recorder_;
  // Written on the player's sequence; the proxy also reads it from the
  // caller's thread (IsPlaying).
  std::atomic<bool> playing_{false};
  bool recording_ = false;
  scoped_refptr<PlayerNetwork> network_;
  scoped_refptr<PlayerAudioStream> audio_stream_;
  std::shared_ptr<PlayerVideoStream> video_stream_;
  std::unique_ptr<PlayerReporter> reporter_;
  PlayerReporter::Stats report_stats_;
  PlayerReporter::ReporterType reporter_type_ = PlayerReporter::kNormal;
  mav_base::RepeatingTimer stats_timer_;
  std::vector<StreamInfo> stream_list_;
  mav_base::WeakPtrFactory<LivePlayer> weak_factory_{this};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_LIVE_PLAYER_H_
