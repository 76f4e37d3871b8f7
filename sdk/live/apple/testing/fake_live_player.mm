#include "sdk/live/apple/testing/fake_live_player.h"

#include <sstream>
#include <utility>

#include "base/threading/thread.h"
#include "sdk/live/apple/live_objc_player_factory.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {
namespace live {

namespace {

struct FakeRegistry {
  mav_base::Lock lock;
  FakeLivePlayer* last = nullptr;  // Guarded by lock.
  int destroyed = 0;               // Guarded by lock.
  FakeLivePlayer::Script script;   // Guarded by lock.
};

FakeRegistry& Registry() {
  static FakeRegistry* registry = new FakeRegistry();
  return *registry;
}

std::string Optional(const mav_base::Optional<int32_t>& value) {
  return value ? std::to_string(*value) : std::string("-");
}

}  // namespace

FakeLivePlayer::FakeLivePlayer(std::weak_ptr<Client> client)
    : client_(std::move(client)) {}

FakeLivePlayer::~FakeLivePlayer() = default;

std::vector<std::string> FakeLivePlayer::Lines() {
  mav_base::AutoLock hold(lock_);
  return lines_;
}

void FakeLivePlayer::ClearLines() {
  mav_base::AutoLock hold(lock_);
  lines_.clear();
}

void FakeLivePlayer::SetScript(const Script& script) {
  mav_base::AutoLock hold(lock_);
  script_ = script;
}

void FakeLivePlayer::Add(const std::string& line) {
  mav_base::AutoLock hold(lock_);
  lines_.push_back(line);
}

void FakeLivePlayer::SetView(std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>> view) {
  Add(std::string("SetView view=") + (view && view->get() ? "1" : "0"));
}

int FakeLivePlayer::Start(const Config& config) {
  std::ostringstream line;
  line << "Start url=" << config.url
       << " realtime=" << (config.enable_realtime ? 1 : 0)
       << " retry=" << config.retry_limits << "/" << config.retry_intervals_ms
       << " meta=" << (config.enable_meta_data ? 1 : 0)
       << " session_key=" << config.flv_session_key << " headers=";
  for (const auto& header : config.header)
    line << header.first << ":" << header.second << ";";
  Add(line.str());
  mav_base::AutoLock hold(lock_);
  return script_.start_result;
}

void FakeLivePlayer::Stop(bool clear) {
  Add(std::string("Stop clear=") + (clear ? "1" : "0"));
}

bool FakeLivePlayer::IsPlaying() {
  mav_base::AutoLock hold(lock_);
  return script_.playing;
}

bool FakeLivePlayer::Switch(const std::string& url) {
  Add("Switch url=" + url);
  mav_base::AutoLock hold(lock_);
  return script_.switch_result;
}

std::vector<StreamInfo> FakeLivePlayer::GetStreamList() {
  mav_base::AutoLock hold(lock_);
  return script_.streams;
}

bool FakeLivePlayer::SetCacheParams(const CacheParams& params) {
  Add("SetCacheParams force=" + std::to_string(params.force ? 1 : 0) +
      " target=" + std::to_string(params.target) + " min=" +
      std::to_string(params.min) + " max=" + std::to_string(params.max));
  mav_base::AutoLock hold(lock_);
  return script_.cache_result;
}

void FakeLivePlayer::EnableSEIMessage(bool enable, int payload_type) {
  Add("EnableSEIMessage enable=" + std::to_string(enable ? 1 : 0) +
      " type=" + std::to_string(payload_type));
}

void FakeLivePlayer::ShowDashboard(bool show) {
  Add("ShowDashboard show=" + std::to_string(show ? 1 : 0));
}

void FakeLivePlayer::SetRenderParams(const video::RenderParams& params) {
  Add("SetRenderParams rotation=" + Optional(params.rotation) + " mode=" +
      Optional(params.render_mode) + " mirror=" + Optional(params.mirror_mode));
}

void FakeLivePlayer::MuteVideo(bool mute) {
  Add("MuteVideo mute=" + std::to_string(mute ? 1 : 0));
}

void FakeLivePlayer::Snapshot(video::SnapshotSourceType source) {
  Add("Snapshot source=" + std::to_string(source));
}

void FakeLivePlayer::EnableHardwareDecoder(bool enable) {
  Add("EnableHardwareDecoder enable=" + std::to_string(enable ? 1 : 0));
}

void FakeLivePlayer::EnableBackgroundDecoding(bool enable) {
  Add("EnableBackgroundDecoding enable=" + std::to_string(enable ? 1 : 0));
}

void FakeLivePlayer::EnableCustomRender(bool enable,
                                        video::PixelFormat format,
                                        video::BufferType type) {
  Add("EnableCustomRender enable=" + std::to_string(enable ? 1 : 0) +
      " format=" + std::to_string(format) + " type=" + std::to_string(type));
}

void FakeLivePlayer::SetSharedEGLContext(
    std::shared_ptr<video::ObjcWrapper<EAGLContext>> context) {
  Add("SetSharedEGLContext");
}

void FakeLivePlayer::MuteAudio(bool mute) {
  Add("MuteAudio mute=" + std::to_string(mute ? 1 : 0));
}

void FakeLivePlayer::EnableCustomAudioProcess(bool enable) {
  Add("EnableCustomAudioProcess enable=" + std::to_string(enable ? 1 : 0));
}

bool FakeLivePlayer::SetVolume(int volume) {
  Add("SetVolume volume=" + std::to_string(volume));
  mav_base::AutoLock hold(lock_);
  return script_.volume_result;
}

void FakeLivePlayer::EnableVolumeEvaluation(int interval) {
  Add("EnableVolumeEvaluation interval=" + std::to_string(interval));
}

void FakeLivePlayer::SetVideoBlockThreshold(int threshold) {
  Add("SetVideoBlockThreshold threshold=" + std::to_string(threshold));
}

int64_t FakeLivePlayer::GetRenderingTimestamp() {
  mav_base::AutoLock hold(lock_);
  return script_.rendering_timestamp;
}

void FakeLivePlayer::SetAESCodecParams(const AESCodecParams& params) {
  Add("SetAESCodecParams");
}

void FakeLivePlayer::SetFramework(int framework, int component) {
  Add("SetFramework framework=" + std::to_string(framework) +
      " component=" + std::to_string(component));
}

void FakeLivePlayer::StartRecord(const std::string& path, int a, int b) {
  Add("StartRecord path=" + path + " type=" + std::to_string(a) +
      " interval=" + std::to_string(b));
}

void FakeLivePlayer::StopRecord() {
  Add("StopRecord");
}

int FakeLivePlayer::SetProperty(const std::string& key, const void* value) {
  Add("SetProperty key=" + key);
  mav_base::AutoLock hold(lock_);
  return script_.property_result;
}

int FakeLivePlayer::CallExperimentalAPI(const std::string& json) {
  Add("CallExperimentalAPI json=" + json);
  return 0;
}

ScopedFakeLivePlayers::ScopedFakeLivePlayers() {
  {
    FakeRegistry& registry = Registry();
    mav_base::AutoLock hold(registry.lock);
    registry.last = nullptr;
    registry.destroyed = 0;
    registry.script = FakeLivePlayer::Script();
  }
  ObjcPlayerHooks hooks;
  hooks.create = [](Player** out, std::weak_ptr<Player::Client> client,
                    mav_base::Thread*, mav_base::Optional<ModuleVersion>) {
    FakeLivePlayer* player = new FakeLivePlayer(std::move(client));
    FakeRegistry& registry = Registry();
    mav_base::AutoLock hold(registry.lock);
    player->SetScript(registry.script);
    registry.last = player;
    *out = player;
  };
  hooks.destroy = [](Player* player, std::unique_ptr<mav_base::Thread> thread) {
    {
      FakeRegistry& registry = Registry();
      mav_base::AutoLock hold(registry.lock);
      if (registry.last == player)
        registry.last = nullptr;
      ++registry.destroyed;
    }
    delete player;
    if (thread)
      thread->Stop();
  };
  SetObjcPlayerHooksForTesting(std::move(hooks));
}

ScopedFakeLivePlayers::~ScopedFakeLivePlayers() {
  SetObjcPlayerHooksForTesting(ObjcPlayerHooks());
}

FakeLivePlayer* ScopedFakeLivePlayers::last() {
  FakeRegistry& registry = Registry();
  mav_base::AutoLock hold(registry.lock);
  return registry.last;
}

int ScopedFakeLivePlayers::destroyed() {
  FakeRegistry& registry = Registry();
  mav_base::AutoLock hold(registry.lock);
  return registry.destroyed;
}

void ScopedFakeLivePlayers::SetScript(const FakeLivePlayer::Script& script) {
  FakeRegistry& registry = Registry();
  mav_base::AutoLock hold(registry.lock);
  registry.script = script;
}

}  // namespace live
}  // namespace mavel
