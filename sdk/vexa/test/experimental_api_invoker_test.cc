/*
 * Checks how ExperimentalApiInvoker turns a JSON request, an "api" name with its "params", into
 * calls on an ExperimentalCommandTarget. A recording target writes each call down as text; the
 * fixture sends a request, drains the task runner and takes the notes, so a test compares the full
 * call list of one request. Most tests are tables that pair a request with its calls and, where
 * one is expected, a log text. Others cover the invoker's static command lists, the app listeners,
 * whose swap and engine call happen at different moments, and the log line written for a request.
 */
#include "sdk/vexa/experimental_api_invoker.h"

#include <stdint.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "gtest/gtest.h"
#include "mavel_base/log/online_logger.h"
#include "sdk/vexa/experimental_command_target.h"
#include "shims/uikit/ui_image.h"
#include "testing/scoped_log_recorder.h"
#include "testing/test_simple_task_runner.h"
#include "video/common/video_producer_impl.h"

namespace mavel {
namespace vexa {
namespace experimental_api_invoker_test {
namespace {

// A missing value is written as "-" so that it differs from a present 0. A setFramework request
// with only component 3 therefore reads "Framework - 3".
std::string OptText(const mav_base::Optional<uint32_t>& value) {
  return value ? std::to_string(*value) : "-";
}

// Notes every call with its arguments, in order.
class RecordingTarget : public ExperimentalCommandTarget {
 public:
  // Swapping under the lock hands over the notes and empties the list in one step. Each call
  // returns only what arrived since the last one, which lets a test send several requests through
  // one target without mixing their calls.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }

  // This and the members below are what the target answers or keeps for a test. They are not
  // covered by the mutex, so a test sets them before it sends the request that reads them.
  int64_t echo_delay = 0;
  EffectResult effect_result = EffectResult::kDone;
  // One answer for all streams: HasProducer ignores its stream argument, so a test cannot give one
  // stream a producer and deny it to another.
  bool has_producer = true;
  // Indexed by the stream number itself. An entry left unset answers that the stream has no
  // capture source.
  mav_base::Optional<int> capture_source[3];
  ServerAudioPlayConfig stored_play_config;
  // Held weakly, so the target never keeps an adapter alive. To call one, a test locks it first
  // and checks the result.
  std::weak_ptr<::vexa::AudioPacketExtraDataInterface> packet_listener;
  std::weak_ptr<::vexa::EncodedDataInterface> encoded_listener;

  void SetAecLevel(int level) override { Note("AecLevel", level); }
  void SetAnsLevel(int level) override { Note("AnsLevel", level); }
  void SetAgcLevel(int level) override { Note("AgcLevel", level); }
  void SetAIDenoiseEnabled(bool enable) override { Note("AIDenoise", enable); }
  void SetDspCustomImplement(int64_t c, int64_t d) override {
    Note("DspCustom", c, d);
  }
  void SetProcessorCustomImplement(int64_t c, int64_t d) override {
    Note("ProcessorCustom", c, d);
  }
  void SetExternalAudioReferenceEnabled(bool enable) override {
    Note("ExternalReference", enable);
  }
  void AppendExternalAudioReferencePCM(const void* data,
                                       int size,
                                       int rate,
                                       int channels) override {
    // The address is written as a number and never read through, which lets the tests send
    // invented addresses such as 4294967296 without any buffer behind them.
    Note("AppendReference", reinterpret_cast<intptr_t>(data), size, rate,
         channels);
  }
  int64_t GetEchoDelayInMS() override {
    // Noted although it changes nothing, so that a test can show the question reached the target.
    // The other questions, GetStoredAudioPlayConfig, HasProducer and GetCaptureSource, answer
    // without a note and so do not appear in the expected calls.
    Note("GetEchoDelay");
    return echo_delay;
  }
  void EnableHowlingDetect(bool enable) override {
    Note("HowlingDetect", enable);
  }
  void EnableHowlingSuppression(bool enable) override {
    Note("HowlingSuppression", enable);
  }
  void SetAudioEngineChorus(bool enable) override {
    Note("EngineChorus", enable);
  }
  void SetLowLatencyModeEnabled(bool enable) override {
    Note("LowLatency", enable);
  }
  void SetBluetoothA2DPEnabled(bool enable) override { Note("A2DP", enable); }
  void SetSpatializerAttenuationCurve(float ratio) override {
    Note("Attenuation", ratio);
  }
  void SetAudioQualityByCustom(const audio::AudioQualityParams& q) override {
    // The position in the text is the only label. "Quality 48000 2 0 1 2 1 0" is sample rate,
    // channels, bitrate, encode mode, bitrate mode, system volume type and quality; a change of
    // order here breaks the expected texts.
    Note("Quality", q.sample_rate, q.channels, q.bitrate, q.encode_mode,
         q.bitrate_mode, q.system_volume_type, q.audio_quality);
  }
  void SetLocalAudioMuteMode(int mode) override { Note("MuteMode", mode); }
  void SetBgmPublishDelay(int delay) override { Note("BgmDelay", delay); }
  void SetMixExternalAudioPublishDelay(int delay) override {
    Note("MixDelay", delay);
  }
  EffectResult PreloadMusic(const ExperimentalMusicPreload& m) override {
    // The call is noted before effect_result is returned, so a request answered with kNoPipeline
    // still leaves its note; the failure itself can only be seen in the log. In "Preload 7 /m.mp3
    // 0 1 0 1500 0 0" the 1500 is the start time.
    Note("Preload", m.id, m.path, m.loop_count, m.publish, m.cache_clean_mode,
         m.start_time_ms, m.end_time_ms, m.enable_seek_precisely);
    return effect_result;
  }
  EffectResult SetMusicActiveSoundChannel(int64_t id, int channel) override {
    Note("MusicChannel", id, channel);
    return effect_result;
  }
  void StartLocalRecording(
      const internal::VexaLocalRecordingParams& p) override {
    Note("StartRecording", p.file_path, p.record_type, p.interval);
  }
  void StopLocalRecording() override { Note("StopRecording"); }
  ServerAudioPlayConfig GetStoredAudioPlayConfig() override {
    return stored_play_config;
  }
  void EnableBlackStream(const video::VideoCaptureParams& p,
                         bool enable) override {
    // The black picture, as its size.
    std::string image = "none";
    // Each step may come up empty: no image in the params, an image that is not a still one, or a
    // still one without a picture. All of these leave the text at "none"; only a real picture is
    // written as its size.
    if (p.image) {
      const auto* still =
          dynamic_cast<const video::VideoStillImageHandle*>(p.image->get());
      std::shared_ptr<zy_shim::UIImage> picture =
          still && still->image() ? still->image()->get() : nullptr;
      if (picture) {
        image = std::to_string(static_cast<int>(picture->size().width)) +
                "x" + std::to_string(static_cast<int>(picture->size().height));
      }
    }
    // A missing width, height or mode is written as -1, so "BlackStream 0 3 -1 -1 -1 none" shows
    // that switching the stream off passes none of them on.
    Note("BlackStream", enable, p.source, p.width.value_or(-1),
         p.height.value_or(-1), p.mode.value_or(-1), image);
  }
  void SetEncodeParams(int stream,
                       const internal::VexaVideoEncParams& p) override {
    // The text serves only to count and order the calls; the encoder tests read the fields from
    // the copy in last_enc, so they do not depend on the wording of ToDebugString.
    Note("EncodeParams", stream, p.ToDebugString());
    last_enc = p;
  }
  void SetEncoderStrategy(int stream, int strategy) override {
    Note("EncoderStrategy", stream, strategy);
  }
  void SetDecoderStrategy(int codec) override {
    Note("DecoderStrategy", codec);
  }
  void EnableBackgroundDecoding(bool enable) override {
    Note("BackgroundDecoding", enable);
  }
  void SetExposureTargetBias(float bias) override { Note("Exposure", bias); }
  void SetCaptureResolution(int w, int h) override {
    Note("CaptureResolution", w, h);
  }
  void SetHWEncoderDeviceRelatedParams(int stream,
                                       const std::string& text) override {
    Note("HWEncoder", stream, text);
  }
  void SetHWDecoderDeviceRelatedParams(const std::string& text) override {
    Note("HWDecoder", text);
  }
  void EnableHevc(int stream, bool enable) override {
    Note("Hevc", stream, enable);
  }
  void SetPipelineCaptureParams(const video::VideoCaptureParams& p) override {
    Note("PipelineCapture", p.source, p.mode.value_or(-1));
  }
  bool HasProducer(int stream) override { return has_producer; }
  void UpdateRoiConfig(int stream,
                       const std::vector<video::RoiConfigInfo>& roi) override {
    // Each region becomes "x,y,width,height,strength;" in list order. An empty list leaves "Roi 0
    // " with a space at its end, and the expected text has to carry that space too. The cast makes
    // the strength print as a number.
    std::ostringstream out;
    for (const auto& r : roi)
      out << r.x << "," << r.y << "," << r.width << "," << r.height << ","
          << static_cast<int>(r.strength) << ";";
    Note("Roi", stream, out.str());
  }
  void EnableRoiEncoding(int stream, bool enable) override {
    Note("RoiEncoding", stream, enable);
  }
  mav_base::Optional<int> GetCaptureSource(int stream) override {
    // The stream is used as the index without a check, so it has to be 0, 1 or 2.
    return capture_source[stream];
  }
  void SetProducerCaptureParams(int stream,
                                const video::VideoCaptureParams& p) override {
    // Three states share one number: -1 means the request did not touch auto-rotation, 0 switches
    // it off and 1 switches it on.
    Note("ProducerCapture", stream, p.source,
         p.is_screen_auto_rotate ? static_cast<int>(*p.is_screen_auto_rotate)
                                 : -1);
    // The second note appears only when a strategy is set, so one call can leave two lines. A
    // window strategy of 1 on stream 2 gives "ProducerCapture 2 2 -1" and then "WindowStrategy 2
    // 1".
    if (p.window_capturer_strategy)
      Note("WindowStrategy", stream, *p.window_capturer_strategy);
  }
  void SetHomeOrientation(int orientation) override {
    Note("HomeOrientation", orientation);
  }
  void SetLocalRenderParams(const video::RenderParams& p) override {
    // The colour is printed as a signed number here and as an unsigned one in
    // SetRemoteBackgroundColor. One request with 4278190335 therefore reads -16776961 here
    // (4278190335 minus 4294967296) and 4278190335 there.
    Note("LocalRender", p.background_color.value_or(-1));
  }
  void SetRemoteBackgroundColor(uint32_t color) override {
    Note("RemoteBackground", color);
  }
  void SetCustomRenderMode(int mode) override { Note("CustomRender", mode); }
  void SetAppDisplayRotation(int rotation) override {
    Note("DisplayRotation", rotation);
  }
  void SetCacheParams(const ::vexa::CacheParams& p) override {
    Note("Cache", p.min_cache, p.max_cache, p.third_cache, p.fourth_cache,
         p.chorus, p.chorus_jitter_limit);
  }
  void SetChorusParam(const ::vexa::ChorusParam& p) override {
    Note("ChorusParam", p.enabled, p.value);
  }
  void SetEngineAudioPacketExtraDataListener(
      const mav_base::Optional<
          std::weak_ptr<::vexa::AudioPacketExtraDataInterface>>& listener)
      override {
    // The note records whether the engine was given a listener at all: 1 for a new adapter, 0 for
    // a removal. It does not tell one adapter from another.
    Note("EnginePacketListener", listener.has_value());
    // A removal puts an empty pointer back, so a test cannot reach a former adapter through the
    // target afterwards.
    packet_listener = listener ? *listener : decltype(packet_listener)();
  }
  void SetEngineEncodedDataProcessingListener(
      const mav_base::Optional<std::weak_ptr<::vexa::EncodedDataInterface>>&
          listener) override {
    Note("EngineEncodedListener", listener.has_value());
    encoded_listener = listener ? *listener : decltype(encoded_listener)();
  }
  void SetPerformanceMode(int mode) override { Note("Performance", mode); }
  void SetLeaveRoomOnTerminateEnable(bool enable) override {
    Note("LeaveOnTerminate", enable);
  }
  void SendJsonCmd(const std::string& json) override { Note("JsonCmd", json); }
  void SetPreferLocalIPStack(int stack) override { Note("IPStack", stack); }
  void SetEnv(uint32_t app, int env) override { Note("Env", app, env); }
  void SetLogUploadMode(int mode) override { Note("LogUpload", mode); }
  void AddMonitorEvent(const ::vexa::EventReport& r) override {
    // An empty message still gets its separating space, which is why the expected text has two
    // spaces in "MonitorEvent 100000  0".
    Note("MonitorEvent", r.event_id, r.message, r.value, OptText(r.param1),
         OptText(r.param2), r.extra.value_or("-"));
  }
  void SetFramework(mav_base::Optional<uint32_t> f,
                    mav_base::Optional<uint32_t> c) override {
    Note("Framework", OptText(f), OptText(c));
  }
  void SetQosConfigParams(const ::vexa::QosConfigParams& p) override {
    Note("Qos", p.control_mode, OptText(p.preference), OptText(p.app_scene));
  }
  void LeaveOtherRoom(const ::vexa::CrossRoomLinkMicParams& p) override {
    // Empty strings print as nothing between their separators, so runs of spaces carry meaning.
    // Four empty strings followed by 1 and 1 give "LeaveOtherRoom", five spaces and "1 1";
    // trimming the expected texts would break the comparison.
    Note("LeaveOtherRoom", p.origin_room_id, p.destination_room_id, p.user_id,
         p.sign, p.numeric_room_id, p.link_type);
  }
  void UpdatePrivateMapKey(const std::string& key) override {
    Note("PrivateMapKey", key);
  }
  void SetMixStreamSeiMode(int mode) override { Note("MixSei", mode); }
  void SetFixedTransportProtocol(int protocol) override {
    Note("Transport", protocol);
  }
  void SetCheckDuplicateEnterRoom(bool check) override {
    Note("CheckDuplicate", check);
  }
  void SetSeiPayloadType(int type) override { Note("SeiPayload", type); }
  void SetRoomType(int type) override { Note("RoomType", type); }
  void KeepCapturingAfterExiting(bool audio, bool video) override {
    Note("KeepCapturing", audio, video);
  }
  void ReportOnlineLog(int level,
                       const std::string& msg,
                       const std::string& more) override {
    Note("OnlineLog", level, msg, more);
  }

  // Overwritten as a whole by each SetEncodeParams, so a field absent from the newest request is
  // absent here too. It keeps its former value when a request makes no such call, and it is
  // written without the lock.
  internal::VexaVideoEncParams last_enc;

 private:
  template <typename... Args>
  void Note(const char* name, const Args&... args) {
    // A new stream for each note keeps formatting from carrying over. Booleans print as 0 and 1,
    // which is the form used in the expected texts, and each argument is preceded by one space.
    std::ostringstream out;
    out << name;
    ((out << " " << args), ...);
    // The text is finished before the lock is taken; the lock covers only the list, which Take may
    // empty from another thread.
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(out.str());
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

// The test framework builds a new fixture for each test, so runner, target and invoker start fresh
// and nothing set by one test reaches the next. Within a test the cases of a table share them.
class ExperimentalApiInvokerTest : public ::testing::Test {
 protected:
  ExperimentalApiInvokerTest() {
    auto target = std::make_unique<RecordingTarget>();
    // The raw pointer has to be taken before the unique_ptr is moved into the invoker, which owns
    // the target from then on. The tests keep using this pointer to set answers and read notes.
    target_ = target.get();
    invoker_ =
        std::make_unique<ExperimentalApiInvoker>(std::move(target), runner_);
  }

  // The calls one request makes, its queued engine halves run.
  Calls Run(const std::string& json) {
    // The order matters: a request may make some calls at once and post others to the runner, so
    // taking the notes before the drain would lose the posted ones. The text CallAPI returns is
    // dropped here; a test interested in it calls the invoker directly.
    invoker_->CallAPI(json);
    runner_->RunUntilIdle();
    return target_->Take();
  }

  scoped_refptr<mav_base::TestSimpleTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>();
  // Not owned. It is valid only as long as invoker_ lives, so a test that resets the invoker must
  // not touch it afterwards.
  RecordingTarget* target_ = nullptr;
  std::unique_ptr<ExperimentalApiInvoker> invoker_;
};

TEST(ExperimentalApiTablesTest, CommandsFlagsAndListsAreTheDocumentedOnes) {
  // Compared as a whole with the invoker's table, order included, so adding, renaming or moving a
  // command there needs the same change here.
  const std::vector<std::string> kNames = {"exitRoomWhenTerminate",
                                           "SetAudioCacheParams",
                                           "sendJsonCMD",
                                           "setAudioQualityEx",
                                           "enableAudioAEC",
                                           "enableAudioANS",
                                           "enableAudioAGC",
                                           "enableExternalAudioReference",
                                           "appendExternalReferencePCM",
                                           "enableBlackStream",
                                           "setVideoEncodeParamEx",
                                           "setDecoderStrategy",
                                           "enableBackgroundDecoding",
                                           "setExposureTargetBias",
                                           "setCaptureResolution",
                                           "setMediaCodecConfig",
                                           "setScreenCaptureCropRect",
                                           "enableHevcEncode",
                                           "setPreferLocalIPStack",
                                           "setNetEnv",
                                           "setPerformanceMode",
                                           "setLogUploadMode",
                                           "checkDuplicateEnterRoom",
                                           "reportOnlineLog",
                                           "addCustomMonitorEvent",
                                           "setSEIPayloadType",
                                           "setLocalAudioMuteMode",
                                           "setFramework",
                                           "setRoomType",
                                           "setEncodedDataProcessingListener",
                                           "setAudioCacheType",
                                           "enableChorus",
                                           "setLowLatencyModeEnabled",
                                           "setAudioDeviceCaptureParams",
                                           "setQosAppScene",
                                           "disconnectOtherRoom",
                                           "updatePrivateMapKey",
                                           "updateROIConfig",
                                           "setStereoCaptureStrategy",
                                           "setCustom3aImplement",
                                           "startRecordAudioMessage",
                                           "stopRecordAudioMessage",
                                           "setScreenCaptureAutoRotateEnabled",
                                           "cameraPreviewOrientation",
                                           "preloadMusic",
                                           "setAudioPacketExtraDataListener",
                                           "keepCapturingAfterExiting",
                                           "enableHowlingDetect",
                                           "enableHowlingSuppression",
                                           "setMixStreamSeiMode",
                                           "enableBluetoothA2DP",
                                           "setMixExternalAudioDelay",
                                           "setViewBackgroundColor",
                                           "enableAIDenoise",
                                           "setCustomRenderMode",
                                           "set3DSpatialAttenuationCurve",
                                           "setFixedTransportProtocol",
                                           "setBgmPublishDelay",
                                           "WendixLog",
                                           "setWindowCaptureStrategy",
                                           "setCameraAPIType",
                                           "setMusicActiveSoundChannel",
                                           "setAppDisplayRotation"};
  // Its own order does not matter, because the expected list is rebuilt in the order of kNames
  // further down.
  const std::vector<std::string> kUploaded = {
      "setAudioQualityEx",
      "enableAudioAEC",
      "enableAudioANS",
      "enableAudioAGC",
      "enableBlackStream",
      "setVideoEncodeParamEx",
      "setDecoderStrategy",
      "setExposureTargetBias",
      "setCaptureResolution",
      "setMediaCodecConfig",
      "setScreenCaptureCropRect",
      "setPerformanceMode",
      "checkDuplicateEnterRoom",
      "setLocalAudioMuteMode",
      "setEncodedDataProcessingListener",
      "setQosAppScene",
      "disconnectOtherRoom",
      "setStereoCaptureStrategy",
      "setCustom3aImplement",
      "setScreenCaptureAutoRotateEnabled",
      "preloadMusic",
      "enableBluetoothA2DP",
      "setCustomRenderMode"};
  std::vector<std::string> names;
  std::vector<std::string> uploaded;
  // One pass collects every name and, apart from that, the names with the upload flag, so both
  // lists keep the table's order.
  for (const auto& info : ExperimentalApiInvoker::CommandsWithoutResult()) {
    names.push_back(info.name);
    if (info.upload)
      uploaded.push_back(info.name);
  }
  EXPECT_EQ(names, kNames);
  std::vector<std::string> expected_uploaded;
  // Filtering kNames puts the uploaded names in table order, which the vector comparison needs.
  for (const std::string& name : kNames) {
    if (std::find(kUploaded.begin(), kUploaded.end(), name) != kUploaded.end())
      expected_uploaded.push_back(name);
  }
  EXPECT_EQ(uploaded, expected_uploaded);
  // The loop above silently skips a kUploaded entry that is not in kNames, for example a misspelt
  // one, and the two lists could still match. The size comparison catches that.
  EXPECT_EQ(uploaded.size(), kUploaded.size());
  // The command with a result is kept in a list of its own and does not occur in kNames.
  EXPECT_EQ(ExperimentalApiInvoker::CommandsWithResult(),
            std::vector<std::string>{"getEchoDelayInMS"});
  EXPECT_EQ(
      ExperimentalApiInvoker::SensitiveCommands(),
      (std::vector<std::string>{"updatePrivateMapKey", "disconnectOtherRoom",
                                "startRecordAudioMessage"}));
  // The order counts here as well. getEchoDelayInMS belongs to this list although it is not among
  // the commands without a result.
  EXPECT_EQ(
      ExperimentalApiInvoker::NoThreadSwitchCommands(),
      (std::vector<std::string>{
          "setEncodedDataProcessingListener", "setAudioPacketExtraDataListener",
          "WendixLog", "getEchoDelayInMS", "appendExternalReferencePCM"}));
  EXPECT_EQ(ExperimentalApiInvoker::NoLogCommands(),
            (std::vector<std::string>{"WendixLog", "updateROIConfig",
                                      "appendExternalReferencePCM"}));
}

// A request that may stay on the caller's thread has to be recognised from its text before
// anything runs. This covers the five listed commands and the texts that must not be taken for one
// of them.
TEST(ExperimentalApiTablesTest, ThreadDecisionReadsTheCommandName) {
  struct Case {
    const char* json;
    bool caller;
  };
  // Names match exactly, so "getechodelayinms" is refused, and "params" is not needed for a match.
  // A name that is not a string, an array around the right name and text that is not JSON all
  // answer false instead of failing.
  const Case kCases[] = {
      {R"({"api":"setEncodedDataProcessingListener"})", true},
      {R"({"api":"setAudioPacketExtraDataListener","params":{}})", true},
      {R"({"api":"WendixLog"})", true},
      {R"({"api":"getEchoDelayInMS"})", true},
      {R"({"api":"appendExternalReferencePCM","params":{}})", true},
      {R"({"api":"setRoomType","params":{"type":1}})", false},
      {R"({"api":"getechodelayinms"})", false},
      {R"({"api":7})", false},
      {R"(["getEchoDelayInMS"])", false},
      {"not json", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ExperimentalApiInvoker::NeedExecuteWithoutThreadSwitch(c.json),
              c.caller);
  }
}

TEST(ExperimentalApiTablesTest, IsEnableAndGetDoubleReadTheirTypes) {
  struct EnableCase {
    const char* json;
    mav_base::Optional<bool> enable;
  };
  // Booleans and whole numbers count, and any nonzero number is true, so -3 enables. A string, the
  // floating-point 1.0 and a missing key give no value, which callers can tell from false; the
  // empty braces stand for that.
  const EnableCase kEnable[] = {
      {R"({"enable":true})", true},
      {R"({"enable":false})", false},
      {R"({"enable":0})", false},
      {R"({"enable":-3})", true},
      {R"({"enable":"yes"})", {}},
      {R"({"enable":1.0})", {}},
      {R"({})", {}},
  };
  for (const EnableCase& c : kEnable) {
    SCOPED_TRACE(c.json);
    mav_base::Optional<mav_base::Value> value =
        mav_base::JSONReader::Read(c.json);
    // Has to stop the test on failure, because the next line takes the address of the parsed
    // value.
    ASSERT_TRUE(value);
    EXPECT_EQ(ExperimentalApiInvoker::IsEnable(&*value), c.enable);
  }
  // A null value gives no answer instead of being read through, so a command may pass on a lookup
  // that found nothing.
  EXPECT_FALSE(ExperimentalApiInvoker::IsEnable(nullptr));

  struct DoubleCase {
    const char* json;
    mav_base::Optional<double> number;
  };
  // A whole number is widened, 3 to 3.0. Strings and booleans are refused, even "1" and true.
  const DoubleCase kDouble[] = {
      {R"({"v":3})", 3.0},  {R"({"v":-0.25})", -0.25},
      {R"({"v":"1"})", {}}, {R"({"v":true})", {}},
      {R"({})", {}},
  };
  for (const DoubleCase& c : kDouble) {
    SCOPED_TRACE(c.json);
    mav_base::Optional<mav_base::Value> value =
        mav_base::JSONReader::Read(c.json);
    ASSERT_TRUE(value);
    EXPECT_EQ(ExperimentalApiInvoker::GetDouble(&*value, "v"), c.number);
  }
  EXPECT_FALSE(ExperimentalApiInvoker::GetDouble(nullptr, "v"));
}

// The calls are compared exactly, with an empty list for a request that must have no effect. The
// log text is only searched for; leaving it empty means that the log is not checked, not that
// nothing may be written.
struct HandlerCase {
  const char* json;
  Calls calls;
  // A log text the request writes, or empty.
  const char* line;
};

// Audio commands: each one's effect and one refusal.
TEST_F(ExperimentalApiInvokerTest, AudioCommands) {
  // With the stored play config at its defaults, the Cache texts below end in "200 500 0 40"; the
  // commands change only the two times in front.
  target_->stored_play_config = ServerAudioPlayConfig();
  // A bitrate of 64 arrives as 65536 (64 times 1024), while the string "64" is passed over and
  // leaves 0. For echo cancellation, enable 0 sends level 0 even beside a level of 80, a missing
  // level means 100, and 250 passes without a limit. A ratio of -0.00001 is refused but -0.000001
  // is let through, so the check for "at least 0" has a small tolerance. enableChorus without an
  // audioSource has already made its first call when it logs the refusal.
  const std::vector<HandlerCase> kCases = {
      {R"({"api":"setAudioQualityEx","params":{"bitrate":64}})",
       {"Quality 0 0 65536 0 0 -1 0"},
       ""},
      {R"({"api":"setAudioQualityEx","params":{"sampleRate":48000,"channel":2,
          "bitrate":"64","encodeMode":1,"bitrateMode":2,"systemVolumeType":1}})",
       {"Quality 48000 2 0 1 2 1 0"},
       ""},
      {R"({"api":"enableAudioAEC","params":{"enable":0,"level":80}})",
       {"AecLevel 0"},
       ""},
      {R"({"api":"enableAudioAEC","params":{"enable":true}})",
       {"AecLevel 100"},
       ""},
      {R"({"api":"enableAudioAEC","params":{"enable":1,"level":250}})",
       {"AecLevel 250"},
       ""},
      {R"({"api":"enableAudioANS","params":{"enable":"yes"}})",
       {},
       "enableAudioANS[lack parameter or illegal type]: enable."},
      {R"({"api":"enableAudioANS","params":{"enable":1,"level":30}})",
       {"AnsLevel 30"},
       ""},
      {R"({"api":"enableAudioAGC","params":{"enable":true}})",
       {"AgcLevel 100"},
       ""},
      {R"({"api":"enableAudioAGC","params":{}})",
       {},
       "enableAudioAGC[lack parameter or illegal type]: enable."},
      {R"({"api":"enableAIDenoise","params":{"enable":true}})",
       {"AIDenoise 1"},
       ""},
      {R"({"api":"enableAIDenoise","params":{}})",
       {},
       "SetAIDenoiseEnabled: get enable failed."},
      {R"({"api":"enableExternalAudioReference","params":{"enable":1}})",
       {"ExternalReference 1"},
       ""},
      {R"({"api":"enableExternalAudioReference","params":{}})",
       {},
       "enableExternalAudioReference[lack parameter or illegal type]: "
       "enable."},
      {R"({"api":"enableHowlingDetect","params":{"enable":false}})",
       {"HowlingDetect 0"},
       ""},
      {R"({"api":"enableHowlingDetect","params":{}})",
       {},
       "EnableHowlingDetect: get enable failed."},
      {R"({"api":"enableHowlingSuppression","params":{"enable":true}})",
       {"HowlingSuppression 1"},
       ""},
      {R"({"api":"enableHowlingSuppression","params":{}})",
       {},
       "EnableHowlingSuppression: get enable failed."},
      {R"({"api":"enableChorus","params":{"enable":true,"audioSource":2}})",
       {"EngineChorus 1", "ChorusParam 1 2"},
       ""},
      {R"({"api":"enableChorus","params":{"enable":true}})",
       {"EngineChorus 1"},
       "SetChorusEnable: get audioSource failed."},
      {R"({"api":"enableChorus","params":{}})",
       {},
       "SetChorusEnable: get enable failed."},
      {R"({"api":"setLowLatencyModeEnabled","params":{"enable":true}})",
       {"LowLatency 1"},
       ""},
      {R"({"api":"setLowLatencyModeEnabled","params":{}})",
       {},
       "SetLowLatencyModeEnabled: get enable failed."},
      {R"({"api":"enableBluetoothA2DP","params":{"enable":0}})",
       {"A2DP 0"},
       ""},
      {R"({"api":"enableBluetoothA2DP","params":{}})",
       {},
       "SetBluetoothA2DPEnabled: get enable failed."},
      {R"({"api":"set3DSpatialAttenuationCurve","params":{"ratio":0}})",
       {"Attenuation 0"},
       ""},
      {R"({"api":"set3DSpatialAttenuationCurve","params":{"ratio":-0.00001}})",
       {},
       "Set3DSpatialAttenuationCurve: ratio value illegal, must >= 0."},
      {R"({"api":"set3DSpatialAttenuationCurve",
          "params":{"ratio":-0.000001}})",
       {"Attenuation -1e-06"},
       ""},
      {R"({"api":"set3DSpatialAttenuationCurve","params":{"ratio":"1"}})",
       {},
       "Set3DSpatialAttenuationCurve: get ratio failed."},
      {R"({"api":"setLocalAudioMuteMode","params":{"mode":2}})",
       {"MuteMode 2"},
       ""},
      {R"({"api":"setLocalAudioMuteMode","params":{"mode":3}})",
       {},
       "SetLocalAudioMuteMode[invalid param]: mode[3]"},
      {R"({"api":"setLocalAudioMuteMode","params":{}})",
       {},
       "SetLocalAudioMuteMode : get mode failed."},
      {R"({"api":"setBgmPublishDelay","params":{"delay":120}})",
       {"BgmDelay 120"},
       ""},
      {R"({"api":"setBgmPublishDelay","params":{}})",
       {},
       "SetBgmPublishDelay: get delay failed"},
      {R"({"api":"setMixExternalAudioDelay","params":{}})", {"MixDelay 0"}, ""},
      {R"({"api":"setMixExternalAudioDelay","params":{"publish_delay_ms":50}})",
       {"MixDelay 50"},
       ""},
      {R"({"api":"SetAudioCacheParams",
          "params":{"min_cache_time":100,"max_cache_time":900}})",
       {"Cache 100 900 200 500 0 40"},
       ""},
      {R"({"api":"SetAudioCacheParams","params":{"min_cache_time":100}})",
       {},
       "SetAudioCacheParams[lack parameter or illegal type]: max_cache_time"},
      {R"({"api":"SetAudioCacheParams","params":{"max_cache_time":100}})",
       {},
       "SetAudioCacheParams[lack parameter or illegal type]: min_cache_time"},
      {R"({"api":"setAudioCacheType","params":{"type":1}})",
       {"Cache 300 1600 200 500 0 40"},
       "SetAudioCacheType, type:LowDelay"},
      {R"({"api":"setAudioCacheType","params":{"type":0}})",
       {"Cache 700 2500 200 500 0 40"},
       "SetAudioCacheType, type:Normal"},
      {R"({"api":"setAudioCacheType","params":{}})",
       {},
       "setAudioCacheType[lack parameter or illegal type]: type"},
      {R"({"api":"preloadMusic","params":{"musicId":7,"path":"/m.mp3",
          "startTimeMS":1500}})",
       {"Preload 7 /m.mp3 0 1 0 1500 0 0"},
       ""},
      {R"({"api":"preloadMusic","params":{"path":"/m.mp3"}})",
       {},
       "preloadMusic[lack parameter or illegal type]: musicId."},
      {R"({"api":"preloadMusic","params":{"musicId":7}})",
       {},
       "preloadMusic[lack parameter or illegal type]: path."},
      {R"({"api":"setMusicActiveSoundChannel",
          "params":{"musicId":7,"activeSoundChannel":1}})",
       {"MusicChannel 7 1"},
       ""},
      {R"({"api":"setMusicActiveSoundChannel","params":{"musicId":7}})",
       {},
       "SetMusicActiveSoundChannel: get activeSoundChannel failed."},
      {R"({"api":"setMusicActiveSoundChannel","params":{}})",
       {},
       "SetMusicActiveSoundChannel: get musicId failed."},
      {R"({"api":"startRecordAudioMessage","params":{"path":"/a.aac"}})",
       {"StartRecording /a.aac 0 -1"},
       ""},
      {R"({"api":"startRecordAudioMessage","params":{}})",
       {},
       "StartRecordAudioMessage[lack parameter or illegal type]:path."},
      {R"({"api":"stopRecordAudioMessage","params":{}})",
       {"StopRecording"},
       ""},
      {R"({"api":"setAudioDeviceCaptureParams","params":{"x":1}})", {}, ""},
      {R"({"api":"setStereoCaptureStrategy","params":{"x":1}})", {}, ""},
      {R"({"api":"setAudioPacketExtraDataListener","params":{"listener":"1"}})",
       {},
       "SetAudioPacketExtraDataListener[lack parameter or illegal type]: "
       "listener."},
  };
  // All cases run through the same invoker and target. They stay apart because Run takes the notes
  // away each time.
  for (const HandlerCase& c : kCases) {
    SCOPED_TRACE(c.json);
    // Built anew for each case, so that a text logged by an earlier case cannot satisfy this one.
    mav_testing::ScopedLogRecorder log;
    EXPECT_EQ(Run(c.json), c.calls);
    if (*c.line) {
      EXPECT_TRUE(log.Has(c.line)) << log.Text();
    }
  }
}

// The request is valid each time; what varies is the target's answer. Each answer has to turn into
// its own log text, which starts with the command's name as the handler spells it.
TEST_F(ExperimentalApiInvokerTest, MusicCommandsSayWhatIsMissing) {
  struct Case {
    ExperimentalCommandTarget::EffectResult result;
    const char* json;
    const char* line;
  };
  using R = ExperimentalCommandTarget::EffectResult;
  const Case kCases[] = {
      {R::kNoPipeline,
       R"({"api":"preloadMusic","params":{"musicId":1,"path":"p"}})",
       "preloadMusic: pipeline is nullptr."},
      {R::kNoEffectManager,
       R"({"api":"preloadMusic","params":{"musicId":1,"path":"p"}})",
       "preloadMusic: GetAudioEffectManager is nullptr."},
      {R::kNoPipeline,
       R"({"api":"setMusicActiveSoundChannel","params":{"musicId":1,"activeSoundChannel":0}})",
       "SetMusicActiveSoundChannel: pipeline is nullptr."},
      {R::kNoEffectManager,
       R"({"api":"setMusicActiveSoundChannel","params":{"musicId":1,"activeSoundChannel":0}})",
       "SetMusicActiveSoundChannel: GetAudioEffectManager is nullptr."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    mav_testing::ScopedLogRecorder log;
    // Set before the request, because the target hands it out while the command runs. The calls
    // are not compared, since the target notes them whatever it answers.
    target_->effect_result = c.result;
    Run(c.json);
    EXPECT_TRUE(log.Has(c.line));
  }
}

TEST_F(ExperimentalApiInvokerTest, ExternalReferenceNeedsA64BitAddress) {
  struct Case {
    // Put into the JSON text as it stands, so the value with quotes in it becomes a JSON string
    // and tests the wrong type, while the others are numbers.
    std::string point;
    Calls calls;
  };
  // The limit lies at 32 bits: 4294967295 (2 to the power of 32, minus 1) is refused and
  // 4294967296 is taken. Negative numbers and strings are refused as well.
  const Case kCases[] = {
      {"0", {}},
      {"4294967295", {}},
      {"-2147483648", {}},
      {"\"4294967296\"", {}},
      {"4294967296", {"AppendReference 4294967296 1920 48000 2"}},
      {"140737488355328", {"AppendReference 140737488355328 1920 48000 2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.point);
    mav_testing::ScopedLogRecorder log;
    EXPECT_EQ(Run(R"({"api":"appendExternalReferencePCM","params":{)"
                  R"("sample_rate":48000,"channel":2,"pcm_buffer_size":1920,)"
                  R"("pcm_buffer_point":)" +
                  c.point + "}}"),
              c.calls);
    // Neither an accepted nor a refused address may write a line. This agrees with NoLogCommands,
    // which names this command.
    EXPECT_EQ(log.All().size(), 0u) << log.Text();
  }
  // Here the address is good and only sample_rate is missing, which is enough to drop the request.
  EXPECT_EQ(Run(R"({"api":"appendExternalReferencePCM","params":{)"
                R"("channel":2,"pcm_buffer_size":1920,)"
                R"("pcm_buffer_point":4294967296}})"),
            Calls{});
}

TEST_F(ExperimentalApiInvokerTest, Custom3aPairsZerosClearAndHalfPairsRefuse) {
  // An accepted request makes both calls, the Dsp one first, whichever pair it names; a refused
  // one makes neither, so the two pairs never end up half changed.
  struct Case {
    const char* params;
    Calls calls;
    const char* line;
  };
  // Missing fields count as 0, so an empty request clears both pairs. One creator without its
  // destroyer passes when the other pair is absent, but creators for both pairs without any
  // destroyer refuse the whole request. The numbers are signed and -1 passes like any other. A
  // string, even "12", is refused by the name of its field.
  const Case kCases[] = {
      {R"({})", {"DspCustom 0 0", "ProcessorCustom 0 0"}, ""},
      {R"({"Audio3aStrategyCreator":0,"Audio3aStrategyDestroyer":0,
          "Audio3aProcessorCreator":0,"Audio3aProcessorDestroyer":0})",
       {"DspCustom 0 0", "ProcessorCustom 0 0"},
       ""},
      {R"({"Audio3aStrategyCreator":4294967296})",
       {"DspCustom 4294967296 0", "ProcessorCustom 0 0"},
       ""},
      {R"({"Audio3aProcessorCreator":4294967296,
          "Audio3aProcessorDestroyer":8589934592})",
       {"DspCustom 0 0", "ProcessorCustom 4294967296 8589934592"},
       ""},
      {R"({"Audio3aStrategyCreator":4294967296,
          "Audio3aProcessorCreator":8589934592})",
       {},
       "setCustom3aImplement[illegal value]: invalid params"},
      {R"({"Audio3aStrategyCreator":1,"Audio3aStrategyDestroyer":2,
          "Audio3aProcessorCreator":3,"Audio3aProcessorDestroyer":4})",
       {"DspCustom 1 2", "ProcessorCustom 3 4"},
       ""},
      {R"({"Audio3aStrategyCreator":-1})",
       {"DspCustom -1 0", "ProcessorCustom 0 0"},
       ""},
      {R"({"Audio3aProcessorDestroyer":"12"})",
       {},
       "setCustom3aImplement[illegal type]: Audio3aProcessorDestroyer"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.params);
    mav_testing::ScopedLogRecorder log;
    // The request is joined by hand: the params text has its own braces, and the added one closes
    // the outer object.
    EXPECT_EQ(Run(std::string(R"({"api":"setCustom3aImplement","params":)") +
                  c.params + "}"),
              c.calls);
    if (*c.line) {
      EXPECT_TRUE(log.Has(c.line)) << log.Text();
    }
  }
}

TEST_F(ExperimentalApiInvokerTest, EchoDelayAnswersAtOnceWithoutParams) {
  // A negative value shows that the sign survives the way from the target into the answer's text.
  target_->echo_delay = -42;
  mav_testing::ScopedLogRecorder log;
  const std::string json = R"({"api":"getEchoDelayInMS"})";
  // Called directly because the log line is written by this static function, not looked for in
  // what CallAPI does. A null logger is accepted and means there is no online copy.
  ExperimentalApiInvoker::AddLog(nullptr, json);
  // The runner is not drained before the answer is compared, so the target must have been asked
  // inside CallAPI itself.
  EXPECT_EQ(invoker_->CallAPI(json), "-42");
  EXPECT_EQ(target_->Take(), Calls{"GetEchoDelay"});
  // Nothing may be left on the runner: a posted task would mean that the command had changed
  // threads.
  EXPECT_EQ(runner_->NumPendingTasks(), 0u);
  EXPECT_FALSE(log.Has("vexa_api"));
  // Every other command answers nothing.
  EXPECT_EQ(invoker_->CallAPI(R"({"api":"setRoomType","params":{"type":1}})"),
            "");
}

// Video commands: each one's effect and one refusal.
TEST_F(ExperimentalApiInvokerTest, VideoCommands) {
  // enableBlackStream wants a real boolean, so 1 is refused. When enabling, a missing or zero side
  // becomes 64: width 320 with height 0 gives a 320x64 picture. When disabling, the sizes are not
  // passed on at all. setMediaCodecConfig and enableHevcEncode reach streams 0 and 2 with one
  // request. A performance mode of -1 is logged as 4294967295, the same bits read without a sign.
  // Orientation 7 both logs an error and still sends 3, so a log text does not always mean that no
  // call was made.
  const std::vector<HandlerCase> kCases = {
      {R"({"api":"enableBlackStream","params":{"enable":1}})",
       {},
       "enableBlackStream[lack parameter or illegal type]: enable."},
      {R"({"api":"enableBlackStream","params":{"enable":true}})",
       {"BlackStream 1 3 64 64 3 64x64"},
       "enableBlackStream["},
      {R"({"api":"enableBlackStream",
          "params":{"enable":true,"width":320,"height":0,"mode":1}})",
       {"BlackStream 1 3 320 64 1 320x64"},
       ""},
      {R"({"api":"enableBlackStream","params":{"enable":false,"width":320}})",
       {"BlackStream 0 3 -1 -1 -1 none"},
       ""},
      {R"({"api":"setDecoderStrategy","params":{"codecType":3}})",
       {"DecoderStrategy 3"},
       ""},
      {R"({"api":"setDecoderStrategy","params":{"codecType":4}})", {}, ""},
      {R"({"api":"enableBackgroundDecoding","params":{"enable":true}})",
       {"BackgroundDecoding 1"},
       "ENABLE BackgroundDecoding: 1"},
      {R"({"api":"enableBackgroundDecoding","params":{}})",
       {},
       "SetBackgroundDecodingEnabled: get enable failed."},
      {R"({"api":"setExposureTargetBias","params":{"bias":-1.5}})",
       {"Exposure -1.5"},
       ""},
      {R"({"api":"setExposureTargetBias","params":{}})",
       {},
       "setExposureTargetBias,bias value get fail."},
      {R"({"api":"setCaptureResolution","params":{"width":640,"height":480}})",
       {"CaptureResolution 640 480"},
       ""},
      {R"({"api":"setCaptureResolution","params":{"width":640}})", {}, ""},
      {R"({"api":"setMediaCodecConfig",
          "params":{"encProperties":{"a":1},"decProperties":[2]}})",
       {"HWEncoder 0 {\"a\":1}", "HWEncoder 2 {\"a\":1}", "HWDecoder [2]"},
       ""},
      {R"({"api":"setMediaCodecConfig","params":{}})", {}, ""},
      {R"({"api":"enableHevcEncode","params":{"enable":1}})",
       {"Hevc 0 1", "Hevc 2 1"},
       "ENABLE HEVC: 1"},
      {R"({"api":"enableHevcEncode","params":{}})",
       {},
       "SetHEVCEnable: get enable failed."},
      {R"({"api":"setPerformanceMode","params":{"mode":1}})",
       {"PipelineCapture 1 1", "Performance 1"},
       ""},
      {R"({"api":"setPerformanceMode","params":{"mode":2}})",
       {"Performance 2"},
       ""},
      {R"({"api":"setPerformanceMode","params":{"mode":-1}})",
       {},
       "SetPerformanceMode[invalid param]: mode[4294967295]"},
      {R"({"api":"setPerformanceMode","params":{}})",
       {},
       "SetPerformanceMode : get mode failed."},
      {R"({"api":"updateROIConfig","params":{"stream":1,"roiConfigArray":[
          {"x":0,"y":0,"width":1,"height":1,"level":1},
          {"x":1,"y":0,"width":1,"height":1,"level":2},
          {"x":2,"y":0,"width":1,"height":1,"level":3},
          {"x":3,"y":0,"width":1,"height":1,"level":4},
          {"x":4,"y":0,"width":1,"height":1,"level":5},
          {"x":5,"y":0,"width":1,"height":1,"level":262},
          {"x":6,"y":0,"width":1,"height":1,"level":7},
          {"x":7,"y":0,"width":1,"height":1,"level":8}]}})",
       {"Roi 1 0,0,1,1,1;1,0,1,1,2;2,0,1,1,3;3,0,1,1,4;4,0,1,1,5;5,0,1,1,6;"},
       ""},
      {R"({"api":"updateROIConfig","params":{"stream":5,"roiConfigArray":[
          {"x":0,"y":0,"width":0,"height":1,"level":1}, 3]}})",
       {"Roi 0 "},
       ""},
      {R"({"api":"updateROIConfig","params":{}})", {"RoiEncoding 0 0"}, ""},
      {R"({"api":"setScreenCaptureAutoRotateEnabled","params":{}})",
       {},
       "SetScreenCaptureAutoRotateEnabled: get enable failed."},
      {R"({"api":"cameraPreviewOrientation","params":{"orientation":2}})",
       {"HomeOrientation 0"},
       ""},
      {R"({"api":"cameraPreviewOrientation","params":{"orientation":4}})",
       {"HomeOrientation 1"},
       ""},
      {R"({"api":"cameraPreviewOrientation","params":{"orientation":7}})",
       {"HomeOrientation 3"},
       "SetCameraPreviewOrientation: invalid orientation."},
      {R"({"api":"cameraPreviewOrientation","params":{}})",
       {},
       "SetCameraPreviewOrientation: get orientation failed."},
      {R"({"api":"setViewBackgroundColor","params":{"backgroundColor":4278190335}})",
       {"LocalRender -16776961", "RemoteBackground 4278190335"},
       ""},
      {R"({"api":"setViewBackgroundColor","params":{"backgroundColor":"red"}})",
       {},
       "SetViewBackgroundColor: get backgroundColor failed."},
      {R"({"api":"setCustomRenderMode","params":{}})", {"CustomRender 0"}, ""},
      {R"({"api":"setCustomRenderMode","params":{"mode":1}})",
       {"CustomRender 1"},
       ""},
      {R"({"api":"setWindowCaptureStrategy","params":{"strategy":1}})",
       {"ProducerCapture 2 2 -1", "WindowStrategy 2 1",
        "ProducerCapture 0 2 -1", "WindowStrategy 0 1"},
       ""},
      {R"({"api":"setWindowCaptureStrategy","params":{"strategy":2}})", {}, ""},
      {R"({"api":"setWindowCaptureStrategy","params":{}})",
       {},
       "set window capture strategy failed."},
      {R"({"api":"setAppDisplayRotation","params":{"rotation":270}})",
       {"DisplayRotation 270"},
       ""},
      {R"({"api":"setAppDisplayRotation","params":{"rotation":45}})",
       {},
       "set app display rotation with wrong rotation: 45"},
      {R"({"api":"setAppDisplayRotation","params":{"rotation":"90"}})", {}, ""},
      {R"({"api":"setEncodedDataProcessingListener","params":{}})",
       {},
       "SetEncodedDataProcessingListener[lack parameter or illegal type]: "
       "listener."},
      {R"({"api":"setScreenCaptureCropRect","params":{"x":1}})", {}, ""},
      {R"({"api":"setCameraAPIType","params":{"x":1}})", {}, ""},
  };
  // The region case above sends eight entries and expects six, so the list is cut after the sixth.
  // Level 262 arrives as 6, which is what its low byte holds (262 minus 256). Stream 5 falls back
  // to stream 0, and both the region of width 0 and the entry that is no object are left out. A
  // request without regions switches region encoding off instead.
  for (const HandlerCase& c : kCases) {
    SCOPED_TRACE(c.json);
    mav_testing::ScopedLogRecorder log;
    // Cases with neither calls nor a text, such as codecType 4 or a width without a height, expect
    // the request to have no effect. The missing text only skips the log check.
    EXPECT_EQ(Run(c.json), c.calls);
    if (*c.line) {
      EXPECT_TRUE(log.Has(c.line)) << log.Text();
    }
  }
}

TEST_F(ExperimentalApiInvokerTest, ScreenAutoRotateReachesScreenStreamsOnly) {
  // Stream 0 gets a source other than 2, stream 2 gets source 2 and stream 1 stays unset, so
  // exactly one of the three qualifies. "ProducerCapture 2 2 1" is stream 2, source 2, rotation
  // on.
  target_->capture_source[0] = 1;
  target_->capture_source[2] = 2;
  mav_testing::ScopedLogRecorder log;
  EXPECT_EQ(Run(R"({"api":"setScreenCaptureAutoRotateEnabled",)"
                R"("params":{"enable":true}})"),
            Calls{"ProducerCapture 2 2 1"});
  EXPECT_TRUE(log.Has("Enable Screen Capture Auto Rotate: 1"));
  // The same request gives "RoiEncoding 0 0" in VideoCommands, where the target has a producer.
  // Without one there must be no call.
  target_->has_producer = false;
  EXPECT_EQ(Run(R"({"api":"updateROIConfig","params":{}})"), Calls{});
}

TEST_F(ExperimentalApiInvokerTest, EncoderOverridesClampSizesAndFields) {
  struct Case {
    const char* params;
    const char* width_height;  // "-" when absent
    const char* more;          // further calls, or empty
  };
  // Sizes are scaled with their proportions kept: 60x40 has a short side below 90, so both sides
  // grow by 90/40 to 135x90, and 7680x4320 is halved to 3840x2160. Resolution mode 1 turns a
  // landscape size upright and mode 0 does the reverse. A zero side drops the whole size. Codec
  // type 1 gives strategy 0 and type 0 gives strategy 1, and stream type 7 falls back to stream 0.
  const Case kCases[] = {
      {R"({"videoWidth":60,"videoHeight":40})", "135x90", ""},
      {R"({"videoWidth":40,"videoHeight":60})", "90x135", ""},
      {R"({"videoWidth":7680,"videoHeight":4320})", "3840x2160", ""},
      {R"({"videoWidth":1280,"videoHeight":720,"resolutionMode":1})",
       "720x1280", ""},
      {R"({"videoWidth":720,"videoHeight":1280,"resolutionMode":0})",
       "1280x720", ""},
      {R"({"videoWidth":0,"videoHeight":720})", "-", ""},
      {R"({"codecType":1,"streamType":2})", "-", "EncoderStrategy 2 0"},
      {R"({"codecType":0,"streamType":7})", "-", "EncoderStrategy 0 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.params);
    Calls calls =
        Run(std::string(R"({"api":"setVideoEncodeParamEx","params":)") +
            c.params + "}");
    // Checked before last_enc is read: without a call it would still hold the values of the case
    // before.
    ASSERT_GE(calls.size(), 1u);
    const internal::VexaVideoEncParams& enc = target_->last_enc;
    // Both sides must be set to count as a size, so a width left without a height reads "-" and
    // not half a size.
    const std::string size = enc.video_width && enc.video_height
                                 ? std::to_string(*enc.video_width) + "x" +
                                       std::to_string(*enc.video_height)
                                 : "-";
    EXPECT_EQ(size, c.width_height);
    // Either way the number of calls is checked exactly. A request without a codec type must not
    // touch the encoder strategy, and one with it makes that call second.
    if (*c.more) {
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[1], c.more);
    } else {
      EXPECT_EQ(calls.size(), 1u);
    }
  }
  struct FieldCase {
    const char* params;
    mav_base::Optional<uint32_t> threads;
    bool rc_set;
  };
  // The thread count is kept within 1 to 4, so 0 gives 1 and 9 gives 4. -1 also ends at 4 and not
  // at 1, as it does when a negative number is read as a very large unsigned one. An rcMethod of 3
  // leaves the field unset, while 2 sets it.
  const FieldCase kFields[] = {
      {R"({"threadNum":0})", 1u, false}, {R"({"threadNum":2})", 2u, false},
      {R"({"threadNum":9})", 4u, false}, {R"({"threadNum":-1})", 4u, false},
      {R"({"rcMethod":3})", {}, false},  {R"({"rcMethod":2})", {}, true},
  };
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE(c.params);
    Run(std::string(R"({"api":"setVideoEncodeParamEx","params":)") + c.params +
        "}");
    // In the rcMethod cases the expected thread count is empty, which also shows that the 4 from
    // the case before has not stayed behind.
    EXPECT_EQ(target_->last_enc.thread_number, c.threads);
    EXPECT_EQ(target_->last_enc.rc_method.has_value(), c.rc_set);
  }
  // All fields travel in one request, to show that none of them suppresses another and that each
  // lands in its own place; the numbers differ enough to reveal a mix-up.
  Run(R"({"api":"setVideoEncodeParamEx","params":{"rcMethod":2,"gop":3,)"
      R"("videoFps":15,"videoBitrate":900,"minVideoBitrate":300,"minQP":10,)"
      R"("maxQP":40,"complexityMode":2,"resolutionMode":1}})");
  const internal::VexaVideoEncParams& enc = target_->last_enc;
  // The request carries the number 2, so this states which method that number selects.
  EXPECT_EQ(enc.rc_method, video::kRcMethodVBR);
  EXPECT_EQ(enc.gop, 3u);
  EXPECT_EQ(enc.video_fps, 15u);
  EXPECT_EQ(enc.video_bitrate, 900u);
  EXPECT_EQ(enc.min_video_bitrate, 300u);
  EXPECT_EQ(enc.min_qp, 10u);
  EXPECT_EQ(enc.max_qp, 40u);
  EXPECT_EQ(enc.complexity, 2u);
  // The same mode 1 turned 1280x720 upright in the size table. Here it comes without any size, and
  // the mode has to be passed on all the same.
  EXPECT_EQ(enc.res_mode, internal::kVexaVideoResolutionModePortrait);
}

// Room, network and log commands: each one's effect and one refusal.
TEST_F(ExperimentalApiInvokerTest, RoomNetworkAndLogCommands) {
  // The enable of exitRoomWhenTerminate has to be a whole number: 2 counts as on and true is
  // refused, the reverse of enableBlackStream. sendJsonCMD takes an object only and writes it
  // again with sorted keys, so {"b":..,"a":2} arrives with "a" first; a string holding JSON is
  // refused. setNetEnv without an app id sends 0. reportOnlineLog needs all three fields and names
  // the one that is missing.
  const std::vector<HandlerCase> kCases = {
      {R"({"api":"exitRoomWhenTerminate","params":{"enable":2}})",
       {"LeaveOnTerminate 1"},
       ""},
      {R"({"api":"exitRoomWhenTerminate","params":{"enable":true}})",
       {},
       "SetExitRoomWhenTerminate[lack parameter or illegal type]: enable."},
      {R"({"api":"sendJsonCMD","params":{"jsonParam":{"b":[1,"x"],"a":2}}})",
       {R"(JsonCmd {"a":2,"b":[1,"x"]})"},
       ""},
      {R"({"api":"sendJsonCMD","params":{"jsonParam":"{}"}})",
       {},
       "SendJsonCMD[lack parameter or illegal type]: jsonParam"},
      {R"({"api":"setPreferLocalIPStack","params":{"mode":2}})",
       {"IPStack 2"},
       ""},
      {R"({"api":"setPreferLocalIPStack","params":{}})",
       {},
       "SetPreferLocalIPStack: get mode failed."},
      {R"({"api":"setNetEnv","params":{"env":1}})", {"Env 0 1"}, ""},
      {R"({"api":"setNetEnv","params":{"env":2,"sdkappid":1400000001}})",
       {"Env 1400000001 2"},
       ""},
      {R"({"api":"setNetEnv","params":{}})",
       {},
       "setNetEnv[lack parameter or illegal type]: env."},
      {R"({"api":"setLogUploadMode","params":{"mode":1}})",
       {"LogUpload 1"},
       ""},
      {R"({"api":"setLogUploadMode","params":{}})",
       {},
       "setLogUploadMode[lack parameter or illegal type]: mode."},
      {R"({"api":"checkDuplicateEnterRoom","params":{"check":1}})",
       {"CheckDuplicate 1"},
       ""},
      {R"({"api":"checkDuplicateEnterRoom","params":{}})",
       {"CheckDuplicate 0"},
       ""},
      {R"({"api":"reportOnlineLog",
          "params":{"level":3,"msg":"m","more_msg":"x"}})",
       {"OnlineLog 3 m x"},
       ""},
      {R"({"api":"reportOnlineLog","params":{"msg":"m"}})",
       {},
       "ReportOnlineLog[lack parameter or illegal type]: level."},
      {R"({"api":"reportOnlineLog","params":{"level":3,"more_msg":"x"}})",
       {},
       "ReportOnlineLog[lack parameter or illegal type]: msg."},
      {R"({"api":"reportOnlineLog","params":{"level":3,"msg":"m"}})",
       {},
       "ReportOnlineLog[lack parameter or illegal type]: more_msg."},
      {R"({"api":"addCustomMonitorEvent",
          "params":{"eventId":100000,"jsonParam":"{\"k\":1}"}})",
       {R"(MonitorEvent 100000  0 - - {"k":1})"},
       ""},
      {R"({"api":"addCustomMonitorEvent","params":{"eventId":7,
          "jsonParam":"x"}})",
       {},
       "addCustomMonitorEvent[lack parameter or illegal type/value]: "
       "eventId"},
      {R"({"api":"addCustomMonitorEvent","params":{"eventId":100000}})",
       {},
       "addCustomMonitorEvent[lack parameter or illegal type]: jsonParam"},
      {R"({"api":"setSEIPayloadType","params":{"payloadType":243}})",
       {"SeiPayload 243"},
       ""},
      {R"({"api":"setSEIPayloadType","params":{"payloadType":6}})",
       {},
       "SetSeiPayloadType[invalid param]: payloadType[6]"},
      {R"({"api":"setSEIPayloadType","params":{}})",
       {},
       "SetSeiPayloadType : get payloadType failed."},
      {R"({"api":"setFramework","params":{"component":3}})",
       {"Framework - 3"},
       ""},
      {R"({"api":"setFramework","params":{"framework":1,"component":2}})",
       {"Framework 1 2"},
       ""},
      {R"({"api":"setFramework","params":{}})",
       {},
       "SetFramework[lack parameter or illegal type]: framework or component"},
      {R"({"api":"setRoomType","params":{"type":1}})", {"RoomType 1"}, ""},
      {R"({"api":"setRoomType","params":{"type":2}})",
       {},
       "SetRoomType[invalid param]: room_type[2]"},
      {R"({"api":"setRoomType","params":{}})",
       {},
       "SetRoomType : get room_type failed."},
      {R"({"api":"setQosAppScene","params":{"scene":2}})", {"Qos 1 - 2"}, ""},
      {R"({"api":"setQosAppScene","params":{}})",
       {},
       "SetQosAppScene : get scene failed."},
      {R"({"api":"disconnectOtherRoom","params":{}})",
       {"LeaveOtherRoom     1 1"},
       ""},
      {R"({"api":"disconnectOtherRoom",
          "params":{"connectRoomId":1,"connectedRoomId":2,"sign":"s"}})",
       {"LeaveOtherRoom 1 2  s 1 2"},
       ""},
      {R"({"api":"disconnectOtherRoom","params":{"connectStrRoomId":"a",
          "connectedStrRoomId":"b"}})",
       {"LeaveOtherRoom a b   0 2"},
       ""},
      {R"({"api":"disconnectOtherRoom","params":{"connectRoomId":1}})",
       {"LeaveOtherRoom     1 2"},
       ""},
      {R"({"api":"updatePrivateMapKey","params":{"privateMapKey":"k1"}})",
       {"PrivateMapKey k1"},
       ""},
      {R"({"api":"updatePrivateMapKey","params":{"privateMapKey":1}})",
       {},
       "UpdatePrivateMapKey[lack parameter or illegal type]: privateMapKey"},
      {R"({"api":"keepCapturingAfterExiting",
          "params":{"keepVideoCapturing":1}})",
       {"KeepCapturing 0 1"},
       ""},
      {R"({"api":"keepCapturingAfterExiting",
          "params":{"keepVideoCapturing":4294967297}})",
       {"KeepCapturing 0 0"},
       ""},
      {R"({"api":"keepCapturingAfterExiting","params":{}})",
       {},
       "KeepCapturingAfterExiting[lack parameter or illegal type]: "
       "keepVideoCapturing."},
      {R"({"api":"setMixStreamSeiMode","params":{"mode":2}})",
       {"MixSei 2"},
       ""},
      {R"({"api":"setMixStreamSeiMode","params":{}})",
       {},
       "SetMixStreamSeiMode : get mode failed."},
      {R"({"api":"setFixedTransportProtocol","params":{}})",
       {"Transport 1"},
       ""},
      {R"({"api":"setFixedTransportProtocol","params":{"protocol":2}})",
       {"Transport 2"},
       ""},
      {R"({"api":"setFixedTransportProtocol","params":{"protocol":3}})",
       {"Transport 1"},
       "SetFixedTransportProtocol: illegal value, set to udp."},
      {R"({"api":"WendixLog","params":{"level":1,"line":3,"file":"f.c"}})",
       {},
       "WendixLog[lack parameter or illegal type]: message"},
      {R"({"api":"WendixLog","params":{"file":"f.c"}})",
       {},
       "WendixLog[lack parameter or illegal type]: level"},
  };
  // In the disconnectOtherRoom cases above, two room numbers give the names "1" and "2" with the
  // numeric mark 1, two string ids give the mark 0, and one number alone leaves both names empty.
  // The last number is 1 only when the params are empty. keepVideoCapturing of 4294967297 counts
  // as off, although its low 32 bits alone would read 1.
  for (const HandlerCase& c : kCases) {
    SCOPED_TRACE(c.json);
    mav_testing::ScopedLogRecorder log;
    // A transport protocol of 3 makes a call and logs as well: the illegal value is replaced by 1
    // instead of being refused. WendixLog reports one missing field at a time, the level before
    // the message.
    EXPECT_EQ(Run(c.json), c.calls);
    if (*c.line) {
      EXPECT_TRUE(log.Has(c.line)) << log.Text();
    }
  }
}

TEST_F(ExperimentalApiInvokerTest, WendixLogLevelsWriteAtTheirSeverity) {
  struct Case {
    int level;
    // The severity letter of the line, or 0 for no line.
    char severity;
  };
  // Level 3 is written as an error exactly like level 2, and the process has to go on after it.
  // Levels above 3 and negative ones are dropped without a line.
  const Case kCases[] = {{0, 'I'}, {1, 'W'}, {2, 'E'}, {3, 'E'},
                         {4, 0},   {5, 0},   {6, 0},   {-1, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    mav_testing::ScopedLogRecorder log;
    // Reaching the end of this loop is the test of level 3.
    Run(R"({"api":"WendixLog","params":{"level":)" + std::to_string(c.level) +
        R"(,"line":77,"file":"app/feature.mm","message":"hello"}})");
    // The message itself appears in the log, so the text sent is the key to search for; the count
    // then shows whether the level produced one line or none.
    std::vector<std::string> lines = log.Find("Wendix: hello");
    if (!c.severity) {
      EXPECT_TRUE(lines.empty()) << log.Text();
      // Leaves out the checks that need a line; there is none to look at for these levels.
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    const std::vector<std::string> all = log.All();
    // The source tag and the severity stand outside the message, so they are looked up in the
    // complete line.
    std::string line;
    for (const std::string& each : all) {
      if (each.find("Wendix: hello") != std::string::npos)
        line = each;
    }
    EXPECT_NE(line.find("[feature.mm:77]"), std::string::npos) << line;
    EXPECT_NE(line.find("[" + std::string(1, c.severity) + "]"), std::string::npos) << line;
    // Ties the severity letter to the recorder's own count: one error for levels 2 and 3, none for
    // 0 and 1.
    EXPECT_EQ(log.Errors(), c.severity == 'E' ? 1 : 0);
  }
}

// The listener commands swap the app's listener at once on the caller's
// thread; the engine hears of a new or removed adapter on the runner.
TEST_F(ExperimentalApiInvokerTest, ListenersSwapAtOnceAndTellTheEngineLater) {
  // Counts the outgoing packets it is shown. The counter is the evidence of which listener an
  // adapter calls at a given moment.
  class AppPacketListener : public IVexaAudioPacketListener {
   public:
    bool OnAudioPacketReceived(const AudioPacketRecord&) override {
      return false;
    }
    bool OnAudioPacketSending(AudioPacketRecord&) override {
      ++sent;
      return false;
    }
    int sent = 0;
  };
  // The request carries plain addresses, so both objects have to stay alive as long as an adapter
  // may call them; on the test's own stack they do.
  AppPacketListener first, second;
  // Writes the address as a decimal JSON number. A null pointer becomes 0, which is the request to
  // remove the listener.
  auto request = [](const void* listener) {
    return R"({"api":"setAudioPacketExtraDataListener","params":{"listener":)" +
           std::to_string(reinterpret_cast<intptr_t>(listener)) + "}}";
  };
  invoker_->CallAPI(request(&first));
  // CallAPI has returned, but the engine's half is only queued. The notes are still empty and
  // exactly one task waits.
  EXPECT_EQ(target_->Take(), Calls{});
  ASSERT_EQ(runner_->NumPendingTasks(), 1u);
  runner_->RunUntilIdle();
  EXPECT_EQ(target_->Take(), Calls{"EnginePacketListener 1"});
  // The test takes a strong reference of its own, so that it can go on calling the adapter after
  // the listener has been removed, as an engine that has not yet been told might do.
  std::shared_ptr<::vexa::AudioPacketExtraDataInterface> adapter =
      target_->packet_listener.lock();
  ASSERT_TRUE(adapter);
  CopyOnWriteBuffer data;
  // The call goes through the adapter to the app's listener, which shows that the two were joined
  // before the engine heard of the adapter.
  adapter->OnSendAudioPacketExtraData("u", data);
  EXPECT_EQ(first.sent, 1);

  // Replaced: the adapter calls the new listener at once, nothing posted.
  invoker_->CallAPI(request(&second));
  // The engine holds the adapter and not the app's listener, so an exchange behind the adapter is
  // no news to it and nothing is posted.
  EXPECT_EQ(runner_->NumPendingTasks(), 0u);
  adapter->OnSendAudioPacketExtraData("u", data);
  // Still 1: the former listener gets no packet once the request has returned, so the app may drop
  // it from then on.
  EXPECT_EQ(first.sent, 1);
  EXPECT_EQ(second.sent, 1);

  // Removed: the adapter goes quiet at once; the engine is told later.
  invoker_->CallAPI(request(nullptr));
  // The adapter is called between the removal and the engine's notice. It must not reach the
  // listener any more, or an app that frees its object right after the request would be called
  // through a dead pointer.
  adapter->OnSendAudioPacketExtraData("u", data);
  EXPECT_EQ(second.sent, 1);
  EXPECT_EQ(target_->Take(), Calls{});
  // Only now does the engine learn of the removal; the note ends in 0 because the call carries no
  // listener.
  runner_->RunUntilIdle();
  EXPECT_EQ(target_->Take(), Calls{"EnginePacketListener 0"});
  adapter.reset();
  EXPECT_TRUE(target_->packet_listener.expired());

  // The encoded-data listener, the same way; work for a gone invoker is
  // dropped.
  class AppEncodedListener : public IZyMavelEncodedDataProcessingListener {
   public:
    bool OnVideoEncoded(EncodedDataRecord&) override { return false; }
    bool OnVideoBeforeDecode(EncodedDataRecord&) override { return false; }
    bool OnAudioEncoded(EncodedDataRecord&) override { return false; }
    bool OnAudioBeforeDecode(EncodedDataRecord&) override {
      ++decoded;
      return false;
    }
    int decoded = 0;
  } encoded;
  invoker_->CallAPI(
      R"({"api":"setEncodedDataProcessingListener","params":{"listener":)" +
      std::to_string(reinterpret_cast<intptr_t>(&encoded)) + "}}");
  runner_->RunUntilIdle();
  EXPECT_EQ(target_->Take(), Calls{"EngineEncodedListener 1"});
  // The target holds the adapter weakly, so a successful lock shows that somebody else, here the
  // invoker's side, keeps it alive.
  ASSERT_TRUE(target_->encoded_listener.lock());
  audio::AudioPacket packet;
  // Decoding is the one direction that counts here: the adapter's WillDecodeAudio has to arrive at
  // OnAudioBeforeDecode.
  target_->encoded_listener.lock()->WillDecodeAudio("u", &packet);
  EXPECT_EQ(encoded.decoded, 1);
  invoker_->CallAPI(
      R"({"api":"setEncodedDataProcessingListener","params":{"listener":0}})");
  // Makes sure that a task really waits, since without one the steps below would show nothing.
  ASSERT_EQ(runner_->NumPendingTasks(), 1u);
  // Destroys the invoker with its task still queued, and the target with it, so target_ must not
  // be used from here on.
  invoker_.reset();
  // The queued task now runs without an invoker and has to do nothing. There is no value to
  // compare; getting past this line is the check.
  runner_->RunUntilIdle();
}

// Takes every online copy.
class CountingOnlineLogger : public OnlineLogger {
 public:
  void SetLevel(LogMessageLevel level) override {}
  // The logger reports itself as enabled, with module lines on and its level at the API level, so
  // its own settings give no reason to hold a line back. What arrives then depends on the command
  // alone.
  LogMessageLevel GetLevel() const override { return kLogMessageLevelApi; }
  void SetEnabled(bool enabled) override {}
  bool GetEnabled() const override { return true; }
  void SetAccountInfo(const AccountInfo& info) override {}
  AccountInfo GetAccountInfo() const override { return {}; }
  void Reset() override {}
  void SetModuleApiLogEnabled(bool enabled) override {}
  bool IsModuleApiLogEnabled() const override { return true; }
  void Log(LogMessageLevel level,
           const std::string& text,
           const std::string& more,
           bool send_now) override {
    // Only the text is kept. The test counts lines, so level, extra text and urgency are of no
    // interest.
    lines.push_back(text);
  }
  std::string ToString() const override { return ""; }

  std::vector<std::string> lines;
};

TEST(ExperimentalApiLogTest, UploadedCommandsCopyTheirLineOnline) {
  auto logger = mav_base::MakeRefCounted<CountingOnlineLogger>();
  // Walks the invoker's own table, so a command added there is covered without a change to this
  // loop.
  for (const auto& info : ExperimentalApiInvoker::CommandsWithoutResult()) {
    SCOPED_TRACE(info.name);
    // The logger is shared by all rounds; without this the count would include the lines of
    // earlier commands.
    logger->lines.clear();
    ExperimentalApiInvoker::AddLog(
        logger, std::string(R"({"api":")") + info.name + R"(","params":{}})");
    // The same three names as in NoLogCommands. None of them has the upload flag at present, so
    // this condition starts to matter when one of them gets it.
    const bool logged = std::string(info.name) != "WendixLog" &&
                        std::string(info.name) != "updateROIConfig" &&
                        std::string(info.name) != "appendExternalReferencePCM";
    EXPECT_EQ(logger->lines.size(), info.upload && logged ? 1u : 0u);
  }
  int uploaded = 0;
  // The flag adds as 0 or 1. The total keeps the loop above from passing with a table in which the
  // flags have been lost.
  for (const auto& info : ExperimentalApiInvoker::CommandsWithoutResult())
    uploaded += info.upload;
  EXPECT_EQ(uploaded, 23);
  // Clears what the last command of the loop may have left, since the final check expects an empty
  // list.
  logger->lines.clear();
  // A command with a result, broken JSON and an unknown name send nothing online. The last two do
  // write a local error line, as the next test shows.
  ExperimentalApiInvoker::AddLog(logger, R"({"api":"getEchoDelayInMS"})");
  ExperimentalApiInvoker::AddLog(logger, "{");
  ExperimentalApiInvoker::AddLog(logger, R"({"api":"nope","params":{}})");
  EXPECT_TRUE(logger->lines.empty());
}

// The API line of every request, and the secrets it must never hold.
TEST(ExperimentalApiLogTest, LinesFollowTheTablesAndHoldNoKey) {
  struct Case {
    std::string json;
    // The whole bracket text of the line, or empty for no line.
    std::string bracket;
    // Only 'E' has an effect: it demands one counted error, while 'I' demands none. For requests
    // without a line it is not looked at.
    char severity;
  };
  // An ordinary request is logged in full, a sensitive one by its name only. Text that does not
  // parse is reported by its length alone, since it may hold a key at any point: the first broken
  // request lacks its last brace and is 63 characters long, and ["PMK-3"] is 9. Valid JSON that is
  // no object, such as 42, counts as invalid too. An unknown command is logged by name without its
  // params, and a request without a name gets no line.
  const std::vector<Case> kCases = {
      {R"({"api":"setRoomType"})", R"([msg:ok|json:{"api":"setRoomType"}])",
       'I'},
      {R"({"api":"updatePrivateMapKey","params":{"privateMapKey":"PMK-1"}})",
       "[msg:ok|api:updatePrivateMapKey]", 'I'},
      {R"({"api":"disconnectOtherRoom","params":{"sign":"SIGN-1"}})",
       "[msg:ok|api:disconnectOtherRoom]", 'I'},
      {R"({"api":"startRecordAudioMessage","params":{"path":"/p"}})",
       "[msg:ok|api:startRecordAudioMessage]", 'I'},
      // Malformed: a key in the text never reaches the log.
      {R"({"api":"updatePrivateMapKey","params":{"privateMapKey":"PMK-2"})",
       "[msg:invalid json|json_length:63]", 'E'},
      {R"(["PMK-3"])", "[msg:invalid json|json_length:9]", 'E'},
      {"42", "[msg:invalid json|json_length:2]", 'E'},
      {R"({"api":"noSuchApi","params":{}})", "[msg:illegal api|api:noSuchApi]",
       'E'},
      {R"({"api":"getEchoDelayInMS"})", "", 0},
      {R"({"api":"WendixLog","params":{}})", "", 0},
      {R"({"api":"updateROIConfig","params":{}})", "", 0},
      {R"({"api":"appendExternalReferencePCM","params":{}})", "", 0},
      {R"({"params":{}})", "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    mav_testing::ScopedLogRecorder log;
    ExperimentalApiInvoker::AddLog(nullptr, c.json);
    std::vector<std::string> lines = log.Find("vexa_api: ");
    // Searches the complete log and not only the API line, and does so before the branch below, so
    // that requests without a line are checked as well.
    for (const char* secret : {"PMK-", "SIGN-"})
      EXPECT_FALSE(log.Has(secret)) << log.Text();
    if (c.bracket.empty()) {
      EXPECT_TRUE(lines.empty()) << log.Text();
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    // Compared whole, so that a field added to the line, for instance the params of a sensitive
    // command, fails here.
    EXPECT_EQ(lines[0], "vexa_api: CallExperimentalApi " + c.bracket);
    EXPECT_EQ(log.Errors(), c.severity == 'E' ? 1 : 0);
  }
}

}  // namespace
}  // namespace experimental_api_invoker_test
}  // namespace vexa
}  // namespace mavel
