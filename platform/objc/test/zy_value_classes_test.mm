#import "platform/objc/zy_value_classes.h"

#include <string>

#include "gtest/gtest.h"
#import "platform/objc/apple_callback_impl.h"
#import "platform/objc/kora_workstation.h"
#import "platform/objc/test/objc_test_support.h"
#include "platform/test/fake_kora_workstation.h"

namespace {

using kora_objc_test::Str;

class ZyValueClassesTest : public testing::Test {
 protected:
  void SetUp() override {
    FakeKora_Reset();
    FakeKora_AnswerAtOnce("call", 200, "");
    FakeKora_AnswerAtOnce("login", 200, "");
  }
  void TearDown() override {
    [KoraWorkstation destroySharedIntance];
    kora_objc_test::DrainAll();
  }
};

TEST_F(ZyValueClassesTest, NewObjectsHoldZeroAndNilAndCopyTheirTexts) {
  @autoreleasepool {
    ZyStartCallParams* params = [[[ZyStartCallParams alloc] init] autorelease];
    EXPECT_EQ(params.to, nil);
    EXPECT_EQ(params.servingNumberGroupIds, nil);
    EXPECT_EQ(params.type, 0);
    KoraSpeedTestResult* result =
        [[[KoraSpeedTestResult alloc] init] autorelease];
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.upLostRate, 0.0f);
    EXPECT_EQ(result.errMsg, nil);

    // Texts are copied, arrays kept as they are.
    NSMutableString* to = [NSMutableString stringWithString:@"1001"];
    params.to = to;
    [to appendString:@"9"];
    EXPECT_EQ(Str(params.to), "1001");
    NSMutableArray* groups = [NSMutableArray arrayWithObject:@"g1"];
    params.servingNumberGroupIds = groups;
    EXPECT_EQ(params.servingNumberGroupIds, groups);
  }
}

TEST_F(ZyValueClassesTest, LoginAndCallParametersReachTheCoreAsTheirRecords) {
  KoraWorkstation* workstation = [KoraWorkstation sharedInstance];
  FakeKora_TakeCalls();
  struct Case {
    const char* name;
    ZyStartCallParams* (*make)();
    const char* record;
  };
  const Case kCases[] = {
      {"new object", [] { return [[ZyStartCallParams alloc] init]; },
       "call to=(null) remark=(null) uui=(null) skillGroupId=(null) "
       "callerPhoneNumber=(null) phoneEncodeType=(null) "
       "servingNumberGroupIds=(null) type=0"},
      {"every field",
       [] {
         ZyStartCallParams* p = [[ZyStartCallParams alloc] init];
         p.to = @"1001";
         p.remark = @"r";
         p.uui = @"u";
         p.skillGroupId = @"s";
         p.callerPhoneNumber = @"c";
         p.phoneEncodeType = @"e";
         p.servingNumberGroupIds = @[ @"g1", @"g2", @"g3" ];
         p.type = 2;
         return p;
       },
       "call to=1001 remark=r uui=u skillGroupId=s callerPhoneNumber=c "
       "phoneEncodeType=e servingNumberGroupIds=g1|g2|g3 type=2"},
      {"empty groups and a type beyond 32 bits",
       [] {
         ZyStartCallParams* p = [[ZyStartCallParams alloc] init];
         p.to = @"\u00e9";
         p.servingNumberGroupIds = @[];
         p.type = (NSInteger{1} << 32) + 5;
         return p;
       },
       "call to=\xc3\xa9 remark=(null) uui=(null) skillGroupId=(null) "
       "callerPhoneNumber=(null) phoneEncodeType=(null) "
       "servingNumberGroupIds=(null) type=5"},
  };
  for (const Case& c : kCases) {
    @autoreleasepool {
      ZyStartCallParams* params = c.make();
      [workstation call:params succ:nil fail:nil];
      [params release];
      EXPECT_EQ(std::string(FakeKora_TakeCalls()), c.record) << c.name;
    }
  }

  @autoreleasepool {
    ZyLoginParams* login = [[[ZyLoginParams alloc] init] autorelease];
    login.sdkAppId = 4000000000u;
    login.userId = @"agent";
    login.token = @"tok";
    login.type = -1;
    [workstation login:login succ:nil fail:nil];
    EXPECT_EQ(std::string(FakeKora_TakeCalls()),
              "login app=4000000000 user=agent password=(null) token=tok "
              "type=-1");
    [workstation login:nil succ:nil fail:nil];
    EXPECT_EQ(std::string(FakeKora_TakeCalls()),
              "login app=0 user=(null) password=(null) token=(null) type=0");
  }
}

TEST_F(ZyValueClassesTest, RecordsComingOutHoldEmptyTextsNeverNil) {
  kora::AppleKoraCallbackImpl* adapter = nullptr;
  RecordingDelegate* delegate = [[RecordingDelegate alloc] init];
  @autoreleasepool {
    NSMutableArray* delegates = [NSMutableArray arrayWithObject:delegate];
    adapter = new kora::AppleKoraCallbackImpl(delegates);
  }
  kora::KoraSessionInfo session;
  session.sessionDirection = -1;
  adapter->onNewSession(session);
  adapter->onNetworkQuality(kora::KoraQualityInfo{nullptr, -2}, nullptr, 0);
  KoraRemoteStatistics remote[2];
  remote[1].userId = "peer";
  KoraStatistics statistics;
  statistics.rtt = 42;
  statistics.remoteStatisticsArray = remote;
  statistics.remoteStatisticsArraySize = 2;
  adapter->onStatistics(statistics);
  adapter->onStatistics(KoraStatistics{});
  kora::AppleLoginValueCallbackImpl* login =
      new kora::AppleLoginValueCallbackImpl(
          ^(ZyLoginInfo* info) {
            EXPECT_EQ(Str(info.userId), "");
            EXPECT_EQ(Str(info.userAor), "");
            EXPECT_EQ(Str(info.otherInfo), "o");
          },
          nil);
  login->OnSuccess(kora::KoraLoginInfo{nullptr, "", "o"});

  const std::vector<std::string> expected = {
      "onNewSession: sessionID= toUserID= toAor= fromUserID= fromAor= "
      "customHeaderJson= sessionDirection=4294967295 main=1",
      "onNetworkQuality: local=/4294967294 remote=[] main=1",
      "onStatistics: rtt=42 local=0 remote=[,peer,] main=1",
      "onStatistics: rtt=0 local=0 remote=[] main=1",
  };
  EXPECT_EQ([delegate lines], expected);
  delete adapter;
  [delegate release];
}

}  // namespace
