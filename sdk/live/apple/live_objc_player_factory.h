// How the Objective-C live players make and end their engine player:
// Player::Create and Player::Destroy, unless a test put its own pair in
// place (a scripted player, no engine start-up). Any thread.
#ifndef SDK_LIVE_APPLE_LIVE_OBJC_PLAYER_FACTORY_H_
#define SDK_LIVE_APPLE_LIVE_OBJC_PLAYER_FACTORY_H_

#include <functional>
#include <memory>

#include "base/optional.h"
#include "sdk/live/player/player.h"

namespace mav_base {
class Thread;
}

namespace mavel {
namespace live {

struct ObjcPlayerHooks {
  std::function<void(Player** out,
                     std::weak_ptr<Player::Client> client,
                     mav_base::Thread* thread,
                     mav_base::Optional<ModuleVersion> version)>
      create;
  std::function<void(Player* player, std::unique_ptr<mav_base::Thread> thread)>
      destroy;
};

void CreateObjcPlayer(Player** out,
                      std::weak_ptr<Player::Client> client,
                      mav_base::Thread* thread);
void DestroyObjcPlayer(Player* player,
                       std::unique_ptr<mav_base::Thread> thread);

// Replaces the pair until reset with empty hooks.
void SetObjcPlayerHooksForTesting(ObjcPlayerHooks hooks);

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_APPLE_LIVE_OBJC_PLAYER_FACTORY_H_
