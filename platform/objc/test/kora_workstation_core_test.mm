// KoraWorkstation on the real workstation core, with the loopback back end:
// an agent log-in runs the back end's token check and SIP account request
// and stops where the REGISTER would go out (the user agent has no SIP
// stack yet), a call stops there too, and the log-out takes its usual path.
// Every block and delegate call runs once, on the main thread.
#import "platform/objc/kora_workstation.h"

#include <Block.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kora/core/kora_api.h"
#include "kora/core/test/workstation_fixture.h"
#import "platform/objc/test/objc_test_support.h"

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

}  // namespace
}  // namespace kora
