// The engine's answers to a speed test and to a link with another room
// reach the pipeline's clients on their dispatcher, with what the engine
// said; the link answers also write their API line.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/test/null_pipeline_client.h"
#include "sdk/vexa/test/pipeline_test_fixture.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "testing/scoped_log_recorder.h"
#include "vexa/internal/room_records.h"

namespace mavel {
namespace vexa {
namespace {

class ResultLineClient : public NullPipelineClient {
 public:
  void OnConnectOtherRoom(const std::string& room_id,
                          const std::string& user_id,
                          ZyMavelError error,
                          const std::string& message) override {
    Note("OnConnectOtherRoom room=" + room_id + " user=" + user_id +
         " code=" + std::to_string(error) + " message=" + message);
  }
  void OnDisconnectOtherRoom(ZyMavelError error,
                             const std::string& message) override {
    Note("OnDisconnectOtherRoom code=" + std::to_string(error) +
         " message=" + message);
  }
  void OnSpeedTest(const ::vexa::SpeedInfo& info,
                   uint32_t finished_count,
                   uint32_t total_count) override {
    Note("OnSpeedTest ip=" + info.ip + " rtt=" + std::to_string(info.rtt) +
         " " + std::to_string(finished_count) + "/" +
         std::to_string(total_count));
  }
  void OnSpeedTest(const ::vexa::SpeedInfo& info) override {
    Note("OnSpeedTest done success=" + std::to_string(info.success) +
         " quality=" + std::to_string(info.quality));
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }

 private:
  void Note(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    seen_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST(PipelineRoomResultsTest, SpeedTestAndCrossRoomAnswersReachTheClients) {
  UseEngineForTesting<FakeVexaEngine>();
  mav_base::Thread runner("pipeline_room_results");
  runner.Start();
  auto pipeline = std::make_unique<Pipeline>(runner.task_runner());
  auto client = std::make_shared<ResultLineClient>();
  pipeline->AddClient(client);
  mav_testing::ScopedLogRecorder log;

  ::vexa::Engine::Client* engine_side = pipeline.get();
  ::vexa::SpeedInfo step;
  step.ip = "127.0.0.9";
  step.rtt = 12;
  engine_side->OnSpeedTest(step, 1, 3);
  ::vexa::SpeedInfo done;
  done.success = true;
  done.quality = 2;
  engine_side->OnSpeedTest(done);
  engine_side->OnJoinOtherRoom("9999", "u2", 0, "ok");
  engine_side->OnJoinOtherRoom("8888", "u3", -3330, "no such room");
  engine_side->OnLeftOtherRoom(0, "left");
  zy_shim::DispatchMainQueueDrain();

  const std::vector<std::string> expected = {
      "OnSpeedTest ip=127.0.0.9 rtt=12 1/3",
      "OnSpeedTest done success=1 quality=2",
      "OnConnectOtherRoom room=9999 user=u2 code=0 message=ok",
      "OnConnectOtherRoom room=8888 user=u3 code=-3330 message=no such room",
      "OnDisconnectOtherRoom code=0 message=left",
  };
  EXPECT_EQ(expected, client->seen());
  EXPECT_TRUE(
      log.Has("OnJoinOtherRoom [room_id:9999|user_id:u2|code:0|"
              "msg:ok]"))
      << log.Text();
  EXPECT_TRUE(log.Has("OnLeftOtherRoom [code:0|msg:left]"));

  runner.task_runner()->DeleteSoon(FROM_HERE, pipeline.release());
  SyncPipelineRunner(runner);
  runner.Stop();
  Pipeline::SetEngineFactoryForTesting(Pipeline::EngineFactory());
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
