// ntp [--server NAME]: one measurement of the NTP service against NAME (by
// default the setting KORA_NTP_SERVER); prints "result=R message=TEXT
// offset_us=X ntp_1970_us=Y", then "requests=N success=S fail=F".
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"
#include "mavel_base/ntp_service_impl.h"
#include "tools/kora-probe/net/net_commands.h"
#include "tools/kora-probe/net/net_probe_util.h"

namespace kora_probe {

namespace {

class ProbeNtpObserver : public mavel::NtpService::Observer {
 public:
  void OnNtpServiceFinished(int32_t result,
                            const std::string& message) override {
    result_ = result;
    message_ = message;
    done_.Signal();
  }

  mav_base::WaitableEvent done_;
  int32_t result_ = mavel::NtpService::kNtpFailed;
  std::string message_;
};

}  // namespace

int RunNtp(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> flags;
  if (!ParseFlags(args, {"server"}, &flags, nullptr))
    return UsageError("ntp");
  const char* setting = getenv("KORA_NTP_SERVER");
  mavel::NtpServiceImpl::Options options;
  options.default_server = FlagValue(flags, "server", setting ? setting : "");
  mavel::NtpServiceImpl service(options);
  ProbeNtpObserver observer;
  service.AddObserver(&observer);
  service.StartBySDKInternal();
  // A measurement that finds no server ends without telling observers.
  bool told = false;
  for (int i = 0; i < 600 && !told; ++i) {
    told = observer.done_.TimedWait(mav_base::TimeDelta::FromMilliseconds(50));
    if (!told && !service.IsMeasuring())
      break;
  }
  const int64_t ntp_1970 = service.GetNtpTimestamp1970();
  const int64_t local_1970 =
      (mav_base::Time::Now() - mav_base::Time::UnixEpoch()).InMicroseconds();
  printf("result=%d message=%s offset_us=%lld ntp_1970_us=%lld\n",
         told ? observer.result_ : service.GetNtpResult(),
         told ? observer.message_.c_str() : "no correct NTP server",
         static_cast<long long>(ntp_1970 == 0 ? 0 : ntp_1970 - local_1970),
         static_cast<long long>(ntp_1970));
  service.RemoveObserver(&observer);
  service.Stop();
  uint32_t requests = 0, success = 0, fail = 0;
  for (const auto& entry : service.GetAndResetRequestStats()) {
    requests += entry.second.request_count;
    success += entry.second.success_count;
    fail += entry.second.fail_count;
  }
  printf("requests=%u success=%u fail=%u\n", requests, success, fail);
  return told && observer.result_ == mavel::NtpService::kNtpSuccess ? 0 : 1;
}

}  // namespace kora_probe
