#include "sdk/live/apple/live_objc_player_factory.h"

#include <utility>

#include "base/synchronization/lock.h"
#include "base/threading/thread.h"

namespace mavel {
namespace live {

namespace {

struct HooksHolder {
  mav_base::Lock lock;
  ObjcPlayerHooks hooks;  // Guarded by lock.
};

HooksHolder& Holder() {
  static HooksHolder* holder = new HooksHolder();
  return *holder;
}

ObjcPlayerHooks Current() {
  HooksHolder& holder = Holder();
  mav_base::AutoLock hold(holder.lock);
  return holder.hooks;
}

}  // namespace

void CreateObjcPlayer(Player** out,
                      std::weak_ptr<Player::Client> client,
                      mav_base::Thread* thread) {
  ObjcPlayerHooks hooks = Current();
  if (hooks.create) {
    hooks.create(out, std::move(client), thread, mav_base::nullopt);
    return;
  }
  Player::Create(out, std::move(client), thread, mav_base::nullopt);
}

void DestroyObjcPlayer(Player* player,
                       std::unique_ptr<mav_base::Thread> thread) {
  ObjcPlayerHooks hooks = Current();
  if (hooks.destroy) {
    hooks.destroy(player, std::move(thread));
    return;
  }
  Player::Destroy(player, std::move(thread));
}

void SetObjcPlayerHooksForTesting(ObjcPlayerHooks hooks) {
  HooksHolder& holder = Holder();
  mav_base::AutoLock hold(holder.lock);
  holder.hooks = std::move(hooks);
}

}  // namespace live
}  // namespace mavel
