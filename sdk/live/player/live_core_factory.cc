#include <utility>

#include "base/logging.h"
#include "sdk/live/player/player_dummy.h"
#include "sdk/live/player/player_proxy.h"

namespace mavel {
namespace live {

// static
PlayerProxy::CoreFactory PlayerProxy::LiveCoreFactory() {
  // Until the live core is part of this library, addresses it would play
  // get the inert player, which never calls its client.
  return [](mav_base::Optional<ModuleVersion>, Type type, std::weak_ptr<Client>,
            scoped_refptr<mav_base::SequencedTaskRunner>)
             -> std::unique_ptr<Player> {
    LOG(ERROR) << "No live player core for type:" << type;
    return std::make_unique<PlayerDummy>();
  };
}

}  // namespace live
}  // namespace mavel
