#import "sdk/live/apple/v2_zy_live_premier.h"

#include <string>
#include <vector>

#include "base/logging.h"
#include "gtest/gtest.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/log/log_setting.h"
#include "mavel_base/socket/socks5_proxy_config.h"
#import "sdk/live/apple/v2_zy_live_premier_observer_impl.h"
#import "sdk/live/apple/zy_log_callback_wrapper.h"
#include "sdk/live/common/live_setting.h"
#include "testing/scoped_log_recorder.h"

// Records log lines and audio frames.
@interface RecordingPremierObserver : NSObject <V2ZyLivePremierObserver> {
 @private
  std::vector<std::string>* _lines;
}
- (const std::vector<std::string>&)lines;
@end

@implementation RecordingPremierObserver
- (instancetype)init {
  if ((self = [super init]))
    _lines = new std::vector<std::string>();
  return self;
}
- (void)dealloc {
  delete _lines;
  [super dealloc];
}
- (const std::vector<std::string>&)lines {
  return *_lines;
}
- (void)onLog:(NSInteger)level log:(NSString*)log {
  _lines->push_back("onLog level=" + std::to_string(level) + " " +
                    [log UTF8String]);
}
- (void)onCaptureAudioFrame:(V2ZyLiveAudioFrame*)frame {
  _lines->push_back(
      "onCaptureAudioFrame rate=" + std::to_string(frame.sampleRate) +
      " channels=" + std::to_string(frame.channel) +
      " bytes=" + std::to_string([frame.data length]) +
      " ts=" + std::to_string(frame.timestamp));
}
- (void)onPlayoutAudioFrame:(V2ZyLiveAudioFrame*)frame {
  _lines->push_back(
      "onPlayoutAudioFrame rate=" + std::to_string(frame.sampleRate) +
      " bytes=" + std::to_string([frame.data length]));
}
@end

@interface RecordingBaseDelegate : NSObject <ZyLiveBaseDelegate> {
 @private
  std::vector<std::string>* _lines;
}
- (const std::vector<std::string>&)lines;
@end

@implementation RecordingBaseDelegate
- (instancetype)init {
  if ((self = [super init]))
    _lines = new std::vector<std::string>();
  return self;
}
- (void)dealloc {
  delete _lines;
  [super dealloc];
}
- (const std::vector<std::string>&)lines {
  return *_lines;
}
- (void)onLog:(NSString*)log LogLevel:(int)level WhichModule:(NSString*)module {
  _lines->push_back("onLog level=" + std::to_string(level) +
                    " module=" + [module UTF8String] + " " + [log UTF8String]);
}
@end

namespace {

// Hands one line to the engine's app log callback, as the base log does.
void EmitLine(const std::string& text, int severity) {
  mavel::LogSetting::BaseLogCallbackForTesting().Run(text, severity);
}

class V2ZyLivePremierTest : public ::testing::Test {
 protected:
  void TearDown() override {
    [V2ZyLivePremier setObserver:nil];
    mavel::LogSetting::SetLogCallback(mavel::LogSetting::LogCallback());
    mavel::LogSetting::SetLogLevel(mavel::LogSetting::kLogLevelInfo);
    mavel::LogSetting::SetConsoleLogEnabled(true);
  }
};

TEST_F(V2ZyLivePremierTest, LogConfigMapsTheLevel) {
  struct Case {
    NSInteger level;
    int severity;  // The base log's minimum: engine level - 1.
  };
  const Case kCases[] = {
      {0, -1},
      {1, -1},
      {2, 0},
      {3, 1},
      {4, 2},
      // None (engine level 5) is as high as the base log's minimum goes:
      // fatal.
      {5, 3},
      {6, 3},
      {7, -1},
      {-3, -1},
  };
  @autoreleasepool {
    EXPECT_EQ(0, [V2ZyLivePremier setLogConfig:nil]);
    for (const Case& c : kCases) {
      mavel::LogSetting::SetLogLevel(mavel::LogSetting::kLogLevelInfo);
      V2ZyLiveLogConfig* config =
          [[[V2ZyLiveLogConfig alloc] init] autorelease];
      config.logLevel = c.level;
      config.enableLogFile = NO;
      EXPECT_EQ(0, [V2ZyLivePremier setLogConfig:config]);
      EXPECT_EQ(c.severity, mav_logging::GetMinLogLevel()) << c.level;
    }
  }
}

TEST_F(V2ZyLivePremierTest, LogLinesFollowTheForwarderThatInstalledLast) {
  @autoreleasepool {
    RecordingPremierObserver* observer =
        [[[RecordingPremierObserver alloc] init] autorelease];
    RecordingBaseDelegate* delegate =
        [[[RecordingBaseDelegate alloc] init] autorelease];
    mavel::live::ZyLogCallbackWrapper base_forwarder;
    V2ZyLiveLogConfig* config = [[[V2ZyLiveLogConfig alloc] init] autorelease];
    config.enableLogFile = NO;
    config.logLevel = 2;

    // Switch off: the observer set through setObserver: hears nothing.
    [V2ZyLivePremier setObserver:observer];
    EXPECT_EQ(0, [V2ZyLivePremier setLogConfig:config]);
    EmitLine("one", mav_logging::LOG_WARNING);
    EXPECT_TRUE([observer lines].empty());

    config.enableObserver = YES;
    [V2ZyLivePremier setLogConfig:config];
    EmitLine("two", mav_logging::LOG_ERROR);
    ASSERT_EQ(1u, [observer lines].size());
    EXPECT_EQ("onLog level=2 two", [observer lines].back());

    // The base class's delegate takes the lines over ...
    base_forwarder.SetV1LogDelegate(delegate);
    EmitLine("three", mav_logging::LOG_ERROR);
    EXPECT_EQ(1u, [observer lines].size());
    ASSERT_EQ(1u, [delegate lines].size());
    EXPECT_EQ("onLog level=4 module=ZyMavelSDK three", [delegate lines].back());

    // ... until the premier's observer is set again, and back.
    [V2ZyLivePremier setObserver:observer];
    EmitLine("four", mav_logging::LOG_INFO);
    EXPECT_EQ(1u, [delegate lines].size());
    EXPECT_EQ("onLog level=2 four", [observer lines].back());
    base_forwarder.SetV1LogDelegate(delegate);
    EmitLine("five", mav_logging::LOG_INFO);
    EXPECT_EQ("onLog level=2 module=ZyMavelSDK five", [delegate lines].back());
    EXPECT_EQ(2u, [observer lines].size());
    base_forwarder.SetV1LogDelegate(nil);
  }
}

TEST_F(V2ZyLivePremierTest, DelegateLevelsMapFromEngineLevels) {
  const int kWant[] = {0, 2, 3, 4, 5, 6, 6, 6};
  for (int level = 0; level < 8; ++level)
    EXPECT_EQ(kWant[level], mavel::live::ToV1LogLevel(level)) << level;
}

TEST_F(V2ZyLivePremierTest, Socks5ProxyRefusesAndNeverLogsCredentials) {
  mavel::Socks5ProxyConfigHolder* holder = mavel::GetSocks5ProxyConfigHolder();
  @autoreleasepool {
    ASSERT_TRUE(holder->SetConfig("127.0.0.9", 1080, "keep", "keep"));
    mav_testing::ScopedLogRecorder log;
    EXPECT_EQ(-1, [V2ZyLivePremier setSocks5Proxy:@"127.0.0.1"
                                             port:0
                                         username:@"u"
                                         password:@"p"]);
    EXPECT_EQ(-1, [V2ZyLivePremier setSocks5Proxy:nil
                                             port:1080
                                         username:@"u"
                                         password:@"p"]);
    EXPECT_EQ("127.0.0.9", holder->GetConfig().host);
    EXPECT_EQ("keep", holder->GetConfig().username);

    EXPECT_EQ(0, [V2ZyLivePremier setSocks5Proxy:@"127.0.0.1"
                                            port:1081
                                        username:@"agent-name"
                                        password:nil]);
    mavel::Socks5ProxyConfig config = holder->GetConfig();
    EXPECT_EQ("127.0.0.1", config.host);
    EXPECT_EQ(1081, config.port);
    EXPECT_EQ("", config.username);
    EXPECT_EQ("", config.password);
    EXPECT_EQ(1, log.Count("setSocks5Proxy host:1 , port:1081 , username:1, "
                           "password:0, result:1"));

    EXPECT_EQ(0, [V2ZyLivePremier setSocks5Proxy:@"127.0.0.2"
                                            port:1082
                                        username:@"agent-name"
                                        password:@"s3cret-word"]);
    EXPECT_EQ("agent-name", holder->GetConfig().username);
    EXPECT_EQ("s3cret-word", holder->GetConfig().password);

    // A host the holder refuses (longer than 255 bytes).
    NSString* long_host = [@"" stringByPaddingToLength:300
                                            withString:@"h"
                                       startingAtIndex:0];
    EXPECT_EQ(-1, [V2ZyLivePremier setSocks5Proxy:long_host
                                             port:1083
                                         username:nil
                                         password:nil]);
    EXPECT_EQ(1, log.Count("setSocks5Proxy host:1 , port:1083 , username:0, "
                           "password:0, result:0"));
    const std::string text = log.Text();
    EXPECT_EQ(std::string::npos, text.find("agent-name"));
    EXPECT_EQ(std::string::npos, text.find("s3cret-word"));
    EXPECT_EQ(std::string::npos, text.find("127.0.0.2"));
  }
  holder->SetConfig("", 1, "", "");
}

TEST_F(V2ZyLivePremierTest, ZyfLogWritesItsKindsAndCutsLongText) {
  mav_testing::ScopedLogRecorder log;
  struct Case {
    int kind;
    const char* want;
  };
  const Case kCases[] = {
      {1, "not supported log type:1"},
      {5, "not supported log type:5"},
      {2, "file:a.mmline:7funcrunmessage:hello 3"},
      {3, "file:a.mmline:7funcrunmessage:hello 3"},
      {4, "file:a.mmline:7funcrunmessage:hello 3"},
  };
  for (const Case& c : kCases) {
    log.Clear();
    zyf_log(c.kind, "a.mm", 7, "run", "hello %d", 3);
    std::vector<std::string> lines = log.All();
    ASSERT_EQ(1u, lines.size()) << c.kind;
    EXPECT_NE(std::string::npos, lines[0].find(c.want)) << lines[0];
    EXPECT_EQ(c.kind == 4 ? 1 : 0, log.Errors()) << c.kind;
  }

  log.Clear();
  const std::string long_text(2000, 'x');
  zyf_log(2, "f", 1, "g", "%s", long_text.c_str());
  ASSERT_EQ(1u, log.All().size());
  EXPECT_EQ(1, log.Count("message:" + std::string(1023, 'x')));
  EXPECT_EQ(0, log.Count(std::string(1024, 'x')));

  log.Clear();
  zyf_log(2, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(1, log.Count("file:line:0funcmessage:"));
}

TEST_F(V2ZyLivePremierTest, UserIdEnvironmentAndVersion) {
  @autoreleasepool {
    mav_testing::ScopedLogRecorder log;
    mavel::live::LiveSetting::GetInstance()->SetUserId("before");
    [V2ZyLivePremier setUserId:nil];
    EXPECT_EQ(1, log.Count("setUserId error, invalid userId.."));
    EXPECT_EQ("before", mavel::live::LiveSetting::GetInstance()->GetUserId());
    [V2ZyLivePremier setUserId:@"agent-7"];
    EXPECT_EQ("agent-7", mavel::live::LiveSetting::GetInstance()->GetUserId());

    EXPECT_EQ(-1, [V2ZyLivePremier setEnvironment:nullptr]);
    EXPECT_GT([[V2ZyLivePremier getSDKVersionStr] length], 0u);
  }
}

TEST_F(V2ZyLivePremierTest, AudioObserversRefuseUnsupportedFormats) {
  @autoreleasepool {
    V2ZyLiveAudioFrameObserverFormat* format =
        [[[V2ZyLiveAudioFrameObserverFormat alloc] init] autorelease];
    format.sampleRate = 12345;
    format.channel = 1;
    EXPECT_EQ(-2, [V2ZyLivePremier enableAudioCaptureObserver:YES
                                                       format:format]);
    EXPECT_EQ(-2, [V2ZyLivePremier enableAudioPlayoutObserver:YES
                                                       format:format]);
    format.channel = 3;
    format.sampleRate = 48000;
    EXPECT_EQ(-2, [V2ZyLivePremier enableAudioPlayoutObserver:YES
                                                       format:format]);
    format.channel = 2;
    format.samplesPerCall = 480;
    format.mode = 1;
    EXPECT_EQ(0, [V2ZyLivePremier enableAudioCaptureObserver:YES
                                                      format:format]);
    EXPECT_EQ(0, [V2ZyLivePremier enableAudioPlayoutObserver:YES
                                                      format:format]);
    // A nil format asks for the source's own format.
    EXPECT_EQ(0, [V2ZyLivePremier enableAudioCaptureObserver:YES format:nil]);
    EXPECT_EQ(0, [V2ZyLivePremier enableAudioCaptureObserver:NO format:nil]);
    EXPECT_EQ(0, [V2ZyLivePremier enableAudioPlayoutObserver:NO format:nil]);
  }
}

TEST_F(V2ZyLivePremierTest, AudioFramesReachAnAnsweringObserver) {
  @autoreleasepool {
    mavel::live::V2ZyLivePremierObserverImpl impl;
    mavel::audio::AudioFrame frame;
    std::vector<int16_t> pcm(960, 1);
    frame.SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
    frame.SetSampleRate(48000);
    frame.SetChannels(2);
    frame.SetTimestampInMs(1234);
    impl.OnCaptureProcessedData(&frame);  // No observer: nothing.
    RecordingPremierObserver* observer =
        [[[RecordingPremierObserver alloc] init] autorelease];
    impl.setV2LivePremierDelegate(observer);
    impl.OnCaptureProcessedData(&frame);
    impl.OnPlayoutData(&frame);
    impl.OnPlayoutData(nullptr);
    ASSERT_EQ(2u, [observer lines].size());
    EXPECT_EQ("onCaptureAudioFrame rate=48000 channels=2 bytes=1920 ts=1234",
              [observer lines][0]);
    EXPECT_EQ("onPlayoutAudioFrame rate=48000 bytes=1920", [observer lines][1]);
    // An observer answering nothing.
    NSObject* silent = [[[NSObject alloc] init] autorelease];
    impl.setV2LivePremierDelegate(
        static_cast<id<V2ZyLivePremierObserver>>(silent));
    impl.OnCaptureProcessedData(&frame);
    impl.OnPlayoutData(&frame);
  }
}

}  // namespace
