// ReliableReportChannel: a sender of opaque report messages to one HTTPS
// endpoint that keeps trying until the server has taken each message or the
// message has used up its attempts. Implementations run on a thread of
// their own; every operation may be called on any thread and only posts.
#ifndef MAVEL_BASE_DATA_REPORT_HTTPS_RELIABLE_REPORT_CHANNEL_H_
#define MAVEL_BASE_DATA_REPORT_HTTPS_RELIABLE_REPORT_CHANNEL_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>

#include "base/time/time.h"

namespace mavel {

class ReliableReportChannel {
 public:
  // Reads the server's answers. Called on the channel's thread for every
  // message answered with status 200; may call the channel's setters.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // The return value is not used.
    virtual int HandleResponse(
        const char* body,
        unsigned length,
        const std::map<std::string, std::string>* headers) = 0;
  };

  virtual ~ReliableReportChannel() = default;

  virtual void Initialize() = 0;
  virtual void Terminate() = 0;
  // `persist`: kept in the cache file across restarts. `send_now`: sent
  // ahead of the queue unless a resend interval is set.
  virtual void SendPacket(const char* data,
                          size_t length,
                          bool persist,
                          bool send_now) = 0;
  virtual void SendPacketWithDelay(const char* data,
                                   size_t length,
                                   bool persist,
                                   mav_base::TimeDelta delay) = 0;
  // Makes sure the send timer runs.
  virtual void FlushPacket() = 0;
  // One message per `ms`, without back-off; 0: every 100 ms with back-off.
  virtual void SetResendInterval(uint32_t ms) = 0;
  virtual void SetMaxResendCount(uint32_t count) = 0;
  // The whole request URL.
  virtual void SetServerDomain(const std::string& url) = 0;
};

}  // namespace mavel

#endif  // MAVEL_BASE_DATA_REPORT_HTTPS_RELIABLE_REPORT_CHANNEL_H_
