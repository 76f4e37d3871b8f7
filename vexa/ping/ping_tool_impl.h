// PingToolImpl: the ping tool. Its hooks (clock, socket, gateway, OS
// version, resolver) default to the system's; tests and the probe give
// their own and run the tool on a task runner of theirs.
//
// All state but the results and the runner lives on the ping runner;
// `lock_` guards the results, which the getters read from any thread, and
// `runner_lock_` the runner the operations post to.
#ifndef VEXA_PING_PING_TOOL_IMPL_H_
#define VEXA_PING_PING_TOOL_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "net/base/ip_address.h"
#include "net/base/ip_endpoint.h"
#include "vexa/ping/icmp_packet_socket.h"
#include "vexa/ping/ping_tool.h"

namespace vexa {

// One ping target.
struct PingTask : public mav_base::RefCountedThreadSafe<PingTask> {
  void Reset();

  std::string host;
  mav_net::IPEndPoint endpoint;
  uint32_t pings_per_run = 0;
  uint32_t packet_size = 0;
  uint16_t identifier = 0;
  uint16_t sequence = 0;
  uint32_t sent = 0;
  uint32_t replies = 0;
  uint32_t max_rtt = 0;
  uint32_t avg_rtt = 0;
  mav_base::TimeTicks last_sent;

 private:
  friend class mav_base::RefCountedThreadSafe<PingTask>;
  ~PingTask() = default;
};

class PingToolImpl : public PingTool, public IcmpPacketSocket::Client {
 public:
  static constexpr uint16_t kGatewayIdentifier = 1024;
  static constexpr uint32_t kFirstIdentifier = 1025;
  static constexpr size_t kMinReplySize = 38;

  struct Hooks {
    Hooks();
    Hooks(const Hooks&);
    ~Hooks();
    // Null: the default tick clock.
    const mav_base::TickClock* clock = nullptr;
    IcmpPacketSocket::SocketFactory socket_factory;
    // 0 with the gateway in *address.
    mav_base::RepeatingCallback<int(mav_net::IPAddress*)> get_gateway;
    mav_base::RepeatingCallback<std::string()> os_version;
    mav_base::RepeatingCallback<std::vector<mav_net::IPAddress>(
        const std::string&)>
        resolve;
    // The IP list before any policy; null: the environment's ping list.
    mav_base::RepeatingCallback<std::vector<std::string>()> default_ip_list;
  };

  // The echo request of `task` sent at `now`: 8 + clamped size bytes.
  static std::vector<uint8_t> BuildEchoRequest(const PingTask& task,
                                               mav_base::TimeTicks now);
  // 12 ... 65508.
  static uint32_t ClampPacketSize(uint32_t size);

  explicit PingToolImpl(Hooks hooks = Hooks());
  ~PingToolImpl() override;

  // Runs the tool on `runner` (its own thread not started) and makes the
  // socket there; for tests and the probe. Post-free: call on `runner`.
  void InitializeOnRunner(
      scoped_refptr<mav_base::SingleThreadTaskRunner> runner);
  // On the runner: destroys the socket.
  void ShutDownOnRunner();

  // PingTool:
  void Initialize() override;
  void Terminate() override;
  void Start() override;
  void Stop() override;
  void SetPingPolicy(const PingPolicy& policy) override;
  void SetDefaultPingIpList(const std::vector<std::string>& list) override;
  void SignalTimeOut() override;
  void UpdateNetworkQuality(uint32_t quality) override;
  void RequestPingFromServer() override;
  void ReportPingResult() override;
  uint32_t GetGatewayRtt() override;
  uint32_t GetIpListRtt() override;

  // IcmpPacketSocket::Client:
  void OnPacketReceived(mavel::CopyOnWriteBuffer data,
                        const mav_net::IPEndPoint& from,
                        mav_base::TimeTicks received) override;

  // Ping runner.
  const std::map<uint16_t, scoped_refptr<PingTask>>& tasks() const {
    return tasks_;
  }
  const PingTask& gateway_task() const { return *gateway_task_; }
  const PingPolicy& policy() const { return policy_; }
  bool run_going_on() const { return list_running_; }
  bool gateway_allowed() const { return gateway_allowed_; }
  mav_net::IPAddress gateway_for_testing() const { return last_gateway_; }

 private:
  mav_base::TimeTicks Now() const;
  void Post(mav_base::OnceClosure task);
  void SetRunner(scoped_refptr<mav_base::SingleThreadTaskRunner> runner);
  void DoInitialize();
  void CreateSocket();
  void DoStart();
  void DoStop();
  void DoSetPingPolicy(PingPolicy policy);
  void BuildTaskTable();
  void StartGatewayPing();
  void StopGatewayPing();
  void OnGatewayTick();
  void StartPeriodTimer();
  void StopPeriodTimer();
  void StartRun();
  void OnRoundTick();
  void FinishRun();
  void EndRun();
  void Publish();
  void SendEcho(PingTask* task);
  void DoUpdateNetworkQuality(uint32_t quality);

  Hooks hooks_;
  const mav_base::TickClock* const clock_;
  std::atomic<int> init_count_{0};
  std::unique_ptr<mav_base::Thread> thread_;
  // Set by Initialize and Terminate, read by every posting operation.
  mav_base::Lock runner_lock_;
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner_;
  std::unique_ptr<IcmpPacketSocket> socket_;

  // Ping runner.
  PingPolicy policy_;
  int start_counter_ = 0;
  int policy_counter_ = 0;
  bool list_running_ = false;
  bool gateway_allowed_ = true;
  uint32_t next_identifier_ = kFirstIdentifier;
  std::map<uint16_t, scoped_refptr<PingTask>> tasks_;
  scoped_refptr<PingTask> gateway_task_;
  uint32_t worst_rtt_ = 0;
  mav_base::TimeTicks last_run_start_;
  uint32_t weak_reports_ = 0;
  bool gateway_logged_ = false;
  mav_net::IPAddress last_gateway_;
  std::unique_ptr<mav_base::RepeatingTimer> round_timer_;
  std::unique_ptr<mav_base::RepeatingTimer> period_timer_;
  std::unique_ptr<mav_base::RepeatingTimer> gateway_timer_;
  // Bumped when a run ends, so that a pending 2-s tail of an earlier run
  // does nothing.
  uint32_t run_generation_ = 0;

  mav_base::Lock lock_;
  uint32_t list_rtt_ = 0;
  mav_base::TimeTicks list_rtt_time_;
  uint32_t gateway_rtt_ = 0;
  mav_base::TimeTicks gateway_rtt_time_;
};

}  // namespace vexa

#endif  // VEXA_PING_PING_TOOL_IMPL_H_
