#include "sdk/live/common/net/player_network.h"

#include "base/logging.h"
#include "sdk/live/common/net/flv/flv_network_impl.h"
#include "sdk/live/common/net/player_network_dummy.h"
#include "sdk/live/common/net/rtmp/rtmp_player_network_impl.h"

namespace mavel {
namespace live {

scoped_refptr<PlayerNetwork> PlayerNetwork::Create(
    Type type,
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  switch (type) {
    case kTypeRtmp:
      return mav_base::MakeRefCounted<RTMPPlayerNetworkImpl>(client, runner);
    case kTypeQuor:
      return CreateQuorNetwork(client, runner);
    case kTypeHls:
      return CreateHLSNetwork(client, runner);
    case kTypeVexa:
      LOG(WARNING) << "Unsupport vexa network.";
      break;
    case kTypeRoom:
      LOG(WARNING) << "Unsupport room network.";
      break;
    default:
      break;
  }
  return CreateFLVNetwork(client, runner);
}

scoped_refptr<PlayerNetwork> PlayerNetwork::CreateFLVNetwork(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  return mav_base::MakeRefCounted<FLVNetworkImpl>(client, runner);
}

scoped_refptr<PlayerNetwork> PlayerNetwork::CreateQuorNetwork(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  LOG(WARNING) << "Unsupport quor network.";
  return mav_base::MakeRefCounted<PlayerNetworkDummy>();
}

scoped_refptr<PlayerNetwork> PlayerNetwork::CreateHLSNetwork(
    Client* client,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  LOG(WARNING) << "Unsupport hls network.";
  return mav_base::MakeRefCounted<PlayerNetworkDummy>();
}

}  // namespace live
}  // namespace mavel
