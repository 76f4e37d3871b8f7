#include "video/mac/Encode/Supervisor/zyc_video_encoder_supervisor.h"

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/location.h"
#include "gtest/gtest.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"

namespace mavel {
namespace zyc_video_encoder_supervisor_test {
namespace {

void OnMainQueue(std::function<void()> task) {
  std::promise<void> done;
  core::GetMainQueue()->RunAsync(FROM_HERE, std::function<void()>([&] {
                                   task();
                                   done.set_value();
                                 }));
  done.get_future().wait();
}

// What observers of ids 51 and 52 heard, as "51:stream:code" / "52:stream".
class NotificationLog {
 public:
  NotificationLog() {
    OnMainQueue([this] {
      core::SubscribeEvent(
          core::NotificationId::kVideoEncoderError, std::string(),
          core::Location(__FILE__, __LINE__), std::weak_ptr<void>(owner_),
          std::function<void(video::VideoStreamType, int)>(
              [this](video::VideoStreamType stream, int code) {
                std::lock_guard<std::mutex> hold(mutex_);
                seen_.push_back("51:" + std::to_string(stream) + ":" +
                                std::to_string(code));
              }));
      core::SubscribeEvent(
          core::NotificationId::kVideoEncoderEvent, std::string(),
          core::Location(__FILE__, __LINE__), std::weak_ptr<void>(owner_),
          std::function<void(video::VideoStreamType)>(
              [this](video::VideoStreamType stream) {
                std::lock_guard<std::mutex> hold(mutex_);
                seen_.push_back("52:" + std::to_string(stream));
              }));
    });
  }
  ~NotificationLog() {
    OnMainQueue([this] {
      core::NotificationCenter::GetInstance()->UnsubscribeEvent(
          core::NotificationId::kVideoEncoderError, std::string(), owner_);
      core::NotificationCenter::GetInstance()->UnsubscribeEvent(
          core::NotificationId::kVideoEncoderEvent, std::string(), owner_);
    });
  }
  // Everything broadcast so far (the main queue is drained first).
  std::vector<std::string> Take() {
    OnMainQueue([] {});
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> out;
    out.swap(seen_);
    return out;
  }

 private:
  std::shared_ptr<int> owner_ = std::make_shared<int>(0);
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class Controller : public ZyCVideoEncoderSupervisorDelegate {
 public:
  void supervisorOnChangeToHardware(ZyCVideoEncoderSupervisor*,
                                    bool hardware,
                                    bool hevc) override {
    changes.push_back(std::string(hardware ? "hw" : "sw") +
                      (hevc ? "265" : "264"));
  }
  std::vector<std::string> changes;
};

struct Pref {
  bool supportsSoftware = true;
  bool supportsHevc = false;
  bool hevc = false;
  int32_t usage = 0;
  bool rps = false;
  bool svc = false;
  bool roi = false;
  int32_t strategy = 0;
};

class ZyCVideoEncoderSupervisorTest : public ::testing::Test {
 protected:
  void Make(const Pref& s) {
    config_ = std::make_shared<ZyCVideoEncodeConfig>();
    config_->setEncodeUsage(s.usage);
    controller_ = std::make_shared<Controller>();
    supervisor_ = std::make_shared<ZyCVideoEncoderSupervisor>(
        queue_, s.supportsSoftware, s.supportsHevc, 1, config_, controller_);
    queue_->runSync([&] {
      supervisor_->enablesHevc(s.hevc);
      supervisor_->enablesRps(s.rps);
      supervisor_->enablesSvc(s.svc);
      supervisor_->enablesRoi(s.roi);
      supervisor_->preferStrategy(s.strategy);
      supervisor_->setEncodeUsage(s.usage);
    });
  }
  // The error the completion got (-1 for none), after the queue ran it.
  long Report(long code) {
    std::promise<long> got;
    supervisor_->notifyError(
        ZyCVideoEncodeError::errorWithCode(code),
        [&](ZyCErrorRef left) { got.set_value(left ? left->code : -1); });
    return got.get_future().get();
  }
  std::string Pick() const {
    return std::string(supervisor_->isHardware() ? "hw" : "sw") +
           (supervisor_->isHevc() ? "265" : "264");
  }

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      std::make_shared<ZyCDispatchQueue>("supervisor.test");
  std::shared_ptr<ZyCVideoEncodeConfig> config_;
  std::shared_ptr<Controller> controller_;
  std::shared_ptr<ZyCVideoEncoderSupervisor> supervisor_;
};

TEST_F(ZyCVideoEncoderSupervisorTest, PicksByTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    Pref setup;
    std::string pick;
  };
  const Case kCases[] = {
      {"hevc wanted and supported",
       {.supportsHevc = true, .hevc = true, .rps = true, .strategy = 3},
       "hw265"},
      {"hevc wanted, not supported", {.hevc = true}, "hw264"},
      {"no software",
       {.supportsSoftware = false, .rps = true, .strategy = 3},
       "hw264"},
      {"screen usage", {.usage = 1, .roi = true, .strategy = 3}, "hw264"},
      {"rps", {.rps = true}, "sw264"},
      {"svc", {.svc = true}, "sw264"},
      {"roi with force hardware", {.roi = true, .strategy = 2}, "sw264"},
      {"prefer hardware", {.strategy = 0}, "hw264"},
      {"force hardware", {.strategy = 2}, "hw264"},
      {"prefer software", {.strategy = 1}, "sw264"},
      {"force software", {.strategy = 3}, "sw264"},
      {"unknown strategy", {.strategy = 9}, "sw264"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Make(c.setup);
    EXPECT_EQ(c.pick, Pick());
    EXPECT_EQ(supervisor_->isHardware() ? 1 : 2, supervisor_->encoderType());
    EXPECT_EQ(supervisor_->isHevc() ? 1 : 0, supervisor_->codecType());
  }
}

TEST_F(ZyCVideoEncoderSupervisorTest, StartsOnHardwareAndTellsOnlyChanges) {
  config_ = std::make_shared<ZyCVideoEncodeConfig>();
  controller_ = std::make_shared<Controller>();
  supervisor_ = std::make_shared<ZyCVideoEncoderSupervisor>(
      queue_, true, false, 0, config_, controller_);
  EXPECT_EQ("hw264", Pick());
  queue_->runSync([&] {
    supervisor_->preferStrategy(0);
    EXPECT_FALSE(supervisor_->updateStrategy());
    supervisor_->enablesRps(false);
    supervisor_->enablesRps(true);
    supervisor_->enablesRps(true);
    supervisor_->enablesRps(false);
  });
  EXPECT_EQ((std::vector<std::string>{"sw264", "hw264"}), controller_->changes);
}

TEST_F(ZyCVideoEncoderSupervisorTest, ErrorsSwitchAbsorbAndNotify) {
  NotificationLog log;
  struct Case {
    const char* name;
    Pref setup;
    // Errors reported before the one under test.
    std::vector<long> before;
    long code;
    std::string pick;
    bool absorbed;
    std::vector<std::string> notified;
    bool hevcError;
    bool hardwareError;
  };
  const Case kCases[] = {
      {"6001 under hevc",
       {.supportsHevc = true, .hevc = true},
       {},
       6001,
       "hw264",
       true,
       {},
       true,
       false},
      {"6002 falls back with 1103",
       {},
       {},
       6002,
       "sw264",
       true,
       {"51:1:1103"},
       false,
       true},
      {"6005 falls back, stuck",
       {},
       {},
       6005,
       "sw264",
       true,
       {"52:1"},
       false,
       true},
      {"6004 falls back silently",
       {},
       {},
       6004,
       "sw264",
       true,
       {},
       false,
       true},
      {"force hardware falls back too",
       {.strategy = 2},
       {},
       6002,
       "sw264",
       true,
       {"51:1:1103"},
       false,
       true},
      {"screen usage stays on hardware",
       {.usage = 1},
       {6004},
       6004,
       "hw264",
       false,
       {},
       false,
       true},
      {"late error while software",
       {.strategy = 1},
       {},
       6002,
       "sw264",
       false,
       {"51:1:1103"},
       false,
       false},
      {"status code",
       {.strategy = 1},
       {},
       -12902,
       "sw264",
       false,
       {},
       false,
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Make(c.setup);
    for (long code : c.before)
      Report(code);
    log.Take();
    const size_t changes = controller_->changes.size();
    EXPECT_EQ(c.absorbed ? -1 : c.code, Report(c.code));
    EXPECT_EQ(c.pick, Pick());
    EXPECT_EQ(c.absorbed ? changes + 1 : changes, controller_->changes.size());
    EXPECT_EQ(c.notified, log.Take());
    EXPECT_EQ(c.hevcError, supervisor_->hardwareHevcError());
    EXPECT_EQ(c.hardwareError, supervisor_->hardwareError());
  }
}

TEST_F(ZyCVideoEncoderSupervisorTest, HardwareErrorStaysForTheSupervisorsLife) {
  Make({});
  EXPECT_EQ(-1, Report(6002));
  queue_->runSync([&] {
    // Back from screen usage: software again, the error remembered.
    config_->setEncodeUsage(1);
    supervisor_->setEncodeUsage(1);
    EXPECT_EQ("hw264", Pick());
    config_->setEncodeUsage(0);
    supervisor_->setEncodeUsage(0);
    EXPECT_EQ("sw264", Pick());
  });
}

}  // namespace
}  // namespace zyc_video_encoder_supervisor_test
}  // namespace mavel
