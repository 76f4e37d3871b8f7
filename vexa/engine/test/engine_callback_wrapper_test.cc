/*
 * Drives an EngineCallbackWrapper around a recording client and compares the texts the client
 * records with the expected ones. A table of calls runs through the wrapper with callbacks on and
 * then off, which covers plain forwarding and dropping. The remaining tests are about ending
 * callbacks while events are running: on another thread, on the caller's own stack, or nested one
 * in the other. They steer the threads with waitable events and with the client's hook, which runs
 * inside the event. The client is declared before the wrapper, because the wrapper holds a bare
 * pointer to it.
 */
#include "vexa/engine/engine_callback_wrapper.h"

#include <stdint.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"
#include "base/values.h"
#include "vexa/channel/local_channel.h"
#include "vexa/engine/test/recording_engine_client.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/stream_output_status.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/stats/channel_stats.h"

namespace vexa {
namespace {

using engine_test::RecordingClient;

// Pairs one wrapper call with the text the client must record for it. An asterisk in the text
// stands for an argument whose content is not spelled out, as in "OnWarning(6006,message,*)".
struct Operation {
  const char* call;
  std::function<void(EngineCallbackWrapper&)> run;
};

// Table order is the order of the expected record, so a new entry can go anywhere as long as its
// text matches its lambda. Arguments within a call mostly differ, as 12, 13 and 15 do in
// OnCustomMessageReceived, so that two swapped ones change the text.
const Operation kOperations[] = {
    {"OnJoinRoom(-7,message)",
     [](EngineCallbackWrapper& w) { w.OnJoinRoom(-7, "message"); }},
    {"OnLeftRoom", [](EngineCallbackWrapper& w) { w.OnLeftRoom(); }},
    {"OnKickOut(-8,message)",
     [](EngineCallbackWrapper& w) { w.OnKickOut(-8, "message"); }},
    {"OnSwitchRoom(-7,message)",
     [](EngineCallbackWrapper& w) { w.OnSwitchRoom(-7, "message"); }},
    {"OnSwitchRole(-7,message,21)",
     [](EngineCallbackWrapper& w) {
       // Enum arguments are recorded as numbers: this role appears as 21 in the text above.
       w.OnSwitchRole(-7, "message", kVexaRoleAudience);
     }},
    {"OnError(-7,message)",
     [](EngineCallbackWrapper& w) { w.OnError(-7, "message"); }},
    {"OnWarning(6006,message,*)",
     [](EngineCallbackWrapper& w) { w.OnWarning(6006, "message", {}); }},
    {"OnUserOnline(0)", [](EngineCallbackWrapper& w) { w.OnUserOnline({}); }},
    {"OnUserOffline(0)", [](EngineCallbackWrapper& w) { w.OnUserOffline({}); }},
    {"OnConnectionStateChanged(2,3)",
     [](EngineCallbackWrapper& w) {
       w.OnConnectionStateChanged(kConnectionStateConnecting,
                                  kConnectionStateConnected);
     }},
    {"OnPlayFirstRemoteAudioFrame(user_id)",
     [](EngineCallbackWrapper& w) {
       w.OnPlayFirstRemoteAudioFrame("user_id");
     }},
    {"OnRemoteChannelAvailable(user_id,7,1)",
     [](EngineCallbackWrapper& w) {
       // The stream type is recorded as 7 and the flag as 1, hence "user_id,7,1".
       w.OnRemoteChannelAvailable("user_id", kStreamTypeSubVideo, true);
     }},
    {"OnLocalChannelAdded(null)",
     [](EngineCallbackWrapper& w) { w.OnLocalChannelAdded(nullptr); }},
    {"OnLocalChannelRemoved(null)",
     [](EngineCallbackWrapper& w) { w.OnLocalChannelRemoved(nullptr); }},
    {"OnSendFirstLocalFrame(7)",
     [](EngineCallbackWrapper& w) {
       w.OnSendFirstLocalFrame(kStreamTypeSubVideo);
     }},
    {"OnJoinRoomServerConfig(*)",
     [](EngineCallbackWrapper& w) { w.OnJoinRoomServerConfig({}); }},
    {"OnServerConfig(*)",
     [](EngineCallbackWrapper& w) { w.OnServerConfig({}); }},
    {"OnCustomMessageSent(11,12)",
     [](EngineCallbackWrapper& w) { w.OnCustomMessageSent(11, 12); }},
    {"OnCustomMessageReceived(user_id,12,13,message,15)",
     [](EngineCallbackWrapper& w) {
       w.OnCustomMessageReceived("user_id", 12, 13, "message", 15);
     }},
    {"OnCustomMessageMissed(user_id,12,-3,14)",
     [](EngineCallbackWrapper& w) {
       w.OnCustomMessageMissed("user_id", 12, -3, 14);
     }},
    {"OnJoinOtherRoom(room_id,user_id,-7,message)",
     [](EngineCallbackWrapper& w) {
       w.OnJoinOtherRoom("room_id", "user_id", -7, "message");
     }},
    {"OnLeftOtherRoom(-7,message)",
     [](EngineCallbackWrapper& w) { w.OnLeftOtherRoom(-7, "message"); }},
    {"OnMixedTranscodingStarted(-7,message)",
     [](EngineCallbackWrapper& w) {
       w.OnMixedTranscodingStarted(-7, "message");
     }},
    {"OnMixedTranscodingStopped(-7,message)",
     [](EngineCallbackWrapper& w) {
       w.OnMixedTranscodingStopped(-7, "message");
     }},
    {"OnCdnPublishingStarted(7,-7,message)",
     [](EngineCallbackWrapper& w) {
       w.OnCdnPublishingStarted(kStreamTypeSubVideo, -7, "message");
     }},
    {"OnCdnPublishingStopped(7,-7,message)",
     [](EngineCallbackWrapper& w) {
       w.OnCdnPublishingStopped(kStreamTypeSubVideo, -7, "message");
     }},
    {"OnThirdPartyCdnPublishingStarted(url,-7,message)",
     [](EngineCallbackWrapper& w) {
       w.OnThirdPartyCdnPublishingStarted("url", -7, "message");
     }},
    {"OnThirdPartyCdnPublishingStopped(url,-7,message)",
     [](EngineCallbackWrapper& w) {
       w.OnThirdPartyCdnPublishingStopped("url", -7, "message");
     }},
    {"OnStartPublishMediaStream(task_id,-7,message,extra)",
     [](EngineCallbackWrapper& w) {
       w.OnStartPublishMediaStream("task_id", -7, "message", "extra");
     }},
    {"OnUpdatePublishMediaStream(task_id,-7,message,extra)",
     [](EngineCallbackWrapper& w) {
       w.OnUpdatePublishMediaStream("task_id", -7, "message", "extra");
     }},
    {"OnStopPublishMediaStream(task_id,-7,message,extra)",
     [](EngineCallbackWrapper& w) {
       w.OnStopPublishMediaStream("task_id", -7, "message", "extra");
     }},
    {"OnCdnStreamStateChanged(url,12,-7,message,extra)",
     [](EngineCallbackWrapper& w) {
       w.OnCdnStreamStateChanged("url", 12, -7, "message", "extra");
     }},
    {"OnStatsCollected(*)",
     [](EngineCallbackWrapper& w) { w.OnStatsCollected({}); }},
    {"GetAudioDeviceStats",
     [](EngineCallbackWrapper& w) { w.GetAudioDeviceStats(); }},
    {"OnNetworkQuality(0)",
     [](EngineCallbackWrapper& w) { w.OnNetworkQuality({}); }},
    {"OnSpeedTest(*,12,13)",
     [](EngineCallbackWrapper& w) { w.OnSpeedTest({}, 12, 13); }},
    {"OnSpeedTest(*)", [](EngineCallbackWrapper& w) { w.OnSpeedTest({}); }},
    {"OnRemoteVideoOutputStatusUpdate(*)",
     [](EngineCallbackWrapper& w) { w.OnRemoteVideoOutputStatusUpdate({}); }},
    {"OnRemoteAudioOutputStatusUpdate(*)",
     [](EngineCallbackWrapper& w) { w.OnRemoteAudioOutputStatusUpdate({}); }},
    {"OnUserEnter(2)",
     [](EngineCallbackWrapper& w) {
       std::vector<std::string> ids = {"a", "b"};
       w.OnUserEnter(ids);
     }},
    {"OnUserExit(2)",
     [](EngineCallbackWrapper& w) {
       std::vector<std::string> ids = {"a", "b"};
       w.OnUserExit(ids);
     }},
    {"OnRequestAuxSeat(-9,message)",
     [](EngineCallbackWrapper& w) { w.OnRequestAuxSeat(-9, "message"); }},
};

// The comparison of whole lists also proves that each wrapper call reaches the client exactly once
// and in order, not merely that it arrives.
TEST(EngineCallbackWrapperTest, EveryOperationPassesOnWhileEnabled) {
  RecordingClient client;
  EngineCallbackWrapper wrapper(&client);
  std::vector<std::string> expected;
  for (const Operation& op : kOperations) {
    op.run(wrapper);
    expected.push_back(op.call);
  }
  // Must come before the next check, whose GetAudioDeviceStats call is itself recorded and would
  // make the list one entry longer than expected.
  EXPECT_EQ(expected, client.Calls());
  EXPECT_EQ(42u, *wrapper.GetAudioDeviceStats().values[0]);

  wrapper.EnableCallback(false);
  EXPECT_FALSE(wrapper.callback_enabled());
  // Taken after the extra GetAudioDeviceStats call, so that one is part of the baseline and only
  // calls made while switched off could raise the count.
  const size_t before = client.Calls().size();
  for (const Operation& op : kOperations)
    op.run(wrapper);
  EXPECT_EQ(before, client.Calls().size());
  // A call that returns a value still has to return something while switched off: a result whose
  // first value is empty, in place of the client's 42.
  EXPECT_FALSE(wrapper.GetAudioDeviceStats().values[0]);

  // Switching off is reversible; the newest record shows that the next event passes again.
  wrapper.EnableCallback(true);
  wrapper.OnLeftRoom();
  EXPECT_EQ("OnLeftRoom", client.Calls().back());
}

// EnableCallback(false) must block until an event already running on another thread has returned,
// while new events are dropped from the moment it begins. One thread is held inside OnLeftRoom, a
// second switches off, and the test thread observes both.
TEST(EngineCallbackWrapperTest, SwitchOffWaitsForACallbackOnAnotherThread) {
  RecordingClient client;
  EngineCallbackWrapper wrapper(&client);
  mav_base::WaitableEvent in_callback;
  mav_base::WaitableEvent release;
  std::atomic<bool> callback_done{false};
  client.hook = [&](const std::string& call) {
    // Only OnLeftRoom blocks. Should the late OnError get through, it would return at once and
    // show up in the final list instead of hanging the test.
    if (call != "OnLeftRoom")
      return;
    in_callback.Signal();
    release.Wait();
    // Set as the last step of the event, so a switch-off that returned too early would find it
    // still false.
    callback_done = true;
  };
  std::thread network([&] { wrapper.OnLeftRoom(); });
  // The switch-off may start only once the event is inside the client; otherwise it could win the
  // race and OnLeftRoom would be dropped.
  in_callback.Wait();
  std::atomic<bool> switched_off{false};
  std::thread main([&] {
    wrapper.EnableCallback(false);
    // Nothing may still run once the switch-off has returned.
    EXPECT_TRUE(callback_done);
    switched_off = true;
  });
  // The switch-off has begun: new events no longer pass.
  while (wrapper.callback_enabled())
    std::this_thread::yield();
  // Sent while the switch-off is still waiting: the flag is already down, so this event must be
  // missing from the record.
  wrapper.OnError(-1, "late");
  // Nobody signals this temporary event, so it acts as a 50 ms pause that gives a switch-off which
  // fails to wait the time to finish. A slow machine cannot make the next check fail wrongly,
  // since the event is held until the release below.
  mav_base::WaitableEvent().TimedWait(
      mav_base::TimeDelta::FromMilliseconds(50));
  EXPECT_FALSE(switched_off);
  release.Signal();
  main.join();
  network.join();
  EXPECT_TRUE(switched_off);
  EXPECT_EQ(std::vector<std::string>{"OnLeftRoom"}, client.Calls());
}

// The client ends its engine from inside an event, directly or from an
// event raised while handling another, while another thread is inside an
// event too: no wait for itself, and nothing passes afterwards.
TEST(EngineCallbackWrapperTest, SwitchOffInsideACallbackAndANestedOne) {
  // The direct pass switches off in the outer event, the nested pass in an OnError raised from it.
  for (const bool nested : {false, true}) {
    RecordingClient client;
    EngineCallbackWrapper wrapper(&client);
    mav_base::WaitableEvent other_in;
    mav_base::WaitableEvent other_release;
    // Started once per pass, at a different point in each, and joined at the end of the pass
    // because it uses that pass's local event.
    std::thread releaser;
    const auto release_later = [&other_release] {
      mav_base::WaitableEvent().TimedWait(
          mav_base::TimeDelta::FromMilliseconds(20));
      other_release.Signal();
    };
    client.hook = [&](const std::string& call) {
      if (call == "OnStatsCollected(*)") {
        other_in.Signal();
        other_release.Wait();
      } else if (call == "OnJoinRoom(0,outer)") {
        if (nested)
          wrapper.OnError(-5, "inner");
        else
          wrapper.EnableCallback(false);
        // After the switch-off, even from inside: nothing passes.
        wrapper.OnWarning(6006, "after", mav_base::Value());
      } else if (call == "OnError(-5,inner)") {
        // Let the other thread's event finish a little later, so that the
        // switch-off below has to wait for it.
        releaser = std::thread(release_later);
        // Two events of this thread are on the stack here, OnJoinRoom and OnError. Waiting for
        // either would deadlock, so only the other thread's OnStatsCollected may be waited for.
        wrapper.EnableCallback(false);
        wrapper.OnError(-6, "after inner");
      }
    };
    std::thread network([&] { wrapper.OnStatsCollected(VexaStats()); });
    // Fixes the order of the record, with OnStatsCollected first, and makes sure that event is
    // running when the switch-off comes.
    other_in.Wait();
    // In the direct pass the outer event switches off itself, so the timed release has to be under
    // way before it is raised.
    if (!nested)
      releaser = std::thread(release_later);
    wrapper.OnJoinRoom(0, "outer");
    network.join();
    releaser.join();
    wrapper.OnLeftRoom();
    // Neither the "after" warning, the "after inner" error nor the final OnLeftRoom may appear;
    // the nested pass adds just the inner error.
    std::vector<std::string> expected = {"OnStatsCollected(*)",
                                         "OnJoinRoom(0,outer)"};
    if (nested)
      expected.push_back("OnError(-5,inner)");
    EXPECT_EQ(expected, client.Calls()) << nested;
    EXPECT_FALSE(wrapper.callback_enabled());
  }
}

// Ending the engine in an event destroys the wrapper while the event, and
// the one it was raised from, are still on the stack.
TEST(EngineCallbackWrapperTest, DestroyedInsideANestedCallback) {
  RecordingClient client;
  // On the heap because the inner event deletes it; the test therefore has no delete of its own.
  auto* wrapper = new EngineCallbackWrapper(&client);
  client.hook = [&](const std::string& call) {
    if (call == "OnJoinRoom(0,outer)")
      wrapper->OnError(-5, "inner");
    else if (call == "OnError(-5,inner)")
      delete wrapper;
  };
  // Both wrapper calls still have to unwind after the delete, so they must not touch the wrapper's
  // members on the way out. From here on the pointer dangles and only the client is read.
  wrapper->OnJoinRoom(0, "outer");
  EXPECT_EQ(
      (std::vector<std::string>{"OnJoinRoom(0,outer)", "OnError(-5,inner)"}),
      client.Calls());
}

}  // namespace
}  // namespace vexa
