#include "video/mac/Capture/zy_replay_kit_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"

namespace mavel {
namespace {

using BroadcastEvent = ZyReplayKitApp::BroadcastEvent;

// Notes what reaches it, under the name it was given.
class NotingDelegate : public ZyReplayKitAppDelegate {
 public:
  NotingDelegate(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}

  void onBroadcastExtStarted() override { Note("started"); }
  void onBroadcastExtPaused() override { Note("paused"); }
  void onBroadcastExtResumed() override { Note("resumed"); }
  void onBroadcastExtFinished() override { Note("finished"); }
  void onReceiveAudioPacket(const replayKit::AudioPacket* packet) override {
    Note("audio " + std::to_string(packet->header->sample_rate) + " " +
         std::to_string(packet->payload.size()));
  }

 private:
  // Deliveries run one at a time on the output queue; the test reads the
  // log only after the queue is drained.
  void Note(const std::string& what) { log_->push_back(name_ + ": " + what); }

  const std::string name_;
  std::vector<std::string>* const log_;
};

// A delegate that answers nothing keeps the defaults.
class SilentDelegate : public ZyReplayKitAppDelegate {};

void DrainOutputQueue() {
  zy_shim::dispatch_group_t group = zy_shim::dispatch_group_create();
  zy_shim::dispatch_group_async(
      group, ZyReplayKitApp::sharedInstance()->outputQueue(), [] {});
  ASSERT_EQ(
      0, zy_shim::dispatch_group_wait(group, zy_shim::DISPATCH_TIME_FOREVER));
  zy_shim::dispatch_release(group);
}

replayKit::AudioPacket MakePacket(int sample_rate, size_t bytes) {
  replayKit::AudioPacket packet;
  packet.type = replayKit::kIPCTunnelPacketTypeAudio;
  packet.length =
      static_cast<uint32_t>(sizeof(replayKit::AudioTypeHeader) + bytes);
  packet.header = std::make_shared<replayKit::AudioTypeHeader>();
  packet.header->sample_rate = sample_rate;
  packet.header->channels = 1;
  packet.payload.assign(bytes, 0);
  return packet;
}

TEST(ZyReplayKitAppTest, OneInstancePerProcessWithItsQueue) {
  ZyReplayKitApp* app = ZyReplayKitApp::sharedInstance();
  EXPECT_EQ(app, ZyReplayKitApp::sharedInstance());
  EXPECT_STREQ("ZyReplayKitApp",
               zy_shim::dispatch_queue_get_label(app->outputQueue()));
}

TEST(ZyReplayKitAppTest, DeliversToTheDelegatesOfEachKey) {
  ZyReplayKitApp* app = ZyReplayKitApp::sharedInstance();
  std::vector<std::string> log;
  app->addDelegateWithKey("test-a",
                          std::make_shared<NotingDelegate>("a", &log));
  app->addDelegateWithKey("test-b",
                          std::make_shared<NotingDelegate>("b", &log));
  // A taken key keeps its first delegate.
  app->addDelegateWithKey("test-a",
                          std::make_shared<NotingDelegate>("second a", &log));
  app->addDelegateWithKey("test-silent", std::make_shared<SilentDelegate>());

  app->DeliverBroadcastEventForTesting(BroadcastEvent::kStarted);
  app->DeliverAudioPacketForTesting(MakePacket(48000, 4));
  app->DeliverBroadcastEventForTesting(BroadcastEvent::kPaused);
  app->DeliverBroadcastEventForTesting(BroadcastEvent::kResumed);
  DrainOutputQueue();
  app->removeDelegateWithKey("test-b");
  app->DeliverAudioPacketForTesting(MakePacket(16000, 2));
  app->DeliverBroadcastEventForTesting(BroadcastEvent::kFinished);
  DrainOutputQueue();
  app->removeDelegateWithKey("test-a");
  app->removeDelegateWithKey("test-silent");
  app->DeliverBroadcastEventForTesting(BroadcastEvent::kStarted);
  DrainOutputQueue();

  const std::vector<std::string> kExpected = {
      "a: started",       "b: started",  "a: audio 48000 4", "b: audio 48000 4",
      "a: paused",        "b: paused",   "a: resumed",       "b: resumed",
      "a: audio 16000 2", "a: finished",
  };
  EXPECT_EQ(kExpected, log);
}

TEST(ZyReplayKitAppTest, EachDelegateGetsTheLinksOwnCopy) {
  ZyReplayKitApp* app = ZyReplayKitApp::sharedInstance();
  class PointerDelegate : public ZyReplayKitAppDelegate {
   public:
    void onReceiveAudioPacket(const replayKit::AudioPacket* packet) override {
      seen.push_back(packet);
    }
    std::vector<const replayKit::AudioPacket*> seen;
  };
  auto first = std::make_shared<PointerDelegate>();
  auto second = std::make_shared<PointerDelegate>();
  app->addDelegateWithKey("test-copy-1", first);
  app->addDelegateWithKey("test-copy-2", second);
  replayKit::AudioPacket packet = MakePacket(48000, 2);
  app->DeliverAudioPacketForTesting(packet);
  DrainOutputQueue();
  app->removeDelegateWithKey("test-copy-1");
  app->removeDelegateWithKey("test-copy-2");

  ASSERT_EQ(1u, first->seen.size());
  ASSERT_EQ(1u, second->seen.size());
  EXPECT_EQ(first->seen[0], second->seen[0]);
  EXPECT_NE(&packet, first->seen[0]);
}

}  // namespace
}  // namespace mavel
