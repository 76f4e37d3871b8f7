// Registrations per second through the SIP layer against a fresh kamailio
// (4 workers, digest, no database): 5,000 users (one digest credential
// for all, which the registrar accepts for any user), 20 in flight,
// each REGISTER -> 401 -> REGISTER -> 200 over one TCP connection, the
// usages kept (destroying one would un-REGISTER it). Beside it, in the same
// run, sipp's own registration loop (reg_auth.xml, the same users and
// limit) against a second fresh kamailio. Target: the layer at least
// 0.8x sipp's rate. Without kamailio or sipp every case skips.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "benchmark/benchmark.h"
#include "kora/sip/basic_app_dialog_set.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/message.h"
#include "kora/sip/sipx/name_addr.h"
#include "kora/sip/sipx/profile.h"
#include "kora/sip/sipx/stack.h"
#include "kora/testing/kamailio_peer.h"
#include "testing/peer_process.h"

namespace {

constexpr int kUsers = 5000;
constexpr int kInFlight = 20;
constexpr char kPassword[] = "pw1001";

bool StartRegistrar(kora::testing::KamailioPeer* peer, std::string* error) {
  kora::testing::KamailioPeer::Options options;
  options.children = 4;
  options.quiet = true;
  options.shared_password = kPassword;
  return peer->Start(options, error);
}

void BM_LayerRegistrations(benchmark::State& state) {
  kora::testing::KamailioPeer peer;
  std::string error;
  if (!StartRegistrar(&peer, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  kora::sipx::Log::SetLevel(kora::sipx::Log::kErr);
  for (auto _ : state) {
    // One user for all usages keeps the profile's single credential
    // right; every usage has its own contact (rinstance), so kamailio keeps
    // 5,000 bindings of that address.
    kora::sipx::Profile profile;
    profile.setRoomMode(false);
    profile.setDigestCredential("1001", kPassword);
    profile.setOutboundProxy("sip:127.0.0.1:" + std::to_string(peer.port()) +
                             ";transport=tcp");
    kora::BasicAppDialogSetFactory factory;
    kora::sipx::Stack::Options options;
    options.bind_address = "127.0.0.1";
    options.transport = kora::sipx::Stack::Transport::kTcp;
    kora::sipx::Stack stack(options, &profile, &factory);
    stack.waitUntilStarted(5000);
    struct Counter : kora::sipx::ClientRegistrationHandler {
      kora::sipx::Stack* stack;
      int sent = 0;
      std::atomic<int> ok{0};
      std::atomic<int> done{0};
      std::mutex lock;
      std::condition_variable cv;
      void Next() {
        if (sent >= kUsers)
          return;
        kora::sipx::NameAddr aor;
        kora::sipx::NameAddr::parse(
            "sip:u" + std::to_string(100000 + sent++) + "@127.0.0.1", &aor);
        stack->makeRegistration(
            aor,
            std::make_unique<kora::BasicAppDialogSet>("UAC(REGISTRATION)"),
            {});
      }
      void Finish(bool success) {
        if (success)
          ok.fetch_add(1);
        Next();
        std::lock_guard<std::mutex> hold(lock);
        done.fetch_add(1);
        cv.notify_all();
      }
      void onSuccess(kora::sipx::ClientRegistration&,
                     const kora::sipx::Message&) override {
        Finish(true);
      }
      void onRemoved(kora::sipx::ClientRegistration&,
                     const kora::sipx::Message&) override {}
      int onRequestRetry(kora::sipx::ClientRegistration&,
                         int,
                         const kora::sipx::Message&) override {
        return -1;
      }
      void onFailure(kora::sipx::ClientRegistration&,
                     const kora::sipx::Message& response) override {
        if (!first_failure)
          first_failure = response.statusCode();
        Finish(false);
      }
      std::atomic<int> first_failure{0};
      void onFlowTerminated(kora::sipx::ClientRegistration&) override {}
      bool onRefreshRequired(kora::sipx::ClientRegistration&,
                             const kora::sipx::Message&) override {
        return true;
      }
    } counter;
    counter.stack = &stack;
    stack.setClientRegistrationHandler(&counter);
    const auto start = std::chrono::steady_clock::now();
    stack.post([&counter] {
      for (int i = 0; i < kInFlight; ++i)
        counter.Next();
    });
    {
      std::unique_lock<std::mutex> hold(counter.lock);
      counter.cv.wait_for(hold, std::chrono::seconds(120),
                          [&] { return counter.done.load() >= kUsers; });
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                      start)
            .count();
    state.counters["registrations_per_s"] = counter.ok.load() / seconds;
    state.counters["ok"] = counter.ok.load();
    state.counters["first_failure"] = counter.first_failure.load();
    stack.shutdown();
  }
}
BENCHMARK(BM_LayerRegistrations)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

void BM_SippRegistrations(benchmark::State& state) {
  if (!mav_testing::ProgramExists("sipp")) {
    state.SkipWithError("sipp not installed");
    return;
  }
  kora::testing::KamailioPeer peer;
  std::string error;
  if (!StartRegistrar(&peer, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string dir = peer.dir();
  std::ofstream(dir + "/reg_auth.xml")
      << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
         "<scenario name=\"reg_auth\">\n"
         "<send><![CDATA[\n\n"
         "REGISTER sip:[remote_ip] SIP/2.0\n"
         "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
         "From: <sip:u[call_number]@[remote_ip]>;tag=[call_number]\n"
         "To: <sip:u[call_number]@[remote_ip]>\n"
         "Call-ID: [call_id]\nCSeq: 1 REGISTER\n"
         "Contact: <sip:u[call_number]@[local_ip]:[local_port];rinstance=[call_number]"
         ";transport=[transport]>\n"
         "Expires: 150\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
         "<recv response=\"401\" auth=\"true\"/>\n"
         "<send><![CDATA[\n\n"
         "REGISTER sip:[remote_ip] SIP/2.0\n"
         "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
         "From: <sip:u[call_number]@[remote_ip]>;tag=[call_number]\n"
         "To: <sip:u[call_number]@[remote_ip]>\n"
         "Call-ID: [call_id]\nCSeq: 2 REGISTER\n"
         "Contact: <sip:u[call_number]@[local_ip]:[local_port];rinstance=[call_number]"
         ";transport=[transport]>\n"
         "[authentication username=1001 password=pw1001]\n"
         "Expires: 150\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
         "<recv response=\"200\"/>\n"
         "</scenario>\n";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string command =
        "sipp -sf '" + dir + "/reg_auth.xml' -t t1 -l " +
        std::to_string(kInFlight) + " -r 100000 -m " +
        std::to_string(kUsers) + " -nostdin -i 127.0.0.1 127.0.0.1:" +
        std::to_string(peer.port()) + " >'" + dir + "/sipp.out' 2>&1";
    const int rc = system(command.c_str());
    if (getenv("SIP_BENCH_KEEP"))
      system(("cat '" + dir + "/sipp.out' >&2").c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                      start)
            .count();
    state.counters["registrations_per_s"] = kUsers / seconds;
    state.counters["sipp_exit"] = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
}
BENCHMARK(BM_SippRegistrations)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
