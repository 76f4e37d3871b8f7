#include "sdk/live/player/player_dummy.h"

#include "base/logging.h"

namespace mavel {
namespace live {

std::unique_ptr<Player> Player::CreateVexaPlayer(
    std::weak_ptr<Client> client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  LOG(ERROR) << "SDK unsupport vexa protocol";
  return std::make_unique<PlayerDummy>();
}

std::unique_ptr<Player> Player::CreateRoomPlayer(
    std::weak_ptr<Client> client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  LOG(ERROR) << "SDK unsupport room protocol";
  return std::make_unique<PlayerDummy>();
}

}  // namespace live
}  // namespace mavel
