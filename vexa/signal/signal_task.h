// SignalTask: one client-to-server signalling request in flight. It holds
// the framed packet, the channel it goes out on and its resend schedule, and
// resends it on its timer until its client removes it (an answer came) or it
// reports its time-out. The subclasses carry what the answer or failure
// report of their requests needs.
//
// Owned by the signal task controller (or, once taken out, by the signal
// manager). Created, run, timed out and destroyed on the signal manager's
// sequence; the retry timer fires there.
#ifndef VEXA_SIGNAL_SIGNAL_TASK_H_
#define VEXA_SIGNAL_SIGNAL_TASK_H_

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/time/tick_clock.h"
#include "base/timer/timer.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/log/online_logger.h"
#include "net/base/ip_endpoint.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_type.h"

namespace vexa {

class SignalTask {
 public:
  // The owner that sends, times out and re-times tasks (the signal manager).
  class Client {
   public:
    // Send the task's packet once on its channel.
    virtual void OnSignalPacketSend(SignalTask* task) = 0;
    // The task used up its retries: report the failure and destroy it.
    virtual void HandleSignalTimeout(SignalTask* task) = 0;
    // May overwrite the proposed count and interval from the server's
    // request control; leaves both when it has none.
    virtual void QueryRetryInterval(uint32_t cmd,
                                    int32_t* retry_count,
                                    int32_t* interval_ms,
                                    uint32_t retry_index) = 0;
    virtual uint32_t GetRtt() = 0;
    // From the task's destructor.
    virtual void RemoveChannelIfNeeded(uint32_t channel_id) = 0;
    virtual ~Client() = default;
  };

  // `tick_clock` (not owned; null: the system clock) times the resends.
  SignalTask(Client* client,
             uint32_t seq,
             int32_t cmd,
             scoped_refptr<mavel::OnlineLogger> logger,
             bool sequenced = false,
             const mav_base::TickClock* tick_clock = nullptr);
  SignalTask(const SignalTask&) = delete;
  SignalTask& operator=(const SignalTask&) = delete;

  // "[local-vexa]" and the logger's tag.
  virtual std::string ToString() const;
  // Stops the timer, then releases the channel through the client.
  virtual ~SignalTask();

  void Init(mavel::CopyOnWriteBuffer packet,
            const mav_net::IPEndPoint& server,
            uint32_t channel_id,
            TransportProtocol protocol);

  // The first send; arms the retry timer. Once per task, by the controller.
  void Run();
  // The retry timer's callback: resend, or report the time-out.
  void HandleTimeout();
  // (retry count, interval ms) proposed for `retry_index`, after the
  // client's override.
  std::pair<int32_t, int32_t> QueryRetryInterval(uint32_t retry_index);

  uint32_t seq() const { return seq_; }
  int32_t cmd() const { return cmd_; }
  bool sequenced() const { return sequenced_; }
  bool started() const { return started_; }
  const mav_net::IPEndPoint& server() const { return server_; }
  uint32_t channel_id() const { return channel_id_; }
  TransportProtocol protocol() const { return protocol_; }
  const mavel::CopyOnWriteBuffer& packet() const { return packet_; }
  uint64_t request_hash() const { return request_hash_; }
  void set_request_hash(uint64_t hash) { request_hash_ = hash; }
  int32_t retries_left() const { return retries_left_; }
  int32_t interval_ms() const { return interval_ms_; }

 private:
  int64_t NowMs() const;
  void StartTimer();

  Client* const client_;
  uint64_t request_hash_ = 0;
  const uint32_t seq_;
  const int32_t cmd_;
  const bool sequenced_;
  bool started_ = false;
  int64_t first_run_ms_ = 0;
  mav_net::IPEndPoint server_;
  uint32_t channel_id_ = 0;
  TransportProtocol protocol_ = kTransportProtocolUdp;
  mavel::CopyOnWriteBuffer packet_;
  int32_t interval_ms_ = 0;
  int32_t retries_left_ = 0;
  std::vector<uint32_t> retry_intervals_;
  const mav_base::TickClock* const tick_clock_;
  mav_base::OneShotTimer retry_timer_;
  const scoped_refptr<mavel::OnlineLogger> logger_;
};

// An aux-video seat request; its answer and time-out carry the type.
class AuxVideoSeatTask : public SignalTask {
 public:
  AuxVideoSeatTask(Client* client,
                   uint32_t seq,
                   int32_t cmd,
                   internal::AuxVideoRequestType request_type,
                   scoped_refptr<mavel::OnlineLogger> logger,
                   bool sequenced = false,
                   const mav_base::TickClock* tick_clock = nullptr);
  ~AuxVideoSeatTask() override;

  internal::AuxVideoRequestType request_type() const { return request_type_; }

 private:
  const internal::AuxVideoRequestType request_type_;
};

// Join or quit another room.
class CrossRoomLinkMicTask : public SignalTask {
 public:
  CrossRoomLinkMicTask(Client* client,
                       uint32_t seq,
                       int32_t cmd,
                       const CrossRoomLinkMicParams& params,
                       scoped_refptr<mavel::OnlineLogger> logger,
                       bool sequenced = false,
                       const mav_base::TickClock* tick_clock = nullptr);
  ~CrossRoomLinkMicTask() override;

  const CrossRoomLinkMicParams& params() const { return params_; }

 private:
  const CrossRoomLinkMicParams params_;
};

// Relayed or external CDN publishing.
class CdnPublishingTask : public SignalTask {
 public:
  CdnPublishingTask(Client* client,
                    uint32_t seq,
                    int32_t cmd,
                    StreamType stream_type,
                    const std::string& stream_id,
                    const std::string& url,
                    scoped_refptr<mavel::OnlineLogger> logger,
                    bool sequenced = false,
                    const mav_base::TickClock* tick_clock = nullptr);
  ~CdnPublishingTask() override;

  StreamType stream_type() const { return stream_type_; }
  const std::string& stream_id() const { return stream_id_; }
  const std::string& url() const { return url_; }

 private:
  const StreamType stream_type_;
  const std::string stream_id_;
  const std::string url_;
};

// A publish-media-stream request (start, update or stop).
class PublishCDNStreamTask : public SignalTask {
 public:
  PublishCDNStreamTask(Client* client,
                       uint32_t seq,
                       int32_t cmd,
                       const std::string& task_id,
                       const std::string& session_id,
                       internal::PublishMediaStreamType publish_type,
                       const internal::PublishMediaStreamParams& params,
                       scoped_refptr<mavel::OnlineLogger> logger,
                       bool sequenced = false,
                       const mav_base::TickClock* tick_clock = nullptr);
  ~PublishCDNStreamTask() override;

  const std::string& task_id() const { return task_id_; }
  const std::string& session_id() const { return session_id_; }
  internal::PublishMediaStreamType publish_type() const {
    return publish_type_;
  }
  const internal::PublishMediaStreamParams& params() const { return params_; }

 private:
  const std::string task_id_;
  const std::string session_id_;
  const internal::PublishMediaStreamType publish_type_;
  const internal::PublishMediaStreamParams params_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_SIGNAL_TASK_H_
