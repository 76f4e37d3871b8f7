// The periodic statistics report to the access server (local channel,
// remote users, device, monitor events) and the server's answer, which
// carries the remote anchors' network values. Built and read on the signal
// manager's sequence.
#ifndef VEXA_SIGNAL_STATS_REPORT_REQUEST_H_
#define VEXA_SIGNAL_STATS_REPORT_REQUEST_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/optional.h"
#include "vexa/internal/report_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stats_report_records.h"
#include "vexa/signal/signal_body_reader.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {

class StatsReportRequest : public SignalRequest<0x2011> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, StatsReportRequest, 16> {
   public:
    Builder& SetSdkVersion(const std::string& version);
    Builder& SetSamplingTime(uint64_t time_ms);
    Builder& SetAccessServerIp(const std::string& ip);
    Builder& SetClientIp(const std::string& ip);
    Builder& SetStrRoomId(const std::string& room_id);
    // Sent with the header's tinyid at Build.
    Builder& SetUserId(const std::string& user_id);
    // Nothing without a report.
    Builder& SetLocalChannelStats(
        const mav_base::Optional<LocalChannelStatsReport>& report);
    Builder& SetRemoteChannelStats(
        const std::vector<RemoteChannelStatsReport>& reports);
    Builder& SetDeviceInfo(const internal::DeviceInfoReport& device);
    Builder& SetEventMessage(const std::vector<EventReport>& events);
    // Adds the header's room id and the user.
    StatsReportRequest Build();

   private:
    std::string user_id_;
  };
};

// The answer 0x2012.
class StatsReportResponse : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2012;
  static constexpr int kBodyTag = 16;
  StatsReportResponse() : SignalBodyReader(kBodyTag) {}

  // Entries without a tinyid are left out.
  std::vector<internal::AnchorNetInfo> GetRemoteAnchorNetInfo();
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_STATS_REPORT_REQUEST_H_
