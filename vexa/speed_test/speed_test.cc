/*
 * Measures loss, round trip and, in bandwidth mode, throughput against a list of UDP test servers,
 * one after another, on a single task runner. DoStart fetches the list over HTTP and the answer
 * leads to TestServer(1). SendBurst then paces out the probes and OnWait waits for stragglers,
 * while OnPacketReceived counts what comes back in the server's intermediate_ record.
 * EndServerTest scores the record, then starts the next server or sends the closing report.
 * Clearing running_ ends a run, and a changed generation_ makes burst and wait tasks left from an
 * earlier run do nothing.
 */
#include "vexa/speed_test/speed_test.h"

#include <math.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_address.h"
#include "vexa/internal/internal_utils.h"

namespace vexa {

namespace {

// These texts go through Report, so a bandwidth-mode client receives them word for word.
// kResponseError covers a body that is not a JSON object as well as a well-formed answer with the
// wrong command or a nonzero error code.
constexpr char kCannotConnect[] = "Cannot connect to server, test failed.";
constexpr char kResponseError[] = "Server response error, test failed.";
constexpr char kHeadError[] = "Server response head error, test failed.";
constexpr char kBodyError[] = "Server response body error, test failed.";
// The extra bytes of a probe on the wire the bandwidths count (IP, UDP and
// link headers).
constexpr uint64_t kHeaderBytes = 42;
// The largest value the uint16_t packet_count of a probe can hold; ReadServerList rejects larger
// counts so that the cast in SendProbe loses nothing.
constexpr int kMaxPacketNum = 65535;

std::unique_ptr<mavel::HttpClient> MakeHttpClient(
    const mavel::HttpClient::Config& config) {
  return mavel::HttpClientFactory::Create(config);
}

mavel::EnvironmentConfig::SpeedTestEnvInfo EnvironmentSpeedTestInfo() {
  return mavel::EnvironmentConfig::GetInstance()->GetSpeedTestEnvInfo();
}

// Tests for presence and type, not for value: a key holding 0 passes, a missing or non-integer one
// fails. Callers dereference FindIntKey results without a further check once this has returned
// true.
bool HasInts(const mav_base::Value& dict,
             std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (!dict.FindIntKey(key))
      return false;
  }
  return true;
}

// Bytes over a span of ms in kbit/s, 64-bit throughout.
int Kbps(uint64_t packet_bytes, uint64_t packets, uint64_t span_ms) {
  // Bits per millisecond equal kbit/s, so no further scaling is needed: 100 packets of 1042 bytes
  // over 400 ms give 833600 / 400 = 2084. span_ms must not be 0; ComputeResult compares the two
  // end points before each call. The cap keeps the narrowing to int from overflowing.
  const uint64_t kbps = packet_bytes * packets * 8 / span_ms;
  return static_cast<int>(std::min<uint64_t>(kbps, INT32_MAX));
}

}  // namespace

SpeedTest::Hooks::Hooks() = default;
SpeedTest::Hooks::Hooks(const Hooks&) = default;
SpeedTest::Hooks::~Hooks() = default;

// The initializers read hooks_, since the parameter has been moved from by then, so hooks_ has to
// stay declared before clock_. Empty hooks get production defaults, and a thread is created only
// when no task runner was supplied.
SpeedTest::SpeedTest(Client* client,
                     scoped_refptr<mavel::OnlineLogger> logger,
                     Hooks hooks)
    : hooks_(std::move(hooks)),
      clock_(hooks_.clock ? hooks_.clock
                          : mav_base::DefaultTickClock::GetInstance()),
      client_(client),
      logger_(std::move(logger)) {
  if (!hooks_.http_client_factory)
    hooks_.http_client_factory = mav_base::BindRepeating(&MakeHttpClient);
  if (!hooks_.env_info)
    hooks_.env_info = mav_base::BindRepeating(&EnvironmentSpeedTestInfo);
  if (hooks_.task_runner) {
    runner_ = hooks_.task_runner;
  } else {
    thread_ = std::make_unique<mav_base::Thread>("Vexa_SpeedTestThread");
    // The IO message pump lets the UDP socket, which Init opens on this thread, wait for network
    // events there.
    thread_->StartWithOptions(
        mav_base::Thread::Options(mav_base::MessagePumpType::IO, 0));
    runner_ = thread_->task_runner();
  }
  // Posted rather than called, so that the HTTP client and the UDP channel are created on the
  // sequence that later uses them. Tasks posted by a following Start() run after it.
  runner_->PostTask(FROM_HERE, mav_base::BindOnce(&SpeedTest::Init,
                                                  mav_base::Unretained(this)));
}

// With an own thread, CleanUp is queued and Stop() then waits for the thread to finish, so the
// client and the channel are destroyed on the thread that used them. With a supplied runner
// CleanUp runs directly in the caller, which therefore has to be on that runner's sequence.
SpeedTest::~SpeedTest() {
  if (thread_) {
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce(&SpeedTest::CleanUp,
                                         mav_base::Unretained(this)));
    thread_->Stop();
  } else {
    CleanUp();
  }
}

void SpeedTest::Init() {
  mavel::HttpClient::Config config;
  mavel::UseSocks5ProxySetting(&config);
  http_client_ = hooks_.http_client_factory.Run(config);
  if (hooks_.datagram_factory) {
    udp_channel_ = std::make_unique<mavel::UdpAsyncChannel>(
        this, hooks_.clock, hooks_.datagram_factory,
        mavel::UdpAsyncChannel::StreamSocketFactory());
  } else {
    udp_channel_ = std::make_unique<mavel::UdpAsyncChannel>(this, hooks_.clock);
  }
  // The all-zero address with port 0 lets the system choose the interface and a free port. A
  // failure is only logged here and does not keep a later Start() from running.
  if (!udp_channel_->Init(
          mav_net::IPEndPoint(mav_net::IPAddress::IPv4AllZeros(), 0))) {
    LOG(WARNING) << ToString() << "Speed test socket could not be opened";
  }
}

// The HTTP client is null when a supplied runner has not yet run Init by the time of destruction,
// hence the check.
void SpeedTest::CleanUp() {
  if (http_client_)
    http_client_->CancelAll();
  http_client_.reset();
  udp_channel_.reset();
  running_ = false;
}

std::string SpeedTest::ToString() const {
  return std::string("[local-vexa]") + (logger_ ? logger_->ToString() : "");
}

mav_base::TimeTicks SpeedTest::Now() const {
  return clock_->NowTicks();
}

// Milliseconds since the tick clock's origin, not wall time, so values mean something only as
// differences. OnPacketReceived also relies on 0 standing for "not yet set" in download_start.
uint64_t SpeedTest::NowMs() const {
  return static_cast<uint64_t>((Now() - mav_base::TimeTicks()).InMilliseconds());
}

mavel::EnvironmentConfig::SpeedTestEnvInfo SpeedTest::EnvInfo() const {
  return hooks_.env_info.Run();
}

void SpeedTest::Start(const SpeedTestParams& params) {
  runner_->PostTask(FROM_HERE,
                    mav_base::BindOnce(&SpeedTest::DoStart,
                                       mav_base::Unretained(this), params));
}

void SpeedTest::Stop() {
  runner_->PostTask(FROM_HERE, mav_base::BindOnce(&SpeedTest::DoStop,
                                                  mav_base::Unretained(this)));
}

// Resets the per-run state before the first request goes out. A start during a run changes nothing
// in that run.
void SpeedTest::DoStart(const SpeedTestParams& params) {
  if (running_) {
    // Only a bandwidth-mode start that meets a running plain test is answered. If the running test
    // is in bandwidth mode itself, OnSpeedTestFinished is not called here, because the client
    // could take it for the end of that test.
    if (params.has_expected_bandwidth && !params_.has_expected_bandwidth && client_) {
      SpeedInfo info;
      info.error_message = "Calling Start() ignored when task is running.";
      client_->OnSpeedTestFinished(info);
    }
    return;
  }
  // Has to come before params_ is overwritten, since it compares with the previous run's id. The
  // flag makes the very first start set the environment even if its id equals the initial value of
  // params_.sdk_app_id.
  if (!has_previous_app_id_ || params.sdk_app_id != params_.sdk_app_id)
    internal::SetDefaultEnvironment(params.sdk_app_id);
  has_previous_app_id_ = true;
  running_ = true;
  // Burst and wait tasks and the list answer carry the generation they were made under, so those
  // still pending from a stopped run fail their comparison from here on.
  ++generation_;
  params_ = params;
  intermediate_.clear();
  ip_list_ = IpListResponse();
  results_.clear();
  if (params_.has_expected_bandwidth) {
    LOG(INFO) << ToString() << "Start speed test with bandwidth. sdk_app_id: "
              << params_.sdk_app_id << ", user_id: " << params_.user_id
              << ", expected_up_bandwidth: " << params_.expected_up_bandwidth
              << ", expected_down_bandwidth: "
              << params_.expected_down_bandwidth;
  } else {
    LOG(INFO) << ToString()
              << "Start speed test. sdk_app_id: " << params_.sdk_app_id
              << ", user_id: " << params_.user_id;
  }
  SendServerListRequest();
}

// Clears the flag and cancels nothing: the pending burst or wait task runs once more, reaches
// EndServerTest and returns there because running_ is false. No result is reported for a stopped
// test.
void SpeedTest::DoStop() {
  LOG(INFO) << ToString() << "Stop speed test. ";
  running_ = false;
}

mav_base::Value SpeedTest::RequestHead(uint32_t command, uint32_t seq) const {
  mav_base::Value head(mav_base::Value::Type::DICTIONARY);
  head.SetUint32Key("Cmd", command);
  head.SetUint32Key("SeqNo", seq);
  head.SetUint32Key("SdkAppId", params_.sdk_app_id);
  head.SetStringKey("UserId", params_.user_id);
  head.SetStringKey("UserSig", params_.user_sig);
  return head;
}

void SpeedTest::PostHttp(const std::string& url,
                         const mav_base::Value& body,
                         mavel::HttpClient::OnceCallback callback) {
  if (!http_client_)
    return;
  std::string text;
  mav_base::JSONWriter::Write(body, &text);
  mavel::HttpClient::Request request;
  request.url = url;
  request.method = "POST";
  request.headers["Content-Type"] = "application/json";
  request.body = mavel::CopyOnWriteBuffer(text);
  http_client_->Send(request, std::move(callback));
}

// The list request uses the current seq_ and then advances it. Starting from 5, the list goes out
// as 5 and leaves 6; SendResultReport would then send 7 and leave 8.
void SpeedTest::SendServerListRequest() {
  mav_base::Value request(mav_base::Value::Type::DICTIONARY);
  request.SetKey("ReqHead", RequestHead(kListCommand, seq_));
  ++seq_;
  mav_base::Value body(mav_base::Value::Type::DICTIONARY);
  body.SetUint32Key("TerminalType", platform_settings_.platform_type);
  body.SetUint32Key("SdkVersion", platform_settings_.sdk_version);
  if (params_.has_expected_bandwidth) {
    body.SetIntKey("UpBandWidth", params_.expected_up_bandwidth);
    body.SetIntKey("DownBandWidth", params_.expected_down_bandwidth);
  }
  request.SetKey("ReqBody", std::move(body));
  // The answer comes on the client's delivery thread.
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner = runner_;
  const uint32_t generation = generation_;
  PostHttp(EnvInfo().req_url, request,
           mavel::HttpClient::OnceCallback(mav_base::BindOnce(
               [](scoped_refptr<mav_base::SingleThreadTaskRunner> runner,
                  SpeedTest* test, uint32_t generation,
                  mavel::HttpClient::State,
                  const mavel::HttpClient::Request&,
                  std::unique_ptr<mavel::HttpClient::Response> response) {
                 // Nothing of the test is touched on the delivery thread; the pointer is only
                 // passed on. The runner is bound by value so that the callback need not read
                 // runner_ from there.
                 runner->PostTask(
                     FROM_HERE,
                     mav_base::BindOnce(&SpeedTest::OnServerListAnswer,
                                        mav_base::Unretained(test), generation,
                                        std::move(response)));
               },
               runner, mav_base::Unretained(this), generation)));
}

// Reaches the client in bandwidth mode only; in plain mode a failure before the first server is
// just logged. Callers clear running_ after this call, not before, or the client would hear
// nothing.
void SpeedTest::Report(const std::string& message) {
  LOG(WARNING) << ToString() << message;
  if (running_ && params_.has_expected_bandwidth && client_) {
    SpeedInfo info;
    info.error_message = message;
    client_->OnSpeedTestFinished(info);
  }
}

void SpeedTest::OnServerListAnswer(
    uint32_t generation,
    std::unique_ptr<mavel::HttpClient::Response> answer) {
  // An answer to a stopped test's request is not this test's.
  if (generation != generation_)
    return;
  // A test that was stopped but not restarted still has the current generation and arrives here
  // with running_ false; Report then logs without calling the client.
  if (!running_ || !answer || answer->code != mavel::HttpClient::kOk ||
      answer->body.size() == 0) {
    Report(kCannotConnect);
    running_ = false;
    return;
  }
  const std::string failure = ReadServerList(
      std::string(answer->body.data<char>(), answer->body.size()));
  if (!failure.empty()) {
    Report(failure);
    running_ = false;
    return;
  }
  // Emptied for each run before the first server, since EndServerTest appends one entry per
  // successful server.
  report_list_ = mav_base::Value(mav_base::Value::Type::LIST);
  TestServer(1);
}

// Returns an empty string on success, otherwise the message to report. Fields are stored in
// ip_list_ before they are all validated; that does no harm because a failure ends the run and
// DoStart replaces ip_list_.
std::string SpeedTest::ReadServerList(const std::string& body) {
  mav_base::Optional<mav_base::Value> root = mav_base::JSONReader::Read(body);
  if (!root || !root->is_dict())
    return kResponseError;
  const mav_base::Value* head = root->FindDictKey("RspHead");
  if (!head || !HasInts(*head, {"Cmd", "SeqNo", "ErrorCode"}) ||
      !head->FindStringKey("ActionStatus") || !head->FindStringKey("ErrorInfo")) {
    return kHeadError;
  }
  const mav_base::Value* body_value = root->FindDictKey("RspBody");
  const mav_base::Value* list =
      body_value ? body_value->FindListKey("AccessList") : nullptr;
  if (!body_value || !list || !body_value->FindUint64Key("TinyId") ||
      !HasInts(*body_value, {"PacketNum", "Interval", "Timeout", "PacketLen"})) {
    return kBodyError;
  }
  ip_list_.command = *head->FindIntKey("Cmd");
  ip_list_.error_code = *head->FindIntKey("ErrorCode");
  ip_list_.tinyid = *body_value->FindUint64Key("TinyId");
  ip_list_.packet_count = *body_value->FindIntKey("PacketNum");
  ip_list_.interval = *body_value->FindIntKey("Interval");
  ip_list_.timeout = *body_value->FindIntKey("Timeout");
  ip_list_.packet_len = *body_value->FindIntKey("PacketLen");
  if (ip_list_.command != kListAnswerCommand || ip_list_.error_code != 0) {
    LOG(WARNING) << ToString() << "server response cmd: " << ip_list_.command
                 << " error_code: " << ip_list_.error_code;
    return kResponseError;
  }
  const auto entries = list->GetList();
  // TestServer(1) follows a successful return and needs a first server to exist.
  if (entries.empty())
    return kBodyError;
  ip_list_.server_count = entries.size();
  // Servers are numbered from 1, the same index used in probes, in intermediate_ and in progress
  // reports, so slot 0 stays blank. With three entries the vector has four slots and the last
  // valid index is 3.
  ip_list_.servers.assign(entries.size() + 1, IpNode());
  size_t longest_key = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const mav_base::Value& entry = entries[i];
    // A malformed entry keeps its number and a blank node instead of shifting the later ones. Its
    // test sends no probes, because the blank address does not parse, and ends as failed once the
    // wait is over.
    if (!entry.is_dict())
      continue;
    const std::string* key = entry.FindStringKey("SpeedTestKey");
    const std::string* ip = entry.FindStringKey("Ip");
    const mav_base::Optional<int> port = entry.FindIntKey("Port");
    const mav_base::Optional<int> type = entry.FindIntKey("Type");
    if (!key || !ip || !port || !type)
      continue;
    IpNode& node = ip_list_.servers[i + 1];
    node.key = *key;
    node.ip = *ip;
    node.port = *port;
    node.type = *type;
    longest_key = std::max(longest_key, key->size());
  }
  // The burst size divides by the interval; a probe must hold its fixed
  // fields and key in one datagram; the probe count goes out in 16 bits.
  if (ip_list_.interval <= 0 ||
      ip_list_.packet_len <
          static_cast<int64_t>(longest_key +
                               SpeedTestUdtPacketizer::kFixedSize) ||
      ip_list_.packet_len >
          static_cast<int>(SpeedTestUdtPacketizer::kMaxPacketSize) ||
      ip_list_.packet_count < 0 || ip_list_.packet_count > kMaxPacketNum) {
    return kBodyError;
  }
  return std::string();
}

// Creates the record that OnPacketReceived looks up, so it has to exist before the first probe
// leaves. The deadline set here is a starting value that download packets may push back.
void SpeedTest::TestServer(uint32_t index) {
  if (!running_)
    return;
  const IpNode& node = ip_list_.servers[index];
  IntermediateResult& r = intermediate_[index];
  r.ip = node.ip;
  r.key = node.key;
  r.expected_upload = static_cast<uint32_t>(ip_list_.packet_count);
  r.complete = false;
  r.deadline = Now() + mav_base::TimeDelta::FromMilliseconds(ip_list_.timeout);
  SendBurst(generation_, index, 1, Now());
}

// Sends one burst and posts itself for the next. Posting, rather than looping, lets received
// packets and a Stop() be handled between bursts. An overloaded or stopped test ends here without
// sending its remaining probes.
void SpeedTest::SendBurst(uint32_t generation,
                          uint32_t index,
                          uint32_t next_sequence,
                          mav_base::TimeTicks planned) {
  if (generation != generation_)
    return;
  auto it = intermediate_.find(index);
  if (it == intermediate_.end() || it->second.done)
    return;
  IntermediateResult& r = it->second;
  if (!running_ || r.overloaded) {
    EndServerTest(index);
    return;
  }
  const uint32_t interval = static_cast<uint32_t>(ip_list_.interval);
  // Short intervals are grouped so that the timer fires about every 20 ms: an interval of 5 sends
  // 4 probes every 20 ms, 15 sends 1 every 15 ms, and 30 sends 1 every 30 ms. The integer division
  // is at least 1 here because interval is between 1 and 19; ReadServerList has ruled out 0.
  const uint32_t burst = interval >= 20 ? 1 : 20 / interval;
  const uint32_t count = r.expected_upload;
  if (next_sequence == 1 && params_.has_expected_bandwidth)
    r.upload_start = NowMs();
  uint32_t sequence = next_sequence;
  for (uint32_t i = 0; i < burst && sequence <= count; ++i, ++sequence) {
    // Stored before the send so that the ack finds its start time.
    r.send_times[sequence] = Now();
    SendProbe(index, sequence);
  }
  if (sequence > count) {
    PostWait(generation, index, Now());
    return;
  }
  // Counted from the planned time, not from now, so that a late timer does not stretch the whole
  // schedule. If a burst planned for 100 ms runs at 107 with a 20 ms step, the next is still due
  // at 120, 13 ms later. Once the schedule is overrun, the minimum delay applies.
  const mav_base::TimeTicks next =
      planned + mav_base::TimeDelta::FromMilliseconds(int64_t{interval} * burst);
  const mav_base::TimeDelta delay =
      std::max(next - Now(), mav_base::TimeDelta::FromMicroseconds(1));
  runner_->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&SpeedTest::SendBurst, mav_base::Unretained(this),
                         generation, index, sequence, next),
      delay);
}

// A probe that cannot be addressed or built is skipped silently. It still counts in
// expected_upload, so it shows up as upload loss.
void SpeedTest::SendProbe(uint32_t index, uint32_t sequence) {
  const IntermediateResult& r = intermediate_[index];
  mav_net::IPAddress address;
  if (!udp_channel_ || !address.AssignFromIPLiteral(r.ip))
    return;
  SpeedTestUdtPacketizer::Probe probe;
  probe.sequence = sequence;
  probe.tinyid = ip_list_.tinyid;
  probe.key = r.key;
  probe.server_index = index;
  probe.packet_count = static_cast<uint16_t>(ip_list_.packet_count);
  const size_t length = static_cast<size_t>(ip_list_.packet_len);
  auto buffer = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(length);
  if (!SpeedTestUdtPacketizer::Packetize(
          probe, reinterpret_cast<uint8_t*>(buffer->data()), length)) {
    return;
  }
  udp_channel_->SendTo(
      std::move(buffer),
      mav_net::IPEndPoint(address, static_cast<uint16_t>(ip_list_.servers[index].port)));
}

// The wait lasts for the timeout after the last burst, or until the record's deadline if that is
// later, but no longer than kMaxWaitMs after base. The cap keeps download packets from extending a
// test without end.
mav_base::TimeTicks SpeedTest::WaitTarget(const IntermediateResult& r,
                                          mav_base::TimeTicks base) const {
  const mav_base::TimeTicks cap =
      base + mav_base::TimeDelta::FromMilliseconds(kMaxWaitMs);
  const mav_base::TimeTicks wanted = std::max(
      base + mav_base::TimeDelta::FromMilliseconds(ip_list_.timeout),
      r.deadline);
  return std::min(cap, wanted);
}

void SpeedTest::PostWait(uint32_t generation,
                         uint32_t index,
                         mav_base::TimeTicks base) {
  const mav_base::TimeDelta delay =
      std::max(WaitTarget(intermediate_[index], base) - Now(),
               mav_base::TimeDelta());
  runner_->PostDelayedTask(
      FROM_HERE,
      mav_base::BindOnce(&SpeedTest::OnWait, mav_base::Unretained(this),
                         generation, index, base),
      delay);
}

void SpeedTest::OnWait(uint32_t generation,
                       uint32_t index,
                       mav_base::TimeTicks base) {
  if (generation != generation_)
    return;
  auto it = intermediate_.find(index);
  if (it == intermediate_.end() || it->second.done)
    return;
  // Computed afresh because download packets may have moved the deadline since the task was
  // posted. With a timeout of 2000, a packet 1500 ms after base that asks for 1000 more moves the
  // target to 2500, if the cap allows, so the task firing at 2000 waits another 500.
  const mav_base::TimeDelta remaining = WaitTarget(it->second, base) - Now();
  // Less than a whole millisecond left counts as expired. A record that is complete but not done
  // belongs to an overloaded server and ends without further waiting.
  if (remaining.InMilliseconds() > 0 && running_ && !it->second.complete) {
    runner_->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&SpeedTest::OnWait, mav_base::Unretained(this),
                           generation, index, base),
        remaining);
    return;
  }
  EndServerTest(index);
}

void SpeedTest::OnPacketReceived(const mavel::CopyOnWriteBuffer& data,
                                 const mav_net::IPEndPoint& from,
                                 mav_base::TimeTicks arrival) {
  SpeedTestUdtReader::SpeedTestResponse packet;
  if (!SpeedTestUdtReader::Read(data.data<uint8_t>(), data.size(),
                                params_.has_expected_bandwidth, &packet)) {
    LOG(WARNING) << ToString() << "Failed parsing received packet. Packet size "
                 << data.size();
    return;
  }
  // Only servers under test or tested in this run have a record.
  auto it = intermediate_.find(packet.server_index);
  if (it == intermediate_.end())
    return;
  IntermediateResult& r = it->second;
  const uint64_t now_ms = NowMs();
  switch (packet.command) {
    case SpeedTestUdtReader::kAckCommand: {
      // The test is not ended here: the flags make the pending SendBurst or OnWait end it when it
      // next runs.
      if (packet.value_1 == 0) {
        r.complete = true;
        r.overloaded = true;
        LOG(INFO) << ToString() << "Stop test " << r.ip
                  << " when recvCount is 0";
        return;
      }
      ++r.acks;
      r.last_ack = now_ms;
      auto sent = r.send_times.find(packet.sequence);
      if (sent != r.send_times.end() && sent->second <= Now())
        r.rtt_sum += static_cast<uint64_t>((Now() - sent->second).InMilliseconds());
      break;
    }
    case SpeedTestUdtReader::kDownloadCommand:
      if (packet.has_bandwidth) {
        // Keeps the first arrival, so the download span runs from the first packet to the latest
        // one.
        if (r.download_start == 0)
          r.download_start = now_ms;
        r.server_bandwidth = packet.bandwidth;
        r.server_count = packet.value_2;
      }
      ++r.download_count;
      r.last_download = now_ms;
      r.download_total = packet.value_1;
      r.download_packet_size = packet.packet_size;
      // A packet can only push the deadline back, never bring it forward.
      r.deadline = std::max(
          r.deadline,
          Now() + mav_base::TimeDelta::FromMilliseconds(packet.value_3));
      break;
    case SpeedTestUdtReader::kUploadReportCommand:
      if (packet.has_bandwidth)
        r.server_bandwidth = packet.bandwidth;
      r.server_count = packet.value_1;
      break;
  }
  // Ends the test early once both directions are complete, where either the acks or the server's
  // own count may prove the upload. download_total is 0 until a download packet arrives, so
  // without the last condition a fully acknowledged upload would end the test with 0 == 0 and be
  // scored as having no downstream. The wait task still pending then finds done set and returns.
  if ((r.acks == r.expected_upload || r.server_count == r.expected_upload) &&
      r.download_count == r.download_total && r.download_count != 0) {
    r.complete = true;
    EndServerTest(packet.server_index);
  }
}

// Overload is judged first, then a missing downstream, then a zero upload count; only a record
// that passes all three gets a round trip, a quality and bandwidths.
SpeedInfo SpeedTest::ComputeResult(uint32_t index,
                                   const IntermediateResult& r) const {
  SpeedInfo info;
  // The server's count is preferred because an ack lost on the way back is not an upload loss:
  // with 100 sent, 90 acks and a server count of 98, the loss is 0.02 and not 0.1. The acks serve
  // when no count arrived.
  const uint32_t upload_received = r.server_count ? r.server_count : r.acks;
  info.success = true;
  info.error_message = "Test finished.";
  info.ip = r.ip;
  if (r.overloaded) {
    info.success = false;
    info.error_message = "Server load is too high, test canceled.";
  } else if (r.download_total == 0) {
    info.down_lost_rate = 1;
    info.success = false;
    info.error_message = "Didn't receive server downstream packet, test failed.";
  } else {
    // Duplicated packets can raise the count above the total; the unsigned subtraction in the
    // other branch would then wrap to a huge number.
    if (r.download_count > r.download_total) {
      LOG(WARNING) << ToString() << "index: " << index
                   << ". Client received more packet: " << r.download_count
                   << " than expected: " << r.download_total;
      info.down_lost_rate = 0;
    } else {
      info.down_lost_rate =
          static_cast<float>(r.download_total - r.download_count) /
          static_cast<float>(r.download_total);
    }
    if (r.expected_upload == 0) {
      info.up_lost_rate = 1;
      info.success = false;
      info.error_message = "UpTotal is zero, test failed.";
    } else {
      // Guards the unsigned subtraction below in the same way, for either of the two counts.
      if (r.acks > r.expected_upload || r.server_count > r.expected_upload) {
        LOG(WARNING) << ToString() << "index: " << index
                     << ". Server received more packet: "
                     << std::max(r.acks, r.server_count)
                     << " than expected: " << r.expected_upload;
        info.up_lost_rate = 0;
      } else {
        info.up_lost_rate =
            static_cast<float>(r.expected_upload - upload_received) /
            static_cast<float>(r.expected_upload);
      }
      info.rtt = upload_received
                     ? static_cast<int>(std::min<uint64_t>(
                           r.rtt_sum / upload_received, INT32_MAX))
                     : ip_list_.timeout;
      internal::NetworkQualityIndicator indicator;
      indicator.rtt = info.rtt;
      // Quality is rated on the worse direction, as a whole percentage: 0.02 up and 0.05 down give
      // a loss of 5.
      indicator.loss = static_cast<int>(
          lroundf(std::max(info.up_lost_rate, info.down_lost_rate) * 100));
      info.quality = indicator.CalculateQualityInGeneralScene();
      if (params_.has_expected_bandwidth) {
        if (params_.expected_up_bandwidth > 0) {
          // The server's own figure wins over the estimate from acks. Without it the span runs
          // from the first burst to the last ack, and equal end points leave the field unset,
          // since Kbps would divide by 0.
          if (r.server_bandwidth != 0) {
            info.available_up_bandwidth = static_cast<int>(r.server_bandwidth);
          } else if (r.last_ack != r.upload_start) {
            info.available_up_bandwidth =
                Kbps(static_cast<uint64_t>(ip_list_.packet_len) + kHeaderBytes,
                     upload_received, r.last_ack - r.upload_start);
          }
        }
        if (params_.expected_down_bandwidth > 0 &&
            r.last_download != r.download_start) {
          info.available_down_bandwidth =
              Kbps(uint64_t{r.download_packet_size} + kHeaderBytes,
                   r.download_count, r.last_download - r.download_start);
        }
      }
    }
  }
  // A result is never above the expected figure the test was started with: 8000 measured with 5000
  // expected is reported as 5000.
  info.available_up_bandwidth = static_cast<int32_t>(std::min<int64_t>(
      info.available_up_bandwidth, params_.expected_up_bandwidth));
  info.available_down_bandwidth = static_cast<int32_t>(std::min<int64_t>(
      info.available_down_bandwidth, params_.expected_down_bandwidth));
  return info;
}

mav_base::Value SpeedTest::ReportEntry(const IntermediateResult& r,
                                       const SpeedInfo& info) const {
  mav_base::Value entry(mav_base::Value::Type::DICTIONARY);
  entry.SetStringKey("Ip", r.ip);
  entry.SetStringKey("SpeedTestKey", r.key);
  // Loss rates go out in ten-thousandths, with the fraction cut off: 0.25 becomes 2500.
  entry.SetIntKey("UpLostRate", static_cast<int>(info.up_lost_rate * 10000));
  entry.SetIntKey("DownLostRate",
                  static_cast<int>(info.down_lost_rate * 10000));
  entry.SetIntKey("Rtt", info.rtt == -1 ? ip_list_.timeout : info.rtt);
  if (params_.has_expected_bandwidth) {
    entry.SetIntKey("UpBandWidth", info.available_up_bandwidth);
    entry.SetIntKey("DownBandWidth", info.available_down_bandwidth);
  }
  return entry;
}

// Reached from a burst, from the wait and from a received packet, so done makes sure each server
// is scored once and the next is started once. Plain mode tells the client of each successful
// server; bandwidth mode reports one result at the end. Failed servers stay in results_ but are
// left out of the report list.
void SpeedTest::EndServerTest(uint32_t index) {
  IntermediateResult& r = intermediate_[index];
  if (r.done || !running_)
    return;
  r.done = true;
  const SpeedInfo info = ComputeResult(index, r);
  results_.push_back(info);
  const uint32_t total = static_cast<uint32_t>(ip_list_.server_count);
  if (info.success) {
    if (!params_.has_expected_bandwidth && client_)
      client_->OnSpeedTestProgress(info, index, total);
    report_list_.Append(ReportEntry(r, info));
  }
  if (index < total) {
    TestServer(index + 1);
    return;
  }
  SendResultReport();
  if (params_.has_expected_bandwidth && client_)
    client_->OnSpeedTestFinished(BestResult(results_));
  // Cleared after the callback. A Start() made from within the callback still works, because it is
  // posted and its DoStart runs after this line.
  running_ = false;
}

void SpeedTest::SendResultReport() {
  mav_base::Value request(mav_base::Value::Type::DICTIONARY);
  request.SetKey("ReqHead", RequestHead(kReportCommand, seq_ + 1));
  seq_ += 2;
  mav_base::Value body(mav_base::Value::Type::DICTIONARY);
  body.SetUint32Key("TerminalType", platform_settings_.platform_type);
  body.SetUint32Key("SdkVersion", platform_settings_.sdk_version);
  body.SetKey("AccessList", report_list_.Clone());
  request.SetKey("ReqBody", std::move(body));
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner = runner_;
  PostHttp(EnvInfo().report_url, request,
           mavel::HttpClient::OnceCallback(mav_base::BindOnce(
               [](scoped_refptr<mav_base::SingleThreadTaskRunner> runner,
                  SpeedTest* test, mavel::HttpClient::State,
                  const mavel::HttpClient::Request&,
                  std::unique_ptr<mavel::HttpClient::Response> response) {
                 runner->PostTask(
                     FROM_HERE, mav_base::BindOnce(&SpeedTest::OnReportAnswer,
                                                   mav_base::Unretained(test),
                                                   std::move(response)));
               },
               runner, mav_base::Unretained(this))));
}

// Needs no generation check, unlike the list answer: it only logs and changes no test state, so it
// may arrive while a later test is running.
void SpeedTest::OnReportAnswer(
    std::unique_ptr<mavel::HttpClient::Response> answer) {
  bool valid = false;
  if (answer && answer->body.size() > 0) {
    mav_base::Optional<mav_base::Value> root = mav_base::JSONReader::Read(
        mav_base::StringPiece(answer->body.data<char>(), answer->body.size()));
    const mav_base::Value* head =
        root && root->is_dict() ? root->FindDictKey("RspHead") : nullptr;
    // The order matters: HasInts has to confirm Cmd before the last condition dereferences it.
    valid = head && HasInts(*head, {"Cmd", "SeqNo", "ErrorCode"}) &&
            head->FindStringKey("ErrorInfo") &&
            *head->FindIntKey("Cmd") == kReportAnswerCommand;
  }
  if (!valid)
    LOG(WARNING) << ToString() << "Result report response invalid. ";
}

// static
SpeedInfo SpeedTest::BestResult(const std::vector<SpeedInfo>& results) {
  if (results.empty())
    return SpeedInfo();
  // If no server succeeded, the first failure is returned with its message.
  SpeedInfo best = results.front();
  for (const SpeedInfo& p : results) {
    if (!p.success)
      continue;
    // Summed in 64 bits, since two large int values could overflow an int.
    const int64_t s =
        int64_t{best.available_up_bandwidth} + best.available_down_bandwidth;
    const int64_t t =
        int64_t{p.available_up_bandwidth} + p.available_down_bandwidth;
    // A successful result replaces a failed one whatever its numbers; the conditions below can
    // then only assign the same p again.
    if (!best.success)
      best = p;
    // A lower quality number is preferred. Against a best sum of 10000, a sum of 12000 wins (10800
    // after the 0.9 factor) unless its quality number is more than 2 higher. A sum of 9500 wins
    // only with a lower quality number, as 9500 * 1.1 = 10450. At equal quality the larger sum
    // wins, however small the lead.
    if (t * 0.9 > s && int64_t{p.quality} - int64_t{best.quality} <= 2)
      best = p;
    else if (t * 1.1 > s && p.quality < best.quality)
      best = p;
    else if (s < t && p.quality == best.quality)
      best = p;
  }
  return best;
}

}  // namespace vexa
