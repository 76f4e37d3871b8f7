// The room cloud's frame paths: custom capture checks, render and audio
// frame listeners, snapshots and the older music forms.
#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "gtest/gtest.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/log/log_setting.h"
#include "sdk/vexa/cpp/vexa_cloud.h"
#include "sdk/vexa/test/fake_vexa_engine.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "testing/allocation_counter.h"
#include "testing/console_log_capture.h"
#include "testing/simple_test_tick_clock.h"
#include "video/common/native_pixel_frame_factory.h"

namespace mavel {
namespace {

// Keeps the log lines that contain `filter`.
class LogLines : public IVexaLogCallback {
 public:
  explicit LogLines(std::string filter) : filter_(std::move(filter)) {}
  void onLog(const char* log, VexaLogLevel level, const char*) override {
    std::string line(log);
    if (line.find(filter_) == std::string::npos)
      return;
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::move(lines_);
  }
  // True when exactly one kept line contains `text`; forgets the lines.
  bool TookOne(const std::string& text) {
    std::vector<std::string> lines = Take();
    return lines.size() == 1 && lines[0].find(text) != std::string::npos;
  }

 private:
  const std::string filter_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class CountingRenderer : public IVexaVideoRenderCallback {
 public:
  void onRenderVideoFrame(const char* user,
                          VexaVideoStreamType type,
                          VexaVideoFrame* frame) override {
    ++calls;
    last_user = user;
    last_type = type;
    last_data = frame->data;
    last_format = frame->videoFormat;
  }
  int calls = 0;
  std::string last_user;
  VexaVideoStreamType last_type = VexaVideoStreamTypeBig;
  char* last_data = nullptr;
  VexaVideoPixelFormat last_format = VexaVideoPixelFormat_Unknown;
};

// Attaches `extra_length` bytes to every local frame and writes into the
// samples; keeps what remote frames carry.
class AudioListener : public IVexaAudioFrameCallback {
 public:
  void onCapturedRawAudioFrame(VexaAudioFrame*) override { ++captured; }
  void onLocalProcessedAudioFrame(VexaAudioFrame* frame) override {
    ++local;
    if (frame->data && frame->length > 0)
      frame->data[0] = 0x5a;
    if (extra_length > 0) {
      frame->extraData = extra;
      frame->extraDataLength = extra_length;
    }
  }
  void onRemoteUserAudioFrame(VexaAudioFrame* frame,
                              const char* user) override {
    remote_user = user;
    remote_extra.assign(frame->extraData,
                        frame->extraData + frame->extraDataLength);
  }
  void onMixedPlayAudioFrame(VexaAudioFrame*) override { ++mixed; }

  uint8_t extra[128] = {};
  uint32_t extra_length = 0;
  int captured = 0;
  int local = 0;
  int mixed = 0;
  std::string remote_user;
  std::vector<uint8_t> remote_extra;
};

class SnapshotRecorder : public IVexaCloudCallback {
 public:
  void onSnapshotComplete(const char* user,
                          VexaVideoStreamType type,
                          char* data,
                          uint32_t length,
                          uint32_t width,
                          uint32_t height,
                          VexaVideoPixelFormat format) override {
    events.push_back(
        std::string(user) + " type=" + std::to_string(type) +
        " data=" + (data ? "set" : "null") +
        " length=" + std::to_string(length) + " size=" + std::to_string(width) +
        "x" + std::to_string(height) + " format=" + std::to_string(format));
  }
  std::vector<std::string> events;
};

std::atomic<bool> g_forward_base_lines{false};

class VexaCloudFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vexa::Pipeline::GlobalInitSteps steps;
    steps.start_base =
        mav_base::BindRepeating([](const MavBase::InitParams&) {});
    steps.start_room_engine = mav_base::BindRepeating([] {});
    steps.start_audio_engine = mav_base::BindRepeating([] {});
    vexa::Pipeline::SetGlobalInitStepsForTesting(steps);
    vexa::Pipeline::EngineFactory factory;
    factory.create = mav_base::BindRepeating(
        [](::vexa::Engine::Client* client,
           scoped_refptr<OnlineLogger>) -> ::vexa::Engine* {
          return new vexa::FakeVexaEngine(client);
        });
    factory.destroy = mav_base::BindRepeating([](::vexa::Engine* engine) {
      delete static_cast<vexa::FakeVexaEngine*>(engine);
    });
    vexa::Pipeline::SetEngineFactoryForTesting(factory);
    VexaCloud::SetWarningClockForTesting(&clock_);
    // The engine's start-up is skipped: base lines reach the app's log
    // listener through the callback it would install, during these tests
    // only.
    static const mav_logging::LogCallback* forward =
        new mav_logging::LogCallback(
            mav_base::BindRepeating([](const std::string& line, int severity) {
              if (g_forward_base_lines.load())
                LogSetting::BaseLogCallbackForTesting().Run(line, severity);
            }));
    static const bool logging = [] {
      mav_logging::LoggingSettings settings;
      settings.log_callback = forward;
      return mav_logging::InitLogging(settings);
    }();
    (void)logging;
    g_forward_base_lines.store(true);
  }

  void TearDown() override {
    g_forward_base_lines.store(false);
    VexaCloud::SetWarningClockForTesting(nullptr);
    zy_shim::DispatchMainQueueDrain();
    vexa::Pipeline::SetEngineFactoryForTesting(vexa::Pipeline::EngineFactory());
  }

  // Past the warning gate's interval.
  void NextWarningWindow() {
    clock_.Advance(mav_base::TimeDelta::FromSeconds(6));
  }

  mav_base::SimpleTestTickClock clock_;
};

// Each refused custom frame is named by its reason; within one window the
// gate lets only the first warning through.
TEST_F(VexaCloudFramesTest, SendCustomVideoDataRefusesBadFrames) {
  VexaCloud cloud;
  LogLines log("sendCustomVideoData");
  cloud.setLogCallback(&log);
  char pixels[16] = {};
  VexaTexture texture;
  texture.glTextureId = 5;
  auto buffer_frame = [&pixels] {
    VexaVideoFrame frame;
    frame.videoFormat = VexaVideoPixelFormat_I420;
    frame.bufferType = VexaVideoBufferType_Buffer;
    frame.data = pixels;
    frame.length = sizeof(pixels);
    frame.width = 4;
    frame.height = 2;
    return frame;
  };
  struct Case {
    const char* name;
    void (*change)(VexaVideoFrame*, VexaTexture*);
    const char* warning;
  };
  const Case cases[] = {
      {"zero width", [](VexaVideoFrame* f, VexaTexture*) { f->width = 0; },
       "with invalid param."},
      {"zero height", [](VexaVideoFrame* f, VexaTexture*) { f->height = 0; },
       "with invalid param."},
      {"unknown buffer",
       [](VexaVideoFrame* f, VexaTexture*) {
         f->bufferType = VexaVideoBufferType_Unknown;
       },
       "with invalid param."},
      {"no data", [](VexaVideoFrame* f, VexaTexture*) { f->data = nullptr; },
       "with invalid param."},
      {"no length", [](VexaVideoFrame* f, VexaTexture*) { f->length = 0; },
       "with invalid param."},
      {"texture without id",
       [](VexaVideoFrame* f, VexaTexture* t) {
         f->bufferType = VexaVideoBufferType_Texture;
         t->glTextureId = 0;
         f->texture = t;
       },
       "with invalid param."},
      {"texture",
       [](VexaVideoFrame* f, VexaTexture* t) {
         f->bufferType = VexaVideoBufferType_Texture;
         f->texture = t;
       },
       "texture param is not supported"},
      {"2D texture format",
       [](VexaVideoFrame* f, VexaTexture*) {
         f->videoFormat = VexaVideoPixelFormat_Texture_2D;
       },
       "texture param is not supported"},
      {"unknown format",
       [](VexaVideoFrame* f, VexaTexture*) {
         f->videoFormat = VexaVideoPixelFormat_Unknown;
       },
       "VexaVideoPixelFormat_Unknown"},
      {"format 6",
       [](VexaVideoFrame* f, VexaTexture*) {
         f->videoFormat = static_cast<VexaVideoPixelFormat>(6);
       },
       "VexaVideoPixelFormat_Unknown"},
      {"capture off", [](VexaVideoFrame*, VexaTexture*) {}, "no frame factory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextWarningWindow();
    VexaVideoFrame frame = buffer_frame();
    VexaTexture own = texture;
    c.change(&frame, &own);
    cloud.sendCustomVideoData(VexaVideoStreamTypeBig, &frame);
    cloud.sendCustomVideoData(VexaVideoStreamTypeBig, &frame);  // Gated.
    EXPECT_TRUE(log.TookOne(c.warning));
  }
  NextWarningWindow();
  cloud.sendCustomVideoData(nullptr);
  EXPECT_TRUE(log.TookOne("with invalid param."));
  cloud.setLogCallback(nullptr);
}

// The first two frames after enabling are logged; re-enabling restarts
// the count. Frames of another stream need their own capture.
TEST_F(VexaCloudFramesTest, CustomCaptureCountsFramesPerEnabling) {
  VexaCloud cloud;
  LogLines log("sendCustomVideoData");
  cloud.setLogCallback(&log);
  char pixels[4 * 2 * 3 / 2] = {};
  VexaVideoFrame frame;
  frame.videoFormat = VexaVideoPixelFormat_I420;
  frame.bufferType = VexaVideoBufferType_Buffer;
  frame.data = pixels;
  frame.length = sizeof(pixels);
  frame.width = 4;
  frame.height = 2;
  cloud.enableCustomVideoCapture(true);
  for (int i = 0; i < 3; ++i)
    cloud.sendCustomVideoData(&frame);
  std::vector<std::string> lines = log.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("frame[1]: 4x2"), std::string::npos);
  EXPECT_NE(lines[1].find("frame[2]: 4x2"), std::string::npos);
  cloud.enableCustomVideoCapture(false);
  cloud.enableCustomVideoCapture(true);
  cloud.sendCustomVideoData(&frame);
  EXPECT_TRUE(log.TookOne("frame[1]"));
  cloud.sendCustomVideoData(VexaVideoStreamTypeSub, &frame);
  EXPECT_TRUE(log.TookOne("no frame factory"));
  cloud.enableCustomVideoCapture(false);
  cloud.setLogCallback(nullptr);
}

// Render listeners take I420 or BGRA32 in byte buffers; a null listener
// passes whatever the format.
TEST_F(VexaCloudFramesTest, RenderSettersRefuseFormatsTheyCannotDraw) {
  VexaCloud cloud;
  LogLines log("invalid");
  cloud.setLogCallback(&log);
  CountingRenderer renderer;
  struct Case {
    VexaVideoPixelFormat format;
    VexaVideoBufferType buffer;
    bool with_listener;
    int result;
    const char* text;  // Null: no refusal line.
  };
  const Case cases[] = {
      {VexaVideoPixelFormat_NV21, VexaVideoBufferType_Buffer, true, -1,
       "invalid pixelFormat"},
      {VexaVideoPixelFormat_I420, VexaVideoBufferType_Texture, true, -1,
       "invalid bufferType"},
      {VexaVideoPixelFormat_BGRA32, VexaVideoBufferType_Unknown, true, -1,
       "invalid bufferType"},
      {VexaVideoPixelFormat_I420, VexaVideoBufferType_Buffer, true, 0, nullptr},
      {VexaVideoPixelFormat_BGRA32, VexaVideoBufferType_Buffer, true, 0,
       nullptr},
      {VexaVideoPixelFormat_NV21, VexaVideoBufferType_Texture, false, 0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.buffer));
    IVexaVideoRenderCallback* listener = c.with_listener ? &renderer : nullptr;
    EXPECT_EQ(cloud.setLocalVideoRenderCallback(c.format, c.buffer, listener),
              c.result);
    EXPECT_EQ(c.text ? log.TookOne(c.text) : log.Take().empty(), true);
    EXPECT_EQ(cloud.setRemoteVideoRenderCallback("customer", c.format, c.buffer,
                                                 listener),
              c.result);
    EXPECT_EQ(c.text ? log.TookOne(c.text) : log.Take().empty(), true);
  }
  cloud.setLogCallback(nullptr);
}

std::shared_ptr<video::NativePixelFrame> MakeI420Frame(uint8_t* pixels,
                                                       uint32_t length) {
  video::NativePixelFrameCreateParams params;
  params.pixel_format = video::kPixelFormatI420;
  params.buffer_type = video::kBufferTypeByteBuffer;
  params.width = 4;
  params.height = 2;
  params.data = pixels;
  params.data_length = length;
  return video::CreateNativePixelFrameFactory()->Create(params);
}

// A frame reaches the renderer of its user over the frame's own pixels,
// without a heap block; a user without a renderer gets nothing.
TEST_F(VexaCloudFramesTest, RenderedFramesReachTheirUsersRenderer) {
  VexaCloud::VexaCloudPipelineClient client;
  CountingRenderer local;
  CountingRenderer remote;
  client.SetUserCustomRenderCallback("", &local);
  client.SetUserCustomRenderCallback("customer", &remote);
  uint8_t pixels[12] = {};
  std::shared_ptr<video::NativePixelFrame> frame =
      MakeI420Frame(pixels, sizeof(pixels));
  ASSERT_TRUE(frame);
  const std::string customer = "customer";
  const std::string nobody = "nobody";
  int blocks;
  {
    mav_testing::ScopedAllocationCounter counter;
    client.OnRenderVideoFrame(customer, vexa::internal::kVexaVideoStreamTypeSub,
                              frame);
    client.OnRenderVideoFrame(nobody, vexa::internal::kVexaVideoStreamTypeBig,
                              frame);
    blocks = counter.total();
  }
  EXPECT_EQ(blocks, 0);
  EXPECT_EQ(remote.calls, 1);
  EXPECT_EQ(remote.last_user, "customer");
  EXPECT_EQ(remote.last_type, VexaVideoStreamTypeSub);
  EXPECT_EQ(remote.last_format, VexaVideoPixelFormat_I420);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(remote.last_data),
            frame->GetBufferAddress());
  EXPECT_EQ(local.calls, 0);
  client.SetUserCustomRenderCallback("customer", nullptr);  // Erased.
  client.OnRenderVideoFrame(customer, vexa::internal::kVexaVideoStreamTypeBig,
                            frame);
  EXPECT_EQ(remote.calls, 1);
}

audio::AudioFrame MakeAudioFrame() {
  audio::AudioFrame frame(960);
  std::vector<uint8_t> samples(960, 1);
  frame.SetData(samples.data(), samples.size());
  frame.SetSampleRate(48000);
  frame.SetChannels(1);
  frame.SetTimestampInMs(1234);
  return frame;
}

// The local frame goes to the listener over its own samples without a heap
// block; extra data of up to 100 bytes is attached, longer blocks are not.
TEST_F(VexaCloudFramesTest, LocalAudioFramesCarryExtraDataUpTo100Bytes) {
  VexaCloud::VexaCloudPipelineClient client;
  AudioListener listener;
  client.SetAudioFrameCallback(&listener);
  audio::AudioFrame frame = MakeAudioFrame();
  int blocks;
  {
    mav_testing::ScopedAllocationCounter counter;
    client.OnLocalAudioStreamData(&frame);
    blocks = counter.total();
  }
  EXPECT_EQ(blocks, 0);
  EXPECT_EQ(frame.GetData()[0], 0x5a);  // Changed in place.
  EXPECT_EQ(frame.GetExtraSize(), 0u);

  struct Case {
    uint32_t length;
    size_t attached;
  };
  for (const Case& c : {Case{100, 100}, Case{101, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.length);
    audio::AudioFrame next = MakeAudioFrame();
    listener.extra_length = c.length;
    client.OnLocalAudioStreamData(&next);
    EXPECT_EQ(next.GetExtraSize(), c.attached);
  }
  EXPECT_EQ(listener.local, 4);
  client.OnLocalAudioStreamData(nullptr);  // Ignored.
  client.SetAudioFrameCallback(nullptr);
  client.OnLocalAudioStreamData(&frame);
  EXPECT_EQ(listener.local, 4);
}

// A remote frame's extra data reaches the listener; raw and mixed frames go
// to their own callbacks.
TEST_F(VexaCloudFramesTest, AudioFramesReachTheirCallbacks) {
  VexaCloud::VexaCloudPipelineClient client;
  AudioListener listener;
  client.SetAudioFrameCallback(&listener);
  audio::AudioFrame frame = MakeAudioFrame();
  const uint8_t extra[3] = {7, 8, 9};
  frame.SetExtraData(extra, sizeof(extra));
  client.OnRemoteAudioStreamData(&frame, "customer");
  EXPECT_EQ(listener.remote_user, "customer");
  EXPECT_EQ(listener.remote_extra, (std::vector<uint8_t>{7, 8, 9}));
  client.OnCaptureProcessedData(&frame);
  client.OnPlayoutData(&frame);
  client.OnMixedAllData(&frame);
  EXPECT_EQ(listener.captured, 1);
  EXPECT_EQ(listener.mixed, 1);
}

// Records the events of the adapter's table, as text.
class TableRecorder : public IVexaCloudCallback {
 public:
  void onUserVideoAvailable(const char* user, bool available) override {
    events.push_back(std::string("video ") + user + " " +
                     std::to_string(available));
  }
  void onUserSubStreamAvailable(const char* user, bool available) override {
    events.push_back(std::string("sub ") + user + " " +
                     std::to_string(available));
  }
  void onStatistics(const VexaStatistics& s) override {
    events.push_back("stats up=" + std::to_string(s.upLoss) +
                     " down=" + std::to_string(s.downLoss) +
                     " local=" + std::to_string(s.localStatisticsArraySize) +
                     " remote=" + std::to_string(s.remoteStatisticsArraySize));
  }
  void onUserVoiceVolume(VexaVolumeInfo* volumes,
                         uint32_t count,
                         uint32_t total) override {
    std::string line = "volume total=" + std::to_string(total);
    for (uint32_t i = 0; i < count; ++i) {
      line += std::string(" ") + volumes[i].userId + ":" +
              std::to_string(volumes[i].volume) +
              "/vad=" + std::to_string(volumes[i].vad) +
              "/spectrum=" + std::to_string(volumes[i].spectrumDataLength);
      if (volumes[i].spectrumDataLength > 0)
        line += "@" + std::to_string(volumes[i].spectrumData[0]).substr(0, 3);
    }
    events.push_back(line);
  }
  void onStartPublishMediaStream(const char* task,
                                 int32_t code,
                                 const char*,
                                 void* extra) override {
    events.push_back(std::string("media ") + task + " " + std::to_string(code) +
                     " " + *static_cast<std::string*>(extra));
  }
  void onRemoteAudioStatusUpdated(const char* user,
                                  VexaAVStatusType status,
                                  VexaAVStatusChangeReason reason,
                                  void* extra) override {
    events.push_back(std::string("audio-status ") + user + " " +
                     std::to_string(status) + " " + std::to_string(reason) +
                     (extra ? " extra" : ""));
  }
  std::vector<std::string> events;
};

// The big stream is reported as video, the sub stream on its own, the small
// one not at all; a loss without streams of its direction reads 0; volumes
// carry voice activity and the spectrum; media-stream tasks pass their extra
// text as a string.
TEST_F(VexaCloudFramesTest, AdapterConvertsTheTablesEvents) {
  VexaCloud::VexaCloudPipelineClient client;
  TableRecorder listener;
  client.AddCallback(&listener);
  client.OnUserVideoAvailable("u", vexa::internal::kVexaVideoStreamTypeBig,
                              true);
  client.OnUserVideoAvailable("u", vexa::internal::kVexaVideoStreamTypeSmall,
                              true);
  client.OnUserVideoAvailable("u", vexa::internal::kVexaVideoStreamTypeSub,
                              false);
  vexa::internal::VexaStatistics stats;
  stats.up_loss = 5;
  stats.down_loss = 7;
  client.OnStatsCollected(stats);
  stats.local_statistics.resize(1);
  stats.remote_statistics.resize(2);
  client.OnStatsCollected(stats);
  std::vector<vexa::internal::VexaVolumeInfo> volumes(1);
  volumes[0].user_id = "me";
  volumes[0].volume = 40;
  volumes[0].vad = 1;
  volumes[0].spectrum_data = {0.5f, 0.25f};
  client.OnUserVoiceVolume(volumes, 40);
  client.OnUserVoiceVolume({}, 0);
  client.OnStartPublishMediaStream("task-1", 0, "", "{\"k\":1}");
  client.OnRemoteAudioStatusUpdate(
      "u", vexa::internal::kVexaAVStatusPlaying,
      vexa::internal::kVexaAVStatusChangeReasonRemoteStarted);
  EXPECT_EQ(listener.events,
            (std::vector<std::string>{
                "video u 1", "sub u 0", "stats up=0 down=0 local=0 remote=0",
                "stats up=5 down=7 local=1 remote=2",
                "volume total=40 me:40/vad=1/spectrum=2@0.5", "volume total=0",
                "media task-1 0 {\"k\":1}", "audio-status u 1 5"}));
}

// A snapshot without an image still reaches every listener: null pixels,
// zero sizes, BGRA32.
TEST_F(VexaCloudFramesTest, SnapshotWithoutImageReachesEveryListener) {
  VexaCloud::VexaCloudPipelineClient client;
  SnapshotRecorder first;
  SnapshotRecorder second;
  client.AddCallback(&first);
  client.AddCallback(&second);
  client.OnSnapshotComplete("customer", static_cast<VexaVideoStreamType>(7),
                            nullptr);
  const std::vector<std::string> expected = {
      "customer type=0 data=null length=0 size=0x0 format=3"};
  EXPECT_EQ(first.events, expected);
  EXPECT_EQ(second.events, expected);
}

// The frame-process listener's answer decides whether the engine takes the
// destination frame.
TEST_F(VexaCloudFramesTest, ProcessedFrameIsTakenOnlyWhenTheListenerSaysSo) {
  class Processor : public IVexaVideoFrameCallback {
   public:
    int onProcessVideoFrame(VexaVideoFrame* src, VexaVideoFrame* dst) override {
      ++calls;
      return answer;
    }
    int answer = 0;
    int calls = 0;
  };
  VexaCloud::VexaCloudPipelineClient client;
  uint8_t a[12] = {};
  uint8_t b[12] = {};
  std::shared_ptr<video::NativePixelFrame> source = MakeI420Frame(a, 12);
  std::shared_ptr<video::NativePixelFrame> destination = MakeI420Frame(b, 12);
  const auto big = vexa::internal::kVexaVideoStreamTypeBig;
  EXPECT_EQ(client.OnPreprocessVideoFrame(big, source, destination), nullptr);
  Processor processor;
  client.SetVideoFrameCallback(&processor);
  EXPECT_EQ(client.OnPreprocessVideoFrame(big, source, destination),
            destination);
  processor.answer = 1;
  EXPECT_EQ(client.OnPreprocessVideoFrame(big, source, destination), nullptr);
  EXPECT_EQ(processor.calls, 2);
}

// Writes one line per call.
class RecordingEffects : public ZyAudioEffectManager {
 public:
  explicit RecordingEffects(std::vector<std::string>* lines) : lines_(lines) {}
  void startPlayMusic(AudioMusicParam m) override {
    Add("start " + std::to_string(m.id) + " " + m.path + " loop=" +
        std::to_string(m.loopCount) + " publish=" + std::to_string(m.publish) +
        " short=" + std::to_string(m.isShortFile));
  }
  void stopPlayMusic(int32_t id) override { Add("stop", id); }
  void pausePlayMusic(int32_t id) override { Add("pause", id); }
  void resumePlayMusic(int32_t id) override { Add("resume", id); }
  void setMusicPlayoutVolume(int32_t id, int32_t volume) override {
    Add("playout", id, volume);
  }
  void setMusicPublishVolume(int32_t id, int32_t volume) override {
    Add("publish", id, volume);
  }
  void seekMusicToPosInTime(int32_t id, int32_t pts) override {
    Add("seek", id, pts);
  }
  int64_t getMusicDurationInMS(const char* path) override {
    Add(std::string("duration ") + path);
    return 4200;
  }
  // Not used by the cloud's older forms.
  void setVoiceReverbType(ZyVoiceReverbType) override {}
  void setVoiceChangerType(ZyVoiceChangerType) override {}
  void setVoiceCaptureVolume(int) override {}
  void setVoicePitch(double) override {}
  void setMusicObserver(int, IZyMusicPlayObserver*) override {}
  void setAllMusicVolume(int) override {}
  void setMusicPitch(int, float) override {}
  void setMusicSpeedRate(int, float) override {}
  int64_t getMusicCurrentPosInMS(int) override { return 0; }
  void setMusicScratchSpeedRate(int, float) override {}
  void setPreloadObserver(IZyMusicPreloadObserver*) override {}
  void preloadMusic(AudioMusicParam) override {}

 private:
  void Add(const std::string& line) { lines_->push_back(line); }
  void Add(const char* name, int32_t id) {
    Add(std::string(name) + " " + std::to_string(id));
  }
  void Add(const char* name, int32_t id, int32_t value) {
    Add(std::string(name) + " " + std::to_string(id) + " " +
        std::to_string(value));
  }
  std::vector<std::string>* const lines_;
};

// Background music uses its fixed id; the effect forms act only on the
// effects started with playAudioEffect and not stopped, in ascending order.
TEST_F(VexaCloudFramesTest, OlderMusicFormsUseTheEffectManager) {
  VexaCloud cloud;
  std::vector<std::string> lines;
  cloud.SetAudioEffectManagerForTesting(
      std::make_unique<RecordingEffects>(&lines));
  cloud.playBGM(nullptr);  // Nothing.
  cloud.playBGM("/music/bgm.mp3");
  cloud.setBGMVolume(60);
  cloud.setBGMPosition(1500);
  cloud.pauseBGM();
  cloud.resumeBGM();
  EXPECT_EQ(cloud.getBGMDuration("/music/bgm.mp3"), 4200);
  cloud.stopBGM();
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "start 99999990 /music/bgm.mp3 loop=0 publish=1 short=0",
                "playout 99999990 60", "publish 99999990 60",
                "seek 99999990 1500", "pause 99999990", "resume 99999990",
                "duration /music/bgm.mp3", "stop 99999990"}));
  lines.clear();

  VexaAudioEffectParam effect;
  effect.path = "/music/ding.wav";
  effect.loopCount = 2;
  effect.publish = true;
  effect.volume = 70;
  for (int id : {9, 2, 5}) {
    effect.effectId = id;
    cloud.playAudioEffect(&effect);
  }
  cloud.playAudioEffect(nullptr);  // Nothing.
  EXPECT_EQ(lines[0], "playout 9 70");
  EXPECT_EQ(lines[1], "publish 9 70");
  EXPECT_EQ(lines[2], "start 9 /music/ding.wav loop=2 publish=1 short=1");
  EXPECT_EQ(lines.size(), 9u);
  lines.clear();
  cloud.getAudioEffectManager()->startPlayMusic(AudioMusicParam{
      .id = 1, .path = "/music/direct.wav"});  // Not remembered.
  cloud.stopAudioEffect(9);
  cloud.setAllAudioEffectsVolume(30);
  cloud.stopAllAudioEffects();
  cloud.stopAllAudioEffects();  // None left.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "start 1 /music/direct.wav loop=0 publish=0 short=0",
                       "stop 9", "playout 2 30", "publish 2 30", "playout 5 30",
                       "publish 5 30", "stop 2", "stop 5"}));
}

// The level is the face's numbering (info 2, warning 3, error 4), not the
// log settings' (info 1, warning 2, error 3).
TEST_F(VexaCloudFramesTest, LogLevelUsesTheFacesNumbering) {
  const int before = mav_logging::GetMinLogLevel();
  VexaCloud cloud;
  struct Case {
    VexaLogLevel level;
    bool info, warning, error;
  };
  for (const Case& c : {Case{kVexaLogLevelInfo, true, true, true},
                        Case{kVexaLogLevelWarn, false, true, true},
                        Case{kVexaLogLevelError, false, false, true}}) {
    SCOPED_TRACE(c.level);
    cloud.setLogLevel(c.level);
    EXPECT_EQ(LOG_IS_ON(INFO), c.info);
    EXPECT_EQ(LOG_IS_ON(WARNING), c.warning);
    EXPECT_EQ(LOG_IS_ON(ERROR), c.error);
  }
  // Back to the test binary's own levels.
  mav_logging::SetMinLogLevel(before);
  mav_logging::SetMinConsoleLogLevel(
      mav_testing::DefaultConsoleLogLevelForTesting());
}

// Messages and frames without data are refused before the pipeline.
TEST_F(VexaCloudFramesTest, MessagesWithoutDataAreRefused) {
  VexaCloud cloud;
  const uint8_t byte = 1;
  EXPECT_FALSE(cloud.sendCustomCmdMsg(1, nullptr, 4, true, true));
  EXPECT_FALSE(cloud.sendCustomCmdMsg(1, &byte, 0, true, true));
  EXPECT_FALSE(cloud.sendSEIMsg(nullptr, 4, 1));
  EXPECT_FALSE(cloud.sendSEIMsg(&byte, 0, 1));
  EXPECT_EQ(cloud.getBGMDuration(nullptr), 0);
  EXPECT_EQ(cloud.mixExternalAudioFrame(nullptr), -1);
  cloud.sendCustomAudioData(nullptr);           // Ignored.
  cloud.getCustomAudioRenderingFrame(nullptr);  // Ignored.
  cloud.showDebugView(3);                       // Ignored.
}

// The image operations reach the pipeline: the mute image on the big
// stream, the watermark on the normalised stream with its ratios.
TEST_F(VexaCloudFramesTest, ImageOperationsReachThePipeline) {
  VexaCloud cloud;
  LogLines mute("SetMuteImage");
  LogLines watermark("SetWatermark");
  struct Both : IVexaLogCallback {
    void onLog(const char* log, VexaLogLevel level, const char* m) override {
      a->onLog(log, level, m);
      b->onLog(log, level, m);
    }
    LogLines* a;
    LogLines* b;
  } both;
  both.a = &mute;
  both.b = &watermark;
  cloud.setLogCallback(&both);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  VexaImageBuffer image;
  image.buffer = reinterpret_cast<const char*>(bytes);
  image.length = sizeof(bytes);
  cloud.setVideoMuteImage(&image, 10);
  cloud.setVideoMuteImage(nullptr, 15);
  cloud.setWaterMark(static_cast<VexaVideoStreamType>(9), "/no/such.png",
                     VexaWaterMarkSrcTypeFile, 0, 0, 0.25f, 0.5f, 0.125f, true);
  cloud.setWaterMark(VexaVideoStreamTypeSub, nullptr, VexaWaterMarkSrcTypeData,
                     1, 1, 0, 0, 0, false);
  cloud.setLogCallback(nullptr);
  const std::vector<std::string> mutes = mute.Take();
  ASSERT_EQ(mutes.size(), 2u);
  EXPECT_NE(mutes[0].find("BigStream"), std::string::npos) << mutes[0];
  EXPECT_NE(mutes[0].find("10"), std::string::npos) << mutes[0];
  EXPECT_NE(mutes[1].find("15"), std::string::npos) << mutes[1];
  const std::vector<std::string> marks = watermark.Take();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_NE(marks[0].find("BigStream"), std::string::npos) << marks[0];
  EXPECT_NE(marks[0].find("0.250000"), std::string::npos) << marks[0];
  EXPECT_NE(marks[0].find("0.125000"), std::string::npos) << marks[0];
  EXPECT_NE(marks[1].find("SubStream"), std::string::npos) << marks[1];
}

}  // namespace
}  // namespace mavel
