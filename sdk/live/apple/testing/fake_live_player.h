// A scripted engine player for the Objective-C live faces' tests and
// probe: every operation is recorded as one line ("Start url=rtmp://a",
// "Stop clear=1"), results come from the script, and the test calls the
// player's client directly to play any callback. ScopedFakeLivePlayers puts
// it under every face player made while it lives.
//
// Any thread: the lines and the script are guarded by a lock.
#ifndef SDK_LIVE_APPLE_TESTING_FAKE_LIVE_PLAYER_H_
#define SDK_LIVE_APPLE_TESTING_FAKE_LIVE_PLAYER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "sdk/live/player/player.h"

namespace mavel {
namespace live {

class FakeLivePlayer : public Player {
 public:
  struct Script {
    int start_result = 0;
    bool playing = false;
    bool switch_result = true;
    bool volume_result = true;
    bool cache_result = true;
    int property_result = 0;
    int64_t rendering_timestamp = 0;
    std::vector<StreamInfo> streams;
  };

  explicit FakeLivePlayer(std::weak_ptr<Client> client);
  ~FakeLivePlayer() override;

  std::vector<std::string> Lines();
  void ClearLines();
  void SetScript(const Script& script);
  // The client, or null once its owner let it go.
  std::shared_ptr<Client> client() const { return client_.lock(); }

  // Player:
  void SetView(std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>> view) override;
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
  void Add(const std::string& line);

  const std::weak_ptr<Client> client_;
  mav_base::Lock lock_;
  std::vector<std::string> lines_;  // Guarded by lock_.
  Script script_;                   // Guarded by lock_.
};

// While it lives, face players get a FakeLivePlayer (the engine is not
// started) on their thread; destroying a face player deletes its fake and
// stops the thread at once.
class ScopedFakeLivePlayers {
 public:
  ScopedFakeLivePlayers();
  ~ScopedFakeLivePlayers();
  ScopedFakeLivePlayers(const ScopedFakeLivePlayers&) = delete;
  ScopedFakeLivePlayers& operator=(const ScopedFakeLivePlayers&) = delete;

  // The player made last; null after it was destroyed.
  FakeLivePlayer* last();
  // How many were destroyed so far.
  int destroyed();
  // Every later player starts with this script.
  void SetScript(const FakeLivePlayer::Script& script);
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_APPLE_TESTING_FAKE_LIVE_PLAYER_H_
