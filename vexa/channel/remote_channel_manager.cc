#include "vexa/channel/remote_channel_manager.h"

#include <utility>

namespace vexa {

RemoteChannelManager::RemoteChannelManager(
    Client* client,
    SignalManagerInterface* signal_manager,
    scoped_refptr<mavel::OnlineLogger> logger)
    : client_(client),
      signal_manager_(signal_manager),
      logger_(std::move(logger)) {}

RemoteChannelManager::~RemoteChannelManager() = default;

void RemoteChannelManager::DeliverPacket(const mavel::CopyOnWriteBuffer&,
                                         const mav_net::IPEndPoint&,
                                         mav_base::TimeTicks) {}

std::map<std::string, uint32_t> RemoteChannelManager::GetVolumeLevels() const {
  mav_base::AutoLock lock(lock_);
  return volume_levels_;
}

}  // namespace vexa
