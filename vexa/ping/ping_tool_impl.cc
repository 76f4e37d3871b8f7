#include "vexa/ping/ping_tool_impl.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "base/version.h"
#include "mavel_base/address_resolver.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/system/system_info.h"
#include "vexa/common/io_buffer_from_copy_on_write.h"
#include "vexa/internal/internal_types.h"

namespace vexa {

namespace {

constexpr uint32_t kDefaultPacketSize = 1400;
constexpr uint32_t kMinPacketSize = 12;
constexpr uint32_t kMaxPacketSize = 65508;
constexpr uint32_t kDefaultPingInterval = 1000;
constexpr uint32_t kDefaultPingCount = 10;
constexpr uint32_t kMinRunPeriod = 30000;
constexpr int kEchosPerRound = 4;
constexpr int64_t kGatewayPeriodUs = 2000000;
constexpr int64_t kRunTailUs = 2000000;
constexpr int64_t kResultMaxAgeMs = 3000;
constexpr int64_t kWeakAfterGatewaySeconds = 11;
constexpr uint16_t kGatewayPort = 1025;

uint16_t ReadU16Host(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, sizeof(v));
  return v;
}

uint16_t InternetChecksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2)
    sum += (uint32_t{data[i]} << 8) | data[i + 1];
  if (size % 2)
    sum += uint32_t{data[size - 1]} << 8;
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::vector<std::string> EnvironmentPingList() {
  return mavel::EnvironmentConfig::GetInstance()->GetPingEnvInfo().ip_list;
}

std::vector<mav_net::IPAddress> SystemResolve(const std::string& host) {
  return mavel::AddressResolver::Resolve(host);
}

int SystemGateway(mav_net::IPAddress* address) {
  return mavel::SystemInfo::GetGatewayAddress(address);
}

std::string SystemOsVersion() {
  return mavel::SystemInfo::GetSystemOSVersion();
}

}  // namespace

// static
PingTool* PingTool::GetInstance() {
  // Never destroyed: the ping thread may still be winding down at exit.
  static PingToolImpl* const instance = new PingToolImpl();
  return instance;
}

void PingTask::Reset() {
  sequence = 0;
  sent = 0;
  replies = 0;
  max_rtt = 0;
  avg_rtt = 0;
  last_sent = mav_base::TimeTicks();
}

PingToolImpl::Hooks::Hooks() = default;
PingToolImpl::Hooks::Hooks(const Hooks&) = default;
PingToolImpl::Hooks::~Hooks() = default;

// static
uint32_t PingToolImpl::ClampPacketSize(uint32_t size) {
  return std::clamp(size, kMinPacketSize, kMaxPacketSize);
}

// static
std::vector<uint8_t> PingToolImpl::BuildEchoRequest(const PingTask& task,
                                                    mav_base::TimeTicks now) {
  const uint32_t p = ClampPacketSize(task.packet_size);
  std::vector<uint8_t> m(8 + p, 0x58);
  m[0] = 8;
  m[1] = 0;
  m[2] = m[3] = 0;
  // Identifier, sequence and time go in the host's byte order; replies are
  // read back the same way.
  memcpy(&m[4], &task.identifier, 2);
  memcpy(&m[6], &task.sequence, 2);
  memcpy(&m[8], &task.identifier, 2);
  const int64_t us = (now - mav_base::TimeTicks()).InMicroseconds();
  memcpy(&m[10], &us, 8);
  const uint16_t checksum = InternetChecksum(m.data(), m.size());
  m[2] = static_cast<uint8_t>(checksum >> 8);
  m[3] = static_cast<uint8_t>(checksum);
  return m;
}

PingToolImpl::PingToolImpl(Hooks hooks)
    : hooks_(std::move(hooks)),
      clock_(hooks_.clock ? hooks_.clock
                          : mav_base::DefaultTickClock::GetInstance()),
      gateway_task_(mav_base::MakeRefCounted<PingTask>()) {
  if (!hooks_.get_gateway)
    hooks_.get_gateway = mav_base::BindRepeating(&SystemGateway);
  if (!hooks_.os_version)
    hooks_.os_version = mav_base::BindRepeating(&SystemOsVersion);
  if (!hooks_.resolve)
    hooks_.resolve = mav_base::BindRepeating(&SystemResolve);
  if (!hooks_.default_ip_list)
    hooks_.default_ip_list = mav_base::BindRepeating(&EnvironmentPingList);
  policy_.flags = kPingFlagGateway | kPingFlagTimeout;
  policy_.packet_size = kDefaultPacketSize;
  policy_.ping_interval = kDefaultPingInterval;
  policy_.ping_count = kDefaultPingCount;
  policy_.run_period = kMinRunPeriod;
  policy_.gateway_permission = 0;
  policy_.weak_threshold = 4;
  policy_.weak_count = 10;
  gateway_task_->identifier = kGatewayIdentifier;
}

PingToolImpl::~PingToolImpl() = default;

mav_base::TimeTicks PingToolImpl::Now() const {
  return clock_->NowTicks();
}

void PingToolImpl::Post(mav_base::OnceClosure task) {
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner;
  {
    mav_base::AutoLock lock(runner_lock_);
    runner = runner_;
  }
  if (runner)
    runner->PostTask(FROM_HERE, std::move(task));
}

void PingToolImpl::SetRunner(
    scoped_refptr<mav_base::SingleThreadTaskRunner> runner) {
  mav_base::AutoLock lock(runner_lock_);
  runner_ = std::move(runner);
}

void PingToolImpl::InitializeOnRunner(
    scoped_refptr<mav_base::SingleThreadTaskRunner> runner) {
  SetRunner(runner);
  DoInitialize();
}

void PingToolImpl::DoInitialize() {
  policy_.ip_list = hooks_.default_ip_list.Run();
  CreateSocket();
}

void PingToolImpl::ShutDownOnRunner() {
  round_timer_.reset();
  period_timer_.reset();
  gateway_timer_.reset();
  socket_.reset();
}

void PingToolImpl::CreateSocket() {
  round_timer_ = std::make_unique<mav_base::RepeatingTimer>(clock_);
  period_timer_ = std::make_unique<mav_base::RepeatingTimer>(clock_);
  gateway_timer_ = std::make_unique<mav_base::RepeatingTimer>(clock_);
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner;
  {
    mav_base::AutoLock lock(runner_lock_);
    runner = runner_;
  }
  for (auto* timer : {round_timer_.get(), period_timer_.get(),
                      gateway_timer_.get()}) {
    timer->SetTaskRunner(runner);
  }
  socket_ = std::make_unique<IcmpPacketSocket>(this, clock_,
                                               hooks_.socket_factory);
  socket_->Init(mav_net::IPEndPoint(mav_net::IPAddress::IPv4AllZeros(), 0));
}

void PingToolImpl::Initialize() {
  if (init_count_.fetch_add(1) != 0)
    return;
  thread_ = std::make_unique<mav_base::Thread>("Vexa_PingThread");
  if (!thread_->StartWithOptions(
          mav_base::Thread::Options(mav_base::MessagePumpType::IO, 0))) {
    LOG(ERROR) << "PingTool: the ping thread did not start";
    thread_.reset();
    return;
  }
  SetRunner(thread_->task_runner());
  Post(mav_base::BindOnce(&PingToolImpl::DoInitialize,
                          mav_base::Unretained(this)));
}

void PingToolImpl::Terminate() {
  if (init_count_.fetch_sub(1) != 1 || !thread_)
    return;
  SetRunner(nullptr);
  thread_->task_runner()->PostTask(
      FROM_HERE, mav_base::BindOnce(&PingToolImpl::ShutDownOnRunner,
                                    mav_base::Unretained(this)));
  thread_->Stop();
  thread_.reset();
}

void PingToolImpl::Start() {
  Post(mav_base::BindOnce(&PingToolImpl::DoStart, mav_base::Unretained(this)));
}

void PingToolImpl::Stop() {
  Post(mav_base::BindOnce(&PingToolImpl::DoStop, mav_base::Unretained(this)));
}

void PingToolImpl::SetPingPolicy(const PingPolicy& policy) {
  Post(mav_base::BindOnce(&PingToolImpl::DoSetPingPolicy,
                          mav_base::Unretained(this), policy));
}

void PingToolImpl::SetDefaultPingIpList(const std::vector<std::string>& list) {
  Post(mav_base::BindOnce(
      [](PingToolImpl* self, std::vector<std::string> list) {
        self->policy_.ip_list = std::move(list);
      },
      mav_base::Unretained(this), list));
}

void PingToolImpl::SignalTimeOut() {
  Post(mav_base::BindOnce(
      [](PingToolImpl* self) {
        if (!self->list_running_ && (self->policy_.flags & kPingFlagTimeout))
          self->StartRun();
      },
      mav_base::Unretained(this)));
}

void PingToolImpl::UpdateNetworkQuality(uint32_t quality) {
  Post(mav_base::BindOnce(&PingToolImpl::DoUpdateNetworkQuality,
                          mav_base::Unretained(this), quality));
}

void PingToolImpl::RequestPingFromServer() {
  Post(mav_base::BindOnce(
      [](PingToolImpl* self) {
        if (!self->list_running_ && self->policy_.flags != 0)
          self->StartRun();
      },
      mav_base::Unretained(this)));
}

void PingToolImpl::ReportPingResult() {}

uint32_t PingToolImpl::GetGatewayRtt() {
  const mav_base::TimeTicks now = Now();
  mav_base::AutoLock lock(lock_);
  if (gateway_rtt_time_.is_null() ||
      (now - gateway_rtt_time_).InMilliseconds() >= kResultMaxAgeMs) {
    return 0;
  }
  return gateway_rtt_;
}

uint32_t PingToolImpl::GetIpListRtt() {
  const mav_base::TimeTicks now = Now();
  mav_base::AutoLock lock(lock_);
  if (list_rtt_time_.is_null() ||
      (now - list_rtt_time_).InMilliseconds() >= kResultMaxAgeMs) {
    return 0;
  }
  return list_rtt_;
}

void PingToolImpl::DoStart() {
  ++start_counter_;
  if (start_counter_ == 0 || start_counter_ == 1)
    BuildTaskTable();
}

void PingToolImpl::DoStop() {
  --policy_counter_;
  --start_counter_;
  if (start_counter_ != 0)
    return;
  StopGatewayPing();
  EndRun();
  StopPeriodTimer();
}

void PingToolImpl::DoSetPingPolicy(PingPolicy policy) {
  ++policy_counter_;
  if (policy_counter_ != 0 && policy_counter_ != 1)
    return;
  LOG(INFO) << "Set PingPolicy flag: " << internal::PingFlagToString(policy.flags)
            << ", ip counts: " << policy.ip_list.size();
  policy_.packet_size = policy.packet_size == 0
                            ? kDefaultPacketSize
                            : ClampPacketSize(policy.packet_size);
  policy_.flags = policy.flags;
  policy_.ping_interval =
      policy.ping_interval == 0 ? kDefaultPingInterval : policy.ping_interval;
  policy_.ping_count =
      policy.ping_count == 0 ? kDefaultPingCount : policy.ping_count;
  policy_.run_period = std::max(policy.run_period, kMinRunPeriod);
  if (!policy.ip_list.empty())
    policy_.ip_list = policy.ip_list;
  policy_.gateway_permission = policy.gateway_permission;
  policy_.weak_threshold = policy.weak_threshold;
  policy_.weak_count = policy.weak_count;
  BuildTaskTable();
  const mav_base::Version os(hooks_.os_version.Run());
  const mav_base::Version gate("14.0");
  if (os.IsValid() && gate.IsValid() && os.CompareTo(gate) >= 0 &&
      policy_.gateway_permission != 1) {
    gateway_allowed_ = false;
  }
  if (policy_.flags & kPingFlagGateway)
    StartGatewayPing();
  else
    StopGatewayPing();
  if (policy_.flags & kPingFlagIplist)
    StartPeriodTimer();
  else
    StopPeriodTimer();
}

void PingToolImpl::BuildTaskTable() {
  tasks_.clear();
  for (const std::string& host : policy_.ip_list) {
    auto task = mav_base::MakeRefCounted<PingTask>();
    task->host = host;
    task->pings_per_run = policy_.ping_count;
    task->packet_size = policy_.packet_size;
    task->identifier = static_cast<uint16_t>(next_identifier_++);
    if (!host.empty()) {
      const std::vector<mav_net::IPAddress> addresses =
          hooks_.resolve.Run(host);
      if (addresses.empty())
        continue;
      task->endpoint = mav_net::IPEndPoint(addresses.back(), 0);
    }
    tasks_[task->identifier] = task;
  }
}

void PingToolImpl::StartGatewayPing() {
  if (!gateway_allowed_ || !gateway_timer_ || gateway_timer_->IsRunning())
    return;
  gateway_timer_->Start(FROM_HERE,
                        mav_base::TimeDelta::FromMicroseconds(kGatewayPeriodUs),
                        this, &PingToolImpl::OnGatewayTick);
}

void PingToolImpl::StopGatewayPing() {
  LOG(INFO) << "Stop ping gateway";
  if (gateway_timer_)
    gateway_timer_->Stop();
  mav_base::AutoLock lock(lock_);
  gateway_rtt_time_ = mav_base::TimeTicks();
}

void PingToolImpl::OnGatewayTick() {
  if (!gateway_allowed_)
    return;
  mav_net::IPAddress gateway;
  if (hooks_.get_gateway.Run(&gateway) != 0)
    return;
  if (!gateway_logged_) {
    LOG(INFO) << "Ping gateway: " << gateway.ToString();
    gateway_logged_ = true;
  } else if (gateway != last_gateway_) {
    LOG(INFO) << "Ping gateway change from " << last_gateway_.ToString()
              << " to " << gateway.ToString();
  }
  last_gateway_ = gateway;
  gateway_task_->pings_per_run = 1;
  gateway_task_->packet_size = policy_.packet_size;
  gateway_task_->identifier = kGatewayIdentifier;
  gateway_task_->endpoint = mav_net::IPEndPoint(gateway, kGatewayPort);
  SendEcho(gateway_task_.get());
}

void PingToolImpl::StartPeriodTimer() {
  if (list_running_ || !period_timer_)
    return;
  period_timer_->Start(
      FROM_HERE,
      mav_base::TimeDelta::FromMicroseconds(int64_t{policy_.run_period} * 1000),
      this, &PingToolImpl::StartRun);
}

void PingToolImpl::StopPeriodTimer() {
  LOG(INFO) << "Stop ping ip list timer";
  if (period_timer_)
    period_timer_->Stop();
}

void PingToolImpl::StartRun() {
  const mav_base::TimeTicks now = Now();
  if (!last_run_start_.is_null() &&
      (now - last_run_start_).InMilliseconds() <
          int64_t{policy_.run_period} + 100) {
    return;
  }
  last_run_start_ = now;
  EndRun();
  for (auto& entry : tasks_)
    entry.second->Reset();
  gateway_task_->Reset();
  if (!round_timer_)
    return;
  round_timer_->Start(FROM_HERE,
                      mav_base::TimeDelta::FromMicroseconds(
                          int64_t{policy_.ping_interval} * 1000),
                      this, &PingToolImpl::OnRoundTick);
  list_running_ = true;
}

void PingToolImpl::OnRoundTick() {
  int sent = 0;
  for (auto& entry : tasks_) {
    PingTask* task = entry.second.get();
    if (task->sent >= task->pings_per_run)
      continue;
    SendEcho(task);
    if (++sent == kEchosPerRound)
      break;
  }
  if (sent > 0)
    return;
  round_timer_->Stop();
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner;
  {
    mav_base::AutoLock lock(runner_lock_);
    runner = runner_;
  }
  if (!runner)
    return;
  runner->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](PingToolImpl* self, uint32_t generation) {
            if (generation == self->run_generation_)
              self->FinishRun();
          },
          mav_base::Unretained(this), run_generation_),
      mav_base::TimeDelta::FromMicroseconds(kRunTailUs));
}

void PingToolImpl::FinishRun() {
  ++run_generation_;
  list_running_ = false;
  Publish();
}

void PingToolImpl::EndRun() {
  LOG(INFO) << "Stop ping ip list";
  if (round_timer_)
    round_timer_->Stop();
  FinishRun();
}

void PingToolImpl::Publish() {
  if (worst_rtt_ > 0) {
    const mav_base::TimeTicks now = Now();
    mav_base::AutoLock lock(lock_);
    list_rtt_ = worst_rtt_;
    list_rtt_time_ = now;
  }
  worst_rtt_ = 0;
  for (auto& entry : tasks_)
    entry.second->Reset();
}

void PingToolImpl::SendEcho(PingTask* task) {
  if (task->pings_per_run == 0 || !socket_)
    return;
  ++task->sequence;
  task->last_sent = Now();
  const std::vector<uint8_t> echo = BuildEchoRequest(*task, task->last_sent);
  auto buffer = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(echo.size());
  memcpy(buffer->data(), echo.data(), echo.size());
  socket_->SendTo(std::move(buffer), task->endpoint);
  ++task->sent;
}

void PingToolImpl::OnPacketReceived(mavel::CopyOnWriteBuffer data,
                                    const mav_net::IPEndPoint& from,
                                    mav_base::TimeTicks received) {
  if (data.size() < kMinReplySize || data.cdata()[20] != 0)
    return;
  uint8_t* bytes = data.data();
  auto find = [&](uint16_t id) -> PingTask* {
    if (id == kGatewayIdentifier)
      return gateway_task_.get();
    auto it = tasks_.find(id);
    return it == tasks_.end() ? nullptr : it->second.get();
  };
  PingTask* task = find(ReadU16Host(bytes + 24));
  if (!task) {
    // The datagram socket rewrote the identifier; the payload keeps ours.
    memcpy(bytes + 24, bytes + 28, 2);
    task = find(ReadU16Host(bytes + 24));
    if (!task)
      return;
  }
  const uint16_t sequence = ReadU16Host(bytes + 26);
  if (from.address().ToString() != task->endpoint.address().ToString() ||
      task->sequence < sequence) {
    return;
  }
  int64_t sent_us;
  memcpy(&sent_us, bytes + 30, 8);
  const int64_t rtt_ms =
      ((Now() - mav_base::TimeTicks()).InMicroseconds() - sent_us) / 1000;
  if (rtt_ms <= 0 || rtt_ms > UINT32_MAX)
    return;
  const uint32_t rtt = static_cast<uint32_t>(rtt_ms);
  task->avg_rtt = static_cast<uint32_t>(
      (uint64_t{rtt} + uint64_t{task->replies} * task->avg_rtt) /
      (uint64_t{task->replies} + 1));
  ++task->replies;
  task->max_rtt = std::max(task->max_rtt, rtt);
  if (ReadU16Host(bytes + 24) == kGatewayIdentifier) {
    const mav_base::TimeTicks now = Now();
    mav_base::AutoLock lock(lock_);
    gateway_rtt_ = rtt;
    gateway_rtt_time_ = now;
  } else {
    worst_rtt_ = std::max(worst_rtt_, task->max_rtt);
  }
}

void PingToolImpl::DoUpdateNetworkQuality(uint32_t quality) {
  if (list_running_ || !(policy_.flags & kPingFlagWeakNetwork))
    return;
  {
    const mav_base::TimeTicks now = Now();
    mav_base::AutoLock lock(lock_);
    if (!gateway_rtt_time_.is_null() &&
        (now - gateway_rtt_time_).InSeconds() < kWeakAfterGatewaySeconds) {
      return;
    }
  }
  if (quality < policy_.weak_threshold) {
    weak_reports_ = 0;
    return;
  }
  if (++weak_reports_ >= policy_.weak_count) {
    weak_reports_ = 0;
    StartRun();
  }
}

}  // namespace vexa
