#include <string>
#include <thread>
#include <vector>

#include "common_audio/base/audio_metadata.h"
#include "gtest/gtest.h"
#include "sdk/vexa/test/pipeline_audio_test_fixture.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace vexa {
namespace {

class PipelineAudioDeviceTest : public PipelineAudioTest {
 protected:
  // Whether the microphone flag still holds the exit back: a leave with
  // the flag set waits; one without it completes at once. Enters again.
  bool ExitWaitsForTheMicrophone() {
    client_->seen.clear();
    pipeline_->ExitRoom(false);
    Sync();
    const bool waits = client_->seen.empty();
    OnRunner([this] {
      pipeline_->DoSetModuleRunningFlag(Pipeline::ExitRoomHelper::kStartMic,
                                        false);
    });
    pipeline_->OnLeftRoom();
    Sync();
    client_->seen.clear();
    Enter();
    Sync();
    return waits;
  }
  void SetMicRunning() {
    OnRunner([this] {
      pipeline_->DoSetModuleRunningFlag(Pipeline::ExitRoomHelper::kStartMic,
                                        true);
    });
  }
  // "id/first" of the events among `ids`, in order.
  std::vector<std::string> EventsOf(std::vector<uint32_t> ids) {
    std::vector<std::string> out;
    for (const auto& r : engine()->reports()) {
      if (std::find(ids.begin(), ids.end(), r.event_id) == ids.end())
        continue;
      out.push_back(std::to_string(r.event_id) + "/" +
                    (r.param1 ? std::to_string(*r.param1) : "-"));
    }
    return out;
  }
};

TEST_F(PipelineAudioDeviceTest, ErrorsAndWarningsLogRaiseAndClearTheMic) {
  struct Case {
    bool error;
    int code;
    bool event;
    bool clears;
    const char* callback;
  };
  const Case kCases[] = {
      {true, -1317, true, true, "OnError -1317 AudioDevice: no permission"},
      {true, -1302, false, true, "OnError -1302 AudioDevice: no permission"},
      {true, -1318, false, true, "OnError -1318 AudioDevice: no permission"},
      {true, -1000, false, false, "OnError -1000 AudioDevice: no permission"},
      {false, 1203, true, true,
       "OnWarning 1203 AudioDevice: no permission dict"},
      {false, 1204, false, false,
       "OnWarning 1204 AudioDevice: no permission dict"},
      {false, 1205, false, false,
       "OnWarning 1205 AudioDevice: no permission dict"},
  };
  const audio::AudioEventMsg msg("no permission", " (detail)");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    SetMicRunning();
    const size_t events_before = EventsOf({2002}).size();
    mav_testing::ScopedLogRecorder recorder;
    client_->seen.clear();
    if (c.error)
      pipeline_->OnAudioError(c.code, msg);
    else
      pipeline_->OnAudioWarning(c.code, msg);
    Sync();
    const std::string line = std::string("vexa_api: ") +
                             (c.error ? "OnAudioError" : "OnAudioWarning") +
                             " [code:" + std::to_string(c.code) +
                             "|msg:AudioDevice: no permission (detail)]";
    EXPECT_EQ(1, recorder.Count(line));
    EXPECT_EQ(c.error ? 1 : 0, recorder.Errors());
    EXPECT_EQ(std::vector<std::string>{c.callback}, client_->seen);
    EXPECT_EQ(events_before + (c.event ? 1 : 0), EventsOf({2002}).size());
    if (c.event) {
      EXPECT_EQ("2002/4", EventsOf({2002}).back());
    }
    EXPECT_EQ(!c.clears, ExitWaitsForTheMicrophone());
  }
}

TEST_F(PipelineAudioDeviceTest, RouteChangesRaiseLeaveThenArriveEvents) {
  struct Case {
    audio::AudioRouteType from;
    audio::AudioRouteType to;
    std::vector<std::string> events;
    const char* callback;
  };
  const Case kCases[] = {
      {audio::kAudioRouteSpeakerPhone,
       audio::kAudioRouteEarPhone,
       {"3004/1"},
       "OnAudioRouteChanged 1 0"},
      {audio::kAudioRouteWiredHeadset,
       audio::kAudioRouteBluetoothHeadset,
       {"1001/0", "1002/1"},
       "OnAudioRouteChanged 0 0"},
      {audio::kAudioRouteBluetoothHeadset,
       audio::kAudioRouteSpeakerPhone,
       {"1002/0", "3004/0"},
       "OnAudioRouteChanged 0 0"},
      {audio::kAudioRouteEarPhone,
       audio::kAudioRouteWiredHeadset,
       {"1001/1"},
       "OnAudioRouteChanged 0 1"},
      {audio::kAudioRouteSpeakerPhone,
       audio::kAudioRouteUnknown,
       {},
       "OnAudioRouteChanged 0 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to);
    const size_t before = EventsOf({1001, 1002, 3004}).size();
    client_->seen.clear();
    pipeline_->OnAudioDeviceChanged(audio::AudioEventMsg("route"),
                                    c.from, c.to);
    Sync();
    std::vector<std::string> events = EventsOf({1001, 1002, 3004});
    EXPECT_EQ(c.events,
              std::vector<std::string>(events.begin() + before, events.end()));
    EXPECT_EQ(std::vector<std::string>{c.callback}, client_->seen);
  }
}

TEST_F(PipelineAudioDeviceTest, CaptureStopCompletesAWaitingExit) {
  SetMicRunning();
  pipeline_->ExitRoom(false);
  Sync();
  EXPECT_TRUE(client_->seen.empty());
  // The device reports from its own thread.
  std::thread device([this] {
    pipeline_->OnAudioCaptureStopped(
        audio::AudioEventMsg("capture stopped"));
  });
  device.join();
  Sync();
  EXPECT_EQ(std::vector<std::string>{"OnExitRoom 0 "}, client_->seen);
  // Without a pending exit it only clears the flag.
  client_->seen.clear();
  Enter();
  SetMicRunning();
  pipeline_->OnAudioCaptureStopped(
      audio::AudioEventMsg("capture stopped"));
  Sync();
  EXPECT_TRUE(client_->seen.empty());
  EXPECT_FALSE(ExitWaitsForTheMicrophone());
}

TEST_F(PipelineAudioDeviceTest, OtherNotificationsRaiseTheirEventsOnly) {
  pipeline_->OnAudioCaptureStarted(
      audio::AudioEventMsg("capture started"));
  audio::AudioMetadata params;
  params.sample_rate = 48000;
  params.channels = 2;
  mav_testing::ScopedLogRecorder recorder;
  pipeline_->OnAudioCaptureParamsChanged(params);
  params.sample_rate = 16000;
  params.channels = 1;
  pipeline_->OnAudioPlayoutParamsChanged(params);
  pipeline_->OnAudioInterrupted(
      audio::AudioEventMsg("interrupted"));
  pipeline_->OnAudioResumedFromInterruption(
      audio::AudioEventMsg("resumed"));
  pipeline_->OnAudioPlayoutStarted(
      audio::AudioEventMsg("playout started"));
  pipeline_->OnAudioDeviceVolumeChanged(
      audio::AudioEventMsg("volume"), 30);
  pipeline_->OnAudioRestarted(audio::AudioEventMsg("restarted"),
                              true);
  Sync();
  EXPECT_EQ(std::vector<std::string>{"OnMicDidReady"}, client_->seen);
  bool ready_point = false;
  for (const auto& point : engine()->points())
    ready_point |= point.event == 30010;
  EXPECT_TRUE(ready_point);
  EXPECT_TRUE(recorder.Has(
      "vexa_api: OnAudioCaptureParamsChanged [sample rate:48000|channel:2]"));
  EXPECT_EQ((std::vector<std::string>{"3008/48000", "3009/16000", "2003/2",
                                      "2003/0"}),
            EventsOf({3008, 3009, 2003}));
  uint32_t channels = 0;
  for (const auto& r : engine()->reports()) {
    if (r.event_id == 3009)
      channels = r.param2.value_or(0);
  }
  EXPECT_EQ(1u, channels);
}

TEST_F(PipelineAudioDeviceTest, DeviceManagerReportsReachTheClients) {
  mav_testing::ScopedLogRecorder recorder;
  pipeline_->OnFirstVideoFrame("bob", 640, 360);
  pipeline_->OnWarning(1105, "camera busy");
  Sync();
  EXPECT_EQ((std::vector<std::string>{"OnFirstVideoFrame bob 0 640x360",
                                      "OnWarning 1105 camera busy none"}),
            client_->seen);
  EXPECT_TRUE(recorder.Has(
      "vexa_api: OnFirstVideoFrame [user_id:bob|width:640|height:360]"));
  EXPECT_TRUE(recorder.Has("vexa_api: OnWarning [code:1105|msg:camera busy]"));
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
