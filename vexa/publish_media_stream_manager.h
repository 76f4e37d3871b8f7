// PublishMediaStreamManager: queues the application's requests to publish
// its streams to CDN addresses or into a room, and sends them once the
// room is entered. So far it keeps the identity it is given and a line per
// call for the signal manager's tests; the queues and the requests come
// with the publishing feature. Owned by the signal manager and used on its
// sequence.
#ifndef VEXA_PUBLISH_MEDIA_STREAM_MANAGER_H_
#define VEXA_PUBLISH_MEDIA_STREAM_MANAGER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/publish_records.h"

namespace vexa {

class PublishMediaStreamManager {
 public:
  class Delegate {
   public:
    // The request's sequence number.
    virtual uint32_t SendPublishMediaStreamSignal(
        const std::string& task_id,
        const std::string& session_id,
        internal::PublishMediaStreamType type,
        const internal::PublishMediaStreamParams& params) = 0;
    virtual void NotifyPublishMediaStreamResult(
        internal::PublishMediaStreamType type,
        const std::string& task_id,
        int32_t code,
        const std::string& message,
        const std::string& extra_info) = 0;
    virtual void PutStringToStorage(const std::string& key,
                                    const std::string& value) = 0;
    virtual mav_base::Optional<std::string> GetStringFromStorage(
        const std::string& key) = 0;
    virtual void ClearStringInStorage(const std::string& key) = 0;
    virtual uint32_t GetRoomState() = 0;
    virtual ~Delegate() = default;
  };

  PublishMediaStreamManager(Delegate* delegate,
                            scoped_refptr<mavel::OnlineLogger> logger);
  PublishMediaStreamManager(const PublishMediaStreamManager&) = delete;
  PublishMediaStreamManager& operator=(const PublishMediaStreamManager&) =
      delete;
  ~PublishMediaStreamManager();

  void SetUserInfo(uint32_t sdk_app_id,
                   const std::string& room_id,
                   const std::string& user_id);
  void TriggerPublishMediaStream();
  void Reset();

  const std::vector<std::string>& calls() const { return calls_; }
  Delegate* delegate() const { return delegate_; }

 private:
  Delegate* const delegate_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
  uint32_t sdk_app_id_ = 0;
  std::string room_id_;
  std::string user_id_;
  std::vector<std::string> calls_;
};

}  // namespace vexa

#endif  // VEXA_PUBLISH_MEDIA_STREAM_MANAGER_H_
