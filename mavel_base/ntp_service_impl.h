// NtpServiceImpl: the NtpService. All measurement state lives on the
// service thread "Mavel_NtpThread" (an IO pump, for its UDP channel); the
// public methods post there. Atomics: the accepted offset, the last
// result, the running and stopped flags, the times of the last success,
// the error-report flag and the StartByAPI count. observer_lock_ guards
// the observer list (and is held while observers run), stats_lock_ the
// statistics, thread_lock_ the thread and its task runner.
//
// Only a reply from port 123 of the address a burst queried, in server
// mode, synchronised (LI not 3), with a non-zero stratum and transmit
// time, whose originate time is one of the burst's transmit times counts;
// such a reply sets the provisional offset even when the dispersion or
// order test then drops it as a sample.
#ifndef MAVEL_BASE_NTP_SERVICE_IMPL_H_
#define MAVEL_BASE_NTP_SERVICE_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "mavel_base/ntp_service.h"
#include "mavel_base/sntp_packet.h"
#include "mavel_base/udp_async_channel.h"
#include "net/base/ip_address.h"

namespace mavel {

class NtpServiceImpl : public NtpService, public UdpAsyncChannel::Client {
 public:
  // The timings of a measurement, in one place so that tests can shrink
  // them, and the clocks.
  struct Options {
    mav_base::TimeDelta send_delay = mav_base::TimeDelta::FromMilliseconds(30);
    mav_base::TimeDelta check_interval =
        mav_base::TimeDelta::FromMilliseconds(100);
    mav_base::TimeDelta window = mav_base::TimeDelta::FromSeconds(3);
    mav_base::TimeDelta recheck = mav_base::TimeDelta::FromSeconds(7200);
    int sends_per_burst = 20;
    // The built-in server name; empty: none.
    std::string default_server;
    // The device wall clock in microseconds since 1601-01-01; null reads
    // mav_base::Time::Now.
    mav_base::RepeatingCallback<int64_t()> wall_clock;
  };

  static constexpr int64_t kUnsetOffset = std::numeric_limits<int64_t>::max();
  static constexpr int64_t kUs1601To1970 = 11644473600000000;

  explicit NtpServiceImpl(Options options);
  NtpServiceImpl(const NtpServiceImpl&) = delete;
  NtpServiceImpl& operator=(const NtpServiceImpl&) = delete;
  ~NtpServiceImpl() override;

  // NtpService:
  void AddObserver(Observer* observer) override;
  void RemoveObserver(Observer* observer) override;
  int32_t StartByAPI() override;
  int32_t StartBySDKInternal() override;
  void Stop() override;
  int64_t GetNtpTimestamp1601() override;
  int64_t GetNtpTimestamp1970() override;
  RequestStatsMap GetAndResetRequestStats() override;
  uint32_t GetAndResetFunctionUsingMonitorCount() override;
  bool CheckNtpErrorAndResetIfNeeded() override;
  int32_t GetNtpResult() override;
  void UpdateNtpServiceDomain(const std::vector<std::string>& names) override;

  // UdpAsyncChannel::Client:
  void OnPacketReceived(const CopyOnWriteBuffer& data,
                        const mav_net::IPEndPoint& from,
                        mav_base::TimeTicks arrival) override;
  void OnError() override;

  // Whether a measurement runs (it may end without telling observers, when
  // no server resolves).
  bool IsMeasuring() const { return running_.load(); }
  // The number of address switches in the service's lifetime.
  int address_switches() const { return switches_.load(); }

 private:
  struct AddressInfo {
    uint32_t index = 0;
    mav_net::IPAddress address;
    uint32_t bursts = 0;
  };
  struct Domain {
    std::string name;
    uint32_t index = 0;
    std::vector<std::shared_ptr<AddressInfo>> addresses;
    std::vector<sntp::Sample> samples;
    int64_t offset = kUnsetOffset;
    mav_base::TimeTicks burst_start;
    bool requesting = false;
    int32_t result = kNtpFailed;
    std::shared_ptr<AddressInfo> current;
    // The wire transmit times of the running burst.
    std::vector<uint64_t> transmits;
    // Tells the checks of an old burst from those of the running one.
    uint64_t burst_id = 0;
  };

  int64_t NowUs() const;
  int64_t WallUs() const;
  void PostToThread(mav_base::OnceClosure task,
                    mav_base::TimeDelta delay = mav_base::TimeDelta());
  std::shared_ptr<Domain> MakeDomain(const std::string& name, uint32_t index);
  void InitAndDoStart();
  void RebuildSocket(bool ipv4);
  void DoStart();
  void SendPacketToServer(const std::shared_ptr<Domain>& domain);
  void SendOne(std::shared_ptr<Domain> domain, uint64_t burst_id);
  void AddSample(const mav_net::IPAddress& from, const sntp::Sample& sample);
  void CheckResult(std::shared_ptr<Domain> domain, uint64_t burst_id);
  void HandleServerNtpResult(std::shared_ptr<Domain> domain, uint64_t burst_id);
  void HandleSuccess(const std::shared_ptr<Domain>& domain, int64_t offset);
  void HandleError(const std::shared_ptr<Domain>& domain);
  void SetRequestStats(int32_t result, Domain* domain);
  void Notify(int32_t result);
  void CheckResultOffset(bool force);
  void CheckToNotify();
  void DoUpdateDomains(const std::vector<std::string>& names);
  void DestroyChannel();

  const Options options_;
  mav_base::Lock observer_lock_;
  std::vector<Observer*> observers_;
  mav_base::Lock thread_lock_;
  std::unique_ptr<mav_base::Thread> thread_;
  scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner_;
  std::unique_ptr<UdpAsyncChannel> channel_;
  bool socket_ipv4_ = true;
  bool rebuild_ = false;
  const int64_t anchor_us_;
  std::atomic<int64_t> offset_{kUnsetOffset};
  std::atomic<bool> running_{false};
  std::atomic<bool> stopped_{true};
  bool check_armed_ = false;
  bool retried_ = false;
  std::atomic<int32_t> last_result_{kNtpFailed};
  std::atomic<int64_t> success_network_us_{0};
  std::atomic<int64_t> success_local_us_{0};
  std::atomic<bool> error_flag_{false};
  std::atomic<uint32_t> api_count_{0};
  std::atomic<int> switches_{0};
  std::vector<std::shared_ptr<Domain>> domains_;
  std::shared_ptr<Domain> best_;
  uint64_t next_burst_id_ = 1;
  mav_base::Lock stats_lock_;
  RequestStatsMap stats_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_NTP_SERVICE_IMPL_H_
