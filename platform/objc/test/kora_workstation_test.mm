#import "platform/objc/kora_workstation.h"

#include <Block.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kora/core/kora_workstation_impl.h"
#import "platform/objc/test/objc_test_support.h"
#include "platform/test/fake_kora_workstation.h"
#include "shims/dispatch/dispatch.h"

namespace {

using kora_objc_test::DrainAll;
using kora_objc_test::DrainUntil;
using kora_objc_test::Str;

class KoraWorkstationTest : public testing::Test {
 protected:
  void SetUp() override {
    [KoraWorkstation destroySharedIntance];
    kora::destroyKoraShareInstance();
    FakeKora_Reset();
  }
  void TearDown() override {
    [KoraWorkstation destroySharedIntance];
    DrainAll();
    kora::destroyKoraShareInstance();
    for (const void* block : blocks_)
      Block_release(block);
  }

  // Blocks made by Succ and Fail, copied off the stack (blocks take no
  // messages on this runtime) and released when the test ends.
  std::vector<const void*> blocks_;

  // Every line the blocks of the operations wrote.
  std::vector<std::string> seen_;

  void (^Succ(const std::string& name))(void) {
    std::vector<std::string>* seen = &seen_;
    const std::string label = name;  // A block keeps references as such.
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
};

TEST_F(KoraWorkstationTest, TheSingletonLivesUntilDestroyedThenComesNew) {
  KoraWorkstation* first = [KoraWorkstation sharedInstance];
  ASSERT_NE(first, nil);
  EXPECT_EQ([KoraWorkstation sharedInstance], first);
  EXPECT_EQ(FakeKora_InstancesMade(), 1);

  [KoraWorkstation destroySharedIntance];
  EXPECT_EQ(FakeKora_InstanceAlive(), 0);
  // Forgotten, not freed: an app may still hold it, and a call on it does
  // nothing now.
  [first mute];
  KoraWorkstation* second = [KoraWorkstation sharedInstance];
  EXPECT_NE(second, first);
  EXPECT_EQ(FakeKora_InstancesMade(), 2);
  EXPECT_EQ(FakeKora_InstanceAlive(), 1);
}

TEST_F(KoraWorkstationTest, WithoutTheCoreNothingIsCalledOrReported) {
  @autoreleasepool {
    KoraWorkstation* loose = [[[KoraWorkstation alloc] init] autorelease];
    RecordingDelegate* delegate =
        [[[RecordingDelegate alloc] init] autorelease];
    [loose addKoraListener:delegate];
    [loose login:nil succ:nil fail:Fail("login")];
    [loose logout:Succ("logout") fail:Fail("logout")];
    [loose sendDTMF:'1' succ:Succ("dtmf") fail:Fail("dtmf")];
    [loose mute];
    EXPECT_EQ(Str([KoraWorkstation getSDKVersion]), "2.12.0527");
  }
  DrainAll();
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(FakeKora_InstancesMade(), 0);
  EXPECT_EQ(std::string(FakeKora_TakeCalls()), "");

  // Destroying without a singleton leaves a core the device manager took.
  KoraDeviceManager* manager = [[KoraDeviceManager alloc] init];
  EXPECT_EQ(FakeKora_InstanceAlive(), 1);
  [KoraWorkstation destroySharedIntance];
  EXPECT_EQ(FakeKora_InstanceAlive(), 1);
  EXPECT_EQ([manager getAudioCaptureVolume], 100);
  [manager release];
}

TEST_F(KoraWorkstationTest, EachOperationReachesTheCoreAndReportsOnce) {
  KoraWorkstation* ws = [KoraWorkstation sharedInstance];
  FakeKora_TakeCalls();
  @autoreleasepool {
    [ws checkLogin:Succ("checkLogin") fail:Fail("checkLogin")];
    [ws logout:Succ("logout") fail:Fail("logout")];
    [ws answer:Succ("answer") fail:Fail("answer")];
    [ws sendDTMF:'#' succ:Succ("dtmf") fail:Fail("dtmf")];
    ZyStartCallParams* params = [[[ZyStartCallParams alloc] init] autorelease];
    params.to = @"1001";
    [ws call:params succ:Succ("call") fail:Fail("call")];
    [ws call:nil succ:Succ("nilcall") fail:Fail("nilcall")];
    [ws genTestTokenByUser:@"id"
                 secretKey:@"key"
                    userId:@"agent"
                  sdkAppId:7
                      succ:Succ("token")
                      fail:Fail("token")];
    [ws terminate];
    [ws mute];
    [ws unmute];
    [ws enableAudioVolumeEvaluation:300 enable_vad:2];
    [ws startPlayMusic:@"/m.wav" loopCount:(NSInteger{1} << 32) - 1];
    [ws stopPlayMusic];
    [ws callExperimentalAPI:nil jsonStr:nil];
    [ws setLogLevel:3];
    [ws setConsoleEnabled:YES];
    [ws setLogDirectory:nil];
    [ws setEnableTimer:NO];
    [KoraWorkstation getSDKVersion];
  }
  EXPECT_EQ(std::string(FakeKora_TakeCalls()),
            "checkLogin\nlogout\nanswer\nsendDTMF digit=#\n"
            "call to=1001 remark=(null) uui=(null) skillGroupId=(null) "
            "callerPhoneNumber=(null) phoneEncodeType=(null) "
            "servingNumberGroupIds=(null) type=0\n"
            "genTestTokenByUser secretId=id secretKey_len=3 user=agent app=7\n"
            "terminate\nmute\nunmute\nenableAudioVolumeEvaluation interval=300 "
            "vad=1\nstartPlayMusic path=/m.wav loops=-1\nstopPlayMusic\n"
            "callExperimentalAPI type= json=\nsetLogLevel 3\n"
            "setConsoleEnabled 1\nsetLogDirectory \nsetEnableTimer 0\n"
            "getSDKVersion");

  // Results from the core's threads, one of them refused by its limiter.
  std::thread([] {
    FakeKora_Complete("checkLogin", 200, "");
    FakeKora_Complete("logout", -10006, "logout call exceeds frequency limit");
    FakeKora_Complete("answer", 20002, "no incoming call");
    FakeKora_Complete("sendDTMF", 200, "");
    FakeKora_Complete("call", 200, "");
    FakeKora_Complete("genTestTokenByUser", 0, "eyJ0b2tlbiI");
  }).join();
  EXPECT_TRUE(seen_.empty());
  DrainAll();
  const std::vector<std::string> expected = {
      "checkLogin.succ main=1",
      "logout.fail code=-10006 msg=logout call exceeds frequency limit main=1",
      "answer.fail code=20002 msg=no incoming call main=1",
      "dtmf.succ main=1",
      "call.succ main=1",
      "token.fail code=0 msg=eyJ0b2tlbiI main=1",
  };
  EXPECT_EQ(seen_, expected);
}

TEST_F(KoraWorkstationTest, ALogInOnTheMainThreadRunsItsBlockInsideTheCall) {
  FakeKora_AnswerAtOnce("login", 200, "");
  KoraWorkstation* ws = [KoraWorkstation sharedInstance];
  __block std::string seen;
  @autoreleasepool {
    ZyLoginParams* params = [[[ZyLoginParams alloc] init] autorelease];
    params.userId = @"agent";
    [ws login:params
         succ:^(ZyLoginInfo* info) {
           seen = Str(info.userId) + "/" + Str(info.userAor) + "/" +
                  Str(info.otherInfo);
         }
         fail:nil];
  }
  EXPECT_EQ(seen, "u/a/o");
}

TEST_F(KoraWorkstationTest, DelegatesAreKeptInOrderWithDuplicates) {
  KoraWorkstation* ws = [KoraWorkstation sharedInstance];
  RecordingDelegate* a = [[RecordingDelegate alloc] init];
  RecordingDelegate* b = [[RecordingDelegate alloc] init];
  [ws addKoraListener:a];
  [ws addKoraListener:b];
  [ws addKoraListener:a];
  EXPECT_EQ(FakeKora_ListenerCount(), 1);
  std::thread([] { FakeKora_RaiseAccepted("s1"); }).join();
  DrainAll();
  EXPECT_EQ([a lines].size(), 2u);
  EXPECT_EQ([b lines].size(), 1u);

  // One removal takes both entries; without delegates the adapter stays.
  [ws removeKoraListener:a];
  [ws removeKoraListener:b];
  EXPECT_EQ(FakeKora_ListenerCount(), 1);
  FakeKora_RaiseAccepted("s2");
  DrainAll();
  EXPECT_EQ([a lines].size(), 2u);
  EXPECT_EQ([b lines].size(), 1u);
  // A nil delegate is neither kept nor raised about.
  [ws addKoraListener:nil];
  [ws removeKoraListener:nil];
  [a release];
  [b release];

  // An object of the app's own goes with its references while its adapter
  // stays registered.
  KoraWorkstation* own = [[KoraWorkstation alloc] init];
  RecordingDelegate* c = [[RecordingDelegate alloc] init];
  [own addKoraListener:c];
  [[own getDeviceManager] setAudioRoute:0];
  [own release];
  FakeKora_RaiseAccepted("s3");
  DrainAll();
  EXPECT_EQ([c lines],
            std::vector<std::string> { "onAccepted: sessionId=s3 main=1" });
  [c release];
}

void CleanUpShared(void*) {
  [[KoraWorkstation sharedInstance] cleanup];
}

TEST_F(KoraWorkstationTest, CleanupDuringAnEventLeavesTheAdapterItsArray) {
  // destroySharedIntance cleans up before the core is gone, so the core
  // may still report to the adapter: here it has copied its listeners when
  // the cleanup comes. The event reaches nobody, and nothing is freed
  // under the adapter.
  KoraWorkstation* ws = [KoraWorkstation sharedInstance];
  RecordingDelegate* delegate = [[RecordingDelegate alloc] init];
  [ws addKoraListener:delegate];
  FakeKora_BeforeNextDelivery(CleanUpShared, nullptr);
  std::thread([] { FakeKora_RaiseRemoteUserJoin("peer"); }).join();
  std::thread([] { FakeKora_RaiseAccepted("s1"); }).join();
  DrainAll();
  EXPECT_TRUE([delegate lines].empty());
  // The cleaned-up object keeps no delegates; the adapter stays registered.
  [ws addKoraListener:delegate];
  FakeKora_RaiseAccepted("s2");
  DrainAll();
  EXPECT_TRUE([delegate lines].empty());
  EXPECT_EQ(FakeKora_ListenerCount(), 1);
  [delegate release];
}

TEST_F(KoraWorkstationTest, DelegateChangesRacingFanOutsAreSafe) {
  KoraWorkstation* ws = [KoraWorkstation sharedInstance];
  RecordingDelegate* steady = [[RecordingDelegate alloc] init];
  [ws addKoraListener:steady];
  std::atomic<bool> stop{false};
  std::thread raiser([&] {
    for (int i = 0; i < 200; ++i)
      FakeKora_RaiseAccepted("s");
    stop = true;
  });
  // GNUstep counts references in code the thread checker does not see, so
  // the delegates are released only once every delivery has run.
  std::vector<AcceptedOnlyDelegate*> extras;
  std::thread changer([&] {
    while (!stop) {
      @autoreleasepool {
        AcceptedOnlyDelegate* extra = [[AcceptedOnlyDelegate alloc] init];
        [ws addKoraListener:(id<KoraDelegate>)extra];
        [ws removeKoraListener:(id<KoraDelegate>)extra];
        extras.push_back(extra);
      }
    }
  });
  while (!stop)
    zy_shim::DispatchMainQueueDrainWait(1000 * 1000);
  raiser.join();
  changer.join();
  DrainAll();
  for (AcceptedOnlyDelegate* extra : extras)
    [extra release];
  EXPECT_EQ([steady lines].size(), 200u);
  [steady release];
}

TEST_F(KoraWorkstationTest, RacingSharedInstanceAndDestroyStaysConsistent) {
  std::atomic<bool> stop{false};
  std::atomic<int> nil_seen{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 3; ++t) {
    takers.emplace_back([&] {
      while (!stop) {
        @autoreleasepool {
          if (![KoraWorkstation sharedInstance])
            ++nil_seen;
        }
      }
    });
  }
  std::thread destroyer([&] {
    for (int i = 0; i < 200; ++i) {
      @autoreleasepool {
        [KoraWorkstation destroySharedIntance];
      }
    }
    stop = true;
  });
  destroyer.join();
  for (std::thread& t : takers)
    t.join();
  EXPECT_EQ(nil_seen.load(), 0);
  // One singleton and one core now, whatever the order was.
  KoraWorkstation* ws = [KoraWorkstation sharedInstance];
  EXPECT_EQ([KoraWorkstation sharedInstance], ws);
  EXPECT_EQ(FakeKora_InstanceAlive(), 1);
  [KoraWorkstation destroySharedIntance];
  EXPECT_EQ(FakeKora_InstanceAlive(), 0);
}

TEST_F(KoraWorkstationTest, DeviceManagersGoQuietWithTheirCore) {
  KoraWorkstation* ws = [KoraWorkstation sharedInstance];
  KoraDeviceManager* own = [[KoraDeviceManager alloc] init];
  KoraDeviceManager* shared = [[ws getDeviceManager] retain];
  EXPECT_EQ([ws getDeviceManager], shared);
  FakeKora_SetRouteResult(0);
  FakeKora_TakeCalls();
  [own setAudioCaptureVolume:(NSInteger{1} << 32) + 40];
  [shared setAudioPlayoutVolume:-3];
  [shared setAudioRoute:1];
  EXPECT_EQ([own getAudioCaptureVolume], 40);
  EXPECT_EQ([shared getAudioPlayoutVolume], -3);
  EXPECT_EQ(std::string(FakeKora_TakeCalls()),
            "setAudioCaptureVolume 40\nsetAudioPlayoutVolume -3\n"
            "setAudioRoute 1");

  [KoraWorkstation destroySharedIntance];
  // A new core comes; the old managers stay with the old one.
  [KoraWorkstation sharedInstance];
  FakeKora_TakeCalls();
  for (KoraDeviceManager* manager : {own, shared}) {
    [manager setAudioCaptureVolume:1];
    [manager setAudioPlayoutVolume:1];
    [manager setAudioRoute:0];
    EXPECT_EQ([manager getAudioCaptureVolume], 0);
    EXPECT_EQ([manager getAudioPlayoutVolume], 0);
  }
  EXPECT_EQ(std::string(FakeKora_TakeCalls()), "");
  KoraDeviceManager* fresh = [[KoraDeviceManager alloc] init];
  [fresh setAudioCaptureVolume:55];
  EXPECT_EQ([fresh getAudioCaptureVolume], 55);
  [fresh cleanup];
  EXPECT_EQ([fresh getAudioCaptureVolume], 0);
  [fresh release];
  [own release];
  [shared release];
}

}  // namespace
