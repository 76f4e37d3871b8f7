// RemoteMessageChannel: the receiving end of the room's custom messages.
// Per sender stream (stream id, sender tinyid) it drops duplicates within
// the last 300 sequence numbers, puts ordered messages back in sequence,
// waits at most 5 s for a missing one and delivers each message once to
// the engine client. Made anew at each fresh join and owned by the signal
// manager; runs on its sequence, wake-ups bound to a weak pointer.
#ifndef VEXA_CHANNEL_REMOTE_MESSAGE_CHANNEL_H_
#define VEXA_CHANNEL_REMOTE_MESSAGE_CHANNEL_H_

#include <stdint.h>

#include <map>
#include <set>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/time/tick_clock.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/signal_manager.h"

namespace vexa {

class AccessChannelHeader;
class CustomMessagePushRequest;

class RemoteMessageChannel {
 public:
  // `client` is the engine's signal client (not owned, may be null).
  RemoteMessageChannel(SignalManager::Client* client,
                       scoped_refptr<mavel::OnlineLogger> logger,
                       const mav_base::TickClock* clock = nullptr);
  RemoteMessageChannel(const RemoteMessageChannel&) = delete;
  RemoteMessageChannel& operator=(const RemoteMessageChannel&) = delete;
  ~RemoteMessageChannel();

  SignalManager::Client* client() const { return client_; }

  void HandleS2CPushCustomMsg(const AccessChannelHeader& header,
                              const CustomMessagePushRequest& push,
                              const std::string& user_id);
  // The fields of a push, as the header and the push give them.
  void HandleMessage(uint32_t stream_id,
                     uint64_t tinyid,
                     uint32_t seq,
                     bool reliable,
                     bool ordered,
                     const std::string& data,
                     const std::string& user_id);
  void Clear();
  std::string ToString() const { return "[remote-vexa]"; }

 private:
  enum class Check { kDeliver, kStash, kDrop };

  mav_base::TimeTicks Now() const;
  Check CheckMessage(const std::string& key,
                     const internal::RecvCustomMessage& message) const;
  void Deliver(const std::string& key, internal::RecvCustomMessage message);
  void RetryStash(const std::string& key);
  void ScheduleWakeUp(const std::string& key);
  void OnWakeUp(const std::string& key, uint64_t generation);

  SignalManager::Client* const client_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  const mav_base::TickClock* const clock_;
  std::map<std::string, std::map<uint32_t, internal::RecvCustomMessage>> stash_;
  std::map<std::string, uint32_t> last_seq_;
  std::map<std::string, std::set<uint32_t>> received_;
  // A wake-up runs only while its generation is the key's current one.
  std::map<std::string, uint64_t> scheduled_;
  uint64_t next_generation_ = 0;

  mav_base::WeakPtrFactory<RemoteMessageChannel> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_MESSAGE_CHANNEL_H_
