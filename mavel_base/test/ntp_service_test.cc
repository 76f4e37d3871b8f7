#include "mavel_base/ntp_service_impl.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"
#include "testing/peer_process.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace {

const std::string kFake = std::string(MAVEL_TEST_DATA_DIR) + "/sntp_fake.py";

// Results as the service thread reports them.
class RecordingObserver : public NtpService::Observer {
 public:
  void OnNtpServiceFinished(int32_t result,
                            const std::string& message) override {
    {
      mav_base::AutoLock lock(lock_);
      results_.push_back(result);
      messages_.push_back(message);
    }
    event_.Signal();
  }
  // The `n`-th result (from 1), waiting up to `ms`; -100 when none came.
  int32_t WaitForResult(size_t n, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      {
        mav_base::AutoLock lock(lock_);
        if (results_.size() >= n)
          return results_[n - 1];
      }
      event_.TimedWait(mav_base::TimeDelta::FromMilliseconds(10));
    }
    return -100;
  }
  size_t count() {
    mav_base::AutoLock lock(lock_);
    return results_.size();
  }
  std::string message(size_t i) {
    mav_base::AutoLock lock(lock_);
    return messages_.at(i);
  }

 private:
  mav_base::Lock lock_;
  mav_base::WaitableEvent event_{
      mav_base::WaitableEvent::ResetPolicy::AUTOMATIC};
  std::vector<int32_t> results_;
  std::vector<std::string> messages_;
};

int64_t RealWallUs() {
  return mav_base::Time::Now().ToDeltaSinceWindowsEpoch().InMicroseconds();
}

// A fake SNTP server (data/sntp_fake.py) on ADDR:123. Each test has an
// address of its own, so that tests running at once never share a server.
class FakeServer {
 public:
  // The requests it has seen so far.
  int Requests() {
    std::ifstream in(log_);
    std::string line;
    int requests = 0;
    while (std::getline(in, line))
      sscanf(line.c_str(), "requests=%d", &requests);
    return requests;
  }

  // The requests it has seen once it has seen `count`, or after 5 s: the
  // fake writes each as it takes it from its socket, which under load can be
  // later than the service's result.
  int RequestsOnceAt(int count) {
    for (int i = 0; i < 500; ++i) {
      const int seen = Requests();
      if (seen >= count)
        return seen;
      usleep(10000);
    }
    return Requests();
  }

  bool Start(const std::string& address,
             const std::string& mode,
             int offset_ms = 0) {
    log_ = dir_.root().value() + "/sntp.log";
    if (!peer_.Start(
            {"python3", kFake, address, "123", mode, std::to_string(offset_ms)},
            log_)) {
      return false;
    }
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(log_);
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().find("ready") != std::string::npos)
        return true;
      if (!peer_.running())
        return false;
      usleep(10000);
    }
    return false;
  }

 private:
  mav_base::test::TempTree dir_;
  mav_testing::PeerProcess peer_;
  std::string log_;
};

class NtpServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "SNTP servers listen on port 123, which needs root";
  }
  void TearDown() override {
    if (service_) {
      service_->Stop();
      service_.reset();
    }
  }

  // Shrunk timings: a burst's window is 200 ms.
  void MakeService(const std::string& server) {
    NtpServiceImpl::Options options;
    options.send_delay = mav_base::TimeDelta::FromMilliseconds(2);
    options.check_interval = mav_base::TimeDelta::FromMilliseconds(10);
    options.window = mav_base::TimeDelta::FromMilliseconds(200);
    options.recheck = mav_base::TimeDelta::FromMilliseconds(300);
    options.default_server = server;
    options.wall_clock = mav_base::BindRepeating(
        [](std::atomic<int64_t>* skew) { return RealWallUs() + skew->load(); },
        &skew_us_);
    service_ = std::make_unique<NtpServiceImpl>(options);
    service_->AddObserver(&observer_);
    service_->AddObserver(&observer_);  // a second add is ignored
  }

  // The measured offset against the device clock, in microseconds.
  int64_t MeasuredOffsetUs() {
    const int64_t t = service_->GetNtpTimestamp1970();
    return t == 0 ? 0 : t - (RealWallUs() - NtpServiceImpl::kUs1601To1970);
  }

  std::atomic<int64_t> skew_us_{0};
  RecordingObserver observer_;
  std::unique_ptr<NtpServiceImpl> service_;
};

TEST_F(NtpServiceTest, MeasuresTheServerOffsetAndCountsTheRequest) {
  FakeServer server;
  ASSERT_TRUE(server.Start("127.0.0.21", "good", 250));
  MakeService("127.0.0.21");
  EXPECT_EQ(0, service_->GetNtpTimestamp1970());
  EXPECT_EQ(0, service_->StartBySDKInternal());
  EXPECT_EQ(-1, service_->StartBySDKInternal());
  ASSERT_EQ(NtpService::kNtpSuccess, observer_.WaitForResult(1));
  EXPECT_EQ("NTP time sync success", observer_.message(0));
  EXPECT_EQ(1u, observer_.count());
  EXPECT_EQ(NtpService::kNtpSuccess, service_->GetNtpResult());
  EXPECT_NEAR(250000, MeasuredOffsetUs(), 5000);
  const NtpService::RequestStatsMap stats = service_->GetAndResetRequestStats();
  ASSERT_EQ(1u, stats.count(1));
  EXPECT_EQ(1u, stats.at(1).request_count);
  EXPECT_EQ(1u, stats.at(1).success_count);
  EXPECT_EQ(0u, stats.at(1).fail_count);
  EXPECT_EQ(stats.at(1).total_cost_ms, stats.at(1).avg_cost_ms);
  EXPECT_TRUE(service_->GetAndResetRequestStats().empty());
}

TEST_F(NtpServiceTest, UncheckedRepliesNeverCount) {
  struct Case {
    const char* mode;
  } const kCases[] = {
      {"dispersion"}, {"order"},   {"originate"}, {"li3"},
      {"stratum0"},   {"port124"}, {"silent"},
  };
  for (const Case& c : kCases) {
    FakeServer server;
    ASSERT_TRUE(server.Start("127.0.0.22", c.mode, 250)) << c.mode;
    RecordingObserver observer;
    MakeService("127.0.0.22");
    service_->AddObserver(&observer);
    ASSERT_EQ(0, service_->StartBySDKInternal());
    // Three bursts of 20 on the one address, then the measurement fails.
    EXPECT_EQ(NtpService::kNtpFailed, observer.WaitForResult(1)) << c.mode;
    EXPECT_EQ(60, server.RequestsOnceAt(60)) << c.mode;
    EXPECT_EQ("NTP time sync failed", observer.message(0));
    EXPECT_EQ(0, service_->GetNtpTimestamp1970()) << c.mode;
    const NtpService::RequestStatsMap stats =
        service_->GetAndResetRequestStats();
    ASSERT_EQ(1u, stats.count(1)) << c.mode;
    EXPECT_EQ(1u, stats.at(1).fail_count) << c.mode;
    // The cost runs from the start of the last burst, which ends with the
    // window.
    EXPECT_GE(stats.at(1).total_cost_ms, 200u) << c.mode;
    service_->RemoveObserver(&observer);
    service_->Stop();
    service_.reset();
  }
}

TEST_F(NtpServiceTest, WithoutServerTheMeasurementEndsSilently) {
  mav_testing::ScopedLogRecorder log;
  MakeService("");
  EXPECT_EQ(0, service_->StartBySDKInternal());
  // The running flag clears on the service thread.
  int rv = -1;
  for (int i = 0; i < 100 && rv != 0; ++i) {
    usleep(10000);
    rv = service_->StartBySDKInternal();
  }
  EXPECT_EQ(0, rv);
  EXPECT_EQ(0u, observer_.count());
  EXPECT_EQ(NtpService::kNtpFailed, service_->GetNtpResult());
  EXPECT_EQ(0, service_->GetNtpTimestamp1970());
  // An offline machine has no time server: information, not a warning.
  bool seen = false;
  for (const std::string& line : log.All()) {
    if (line.find("NTP time sync failed: no correct NTP server") ==
        std::string::npos)
      continue;
    seen = true;
    EXPECT_EQ(0u, line.rfind("[I]", 0)) << line;
  }
  EXPECT_TRUE(seen);
}

TEST_F(NtpServiceTest, RecentSuccessIsCheckedNotRemeasured) {
  FakeServer server;
  ASSERT_TRUE(server.Start("127.0.0.23", "good", 40));
  MakeService("127.0.0.23");
  ASSERT_EQ(0, service_->StartByAPI());
  ASSERT_EQ(NtpService::kNtpSuccess, observer_.WaitForResult(1));
  // Within the re-check period and with clocks that agree: the stored
  // result is told again, nothing is measured.
  EXPECT_EQ(0, service_->StartByAPI());
  EXPECT_EQ(NtpService::kNtpSuccess, observer_.WaitForResult(2));
  usleep(100000);
  EXPECT_EQ(2u, observer_.count());
  EXPECT_EQ(1u, service_->GetAndResetRequestStats().at(1).request_count);
  EXPECT_EQ(2u, service_->GetAndResetFunctionUsingMonitorCount());
  EXPECT_EQ(0u, service_->GetAndResetFunctionUsingMonitorCount());
  // The device clock jumps 20 ms: the forced check starts a new
  // measurement, whose end is the one result told.
  skew_us_ = 20000;
  EXPECT_EQ(0, service_->StartByAPI());
  EXPECT_EQ(NtpService::kNtpSuccess, observer_.WaitForResult(3));
  usleep(100000);
  EXPECT_EQ(3u, observer_.count());
  EXPECT_EQ(1u, service_->GetAndResetRequestStats().at(1).request_count);
  EXPECT_FALSE(service_->CheckNtpErrorAndResetIfNeeded());
}

TEST_F(NtpServiceTest, PeriodicCheckRaisesTheErrorFlagOnALargeJump) {
  FakeServer server;
  ASSERT_TRUE(server.Start("127.0.0.24", "good", 0));
  MakeService("127.0.0.24");
  ASSERT_EQ(0, service_->StartBySDKInternal());
  ASSERT_EQ(NtpService::kNtpSuccess, observer_.WaitForResult(1));
  skew_us_ = 600000;
  bool raised = false;
  for (int i = 0; i < 200 && !raised; ++i) {
    usleep(10000);
    raised = service_->CheckNtpErrorAndResetIfNeeded();
  }
  EXPECT_TRUE(raised);
  EXPECT_FALSE(service_->CheckNtpErrorAndResetIfNeeded());
}

TEST_F(NtpServiceTest, StopBeforeStartAndRestartAfterStop) {
  MakeService("");
  service_->Stop();  // nothing to stop
  FakeServer server;
  ASSERT_TRUE(server.Start("127.0.0.25", "good", 0));
  service_.reset();
  MakeService("127.0.0.25");
  ASSERT_EQ(0, service_->StartBySDKInternal());
  ASSERT_EQ(NtpService::kNtpSuccess, observer_.WaitForResult(1));
  service_->Stop();
  service_->Stop();
  // The accepted offset outlives the thread; a new start makes a new one.
  EXPECT_NE(0, service_->GetNtpTimestamp1970());
  ASSERT_EQ(0, service_->StartBySDKInternal());
  EXPECT_EQ(NtpService::kNtpSuccess, observer_.WaitForResult(2));
}

TEST_F(NtpServiceTest, AgreesWithChrony) {
  if (!mav_testing::ProgramExists("chronyd"))
    GTEST_SKIP() << "chronyd not installed";
  mav_base::test::TempTree dir;
  {
    std::ofstream conf(dir.root().value() + "/chrony.conf");
    conf << "bindaddress 127.0.0.1\nport 123\nallow 127.0.0.1\n"
         << "local stratum 8\ncmdport 0\n"
         << "pidfile " << dir.root().value() << "/chronyd.pid\n"
         << "driftfile " << dir.root().value() << "/chrony.drift\n";
  }
  mav_testing::PeerProcess chronyd;
  ASSERT_TRUE(chronyd.Start(
      {"chronyd", "-d", "-x", "-u", "root", "-f", dir.root().value() + "/chrony.conf"},
      dir.root().value() + "/chronyd.log"));
  usleep(300000);
  ASSERT_TRUE(chronyd.running()) << "chronyd ended; see its log";
  MakeService("127.0.0.1");
  ASSERT_EQ(0, service_->StartBySDKInternal());
  ASSERT_EQ(NtpService::kNtpSuccess, observer_.WaitForResult(1));
  EXPECT_LT(std::abs(MeasuredOffsetUs()), 2000);
  EXPECT_EQ(1u, service_->GetAndResetRequestStats().at(1).success_count);
}

// Inside the namespace of data/in_hosts_netns.sh, "ntp.test" names a
// silent address first and a good one second.
class NtpHostsNamespaceTest : public NtpServiceTest {
 protected:
  void SetUp() override {
    if (!getenv("MAVEL_HOSTS_NAMESPACE"))
      GTEST_SKIP() << "needs root and unshare (runs in its own namespace)";
    NtpServiceTest::SetUp();
  }
};

TEST_F(NtpHostsNamespaceTest, SwitchesToTheNextAddressAfterThreeBursts) {
  FakeServer silent;
  ASSERT_TRUE(silent.Start("127.0.0.3", "silent"));
  FakeServer good;
  ASSERT_TRUE(good.Start("127.0.0.2", "good", 100));
  MakeService("");
  // Servers are taken only once the service thread runs; without a default
  // server that first start ends at once, the next one uses them. A name
  // given twice is added once, one that does not resolve not at all.
  ASSERT_EQ(0, service_->StartBySDKInternal());
  service_->UpdateNtpServiceDomain({"ntp.test", "ntp.test", "nothing.test"});
  int rv = -1;
  for (int i = 0; i < 100 && rv != 0; ++i) {
    usleep(10000);
    rv = service_->StartBySDKInternal();
  }
  ASSERT_EQ(0, rv);
  ASSERT_EQ(NtpService::kNtpSuccess, observer_.WaitForResult(1));
  EXPECT_EQ(1, service_->address_switches());
  // Three bursts of 20 at the silent first address, then the switch.
  EXPECT_EQ(60, silent.RequestsOnceAt(60));
  EXPECT_NEAR(100000, MeasuredOffsetUs(), 5000);
  const NtpService::RequestStatsMap stats = service_->GetAndResetRequestStats();
  ASSERT_EQ(1u, stats.count(0));
  EXPECT_EQ(1u, stats.at(0).request_count);
}

}  // namespace
}  // namespace mavel
