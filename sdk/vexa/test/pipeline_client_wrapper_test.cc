#include "sdk/vexa/pipeline_client_wrapper.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "gtest/gtest.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "shims/dispatch/dispatch.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace vexa {
namespace {

// Notes each call as "<client>:<callback>[:<user id>]" in a log the test
// shares between its clients; `hook`, when set, runs inside each call.
class RecordingClient : public PipelineClient {
 public:
  RecordingClient(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}

  std::function<void()> hook;

  void OnEnterRoom(int result, const std::string& message) override {
    Record("OnEnterRoom");
  }
  void OnExitRoom(int code, const std::string& message) override {
    Record("OnExitRoom");
  }
  void OnSwitchRoom(ZyMavelError error, const std::string& message) override {
    Record("OnSwitchRoom");
  }
  void OnSwitchRole(ZyMavelError error, const std::string& message) override {
    Record("OnSwitchRole");
  }
  void OnError(ZyMavelError error, const std::string& message) override {
    Record("OnError");
  }
  void OnWarning(ZyMavelWarning warning,
                 const std::string& message,
                 const mav_base::Value& extra) override {
    Record("OnWarning");
  }
  void OnUserOnline(const std::string& user_id) override {
    Record("OnUserOnline", user_id);
  }
  void OnUserOffline(const std::string& user_id, uint32_t reason) override {
    Record("OnUserOffline", user_id);
  }
  void OnUserVideoAvailable(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            bool available) override {
    Record("OnUserVideoAvailable", user_id);
  }
  void OnUserAudioAvailable(const std::string& user_id,
                            bool available) override {
    Record("OnUserAudioAvailable", user_id);
  }
  void OnConnectOtherRoom(const std::string& room_id,
                          const std::string& user_id,
                          ZyMavelError error,
                          const std::string& message) override {
    Record("OnConnectOtherRoom", user_id);
  }
  void OnDisconnectOtherRoom(ZyMavelError error,
                             const std::string& message) override {
    Record("OnDisconnectOtherRoom");
  }
  void OnStartPublishing(ZyMavelError error,
                         const std::string& message) override {
    Record("OnStartPublishing");
  }
  void OnStopPublishing(ZyMavelError error,
                        const std::string& message) override {
    Record("OnStopPublishing");
  }
  void OnStartPublishCDNStream(ZyMavelError error,
                               const std::string& message) override {
    Record("OnStartPublishCDNStream");
  }
  void OnStopPublishCDNStream(ZyMavelError error,
                              const std::string& message) override {
    Record("OnStopPublishCDNStream");
  }
  void OnSetMixTranscodingConfig(ZyMavelError error,
                                 const std::string& message) override {
    Record("OnSetMixTranscodingConfig");
  }
  void OnFirstAudioFrame(const std::string& user_id) override {
    Record("OnFirstAudioFrame", user_id);
  }
  void OnCaptureFirstLocalAudioFrame() override {
    Record("OnCaptureFirstLocalAudioFrame");
  }
  void OnSendFirstLocalAudioFrame() override {
    Record("OnSendFirstLocalAudioFrame");
  }
  void OnFirstVideoFrame(const std::string& user_id,
                         internal::VexaVideoStreamType type,
                         uint32_t width,
                         uint32_t height) override {
    Record("OnFirstVideoFrame", user_id);
  }
  void OnCaptureFirstLocalVideoFrame(
      internal::VexaVideoStreamType type) override {
    Record("OnCaptureFirstLocalVideoFrame");
  }
  void OnSendFirstLocalVideoFrame(internal::VexaVideoStreamType type) override {
    Record("OnSendFirstLocalVideoFrame");
  }
  void OnConnectionLost() override { Record("OnConnectionLost"); }
  void OnTryToReconnect() override { Record("OnTryToReconnect"); }
  void OnConnectionRecovery() override { Record("OnConnectionRecovery"); }
  void OnCameraDidReady() override { Record("OnCameraDidReady"); }
  void OnScreenCaptureStarted() override { Record("OnScreenCaptureStarted"); }
  void OnScreenCaptureStopped(int reason) override {
    Record("OnScreenCaptureStopped");
  }
  void OnScreenCapturePaused(int reason) override {
    Record("OnScreenCapturePaused");
  }
  void OnScreenCaptureResumed(int reason) override {
    Record("OnScreenCaptureResumed");
  }
  void OnScreenCaptureCovered() override { Record("OnScreenCaptureCovered"); }
  void OnMicDidReady() override { Record("OnMicDidReady"); }
  void OnCameraDeviceStateChanged(const std::string& device_id,
                                  int state) override {
    Record("OnCameraDeviceStateChanged");
  }
  void OnUserVoiceVolume(const std::vector<internal::VexaVolumeInfo>& volumes,
                         uint32_t total_volume) override {
    Record("OnUserVoiceVolume");
  }
  void OnStatsCollected(const internal::VexaStatistics& statistics) override {
    Record("OnStatsCollected");
  }
  void OnNetworkQuality(
      const internal::VexaQualityInfo& local,
      const std::vector<internal::VexaQualityInfo>& remote) override {
    Record("OnNetworkQuality");
  }
  void OnAudioRouteChanged(manager::internal::AudioRoute route,
                           manager::internal::AudioRoute previous) override {
    Record("OnAudioRouteChanged");
  }
  void OnCustomMessageReceived(const std::string& user_id,
                               uint32_t cmd_id,
                               uint32_t seq,
                               const std::string& message,
                               uint32_t message_size) override {
    Record("OnCustomMessageReceived", user_id);
  }
  void OnCustomMessageMissed(const std::string& user_id,
                             uint32_t cmd_id,
                             int32_t error_code,
                             uint32_t missed) override {
    Record("OnCustomMessageMissed", user_id);
  }
  void OnSEIMessageReceived(const std::string& user_id,
                            internal::VexaVideoStreamType type,
                            const CopyOnWriteBuffer& data,
                            unsigned char payload_type) override {
    Record("OnSEIMessageReceived", user_id);
  }
  void OnLocalRecordBegin(int32_t error_code,
                          const std::string& storage_path) override {
    Record("OnLocalRecordBegin");
  }
  void OnLocalRecording(int64_t duration_ms,
                        const std::string& storage_path) override {
    Record("OnLocalRecording");
  }
  void OnLocalRecordComplete(int32_t error_code,
                             const std::string& storage_path) override {
    Record("OnLocalRecordComplete");
  }
  void OnSpeedTest(const ::vexa::SpeedInfo& info,
                   uint32_t finished_count,
                   uint32_t total_count) override {
    Record("OnSpeedTest");
  }
  void OnSpeedTest(const ::vexa::SpeedInfo& info) override {
    Record("OnSpeedTest");
  }
  void OnRemoteVideoStatusUpdate(
      const std::string& user_id,
      internal::VexaVideoStreamType type,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) override {
    Record("OnRemoteVideoStatusUpdate", user_id);
  }
  void OnRemoteAudioStatusUpdate(
      const std::string& user_id,
      internal::VexaAVStatusType status,
      internal::VexaAVStatusChangeReason reason) override {
    Record("OnRemoteAudioStatusUpdate", user_id);
  }
  void OnUserVideoSizeChanged(const std::string& user_id,
                              internal::VexaVideoStreamType type,
                              uint32_t width,
                              uint32_t height) override {
    Record("OnUserVideoSizeChanged", user_id);
  }
  void OnUserEnter(const std::string& user_id) override {
    Record("OnUserEnter", user_id);
  }
  void OnUserExit(const std::string& user_id) override {
    Record("OnUserExit", user_id);
  }
  void OnStartPublishMediaStream(const std::string& task_id,
                                 ZyMavelError error,
                                 const std::string& message,
                                 const std::string& extra_info) override {
    Record("OnStartPublishMediaStream");
  }
  void OnUpdatePublishMediaStream(const std::string& task_id,
                                  ZyMavelError error,
                                  const std::string& message,
                                  const std::string& extra_info) override {
    Record("OnUpdatePublishMediaStream");
  }
  void OnStopPublishMediaStream(const std::string& task_id,
                                ZyMavelError error,
                                const std::string& message,
                                const std::string& extra_info) override {
    Record("OnStopPublishMediaStream");
  }
  void OnCdnStreamStateChanged(const std::string& cdn_url,
                               uint32_t status,
                               ZyMavelError error,
                               const std::string& message,
                               const std::string& extra_info) override {
    Record("OnCdnStreamStateChanged");
  }

 private:
  void Record(const char* callback, const std::string& user_id = "") {
    std::string entry = name_ + ":" + callback;
    if (!user_id.empty())
      entry += ":" + user_id;
    log_->push_back(entry);
    if (hook)
      hook();
  }

  const std::string name_;
  std::vector<std::string>* const log_;
};

class PipelineClientWrapperTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingClient> MakeClient(const std::string& name) {
    return std::make_shared<RecordingClient>(name, &log_);
  }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> log;
    log.swap(log_);
    return log;
  }
  void ExpectCounts(size_t live, size_t entries) {
    size_t got_live = 99;
    size_t got_entries = 99;
    wrapper_->GetClientCounts(&got_live, &got_entries);
    EXPECT_EQ(live, got_live);
    EXPECT_EQ(entries, got_entries);
  }

  std::vector<std::string> log_;
  std::shared_ptr<PipelineClientWrapper> wrapper_ =
      std::make_shared<PipelineClientWrapper>();
};

TEST_F(PipelineClientWrapperTest, WithoutClientsADeliveryDoesNothing) {
  wrapper_->OnUserOnline("a");
  wrapper_->OnUserEnter(std::vector<std::string>{"a", "b"});
  wrapper_->OnNetworkQuality(std::vector<::vexa::VexaQualityInfo>{});
  EXPECT_TRUE(TakeLog().empty());
  ExpectCounts(0, 0);
}

TEST_F(PipelineClientWrapperTest, DeliversOnceToEachLiveClientInOrder) {
  auto a = MakeClient("a");
  auto b = MakeClient("b");
  wrapper_->AddClient(b);
  wrapper_->AddClient(a);
  wrapper_->AddClient(b);                                // Already listed.
  wrapper_->AddClient(std::weak_ptr<PipelineClient>());  // Expired.
  ExpectCounts(2, 2);
  wrapper_->OnUserOnline("u");
  wrapper_->OnMicDidReady();
  EXPECT_EQ((std::vector<std::string>{"b:OnUserOnline:u", "a:OnUserOnline:u",
                                      "b:OnMicDidReady", "a:OnMicDidReady"}),
            TakeLog());

  // Added twice, removed once: gone.
  wrapper_->RemoveClient(b);
  wrapper_->RemoveClient(b);
  wrapper_->RemoveClient(std::weak_ptr<PipelineClient>());
  wrapper_->OnConnectionLost();
  EXPECT_EQ((std::vector<std::string>{"a:OnConnectionLost"}), TakeLog());
  ExpectCounts(1, 1);
}

TEST_F(PipelineClientWrapperTest, ReleasedClientIsSkippedAndStaysListed) {
  auto a = MakeClient("a");
  auto b = MakeClient("b");
  auto c = MakeClient("c");
  wrapper_->AddClient(a);
  wrapper_->AddClient(b);
  wrapper_->AddClient(c);
  wrapper_->OnFirstAudioFrame("x");
  std::weak_ptr<PipelineClient> b_weak = b;
  b.reset();
  wrapper_->OnFirstAudioFrame("y");
  EXPECT_EQ((std::vector<std::string>{
                "a:OnFirstAudioFrame:x", "b:OnFirstAudioFrame:x",
                "c:OnFirstAudioFrame:x", "a:OnFirstAudioFrame:y",
                "c:OnFirstAudioFrame:y"}),
            TakeLog());
  ExpectCounts(2, 3);
  // Removing the expired pointer or another client keeps the dead entry.
  wrapper_->RemoveClient(b_weak);
  ExpectCounts(2, 3);
  wrapper_->RemoveClient(a);
  ExpectCounts(1, 2);
}

TEST_F(PipelineClientWrapperTest, SelfRemovalLetsLaterClientsOfTheDelivery) {
  auto a = MakeClient("a");
  auto b = MakeClient("b");
  auto c = MakeClient("c");
  wrapper_->AddClient(a);
  wrapper_->AddClient(b);
  wrapper_->AddClient(c);
  PipelineClientWrapper* wrapper = wrapper_.get();
  std::weak_ptr<PipelineClient> b_weak = b;
  b->hook = [wrapper, b_weak] { wrapper->RemoveClient(b_weak); };
  wrapper_->OnUserExit("u");
  wrapper_->OnUserExit("v");
  EXPECT_EQ((std::vector<std::string>{"a:OnUserExit:u", "b:OnUserExit:u",
                                      "c:OnUserExit:u", "a:OnUserExit:v",
                                      "c:OnUserExit:v"}),
            TakeLog());
}

TEST_F(PipelineClientWrapperTest, RegistersFromAnotherThreadDuringADelivery) {
  auto a = MakeClient("a");
  auto b = MakeClient("b");
  auto c = MakeClient("c");
  wrapper_->AddClient(a);
  wrapper_->AddClient(b);
  // While a's call runs, another thread adds c and removes b: it must not
  // wait for the delivery, which keeps the list it started with.
  std::weak_ptr<PipelineClient> b_weak = b;
  std::weak_ptr<PipelineClient> c_weak = c;
  PipelineClientWrapper* wrapper = wrapper_.get();
  bool registered_during_delivery = false;
  a->hook = [&] {
    if (registered_during_delivery)
      return;
    std::thread registrar([wrapper, b_weak, c_weak] {
      wrapper->AddClient(c_weak);
      wrapper->RemoveClient(b_weak);
    });
    registrar.join();
    registered_during_delivery = true;
  };
  wrapper_->OnCameraDidReady();
  EXPECT_TRUE(registered_during_delivery);
  wrapper_->OnCameraDidReady();
  EXPECT_EQ(
      (std::vector<std::string>{"a:OnCameraDidReady", "b:OnCameraDidReady",
                                "a:OnCameraDidReady", "c:OnCameraDidReady"}),
      TakeLog());
}

// Clients on several threads while another thread delivers.
TEST_F(PipelineClientWrapperTest, DeliveriesAndRegistrationsRunSideBySide) {
  std::atomic<int> calls{0};
  class CountingClient : public RecordingClient {
   public:
    CountingClient(std::vector<std::string>* log, std::atomic<int>* calls)
        : RecordingClient("n", log), calls_(calls) {}
    void OnStatsCollected(const internal::VexaStatistics&) override {
      calls_->fetch_add(1);
    }

   private:
    std::atomic<int>* calls_;
  };
  auto first = std::make_shared<CountingClient>(&log_, &calls);
  wrapper_->AddClient(first);
  std::atomic<bool> done{false};
  std::thread deliverer([&] {
    const internal::VexaStatistics stats;
    while (!done.load())
      wrapper_->OnStatsCollected(stats);
  });
  // A loaded machine may start the deliverer late: the registrations begin
  // once deliveries run, so the two always overlap.
  while (calls.load() == 0)
    std::this_thread::yield();
  for (int round = 0; round < 200; ++round) {
    auto extra = std::make_shared<CountingClient>(&log_, &calls);
    wrapper_->AddClient(extra);
    if (round % 2)
      wrapper_->RemoveClient(extra);
  }
  done.store(true);
  deliverer.join();
  EXPECT_GT(calls.load(), 0);
  ExpectCounts(1, 101);
}

TEST_F(PipelineClientWrapperTest, ListFormsAreOneDeliveryPerEntry) {
  auto a = MakeClient("a");
  auto b = MakeClient("b");
  wrapper_->AddClient(a);
  wrapper_->AddClient(b);
  wrapper_->OnUserEnter(std::vector<std::string>{"x", "y"});
  wrapper_->OnUserExit(std::vector<std::string>{"y"});
  EXPECT_EQ((std::vector<std::string>{"a:OnUserEnter:x", "b:OnUserEnter:x",
                                      "a:OnUserEnter:y", "b:OnUserEnter:y",
                                      "a:OnUserExit:y", "b:OnUserExit:y"}),
            TakeLog());
}

// Splits the engine's quality list as a client sees it: "local=U:Q
// remote=U:Q,...".
class QualityClient : public RecordingClient {
 public:
  explicit QualityClient(std::vector<std::string>* log)
      : RecordingClient("q", log), log_(log) {}
  void OnNetworkQuality(
      const internal::VexaQualityInfo& local,
      const std::vector<internal::VexaQualityInfo>& remote) override {
    std::string text = "local=" + local.user_id + ":" +
                       std::to_string(local.quality) + " remote=";
    for (size_t i = 0; i < remote.size(); ++i) {
      text += (i ? "," : "") + remote[i].user_id + ":" +
              std::to_string(remote[i].quality);
    }
    log_->push_back(text);
  }

 private:
  std::vector<std::string>* const log_;
};

TEST_F(PipelineClientWrapperTest, QualityListSplitsIntoLocalAndRemote) {
  auto q = std::make_shared<QualityClient>(&log_);
  wrapper_->AddClient(q);
  const struct {
    std::vector<::vexa::VexaQualityInfo> in;
    const char* out;
  } kCases[] = {
      {{{"", 1}, {"a", 3}, {"b", 5}}, "local=:1 remote=a:3,b:5"},
      {{{"a", 3}, {"b", 5}}, "local=:0 remote=a:3,b:5"},
      {{{"a", 3}, {"", 2}, {"", 4}}, "local=:4 remote=a:3"},
      {{}, "local=:0 remote="},
  };
  for (const auto& c : kCases) {
    wrapper_->OnNetworkQuality(c.in);
    EXPECT_EQ((std::vector<std::string>{c.out}), TakeLog());
  }
}

TEST_F(PipelineClientWrapperTest, PostedEventOutlivesTheWrappersOwners) {
  auto a = MakeClient("a");
  wrapper_->AddClient(a);
  scoped_refptr<PlatformDispatcher> dispatcher = PlatformDispatcher::Create();
  dispatcher->DispatchAsync(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::shared_ptr<PipelineClientWrapper> wrapper,
             const std::string& user_id) { wrapper->OnUserOnline(user_id); },
          wrapper_, std::string("late")));
  wrapper_.reset();
  zy_shim::DispatchMainQueueDrain();
  EXPECT_EQ((std::vector<std::string>{"a:OnUserOnline:late"}), TakeLog());
}

// A client that notes nothing, so that only the wrapper's own work counts.
class QuietClient : public RecordingClient {
 public:
  QuietClient() : RecordingClient("quiet", nullptr) {}
  void OnUserOnline(const std::string&) override { ++calls; }
  int calls = 0;
};

TEST_F(PipelineClientWrapperTest, DeliveryAllocatesNothingBeyondThePost) {
  auto a = std::make_shared<QuietClient>();
  auto b = std::make_shared<QuietClient>();
  wrapper_->AddClient(a);
  wrapper_->AddClient(b);
  const std::string user_id = "a user id too long for the short form";
  {
    mav_testing::ScopedAllocationCounter counter;
    wrapper_->OnUserOnline(user_id);
    EXPECT_EQ(0, counter.total());
  }
  // Posted as the pipeline posts it: the task's delivery allocates nothing
  // either; the arguments were copied when the task was made.
  scoped_refptr<PlatformDispatcher> dispatcher = PlatformDispatcher::Create();
  int delivery_blocks = -1;
  dispatcher->DispatchAsync(
      FROM_HERE,
      mav_base::BindOnce(
          [](int* blocks, std::shared_ptr<PipelineClientWrapper> wrapper,
             const std::string& id) {
            mav_testing::ScopedAllocationCounter counter;
            wrapper->OnUserOnline(id);
            *blocks = counter.total();
          },
          &delivery_blocks, wrapper_, user_id));
  zy_shim::DispatchMainQueueDrain();
  EXPECT_EQ(0, delivery_blocks);
  EXPECT_EQ(2, a->calls);
  EXPECT_EQ(2, b->calls);
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
