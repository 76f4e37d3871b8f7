// RemoteChannelManager: the owner of a room session's remote (receiving)
// channels, one per remote user and stream. So far it has no channels: a
// delivered media packet is dropped and the volume table stays empty; what
// it reports to the engine (Client) is declared for the channels to come.
//
// Built by the engine on its main queue, then used and destroyed on the
// engine's network thread only. GetVolumeLevels may be called from any
// thread; `lock_` guards the volume table.
#ifndef VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_H_
#define VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_H_

#include <stdint.h>

#include <map>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/log/online_logger.h"
#include "net/base/ip_endpoint.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/internal/stream_type.h"

namespace vexa {

class SignalManagerInterface;

class RemoteChannelManager {
 public:
  // The engine's side; called on the network thread.
  class Client {
   public:
    virtual void OnRecvFirstRemoteAudioFrame(uint64_t tinyid) = 0;
    virtual void OnPlayFirstRemoteAudioFrame(const std::string& user_id) = 0;
    virtual void OnKeyPathPointAdded(const KeyPathPoint& point) = 0;
    virtual void OnVideoReferenceStrategy(uint64_t tinyid,
                                          StreamType type,
                                          uint32_t strategy) = 0;
    virtual void OnChannelAvailable(const std::string& user_id,
                                    StreamType type,
                                    bool available) = 0;
    virtual void OnStreamOutputStatusChanged(
        const StreamOutputStatus& status) = 0;
    virtual void OnJitterBufferStatusChanged(
        const StreamOutputStatus& status) = 0;
    virtual ~Client() = default;
  };

  // `client` and `signal_manager` (not owned) outlive the manager.
  RemoteChannelManager(Client* client,
                       SignalManagerInterface* signal_manager,
                       scoped_refptr<mavel::OnlineLogger> logger);
  RemoteChannelManager(const RemoteChannelManager&) = delete;
  RemoteChannelManager& operator=(const RemoteChannelManager&) = delete;
  virtual ~RemoteChannelManager();

  // Network thread. A media packet for the remote channels.
  virtual void DeliverPacket(const mavel::CopyOnWriteBuffer& buffer,
                             const mav_net::IPEndPoint& sender,
                             mav_base::TimeTicks arrival);
  // Any thread: a copy of the user-id to volume table.
  std::map<std::string, uint32_t> GetVolumeLevels() const;

 protected:
  Client* client() const { return client_; }
  SignalManagerInterface* signal_manager() const { return signal_manager_; }
  const scoped_refptr<mavel::OnlineLogger>& logger() const { return logger_; }

 private:
  Client* const client_;
  SignalManagerInterface* const signal_manager_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  mutable mav_base::Lock lock_;
  std::map<std::string, uint32_t> volume_levels_;  // Guarded by lock_.
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_REMOTE_CHANNEL_MANAGER_H_
