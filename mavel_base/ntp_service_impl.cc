/*
 * Measures the offset between a local time line that wall clock changes do not move and the time
 * of the servers. A start posts InitAndDoStart to the service thread; from there each server loops
 * through SendPacketToServer, SendOne, CheckResult and HandleServerNtpResult until HandleSuccess
 * or HandleError settles it. The first server to succeed ends the measurement for all of them,
 * while a failure is reported only once no server is still requesting. Delayed tasks carry the id
 * of their burst, so those left over from an earlier burst do nothing when they finally run.
 */
#include "mavel_base/ntp_service_impl.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "mavel_base/address_resolver.h"
#include "net/base/io_buffer.h"

namespace mavel {

namespace {

// HandleError repeats the burst on the same address until this many have been sent to it.
constexpr int kBurstsPerAddress = 3;
constexpr int kMaxAddressSwitches = 3;
// From this many samples on, CheckResult stops polling and judges the burst one interval later.
constexpr size_t kEnoughSamples = 6;
constexpr size_t kAllSamples = 20;
// A deviation of exactly 6 ms already asks for a new measurement, while the error flag needs more
// than 500 ms.
constexpr int64_t kRecheckRestartMs = 6;
constexpr int64_t kRecheckErrorMs = 500;
constexpr char kServerSetting[] = "KORA_NTP_SERVER";

// Orders results by quality, which the enum values do not: kNtpInaccurate (1) is numerically above
// kNtpSuccess (0).
int Rank(int32_t result) {
  return result == NtpService::kNtpSuccess
             ? 2
             : (result == NtpService::kNtpInaccurate ? 1 : 0);
}

int64_t WallClockUs() {
  return mav_base::Time::Now().ToDeltaSinceWindowsEpoch().InMicroseconds();
}

}  // namespace

const char* NtpService::ResultMessage(int32_t result) {
  switch (result) {
    case kNtpSuccess:
      return "NTP time sync success";
    case kNtpInaccurate:
      return "NTP time sync finished but result maybe inaccurate";
    default:
      return "NTP time sync failed";
  }
}

NtpService* NtpService::GetInstance() {
  // The initialisation of a local static runs once even when several threads arrive together. The
  // setting is read at that moment, so changing the environment later has no effect.
  static NtpService* const instance = [] {
    NtpServiceImpl::Options options;
    const char* server = getenv(kServerSetting);
    options.default_server = server ? server : "";
    return new NtpServiceImpl(options);
  }();
  return instance;
}

// The anchor ties the monotonic tick counter to the wall clock once. From then on NowUs advances
// with the ticks alone, so setting the device clock later does not shift the network time handed
// out.
NtpServiceImpl::NtpServiceImpl(Options options)
    : options_(std::move(options)),
      anchor_us_(WallUs() - mav_base::TimeTicks::Now().ToInternalValue()) {}

NtpServiceImpl::~NtpServiceImpl() {
  Stop();
}

int64_t NtpServiceImpl::WallUs() const {
  return options_.wall_clock ? options_.wall_clock.Run() : WallClockUs();
}

int64_t NtpServiceImpl::NowUs() const {
  return mav_base::TimeTicks::Now().ToInternalValue() + anchor_us_;
}

// Drops the task silently when there is no task runner, that is before the first start and after
// Stop. The lock keeps Stop from clearing the runner between the test and the post.
void NtpServiceImpl::PostToThread(mav_base::OnceClosure task,
                                  mav_base::TimeDelta delay) {
  mav_base::AutoLock lock(thread_lock_);
  if (task_runner_)
    task_runner_->PostDelayedTask(FROM_HERE, std::move(task), delay);
}

// A second registration of the same pointer is ignored, so an observer is called once per result.
// The list holds plain pointers and does not own them.
void NtpServiceImpl::AddObserver(Observer* observer) {
  mav_base::AutoLock lock(observer_lock_);
  if (std::find(observers_.begin(), observers_.end(), observer) ==
      observers_.end()) {
    observers_.push_back(observer);
  }
}

// Waits for the lock that is held during callbacks, so once this returns on another thread no
// callback to the observer is in progress and it may be destroyed.
void NtpServiceImpl::RemoveObserver(Observer* observer) {
  mav_base::AutoLock lock(observer_lock_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer),
                   observers_.end());
}

int32_t NtpServiceImpl::StartByAPI() {
  ++api_count_;
  const int64_t local = success_local_us_.load();
  const int64_t now = WallUs();
  const int64_t elapsed_ms = (now - local) / 1000;
  // A last success of 0 means there is none, and one at or after the present means the wall clock
  // was set back, so its age is meaningless; both lead to a full start. With the default limit of
  // 7,200,000 ms, a success ten minutes old (600,000 ms) only gets the check below.
  if (local == 0 || local >= now ||
      elapsed_ms > options_.recheck.InMilliseconds()) {
    return StartBySDKInternal();
  }
  LOG(INFO) << "Requested recently(" << elapsed_ms << " ms), check once";
  // The order of the two posts matters: if the check starts a new measurement it sets running_,
  // and CheckToNotify then stays silent, leaving the report to the end of that measurement.
  PostToThread(mav_base::BindOnce(&NtpServiceImpl::CheckResultOffset,
                                  mav_base::Unretained(this), true));
  PostToThread(mav_base::BindOnce(&NtpServiceImpl::CheckToNotify,
                                  mav_base::Unretained(this)));
  return 0;
}

int32_t NtpServiceImpl::StartBySDKInternal() {
  // The exchange lets exactly one of several simultaneous callers through.
  if (running_.exchange(true))
    return -1;
  {
    mav_base::AutoLock lock(thread_lock_);
    if (!thread_ || !thread_->IsRunning()) {
      thread_ = std::make_unique<mav_base::Thread>("Mavel_NtpThread");
      thread_->StartWithOptions(
          mav_base::Thread::Options(mav_base::MessagePumpType::IO, 0));
      task_runner_ = thread_->task_runner();
    }
  }
  PostToThread(mav_base::BindOnce(&NtpServiceImpl::InitAndDoStart,
                                  mav_base::Unretained(this)));
  stopped_ = false;
  return 0;
}

void NtpServiceImpl::Stop() {
  // stopped_ begins as true, so stopping a service that was never started, or stopping twice, does
  // nothing.
  if (stopped_.exchange(true))
    return;
  // The channel is used on the service thread, so it is destroyed there, before that thread ends.
  PostToThread(mav_base::BindOnce(&NtpServiceImpl::DestroyChannel,
                                  mav_base::Unretained(this)));
  std::unique_ptr<mav_base::Thread> thread;
  {
    mav_base::AutoLock lock(thread_lock_);
    thread = std::move(thread_);
    task_runner_ = nullptr;
  }
  // The thread is joined outside thread_lock_, because a task still running on it may call
  // PostToThread, which takes that lock; holding it here would deadlock. The join also matters for
  // the unretained this pointers in the posted tasks.
  if (thread)
    thread->Stop();
  running_ = false;
  check_armed_ = false;
  retried_ = false;
  // Clearing the success times makes the next StartByAPI measure in full. The offset and the last
  // result are kept, so timestamps stay available after a stop.
  success_network_us_ = 0;
  success_local_us_ = 0;
  LOG(INFO) << "Stop thread";
}

void NtpServiceImpl::DestroyChannel() {
  channel_.reset();
}

int64_t NtpServiceImpl::GetNtpTimestamp1601() {
  const int64_t offset = offset_.load(std::memory_order_relaxed);
  if (offset == kUnsetOffset)
    return 0;
  return NowUs() + offset;
}

// Zero is passed through unchanged because it means that no offset is known; subtracting the epoch
// difference would turn it into a large negative time.
int64_t NtpServiceImpl::GetNtpTimestamp1970() {
  const int64_t t = GetNtpTimestamp1601();
  return t == 0 ? 0 : t - kUs1601To1970;
}

NtpService::RequestStatsMap NtpServiceImpl::GetAndResetRequestStats() {
  mav_base::AutoLock lock(stats_lock_);
  RequestStatsMap copy;
  // Swapping under the lock hands over and empties the statistics in one step, so no request is
  // lost or counted twice between two calls.
  copy.swap(stats_);
  return copy;
}

uint32_t NtpServiceImpl::GetAndResetFunctionUsingMonitorCount() {
  return api_count_.exchange(0);
}

bool NtpServiceImpl::CheckNtpErrorAndResetIfNeeded() {
  return error_flag_.exchange(false);
}

int32_t NtpServiceImpl::GetNtpResult() {
  return last_result_.load();
}

// The names are copied into the task, so the caller's vector need not outlive the call.
void NtpServiceImpl::UpdateNtpServiceDomain(
    const std::vector<std::string>& names) {
  PostToThread(mav_base::BindOnce(&NtpServiceImpl::DoUpdateDomains,
                                  mav_base::Unretained(this), names));
}

// An empty or unresolvable name yields a domain without addresses and with a null current; callers
// test current before they use or keep the domain.
std::shared_ptr<NtpServiceImpl::Domain> NtpServiceImpl::MakeDomain(
    const std::string& name,
    uint32_t index) {
  auto domain = std::make_shared<Domain>();
  domain->name = name;
  domain->index = index;
  if (!name.empty()) {
    uint32_t i = 0;
    for (const mav_net::IPAddress& a : AddressResolver::Resolve(name)) {
      auto info = std::make_shared<AddressInfo>();
      info->index = i++;
      info->address = a;
      domain->addresses.push_back(info);
    }
  }
  if (!domain->addresses.empty())
    domain->current = domain->addresses.front();
  return domain;
}

void NtpServiceImpl::InitAndDoStart() {
  rebuild_ = false;
  // Starts with an IPv4 socket whatever the servers are; SendOne replaces it when the address in
  // use is of the other family.
  RebuildSocket(true);
  DoStart();
}

// Binds to port 0, so the system picks a free local port. Replies still on their way to the
// previous socket are lost.
void NtpServiceImpl::RebuildSocket(bool ipv4) {
  socket_ipv4_ = ipv4;
  channel_.reset();
  channel_ = std::make_unique<UdpAsyncChannel>(this);
  channel_->Init(mav_net::IPEndPoint(ipv4 ? mav_net::IPAddress::IPv4AllZeros()
                                          : mav_net::IPAddress::IPv6AllZeros(),
                                     0));
}

void NtpServiceImpl::DoStart() {
  LOG(INFO) << "Start NTP time sync";
  // Servers stay in the list across measurements, so the default one is resolved only while the
  // list is empty. If that fails nothing is stored, and the next start resolves it again.
  if (domains_.empty()) {
    auto domain = MakeDomain(options_.default_server, 0);
    if (!domain->current) {
      // Normal for a machine without a time server: not a warning.
      LOG(INFO) << "NTP time sync failed: no correct NTP server";
      running_ = false;
      return;
    }
    domains_.push_back(domain);
  }
  for (const auto& domain : domains_) {
    if (!domain->requesting)
      SendPacketToServer(domain);
  }
}

// Begins a new burst for one server. Clearing the transmit times makes late replies to the
// previous burst unrecognisable, and the new id retires its pending sends and checks.
void NtpServiceImpl::SendPacketToServer(const std::shared_ptr<Domain>& domain) {
  if (!domain->current)
    return;
  domain->burst_start = mav_base::TimeTicks::Now();
  domain->requesting = true;
  domain->current->bursts++;
  domain->transmits.clear();
  domain->samples.clear();
  domain->burst_id = next_burst_id_++;
  if (rebuild_) {
    rebuild_ = false;
    RebuildSocket(domain->current->address.IsIPv4());
  }
  // The sends are spread out: with the defaults the first leaves after 30 ms and the twentieth
  // after 600 ms.
  for (int i = 0; i < options_.sends_per_burst; ++i) {
    PostToThread(
        mav_base::BindOnce(&NtpServiceImpl::SendOne, mav_base::Unretained(this),
                           domain, domain->burst_id),
        options_.send_delay * (i + 1));
  }
  CheckResult(domain, domain->burst_id);
}

void NtpServiceImpl::SendOne(std::shared_ptr<Domain> domain,
                             uint64_t burst_id) {
  // Sends still queued when the burst has been judged or replaced end here, so an early success
  // also saves the remaining requests.
  if (domain->burst_id != burst_id || !domain->requesting || !domain->current)
    return;
  const mav_net::IPAddress& address = domain->current->address;
  if (address.IsIPv4() != socket_ipv4_)
    RebuildSocket(address.IsIPv4());
  if (!channel_)
    return;
  auto buf =
      mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(sntp::kPacketSize);
  uint64_t transmit = 0;
  sntp::BuildRequest(NowUs(), reinterpret_cast<uint8_t*>(buf->data()),
                     &transmit);
  domain->transmits.push_back(transmit);
  channel_->SendTo(buf, mav_net::IPEndPoint(address, sntp::kServerPort));
}

void NtpServiceImpl::OnPacketReceived(const CopyOnWriteBuffer& data,
                                      const mav_net::IPEndPoint& from,
                                      mav_base::TimeTicks arrival) {
  // Taken before the loop so that the time spent on matching does not enter the offset.
  const int64_t t4 = NowUs();
  for (const auto& domain : domains_) {
    if (!domain->requesting || !domain->current)
      continue;
    sntp::Sample sample;
    const sntp::ReplyVerdict verdict = sntp::EvaluateReply(
        data.cdata(), data.size(), from, domain->current->address,
        domain->transmits, t4, &sample);
    if (verdict == sntp::ReplyVerdict::kIgnored)
      continue;
    // Only fills an offset that is still unset, so network time is available from the first usable
    // reply without disturbing an earlier accepted value. HandleSuccess or the final HandleError
    // overwrites it.
    int64_t unset = kUnsetOffset;
    offset_.compare_exchange_strong(unset, sample.offset_us);
    if (verdict == sntp::ReplyVerdict::kSample)
      domain->samples.push_back(sample);
    return;
  }
}

// Only leaves a note for the next burst, so the channel is not destroyed from inside its own
// callback.
void NtpServiceImpl::OnError() {
  rebuild_ = true;
}

// Polls the burst every check_interval. Below 6 samples it looks again, from 6 to 19 it allows one
// more interval for late replies, and at 20 it judges at once. After the 3 second window the burst
// is judged with whatever has arrived, even nothing.
void NtpServiceImpl::CheckResult(std::shared_ptr<Domain> domain,
                                 uint64_t burst_id) {
  if (!running_ || domain->burst_id != burst_id || !domain->requesting)
    return;
  const mav_base::TimeDelta elapsed =
      mav_base::TimeTicks::Now() - domain->burst_start;
  auto evaluate =
      mav_base::BindOnce(&NtpServiceImpl::HandleServerNtpResult,
                         mav_base::Unretained(this), domain, burst_id);
  if (elapsed < options_.window) {
    const size_t count = domain->samples.size();
    if (count < kEnoughSamples) {
      PostToThread(
          mav_base::BindOnce(&NtpServiceImpl::CheckResult,
                             mav_base::Unretained(this), domain, burst_id),
          options_.check_interval);
      return;
    }
    LOG(INFO) << "Sufficient samples have been received, sample num:" << count
              << " " << domain->name << " "
              << domain->current->address.ToString();
    if (count >= kAllSamples) {
      std::move(evaluate).Run();
      return;
    }
  }
  PostToThread(std::move(evaluate), options_.check_interval);
}

void NtpServiceImpl::HandleServerNtpResult(std::shared_ptr<Domain> domain,
                                           uint64_t burst_id) {
  // This may run an interval after it was posted, so the burst can have ended in the meantime and
  // the test is repeated.
  if (!running_ || domain->burst_id != burst_id || !domain->requesting)
    return;
  int64_t offset = kUnsetOffset;
  const bool ok = sntp::BurstOffset(domain->samples, &offset);
  domain->samples.clear();
  domain->offset = ok ? offset : kUnsetOffset;
  if (ok)
    HandleSuccess(domain, offset);
  else
    HandleError(domain);
}

void NtpServiceImpl::HandleSuccess(const std::shared_ptr<Domain>& domain,
                                   int64_t offset) {
  domain->result = kNtpSuccess;
  best_ = domain;
  offset_ = offset;
  // Both times are stored at the same moment; CheckResultOffset later compares how far each clock
  // has advanced since then.
  success_network_us_ = NowUs() + offset;
  success_local_us_ = WallUs();
  LOG(INFO)
      << "NTP time sync successful, took(ms): "
      << (mav_base::TimeTicks::Now() - domain->burst_start).InMilliseconds()
      << ", success offset(us): " << offset << " " << domain->name
      << ", IP:" << domain->current->address.ToString();
  // Must come before Notify, which clears the burst start from which the cost is computed.
  SetRequestStats(kNtpSuccess, domain.get());
  Notify(kNtpSuccess);
  if (!check_armed_ && !stopped_) {
    LOG(INFO) << "Start ntp check timer";
    check_armed_ = true;
    PostToThread(mav_base::BindOnce(&NtpServiceImpl::CheckResultOffset,
                                    mav_base::Unretained(this), false),
                 options_.recheck);
  }
}

// Retries, then moves on, then gives up. A lone server with two silent addresses gets three bursts
// on each, about 3.1 s apiece with the defaults, so it fails after roughly 19 s.
void NtpServiceImpl::HandleError(const std::shared_ptr<Domain>& domain) {
  if (!running_)
    return;
  if (domain->current->bursts < kBurstsPerAddress) {
    SendPacketToServer(domain);
    return;
  }
  const uint32_t next = domain->current->index + 1;
  // The switch count is shared by all servers and is not reset between measurements.
  if (switches_ < kMaxAddressSwitches && next < domain->addresses.size()) {
    domain->current = domain->addresses[next];
    ++switches_;
    SendPacketToServer(domain);
    return;
  }
  domain->result = kNtpFailed;
  if (!best_)
    best_ = domain;
  SetRequestStats(kNtpFailed, domain.get());
  // SetRequestStats has just cleared this server's requesting flag, so whichever server gives up
  // last gets past this loop and reports for all.
  for (const auto& d : domains_) {
    if (d->requesting)
      return;
  }
  if (best_->result != kNtpSuccess &&
      (domain->result == kNtpSuccess ||
       Rank(domain->result) > Rank(best_->result))) {
    best_ = domain;
  }
  offset_ = best_->offset;
  if (best_->result == kNtpFailed) {
    LOG(WARNING) << "NTP time sync failed:" << best_->name << ", IP:"
                 << (best_->current ? best_->current->address.ToString() : "");
  } else {
    LOG(WARNING) << "NTP time sync finished, but result maybe inaccurate "
                    "(deviation may be greater than 30ms):"
                 << best_->name << ", IP:" << best_->current->address.ToString()
                 << ", offset:" << best_->offset;
  }
  Notify(best_->result);
}

void NtpServiceImpl::SetRequestStats(int32_t result, Domain* domain) {
  if (domain->burst_start.is_null())
    return;
  domain->requesting = false;
  // Each burst resets burst_start, so the cost covers the last burst only and not the retries
  // before it.
  const uint32_t cost = static_cast<uint32_t>(
      (mav_base::TimeTicks::Now() - domain->burst_start).InMilliseconds());
  const int32_t kind = domain->name == options_.default_server ? 1 : 0;
  mav_base::AutoLock lock(stats_lock_);
  RequestStats& s = stats_[kind];
  s.is_default_domain = kind;
  s.request_count++;
  s.total_cost_ms += cost;
  // Integer division drops the fraction: costs of 300 and 205 ms average to 252.
  s.avg_cost_ms = s.total_cost_ms / s.request_count;
  s.max_cost_ms = std::max(s.max_cost_ms, cost);
  if (result == kNtpSuccess)
    s.success_count++;
  else
    s.fail_count++;
}

// Ends the measurement and returns every server to its first address with a fresh burst count.
// Flag and result are set before the observers run, so GetNtpResult already gives the new value
// inside a callback.
void NtpServiceImpl::Notify(int32_t result) {
  running_ = false;
  last_result_ = result;
  for (const auto& d : domains_) {
    for (const auto& a : d->addresses)
      a->bursts = 0;
    d->current = d->addresses.empty() ? nullptr : d->addresses.front();
    d->requesting = false;
    d->samples.clear();
    d->transmits.clear();
    d->burst_start = mav_base::TimeTicks();
  }
  const std::string message = ResultMessage(result);
  mav_base::AutoLock lock(observer_lock_);
  for (Observer* o : observers_)
    o->OnNtpServiceFinished(result, message);
}

// Repeats the last result to the observers without measuring; a running measurement will report by
// itself.
void NtpServiceImpl::CheckToNotify() {
  if (running_)
    return;
  const int32_t result = last_result_.load();
  const std::string message = ResultMessage(result);
  mav_base::AutoLock lock(observer_lock_);
  for (Observer* o : observers_)
    o->OnNtpServiceFinished(result, message);
}

void NtpServiceImpl::CheckResultOffset(bool force) {
  // A timer task that fires after the check was disarmed ends here.
  if (!check_armed_ && !force)
    return;
  bool restart = false;
  if (stopped_ || running_) {
    check_armed_ = false;
    return;
  }
  if (last_result_ != kNtpSuccess) {
    if (retried_) {
      LOG(INFO) << "Result still failed:" << offset_.load();
      check_armed_ = false;
      return;
    }
    LOG(INFO) << "Last status is " << last_result_.load()
              << " to restart:" << offset_.load();
    retried_ = true;
    restart = true;
  } else {
    const int64_t network = GetNtpTimestamp1601();
    if (network == 0) {
      error_flag_ = true;
      check_armed_ = false;
      return;
    }
    // Compares the advance of network time, which follows the ticks, with that of the wall clock.
    // If the clock was put forward one second, ten minutes give 600,000 against 601,000 ms: the
    // deviation of 1000 asks for a restart and raises the error flag.
    const int64_t network_ms = (network - success_network_us_) / 1000;
    const int64_t local_ms = (WallUs() - success_local_us_) / 1000;
    const int64_t deviation =
        local_ms > network_ms ? local_ms - network_ms : network_ms - local_ms;
    if (deviation >= kRecheckRestartMs) {
      LOG(WARNING) << "ntp check deviation(ms): " << deviation << ", network "
                   << success_network_us_.load() << " -> " << network
                   << ", local " << success_local_us_.load() << " -> "
                   << WallUs();
      restart = true;
      if (deviation > kRecheckErrorMs)
        error_flag_ = true;
    }
  }
  if (check_armed_ && !force) {
    PostToThread(mav_base::BindOnce(&NtpServiceImpl::CheckResultOffset,
                                    mav_base::Unretained(this), false),
                 options_.recheck);
    return;
  }
  if (restart) {
    last_result_ = kNtpFailed;
    stopped_ = false;
    // InitAndDoStart does not set running_ itself, so it is set here, which also makes a
    // simultaneous StartBySDKInternal return -1.
    running_ = true;
    check_armed_ = false;
    retried_ = false;
    success_network_us_ = 0;
    success_local_us_ = 0;
    PostToThread(mav_base::BindOnce(&NtpServiceImpl::InitAndDoStart,
                                    mav_base::Unretained(this)));
  }
}

// Names already listed or without an address are skipped, so repeating an update adds nothing.
void NtpServiceImpl::DoUpdateDomains(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    const bool known =
        std::any_of(domains_.begin(), domains_.end(),
                    [&](const auto& d) { return d->name == names[i]; });
    if (known)
      continue;
    auto domain = MakeDomain(names[i], static_cast<uint32_t>(i));
    if (!domain->current)
      continue;
    LOG(INFO) << "Add ntp service:" << names[i];
    domains_.push_back(domain);
  }
  // During a measurement new servers join at once; those in the middle of a burst are left alone.
  if (running_) {
    for (const auto& d : domains_) {
      if (!d->requesting)
        SendPacketToServer(d);
    }
  }
}

}  // namespace mavel
