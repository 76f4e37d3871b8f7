/*
 * Checks the shared live helpers against tables of inputs and expected results: stream ids cut
 * from URLs, codec parameter validation, version names, dashboard lines and event reports. The
 * dashboard test reads what was logged once the main queue is drained. The report test swaps in a
 * channel that stores packets in a vector, so that the JSON can be parsed and compared field by
 * field.
 */
#include "sdk/live/common/live_defines.h"

#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/values.h"
#include "gtest/gtest.h"
#include "mavel_base/data_report/event_4x_report_channel.h"
#include "sdk/common/irisel_config/iirisel_config_service.h"
#include "shims/dispatch/dispatch.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace live {
namespace {

TEST(LoggableTest, GetStreamIdFollowsTheUrlKind) {
  // Ordinary URLs are expected to give the text after the last "/" up to the first "." or "?", so
  // "abc?x=1" gives "abc" and ".hidden" gives nothing. An srt URL gives the part of its r= entry
  // after the "/", and a room URL joins sdkappid, roomid and userid with "_", an absent one
  // leaving its place empty.
  struct Case {
    const char* url;
    const char* id;
  } const kCases[] = {
      {"rtmp://host/live/stream1.flv?token=abc", "stream1"},
      // The last "/" wins even inside the query.
      {"rtmp://host/live/stream1.flv?token=a/b.c", "b"},
      {"http://host/live/abc.flv?x=1", "abc"},
      {"http://host/live/abc?x=1", "abc"},
      {"http://host/live/", ""},
      {"http://host/live/.hidden", ""},
      {"no-slash-here", "no-slash-here"},
      {"srt://host:9000?streamid=#!::h=x,r=app/name,m=request", "name"},
      {"SRT://host?streamid=r=app,m=x", ""},
      {"room://live.mavel.localhost/path?sdkappid=1&roomid=2&userid=u",
       "1_2_u"},
      {"ROOM://live.mavel.localhost/path?roomid=2", "_2_"},
  };
  Loggable loggable;
  for (const Case& c : kCases)
    EXPECT_EQ(c.id, loggable.GetStreamId(c.url)) << c.url;
  // GetStreamId only computes; the object's own id is still the default after all those calls.
  EXPECT_EQ("Unknown", loggable.stream_id());
  EXPECT_EQ("(Unknown)", loggable.ToString());
  loggable.SetStreamId("abc");
  EXPECT_EQ("(abc)", loggable.ToString());
}

TEST(AESCodecParamsTest, IsValidChecksModeAndTextLengths) {
  const std::string k32(32, 'a'), k40(40, 'a'), k48(48, 'a'), k64(64, 'a');
  // The accepted key length depends on the mode: 64 characters for 1, 48 for 3 and 32 for 2, 5, 6
  // and 7, with a 32-character iv in each accepted row. Modes 0, 4, 8 and -1 are refused even with
  // lengths that pass elsewhere.
  struct Case {
    int32_t mode;
    std::string key;
    std::string iv;
    bool valid;
  } const kCases[] = {
      {1, k64, k32, true},  {1, k40, k32, false},  {2, k32, k32, true},
      {3, k48, k32, true},  {5, k32, k32, true},   {6, k32, k32, true},
      {7, k32, k32, true},  {0, k32, k32, false},  {4, k32, k32, false},
      {8, k32, k32, false}, {-1, k32, k32, false}, {1, k32, k40, false},
      {1, "", "", false},   {1, k32, "", false},
  };
  for (const Case& c : kCases) {
    AESCodecParams params;
    params.mode = c.mode;
    params.key = c.key;
    params.iv = c.iv;
    EXPECT_EQ(c.valid, params.IsValid())
        << c.mode << " " << c.key.size() << " " << c.iv.size();
  }
}

TEST(ModuleVersionTest, NamesTheGenerations) {
  EXPECT_EQ("1.0", ModuleVerionToString(kModuleVersion1));
  EXPECT_EQ("2.0", ModuleVerionToString(kModuleVersion2));
  // A value outside the two named versions is expected to read as 2.0.
  EXPECT_EQ("2.0", ModuleVerionToString(static_cast<ModuleVersion>(7)));
}

TEST(AppendDashboardMsgTest, EmptyStreamIdIsIgnored) {
  // Reaching the dashboard needs a stream id; an empty one returns first.
  // The dashboard logs each line it is handed, on the main queue.
  mav_testing::ScopedLogRecorder log;
  AppendDashboardMsg("", "dropped line");
  AppendDashboardMsg("stream", "kept line");
  // Drains until nothing is left to run. Checking sooner could miss the kept line and would prove
  // nothing about the dropped one.
  while (zy_shim::DispatchMainQueueDrain() > 0) {
  }
  EXPECT_TRUE(log.Has("appendLog: stream, log: ["));
  EXPECT_TRUE(log.Has("kept line"));
  EXPECT_FALSE(log.Has("dropped line"));
}

class FakeConfig : public IIriselConfigService {
 public:
  explicit FakeConfig(mav_base::Optional<bool> enable) : enable_(enable) {}
  std::shared_ptr<IIriselConfigService> QueryInterface() override {
    return nullptr;
  }
  void Initialize() override {}
  mav_base::Optional<bool> GetBool(TopLevelKey key) override {
    // Gives the test three states for the switch: on, off and absent. Other keys read as absent.
    return key == kDatareportEnable ? enable_ : mav_base::nullopt;
  }
  mav_base::Optional<double> GetDouble(TopLevelKey) override {
    return mav_base::nullopt;
  }
  mav_base::Optional<uint32_t> GetUint32(TopLevelKey) override {
    return mav_base::nullopt;
  }
  std::vector<std::string> GetStringInfoList(TopLevelKey) override {
    return {};
  }

 private:
  const mav_base::Optional<bool> enable_;
};

class RecordingChannel : public ReliableReportChannel {
 public:
  explicit RecordingChannel(std::vector<std::string>* sent) : sent_(sent) {}
  void Initialize() override {}
  void Terminate() override {}
  void SendPacket(const char* data, size_t length, bool, bool) override {
    // Copies by length, so the caller's bytes need not outlive the call.
    sent_->emplace_back(data, length);
  }
  // Stores nothing, so a report sent this way would count as missing.
  void SendPacketWithDelay(const char*,
                           size_t,
                           bool,
                           mav_base::TimeDelta) override {}
  void FlushPacket() override {}
  void SetResendInterval(uint32_t) override {}
  void SetMaxResendCount(uint32_t) override {}
  void SetServerDomain(const std::string&) override {}

 private:
  std::vector<std::string>* const sent_;
};

TEST(LiveEventReporterTest, SendsUnlessReportsAreSwitchedOff) {
  std::vector<std::string> sent;
  // The channel factory is a once-callback, so the cases share one channel and one vector, which
  // is why each case clears the vector first.
  Event4XReportChannelImpl impl(mav_base::BindOnce(
      [](std::vector<std::string>* sent, ReliableReportChannel::Delegate*)
          -> std::unique_ptr<ReliableReportChannel> {
        return std::make_unique<RecordingChannel>(sent);
      },
      &sent));
  Event4XReportChannel::SetImplForTesting(&impl);
  struct Case {
    mav_base::Optional<bool> enable;
    size_t reports;
  } const kCases[] = {
      {false, 0},
      {true, 1},
      {mav_base::nullopt, 1},
  };
  for (const Case& c : kCases) {
    sent.clear();
    FakeConfig config(c.enable);
    LiveEventReporter::Send(kLiveReportEventAudioSoftwareFallback, 42, &config);
    ASSERT_EQ(c.reports, sent.size());
    if (!c.reports)
      continue;
    mav_base::Optional<mav_base::Value> report =
        mav_base::JSONReader::Read(sent[0]);
    ASSERT_TRUE(report.has_value()) << sent[0];
    EXPECT_EQ(1004, report->FindIntKey("module_id").value_or(0));
    EXPECT_EQ(49999, report->FindIntKey("command").value_or(0));
    const mav_base::Value* data = report->FindListKey("data");
    ASSERT_TRUE(data);
    ASSERT_EQ(1u, data->GetList().size());
    const mav_base::Value& fields = data->GetList()[0];
    EXPECT_EQ("3", *fields.FindStringKey("event_id"));
    EXPECT_EQ("42", *fields.FindStringKey("err_code"));
    EXPECT_EQ(1, fields.FindIntKey("uint32_platform").value_or(0));
    ASSERT_TRUE(fields.FindStringKey("bytes_token"));
    EXPECT_EQ(36u, fields.FindStringKey("bytes_token")->size());
  }
  // impl is a local, so it must be unset before it goes out of scope.
  Event4XReportChannel::SetImplForTesting(nullptr);
}

}  // namespace
}  // namespace live
}  // namespace mavel
