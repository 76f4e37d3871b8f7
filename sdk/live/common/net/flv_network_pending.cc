#include "base/logging.h"
#include "sdk/live/common/net/player_network.h"
#include "sdk/live/common/net/player_network_dummy.h"

namespace mavel {
namespace live {

// The HTTP-FLV network is not part of this build yet: its addresses get
// the inert network, which never reports.
scoped_refptr<PlayerNetwork> PlayerNetwork::CreateFLVNetwork(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  LOG(WARNING) << "HTTP-FLV network not available.";
  return mav_base::MakeRefCounted<PlayerNetworkDummy>();
}

}  // namespace live
}  // namespace mavel
