// NtpService: the engine's network time. A measurement sends bursts of
// SNTP requests to the configured time servers, keeps the accepted offset
// between the device clock and the best server, tells observers how it
// ended, re-checks the result every two hours and counts requests per kind
// of server.
//
// GetInstance creates the process-wide service on first use (never
// destroyed); its default server is the setting KORA_NTP_SERVER (unset: a
// measurement ends at once with "no correct NTP server"). Every method may
// be called from any thread: the work runs on the service's own thread
// "Mavel_NtpThread"; the offset and the last result are atomics read
// without a lock; observers are called on the service thread with the
// observer lock held (an observer must not add or remove observers from
// inside its callback).
#ifndef MAVEL_BASE_NTP_SERVICE_H_
#define MAVEL_BASE_NTP_SERVICE_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace mavel {

class NtpService {
 public:
  enum NtpResult : int32_t {
    kNtpFailed = -1,
    kNtpSuccess = 0,
    kNtpInaccurate = 1,
  };

  // The statistics of one kind of server (key: is_default_domain).
  struct RequestStats {
    uint32_t avg_cost_ms = 0;
    uint32_t max_cost_ms = 0;
    uint32_t request_count = 0;
    uint32_t success_count = 0;
    int32_t is_default_domain = 0;
    uint32_t fail_count = 0;
    uint32_t total_cost_ms = 0;
  };
  using RequestStatsMap = std::map<int32_t, RequestStats>;

  class Observer {
   public:
    virtual void OnNtpServiceFinished(int32_t result,
                                      const std::string& message) = 0;

   protected:
    virtual ~Observer() = default;
  };

  // The text observers get for a result.
  static const char* ResultMessage(int32_t result);

  static NtpService* GetInstance();

  virtual void AddObserver(Observer* observer) = 0;
  virtual void RemoveObserver(Observer* observer) = 0;
  // Starts a measurement unless a success less than two hours old stands;
  // then it only checks that result and tells the observers.
  virtual int32_t StartByAPI() = 0;
  // 0, or -1 while a measurement runs.
  virtual int32_t StartBySDKInternal() = 0;
  virtual void Stop() = 0;
  // Network time in microseconds since 1601-01-01 (or 1970); 0 while no
  // offset is accepted.
  virtual int64_t GetNtpTimestamp1601() = 0;
  virtual int64_t GetNtpTimestamp1970() = 0;
  virtual RequestStatsMap GetAndResetRequestStats() = 0;
  virtual uint32_t GetAndResetFunctionUsingMonitorCount() = 0;
  virtual bool CheckNtpErrorAndResetIfNeeded() = 0;
  virtual int32_t GetNtpResult() = 0;
  // Adds servers (names or address texts); ignored before the first start.
  virtual void UpdateNtpServiceDomain(
      const std::vector<std::string>& names) = 0;

  virtual ~NtpService() = default;
};

}  // namespace mavel

#endif  // MAVEL_BASE_NTP_SERVICE_H_
