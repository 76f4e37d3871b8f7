// RemoteMessageChannel: the receiver of the room's custom messages, made
// anew at each join. So far it only remembers its engine client; ordering
// and delivery come with the custom-message handling. Owned by the signal
// manager and used on its sequence.
#ifndef VEXA_CHANNEL_REMOTE_MESSAGE_CHANNEL_H_
#define VEXA_CHANNEL_REMOTE_MESSAGE_CHANNEL_H_

#include "base/memory/scoped_refptr.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/signal_manager.h"

namespace vexa {

class RemoteMessageChannel {
 public:
  // `client` is the engine's signal client (not owned, may be null).
  RemoteMessageChannel(SignalManager::Client* client,
                       scoped_refptr<mavel::OnlineLogger> logger);

  SignalManager::Client* client() const { return client_; }
  RemoteMessageChannel(const RemoteMessageChannel&) = delete;
  RemoteMessageChannel& operator=(const RemoteMessageChannel&) = delete;
  ~RemoteMessageChannel();

 private:
  SignalManager::Client* const client_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_MESSAGE_CHANNEL_H_
