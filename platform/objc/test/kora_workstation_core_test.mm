// KoraWorkstation on the real workstation core, with the loopback back end:
// an agent log-in runs the back end's token check and SIP account request
// and stops where the REGISTER would go out (the user agent has no SIP
// stack yet), a call stops there too, and the log-out takes its usual path.
// Every block and delegate call runs once, on the main thread.
#import "platform/objc/kora_workstation.h"

#include <Block.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kora/core/kora_api.h"
#include "kora/core/test/workstation_fixture.h"
#import "platform/objc/test/objc_test_support.h"
#include "sdk/testing/recording_vexa_cloud.h"
#include "testing/peer_process.h"

// Runs a hook at onConnectionLost:, the one event it answers.
@interface ConnectionLostHook : NSObject {
 @private
  std::function<void()>* _hook;
}
- (instancetype)initWithHook:(std::function<void()>)hook;
- (void)onConnectionLost:(int)serverType;
@end

@implementation ConnectionLostHook
- (instancetype)initWithHook:(std::function<void()>)hook {
  self = [super init];
  if (self)
    _hook = new std::function<void()>(std::move(hook));
  return self;
}
- (void)dealloc {
  delete _hook;
  [super dealloc];
}
- (void)onConnectionLost:(int)serverType {
  (*_hook)();
}
@end

namespace kora {
namespace {

using kora_objc_test::DrainAll;
using kora_objc_test::DrainUntil;
using kora_objc_test::Str;
using testing::FakeAnswer;

class KoraWorkstationCoreTest : public WorkstationTest {
 protected:
  void TearDown() override {
    [KoraWorkstation destroySharedIntance];
    DrainAll();
    for (const void* block : blocks_)
      Block_release(block);
    WorkstationTest::TearDown();
  }

  void (^Succ(const std::string& name))(void) {
    std::vector<std::string>* seen = &seen_;
    const std::string label = name;
    void (^block)(void) = Block_copy(^{
      seen->push_back(label + ".succ main=" +
                      std::to_string([NSThread isMainThread] ? 1 : 0));
    });
    blocks_.push_back(block);
    return block;
  }
  void (^Fail(const std::string& name))(int, NSString*) {
    std::vector<std::string>* seen = &seen_;
    const std::string label = name;
    void (^block)(int, NSString*) = Block_copy(^(int code, NSString* message) {
      seen->push_back(label + ".fail code=" + std::to_string(code) +
                      " msg=" + Str(message) + " main=" +
                      std::to_string([NSThread isMainThread] ? 1 : 0));
    });
    blocks_.push_back(block);
    return block;
  }
  // Serves the main queue until `count` lines came, then a little longer
  // so that a second delivery of any of them would show.
  std::vector<std::string> Take(size_t count) {
    EXPECT_TRUE(DrainUntil([&] { return seen_.size() >= count; }, 10000));
    DrainAll();
    std::vector<std::string> out;
    out.swap(seen_);
    return out;
  }

  std::vector<std::string> seen_;
  std::vector<const void*> blocks_;
};

TEST_F(KoraWorkstationCoreTest, LogInCallAndLogOutReportOnceOnTheMainThread) {
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"0","session_key":"SK"})"});
  peer_.SetAnswer(KoraApi::kSeatSipInfoPath,
                  FakeAnswer{200, R"({"errorCode":"0","username":"1001",)"
                                  R"("domain":"127.0.0.2",)"
                                  R"("password":"SIPPW-planted"})"});
  KoraWorkstation* ws = [KoraWorkstation sharedInstance];
  RecordingDelegate* delegate = [[RecordingDelegate alloc] init];
  [ws addKoraListener:delegate];
  @autoreleasepool {
    ZyLoginParams* params = [[[ZyLoginParams alloc] init] autorelease];
    params.userId = @"agent7";
    params.token = @"TOK-planted";
    params.sdkAppId = 1400000001u;
    params.type = 1;
    [ws login:params
         succ:^(ZyLoginInfo*) {
           seen_.push_back("login.succ");
         }
         fail:Fail("login")];
  }
  EXPECT_EQ(Take(1), std::vector<std::string>{
                         "login.fail code=503 msg=Service Unavailable main=1"});

  // A user that is no SIP address fails at once; the delegate hears it.
  CloseWindows();
  @autoreleasepool {
    ZyLoginParams* params = [[[ZyLoginParams alloc] init] autorelease];
    params.userId = @"bad user";
    params.password = @"PW-planted";
    params.sdkAppId = 1400000001u;
    [ws login:params succ:nil fail:Fail("login")];
  }
  EXPECT_EQ(
      Take(1),
      std::vector<std::string>{
          "login.fail code=20003 msg=login user uri wrong format main=1"});
  EXPECT_EQ([delegate lines], std::vector<std::string> {
    "onError: code=20003 msg=login user uri wrong format ext=nil "
    "main=1"
  });

  @autoreleasepool {
    ZyStartCallParams* call = [[[ZyStartCallParams alloc] init] autorelease];
    call.to = @"10@01@x";
    call.uui = @"uui-1";
    [ws call:call succ:Succ("call") fail:Fail("call")];
    [ws sendDTMF:'5' succ:Succ("dtmf") fail:Fail("dtmf")];
    [ws terminate];
    [ws logout:Succ("logout") fail:Fail("logout")];
  }
  EXPECT_EQ(Take(3), (std::vector<std::string>{
                         "call.fail code=20003 msg=call user uri wrong format main=1",
                         "dtmf.succ main=1",
                         // The failed log-in left its address behind.
                         "logout.fail code=20001 msg=unregistration error by "
                         "client,or have already logged in somewhere else. "
                         "main=1"}));
  EXPECT_EQ([[ws getDeviceManager] getAudioCaptureVolume], 100);
  [KoraWorkstation destroySharedIntance];
  [delegate release];
  const std::string log = WorkstationLog();
  EXPECT_EQ(log.find("TOK-planted"), std::string::npos);
  EXPECT_EQ(log.find("SIPPW-planted"), std::string::npos);
}

// The face from inside its own blocks and delegate calls (on the main
// thread) while another thread tears down: the core's resetSip, which holds
// the SIP set-up lock while it joins the stack's thread, or
// destroySharedIntance. Each method lets the teardown finish, runs on a
// whole core or not at all, and answers once.
enum class ObjcInside { kLoginFail, kTestTokenResult, kConnectionLost };

class KoraWorkstationCoreReentryTest
    : public KoraWorkstationCoreTest,
      public ::testing::WithParamInterface<ObjcInside> {};

TEST_P(KoraWorkstationCoreReentryTest, EveryMethodDuringATeardown) {
  // Nothing answers SIP there: requests fail at once.
  const std::string closed =
      "127.0." + std::to_string(mav_testing::ReserveLoopbackBlock()) + ".171";
  WriteConfig({{"sip_proxy", {{"production", closed}}}});
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"401","msg":"expired"})"});
  peer_.SetAnswer("/kora-agent",
                  FakeAnswer{200, R"({"errorCode":"0","Token":"TT"})"});
  struct Op {
    const char* name;
    bool answered;
    std::function<
        void(KoraWorkstation*, void (^)(void), void (^)(int, NSString*))>
        run;
  };
  const Op kOps[] = {
      {"login", true,
       [](KoraWorkstation* ws, void (^succ)(void),
          void (^fail)(int, NSString*)) {
         ZyLoginParams* params = [[[ZyLoginParams alloc] init] autorelease];
         params.userId = @"agent7";
         params.token = @"TOK";
         params.sdkAppId = 1400000001u;
         params.type = 1;
         [ws login:params
              succ:^(ZyLoginInfo*) {
                succ();
              }
              fail:fail];
       }},
      {"logout", true,
       [](KoraWorkstation* ws, void (^succ)(void),
          void (^fail)(int, NSString*)) { [ws logout:succ fail:fail]; }},
      {"checkLogin", true,
       [](KoraWorkstation* ws, void (^succ)(void),
          void (^fail)(int, NSString*)) { [ws checkLogin:succ fail:fail]; }},
      {"call", true,
       [](KoraWorkstation* ws, void (^succ)(void),
          void (^fail)(int, NSString*)) {
         ZyStartCallParams* call =
             [[[ZyStartCallParams alloc] init] autorelease];
         call.to = @"1002";
         [ws call:call succ:succ fail:fail];
       }},
      {"genTestTokenByUser", true,
       [](KoraWorkstation* ws, void (^succ)(void),
          void (^fail)(int, NSString*)) {
         [ws genTestTokenByUser:@"sid"
                      secretKey:@"skey"
                         userId:@"agent7"
                       sdkAppId:1400000001u
                           succ:succ
                           fail:fail];
       }},
      {"answer", true,
       [](KoraWorkstation* ws, void (^succ)(void),
          void (^fail)(int, NSString*)) { [ws answer:succ fail:fail]; }},
      {"sendDTMF", true,
       [](KoraWorkstation* ws, void (^succ)(void),
          void (^fail)(int, NSString*)) {
         [ws sendDTMF:'5' succ:succ fail:fail];
       }},
      {"terminate, mute and the experimental call", false,
       [](KoraWorkstation* ws, void (^)(void), void (^)(int, NSString*)) {
         [ws terminate];
         [ws mute];
         [ws setEnableTimer:YES];
         [ws callExperimentalAPI:@"setEnableVexa" jsonStr:@"1"];
       }},
      {"destroySharedIntance", false,
       [](KoraWorkstation*, void (^)(void), void (^)(int, NSString*)) {
         [KoraWorkstation destroySharedIntance];
       }},
  };
  const ObjcInside inside = GetParam();
  int index = 0;
  for (const Op& op : kOps) {
    const bool destroy = (index++ + static_cast<int>(inside)) % 2 == 1;
    SCOPED_TRACE(std::string(op.name) +
                 (destroy ? " while destroyed" : " during resetSip"));
    @autoreleasepool {
      CloseWindows();
      KoraWorkstation* ws = [KoraWorkstation sharedInstance];
      IKoraWorkstation* core = getKoraShareInstance();
      bool entered = false;
      std::atomic<bool> started{false}, done{false};
      std::thread teardown;
      std::function<void()> hook = [&] {
        if (entered)
          return;
        entered = true;
        teardown = std::thread([&] {
          started = true;
          if (destroy)
            [KoraWorkstation destroySharedIntance];
          else
            core->resetSip(false);
          done = true;
        });
        while (!started)
          std::this_thread::yield();
        // Let the teardown reach its locks and joins.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        op.run(ws, Succ("inner"), Fail("inner"));
      };
      ConnectionLostHook* delegate = nil;
      switch (inside) {
        case ObjcInside::kLoginFail: {
          ZyLoginParams* params = [[[ZyLoginParams alloc] init] autorelease];
          params.userId = @"agent7";
          params.token = @"TOK";
          params.sdkAppId = 1400000001u;
          params.type = 1;
          [ws login:params
              succ:^(ZyLoginInfo*) {
                hook();
              }
              fail:^(int, NSString*) {
                hook();
              }];
          break;
        }
        case ObjcInside::kTestTokenResult: {
          [ws genTestTokenByUser:@"sid"
              secretKey:@"skey"
              userId:@"agent7"
              sdkAppId:1400000001u
              succ:^{
                hook();
              }
              fail:^(int, NSString*) {
                hook();
              }];
          break;
        }
        case ObjcInside::kConnectionLost: {
          delegate = [[ConnectionLostHook alloc] initWithHook:[&] { hook(); }];
          [ws addKoraListener:(id<KoraDelegate>)delegate];
          mavel::testing::RecordingVexaCloud::Current()->RaiseConnectionLost();
          break;
        }
      }
      ASSERT_TRUE(DrainUntil([&] { return entered; }, 10000));
      if (!DrainUntil([&] { return done.load(); }, 8000)) {
        // Stuck: everything stays behind, so that the failure is reported
        // instead of waited on.
        teardown.detach();
        koraCloud = nullptr;
        FAIL() << "the teardown waits for the call from inside the callback";
      }
      teardown.join();
      size_t answers = 0;
      auto count = [&] {
        answers = 0;
        for (const std::string& line : seen_)
          answers += line.rfind("inner.", 0) == 0;
        return answers;
      };
      if (op.answered && !destroy)
        EXPECT_TRUE(DrainUntil([&] { return count() >= 1; }, 10000));
      [KoraWorkstation destroySharedIntance];
      DrainAll();
      count();
      if (destroy) {
        // A SIP request in flight when the stack went has no answer.
        EXPECT_LE(answers, op.answered ? 1u : 0u);
      } else {
        EXPECT_EQ(answers, op.answered ? 1u : 0u);
      }
      seen_.clear();
      [delegate release];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Callbacks,
                         KoraWorkstationCoreReentryTest,
                         ::testing::Values(ObjcInside::kLoginFail,
                                           ObjcInside::kTestTokenResult,
                                           ObjcInside::kConnectionLost),
                         [](const ::testing::TestParamInfo<ObjcInside>& info)
                             -> std::string {
                           switch (info.param) {
                             case ObjcInside::kLoginFail:
                               return "LoginFail";
                             case ObjcInside::kTestTokenResult:
                               return "TestTokenResult";
                             case ObjcInside::kConnectionLost:
                               return "ConnectionLost";
                           }
                           return "";
                         });

}  // namespace
}  // namespace kora
