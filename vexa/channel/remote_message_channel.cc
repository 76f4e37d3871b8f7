#include "vexa/channel/remote_message_channel.h"

#include <utility>

namespace vexa {

RemoteMessageChannel::RemoteMessageChannel(
    SignalManager::Client* client,
    scoped_refptr<mavel::OnlineLogger> logger)
    : client_(client), logger_(std::move(logger)) {}

RemoteMessageChannel::~RemoteMessageChannel() = default;

}  // namespace vexa
