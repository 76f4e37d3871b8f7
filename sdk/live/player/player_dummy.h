// PlayerDummy: the player of addresses this SDK does not play ("vexa://"
// and the room service's): every operation does nothing and no client
// callback is ever made, so the proxy never handles a missing player.
// Lives on the player thread like any player.
#ifndef SDK_LIVE_PLAYER_PLAYER_DUMMY_H_
#define SDK_LIVE_PLAYER_PLAYER_DUMMY_H_

#include <memory>
#include <string>
#include <vector>

#include "sdk/live/player/player.h"

namespace mavel {
namespace live {

class PlayerDummy : public Player {
 public:
  PlayerDummy() = default;
  ~PlayerDummy() override = default;

  void SetView(std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>>) override {}
  int Start(const Config&) override { return 0; }
  void Stop(bool) override {}
  bool IsPlaying() override { return false; }
  bool Switch(const std::string&) override { return false; }
  std::vector<StreamInfo> GetStreamList() override { return {}; }
  bool SetCacheParams(const CacheParams&) override { return false; }
  void EnableSEIMessage(bool, int) override {}
  void ShowDashboard(bool) override {}
  void SetRenderParams(const video::RenderParams&) override {}
  void MuteVideo(bool) override {}
  void Snapshot(video::SnapshotSourceType) override {}
  void EnableHardwareDecoder(bool) override {}
  void EnableBackgroundDecoding(bool) override {}
  void EnableCustomRender(bool,
                          video::PixelFormat,
                          video::BufferType) override {}
  void SetSharedEGLContext(
      std::shared_ptr<video::ObjcWrapper<EAGLContext>>) override {}
  void MuteAudio(bool) override {}
  void EnableCustomAudioProcess(bool) override {}
  bool SetVolume(int) override { return false; }
  void EnableVolumeEvaluation(int) override {}
  void SetVideoBlockThreshold(int) override {}
  int64_t GetRenderingTimestamp() override { return 0; }
  void SetAESCodecParams(const AESCodecParams&) override {}
  void SetFramework(int, int) override {}
  void StartRecord(const std::string&, int, int) override {}
  void StopRecord() override {}
  int SetProperty(const std::string&, const void*) override { return 0; }
  int CallExperimentalAPI(const std::string&) override { return 0; }
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_PLAYER_DUMMY_H_
