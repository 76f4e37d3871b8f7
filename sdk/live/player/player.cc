#include "sdk/live/player/player.h"

#include <utility>

#include "audio/audio_engine.h"
#include "audio/device/audio_device.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/post_task.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "mavel_base/cdn_config/cdn_config_dec_key.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/mav_base.h"
#include "sdk/live/player/player_proxy.h"

namespace mavel {
namespace live {

// static
void Player::Create(Player** out,
                    std::weak_ptr<Client> client,
                    mav_base::Thread* thread,
                    mav_base::Optional<ModuleVersion> version) {
  const EnvironmentConfig::CdnConfigEnvInfo cdn =
      EnvironmentConfig::GetInstance()->GetCdnConfigEnvInfo();
  MavBase::InitParams params;
  params.server_config_address = cdn.path;
  // The deployment's key when the environment brings none; none is built in.
  params.server_config_key =
      cdn.dec_key.empty() ? cdn::CdnConfigDecKey() : cdn.dec_key;
  MavBase::Initialize(params);
  audio::AudioEngine::GetInstance()->Initialize();
  PlayerProxy::CreateOnThread(out, std::move(client), thread, version,
                              PlayerProxy::LiveCoreFactory());
}

// static
void PlayerProxy::CreateOnThread(Player** out,
                                 std::weak_ptr<Client> client,
                                 mav_base::Thread* thread,
                                 mav_base::Optional<ModuleVersion> version,
                                 CoreFactory core_factory) {
  mav_base::WaitableEvent built(
      mav_base::WaitableEvent::ResetPolicy::AUTOMATIC,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
      thread->task_runner();
  runner->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](scoped_refptr<mav_base::SequencedTaskRunner> runner, Player** out,
             std::weak_ptr<Client> client,
             mav_base::Optional<ModuleVersion> version,
             CoreFactory core_factory, mav_base::WaitableEvent* built) {
            *out = new PlayerProxy(std::move(client), std::move(runner),
                                   version, std::move(core_factory));
            built->Signal();
          },
          runner, mav_base::Unretained(out), std::move(client), version,
          std::move(core_factory), mav_base::Unretained(&built)));
  built.Wait();
}

// static
void Player::Destroy(Player* player, std::unique_ptr<mav_base::Thread> thread) {
  LOG(INFO) << "Start to destroy player:" << static_cast<void*>(player);
  thread->task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](Player* player) {
                       delete player;
                       LOG(INFO) << "Destroy player finish. player:"
                                 << static_cast<void*>(player);
                     },
                     mav_base::Unretained(player)));
  // The join runs on a pool thread, never on the caller's; it lets the
  // deletion above run first.
  mav_base::CreateSequencedTaskRunner(
      {mav_base::ThreadPool(), mav_base::MayBlock()})
      ->PostTask(FROM_HERE,
                 mav_base::BindOnce(
                     [](std::unique_ptr<mav_base::Thread> thread) {
                       LOG(INFO) << "Stop thread. thread:"
                                 << static_cast<void*>(thread.get());
                       const int64_t start = mav_base::TimeTicks::NowMs();
                       thread->Stop();
                       LOG(INFO)
                           << "Stop thread finish. thread:"
                           << static_cast<void*>(thread.get())
                           << " cost:" << mav_base::TimeTicks::NowMs() - start;
                     },
                     std::move(thread)));
}

// static
void Player::SetAudioRoute(audio::AudioRouteType route) {
  LOG(INFO) << "SetAudioRoute route:" << route;
  audio::AudioEngine::GetInstance()->GetDevice()->SetPlayRoute(route);
}

}  // namespace live
}  // namespace mavel
