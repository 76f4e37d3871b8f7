#import "sdk/live/apple/zy_live_base.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/log/log_setting.h"
#import "sdk/live/apple/zy_live_base_companions.h"
#include "sdk/live/common/live_setting.h"
#include "shims/avfoundation/av_audio_session.h"
#include "video/common/video_consumer_impl.h"

// Records the base delegate's calls.
@interface RecordingLiveBaseDelegate : NSObject <ZyLiveBaseDelegate> {
 @private
  std::vector<std::string>* _lines;
}
- (std::vector<std::string>)lines;
@end

@implementation RecordingLiveBaseDelegate
- (instancetype)init {
  if ((self = [super init]))
    _lines = new std::vector<std::string>();
  return self;
}
- (void)dealloc {
  delete _lines;
  [super dealloc];
}
- (std::vector<std::string>)lines {
  @synchronized(self) {
    return *_lines;
  }
}
- (void)add:(const std::string&)line {
  @synchronized(self) {
    _lines->push_back(line);
  }
}
- (void)onLog:(NSString*)log LogLevel:(int)level WhichModule:(NSString*)module {
  [self add:"onLog " + std::to_string(level) + " " + [log UTF8String]];
}
- (void)onUpdateNetworkTime:(int)errCode message:(NSString*)errMsg {
  [self add:"onUpdateNetworkTime " + std::to_string(errCode) + " " +
            (errMsg ? [errMsg UTF8String] : "nil")];
}
- (void)onCustomHttpDNS:(NSString*)domain ipList:(NSMutableArray*)list {
  [self add:std::string("onCustomHttpDNS ") + [domain UTF8String]];
  [list addObject:@"127.0.0.7"];
  [list addObject:[NSNumber numberWithInt:1]];
}
@end

// Takes the category with options over, refusing it.
@interface RefusingSessionDelegate : NSObject <ZyLiveAudioSessionDelegate> {
 @private
  int _calls;
}
- (int)calls;
@end

@implementation RefusingSessionDelegate
- (int)calls {
  return _calls;
}
- (BOOL)setCategory:(NSString*)category
        withOptions:(NSUInteger)options
              error:(NSError**)outError {
  ++_calls;
  *outError = [NSError errorWithDomain:@"app" code:42 userInfo:nil];
  return NO;
}
@end

@interface HalfDecoderFactory : NSObject <ZyLiveExternalDecoderFactory>
@end
@implementation HalfDecoderFactory
- (mavel::IZyMavelVideoDecoder*)createHEVCDecoder {
  return nullptr;
}
@end

namespace {

class ZyLiveBaseTest : public ::testing::Test {
 protected:
  void TearDown() override {
    [ZyLiveBase sharedInstance].delegate = nil;
    mavel::LogSetting::SetLogCallback(mavel::LogSetting::LogCallback());
    mavel::LogSetting::SetLogLevel(mavel::LogSetting::kLogLevelInfo);
    zy_shim::AVAudioSession::sharedInstance()->Reset();
  }
};

TEST_F(ZyLiveBaseTest, LogLevelMapsZeroToSixAndIgnoresTheRest) {
  struct Case {
    NSInteger level;
    int severity;  // The base log's minimum after the call.
  };
  const Case kCases[] = {
      {0, -1},
      {1, -1},
      {2, 0},
      {3, 1},
      {4, 2},
      {5, 3},
      // None (engine level 5) is as high as the base log goes: fatal.
      {6, 3},
  };
  for (const Case& c : kCases) {
    mavel::LogSetting::SetLogLevel(mavel::LogSetting::kLogLevelInfo);
    [ZyLiveBase setLogLevel:c.level];
    EXPECT_EQ(c.severity, mav_logging::GetMinLogLevel()) << c.level;
  }
  mavel::LogSetting::SetLogLevel(mavel::LogSetting::kLogLevelError);
  [ZyLiveBase setLogLevel:7];
  [ZyLiveBase setLogLevel:-1];
  EXPECT_EQ(2, mav_logging::GetMinLogLevel());
}

TEST_F(ZyLiveBaseTest, DelegateGetsLogLinesAndHttpDnsRequests) {
  @autoreleasepool {
    RecordingLiveBaseDelegate* delegate =
        [[[RecordingLiveBaseDelegate alloc] init] autorelease];
    [ZyLiveBase sharedInstance].delegate = delegate;
    EXPECT_EQ(delegate, [ZyLiveBase sharedInstance].delegate);
    mavel::LogSetting::BaseLogCallbackForTesting().Run("a line",
                                                       mav_logging::LOG_INFO);
    mavel::live::ZyCustomHttpDNSDelegateImpl dns;
    const std::vector<std::string> ips = dns.ResolveHost("live.test");
    EXPECT_EQ(std::vector<std::string>{"127.0.0.7"}, ips);
    const std::vector<std::string> kWant = {"onLog 2 a line",
                                            "onCustomHttpDNS live.test"};
    EXPECT_EQ(kWant, [delegate lines]);
    [ZyLiveBase sharedInstance].delegate = nil;
    EXPECT_TRUE(dns.ResolveHost("live.test").empty());
    [ZyLiveBase enableCustomHttpDNS:YES];
    [ZyLiveBase enableCustomHttpDNS:NO];
  }
}

TEST_F(ZyLiveBaseTest, OneNetworkTimeReportPerUpdate) {
  @autoreleasepool {
    RecordingLiveBaseDelegate* target =
        [[[RecordingLiveBaseDelegate alloc] init] autorelease];
    mavel::live::ZyNtpServiceCallbackImpl callback(target, nullptr);
    callback.OnNtpServiceFinished(0, "early");  // Not armed: nothing.
    callback.Arm();
    callback.OnNtpServiceFinished(1, "inaccurate");
    callback.OnNtpServiceFinished(0, "second");
    callback.Arm();
    callback.OnNtpServiceFinished(-7, "failed");
    const std::vector<std::string> kWant = {"onUpdateNetworkTime 1 inaccurate",
                                            "onUpdateNetworkTime -1 failed"};
    EXPECT_EQ(kWant, [target lines]);
    // A target without the method.
    NSObject* plain = [[[NSObject alloc] init] autorelease];
    mavel::live::ZyNtpServiceCallbackImpl silent(plain, nullptr);
    silent.Arm();
    silent.OnNtpServiceFinished(0, "ok");

    // The shared instance arms its observer and starts the service; with
    // no time server configured there is no time yet.
    EXPECT_EQ(0, [ZyLiveBase updateNetworkTime]);
    EXPECT_EQ(0, [ZyLiveBase getNetworkTimestamp]);
  }
}

TEST_F(ZyLiveBaseTest, AudioSessionCallsGoToTheAppOrTheSystem) {
  @autoreleasepool {
    zy_shim::AVAudioSession* system = zy_shim::AVAudioSession::sharedInstance();
    mavel::live::ZyLiveAudioSessionDelegateWrapper wrapper;
    zy_shim::NSError error;

    // No app delegate, a system before 10: refused, session untouched.
    zy_shim::SetAVAudioSessionSystemVersion("9.3");
    const std::string before = system->category();
    EXPECT_EQ(false, wrapper.setCategoryModeOptions(
                         "AVAudioSessionCategoryPlayback",
                         "AVAudioSessionModeDefault", 0, &error));
    EXPECT_EQ(before, system->category());
    zy_shim::SetAVAudioSessionSystemVersion("17.0");
    EXPECT_EQ(true, wrapper.setCategoryModeOptions(
                        "AVAudioSessionCategoryPlayback",
                        "AVAudioSessionModeDefault", 0, &error));
    EXPECT_EQ("AVAudioSessionCategoryPlayback", system->category());

    // The app's delegate takes what it answers, the system the rest.
    RefusingSessionDelegate* app =
        [[[RefusingSessionDelegate alloc] init] autorelease];
    wrapper.SetDelegate(app);
    EXPECT_EQ(false, wrapper.setCategoryWithOptions(
                         "AVAudioSessionCategoryAmbient", 1, &error));
    EXPECT_EQ(1, [app calls]);
    EXPECT_EQ("app", error.domain);
    EXPECT_EQ(42, error.code);
    EXPECT_EQ("AVAudioSessionCategoryPlayback", system->category());
    EXPECT_EQ(true,
              wrapper.setCategory("AVAudioSessionCategoryAmbient", &error));
    EXPECT_EQ("AVAudioSessionCategoryAmbient", system->category());

    // A system refusal comes back with its status.
    system->SetSetterFailure(zy_shim::AVAudioSessionSetter::kSetActive, -50, 1);
    zy_shim::NSError refused;
    EXPECT_EQ(false, wrapper.setActive(true, &refused));
    EXPECT_EQ(-50, refused.code);

    // Installed on the engine's session only while an app delegate is set.
    [ZyLiveBase setAudioSessionDelegate:app];
    EXPECT_TRUE(mavel::audio::ZyCAudioSession::sharedInstance()->delegate());
    [ZyLiveBase setAudioSessionDelegate:nil];
    EXPECT_FALSE(mavel::audio::ZyCAudioSession::sharedInstance()->delegate());
  }
}

TEST_F(ZyLiveBaseTest, ExternalDecoderFactoryIsInstalledAndRemoved) {
  @autoreleasepool {
    HalfDecoderFactory* factory =
        [[[HalfDecoderFactory alloc] init] autorelease];
    const NSUInteger retained = [factory retainCount];
    [ZyLiveBase setExternalDecoderFactory:factory];
    auto installed = mavel::video::VideoConsumerImpl::ExternalDecoderFactory();
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->respondsToCreateHEVCDecoder());
    EXPECT_FALSE(installed->respondsToDestroyHEVCDecoder());
    EXPECT_EQ(nullptr, installed->createHEVCDecoder());
    installed->destroyHEVCDecoder(nullptr);
    EXPECT_EQ(retained + 1, [factory retainCount]);
    installed.reset();
    [ZyLiveBase setExternalDecoderFactory:nil];
    EXPECT_FALSE(mavel::video::VideoConsumerImpl::ExternalDecoderFactory());
    EXPECT_EQ(retained, [factory retainCount]);
  }
}

TEST_F(ZyLiveBaseTest, IdsAndVersion) {
  @autoreleasepool {
    [ZyLiveBase setAppID:@"app-1"];
    [ZyLiveBase setUserId:@"user-1"];
    EXPECT_EQ("app-1", mavel::live::LiveSetting::GetInstance()->GetAppId());
    EXPECT_EQ("user-1", mavel::live::LiveSetting::GetInstance()->GetUserId());
    EXPECT_GT([[ZyLiveBase getSDKVersionStr] length], 0u);
    EXPECT_EQ(-1, [ZyLiveBase setGlobalEnv:nullptr]);
    [ZyLiveBase setAppVersion:@"1.0"];
  }
}

}  // namespace
