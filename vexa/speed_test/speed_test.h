// SpeedTest: measures the path to the service's access servers before a
// call. It asks the speed-test service over HTTPS for a list of test
// servers and the test parameters, exchanges UDP probes with one server
// after the other, grades each (upload and download loss, round-trip time,
// quality and, in bandwidth mode, the bandwidths), tells its client and at
// the end posts every result back to the service.
//
// Made and owned by the engine, which is its client. Start and Stop may be
// called on any thread; they post to the test's own thread
// "Vexa_SpeedTestThread", where all state lives (no locks) and the client
// is called. The destructor cleans up on that thread and joins it. Tests
// give a task runner of theirs instead (then everything, destruction
// included, happens on that runner's thread).
#ifndef VEXA_SPEED_TEST_SPEED_TEST_H_
#define VEXA_SPEED_TEST_SPEED_TEST_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/http/http_client.h"
#include "mavel_base/log/online_logger.h"
#include "mavel_base/udp_async_channel.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/room_records.h"
#include "vexa/speed_test/speed_test_udt.h"

namespace vexa {

class SpeedTest : public mavel::UdpAsyncChannel::Client {
 public:
  class Client {
   public:
    // One server's successful result in normal mode; `index` counts from 1.
    virtual void OnSpeedTestProgress(const SpeedInfo& info,
                                     unsigned index,
                                     unsigned total) = 0;
    // The outcome of a bandwidth-mode test: its best result or its failure.
    virtual void OnSpeedTestFinished(const SpeedInfo& info) = 0;

   protected:
    virtual ~Client() = default;
  };

  struct IpNode {
    std::string key;
    std::string ip;
    int port = 0;
    int type = 0;
  };

  struct IpListResponse {
    int command = 0;
    int error_code = 0;
    uint64_t tinyid = 0;
    int packet_count = 0;
    int interval = 0;  // ms
    int timeout = 0;   // ms
    int packet_len = 0;
    uint64_t server_count = 0;
    // Entry 0 stays empty; 1 to server_count in the order of the answer.
    std::vector<IpNode> servers;
  };

  struct IntermediateResult {
    bool done = false;
    bool complete = false;
    bool overloaded = false;
    std::string ip;
    std::string key;
    uint32_t acks = 0;
    uint32_t server_count = 0;
    uint32_t expected_upload = 0;
    uint32_t download_count = 0;
    uint32_t download_total = 0;
    uint64_t rtt_sum = 0;
    uint64_t upload_start = 0;
    uint64_t last_ack = 0;
    uint64_t download_start = 0;
    uint64_t last_download = 0;
    uint32_t download_packet_size = 0;
    uint32_t server_bandwidth = 0;
    mav_base::TimeTicks deadline;
    std::map<uint32_t, mav_base::TimeTicks> send_times;
  };

  // Where the test reaches the outside; every hook defaults to the
  // system's.
  struct Hooks {
    Hooks();
    Hooks(const Hooks&);
    ~Hooks();
    // Null: the test's own thread.
    scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner;
    // Null: the default tick clock.
    const mav_base::TickClock* clock = nullptr;
    mav_base::RepeatingCallback<std::unique_ptr<mavel::HttpClient>(
        const mavel::HttpClient::Config&)>
        http_client_factory;
    mavel::UdpAsyncChannel::DatagramSocketFactory datagram_factory;
    // The list and report addresses; null: the environment's.
    mav_base::RepeatingCallback<mavel::EnvironmentConfig::SpeedTestEnvInfo()>
        env_info;
  };

  static constexpr uint32_t kListCommand = 1003;
  static constexpr int kListAnswerCommand = 1004;
  static constexpr uint32_t kReportCommand = 1009;
  static constexpr int kReportAnswerCommand = 1010;
  // The longest wait after a server's last probe.
  static constexpr int64_t kMaxWaitMs = 10000;

  // The best of a bandwidth-mode test's results, in list order (a lower
  // quality value is a better network).
  static SpeedInfo BestResult(const std::vector<SpeedInfo>& results);

  SpeedTest(Client* client,
            scoped_refptr<mavel::OnlineLogger> logger,
            Hooks hooks = Hooks());
  SpeedTest(const SpeedTest&) = delete;
  SpeedTest& operator=(const SpeedTest&) = delete;
  ~SpeedTest() override;

  void Start(const SpeedTestParams& params);
  void Stop();

  std::string ToString() const;

  // mavel::UdpAsyncChannel::Client:
  void OnPacketReceived(const mavel::CopyOnWriteBuffer& data,
                        const mav_net::IPEndPoint& from,
                        mav_base::TimeTicks arrival) override;
  void OnError() override {}

  // On the test's thread.
  bool running() const { return running_; }
  const IpListResponse& ip_list_response() const { return ip_list_; }
  const std::vector<SpeedInfo>& results() const { return results_; }
  const std::map<uint32_t, IntermediateResult>& intermediate_results() const {
    return intermediate_;
  }

 private:
  void Init();
  void CleanUp();
  mav_base::TimeTicks Now() const;
  uint64_t NowMs() const;
  void DoStart(const SpeedTestParams& params);
  void DoStop();
  void SendServerListRequest();
  void OnServerListAnswer(uint32_t generation,
                          std::unique_ptr<mavel::HttpClient::Response> answer);
  // Empty when the answer is usable; else the failure's text.
  std::string ReadServerList(const std::string& body);
  void Report(const std::string& message);
  void TestServer(uint32_t index);
  void SendBurst(uint32_t generation,
                 uint32_t index,
                 uint32_t next_sequence,
                 mav_base::TimeTicks planned);
  void SendProbe(uint32_t index, uint32_t sequence);
  void PostWait(uint32_t generation,
                uint32_t index,
                mav_base::TimeTicks base);
  mav_base::TimeTicks WaitTarget(const IntermediateResult& r,
                                 mav_base::TimeTicks base) const;
  void OnWait(uint32_t generation, uint32_t index, mav_base::TimeTicks base);
  void EndServerTest(uint32_t index);
  SpeedInfo ComputeResult(uint32_t index, const IntermediateResult& r) const;
  mav_base::Value ReportEntry(const IntermediateResult& r,
                              const SpeedInfo& info) const;
  void SendResultReport();
  void OnReportAnswer(std::unique_ptr<mavel::HttpClient::Response> answer);
  void PostHttp(const std::string& url,
                const mav_base::Value& body,
                mavel::HttpClient::OnceCallback callback);
  mav_base::Value RequestHead(uint32_t command, uint32_t seq) const;
  mavel::EnvironmentConfig::SpeedTestEnvInfo EnvInfo() const;

  Hooks hooks_;
  const mav_base::TickClock* const clock_;
  Client* const client_;
  scoped_refptr<mavel::OnlineLogger> logger_;
  std::unique_ptr<mav_base::Thread> thread_;
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner_;

  // The test's thread.
  internal::PlatformSettings platform_settings_;
  uint32_t seq_ = 1;
  uint32_t generation_ = 1;
  bool running_ = false;
  bool has_previous_app_id_ = false;
  SpeedTestParams params_;
  IpListResponse ip_list_;
  std::unique_ptr<mavel::HttpClient> http_client_;
  std::unique_ptr<mavel::UdpAsyncChannel> udp_channel_;
  std::map<uint32_t, IntermediateResult> intermediate_;
  std::vector<SpeedInfo> results_;
  mav_base::Value report_list_{mav_base::Value::Type::LIST};
};

}  // namespace vexa

#endif  // VEXA_SPEED_TEST_SPEED_TEST_H_
