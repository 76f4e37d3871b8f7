#include <utility>

#include "sdk/live/player/live_player.h"
#include "sdk/live/player/player_proxy.h"

namespace mavel {
namespace live {

// static
PlayerProxy::CoreFactory PlayerProxy::LiveCoreFactory() {
  return [](mav_base::Optional<ModuleVersion> version, Type type,
            std::weak_ptr<Client> client,
            scoped_refptr<mav_base::SequencedTaskRunner> runner)
             -> std::unique_ptr<Player> {
    return std::make_unique<LivePlayer>(version, type, std::move(client),
                                        std::move(runner));
  };
}

}  // namespace live
}  // namespace mavel
