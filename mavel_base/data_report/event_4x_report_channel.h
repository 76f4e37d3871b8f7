// Event4XReportChannel: the process-wide channel that carries the engine's
// event reports to the report service: free functions in front of one
// Event4XReportChannelImpl, made on first use and never destroyed. The impl
// owns the reliable HTTPS channel "https_event_4x_report" (compressing, kept
// alive, cached across restarts) aimed at the environment's event-report
// URL, and reads the server's answers to tune it.
//
// Every function may be called on any thread. The impl's answer handling
// runs on the channel's thread; the report interval is atomic.
#ifndef MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORT_CHANNEL_H_
#define MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORT_CHANNEL_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "base/functional/callback.h"
#include "mavel_base/data_report/https/reliable_report_channel.h"

namespace mavel {

class Event4XReportChannelImpl : public ReliableReportChannel::Delegate {
 public:
  static constexpr char kChannelName[] = "https_event_4x_report";
  static constexpr uint32_t kDefaultReportIntervalMs = 10000;

  // Builds the channel that the impl owns; the impl is its delegate.
  using ChannelMaker =
      mav_base::OnceCallback<std::unique_ptr<ReliableReportChannel>(
          ReliableReportChannel::Delegate*)>;

  // The process's channel: ReliableReportChannelHttps to the environment's
  // event-report URL, initialised at once.
  Event4XReportChannelImpl();
  explicit Event4XReportChannelImpl(ChannelMaker maker);
  Event4XReportChannelImpl(const Event4XReportChannelImpl&) = delete;
  Event4XReportChannelImpl& operator=(const Event4XReportChannelImpl&) = delete;
  ~Event4XReportChannelImpl() override;

  ReliableReportChannel* channel() const { return channel_.get(); }
  uint32_t report_interval_ms() const {
    return report_interval_ms_.load(std::memory_order_acquire);
  }

  // An answer of "bytes_errinfo":"success" applies its tuning keys that are
  // integers above 0; anything else only logs.
  int HandleResponse(
      const char* body,
      unsigned length,
      const std::map<std::string, std::string>* headers) override;

 private:
  std::atomic<uint32_t> report_interval_ms_{kDefaultReportIntervalMs};
  std::unique_ptr<ReliableReportChannel> channel_;
};

class Event4XReportChannel {
 public:
  Event4XReportChannel() = delete;

  // Starts the channel; later calls do nothing.
  static void Initialize();
  static bool IsInitialized();
  static void SendPacket(const char* data,
                         size_t length,
                         bool persist,
                         bool send_now);
  // Makes sure the channel's send timer runs.
  static void FlushPacket();
  static uint32_t GetReportInterval();
  static void SetServerDomain(const std::string& url);
  // Messages the process's channel holds (queued or in flight); 0 when it
  // is not a ReliableReportChannelHttps.
  static size_t GetPendingCount();

  // Stops the process's channel (its thread ends), for tools that exit.
  static void TerminateForTesting();
  // Makes `impl` the one the functions use (null: the process's own). Not
  // owned; it must outlive its use.
  static void SetImplForTesting(Event4XReportChannelImpl* impl);
};

}  // namespace mavel

#endif  // MAVEL_BASE_DATA_REPORT_EVENT_4X_REPORT_CHANNEL_H_
