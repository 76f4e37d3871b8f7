#import "platform/objc/apple_callback_impl.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#import "platform/objc/test/objc_test_support.h"
#include "shims/dispatch/dispatch.h"

namespace {

using kora_objc_test::DrainAll;
using kora_objc_test::DrainUntil;
using kora_objc_test::Str;

// What the blocks of one result saw.
struct Outcome {
  int successes = 0;
  int failures = 0;
  int code = -1;
  std::string message;
  bool on_main = false;
};

kora::AppleCommonCallbackImpl* NewResult(Outcome* outcome) {
  return new kora::AppleCommonCallbackImpl(
      ^{
        ++outcome->successes;
        outcome->on_main = [NSThread isMainThread];
      },
      ^(int code, NSString* message) {
        ++outcome->failures;
        outcome->code = code;
        outcome->message = Str(message);
        outcome->on_main = [NSThread isMainThread];
      });
}

TEST(AppleResultAdapterTest, OnTheMainThreadRunsInsideTheCallElsewhereAfter) {
  struct Case {
    const char* name;
    bool from_main;
    bool success;
    const char* message;
    const char* expected_message;
  };
  const Case kCases[] = {
      {"success on main", true, true, nullptr, ""},
      {"error on main", true, false, "busy", "busy"},
      {"success elsewhere", false, true, nullptr, ""},
      {"error elsewhere, null text", false, false, nullptr, ""},
  };
  for (const Case& c : kCases) {
    Outcome outcome;
    kora::AppleCommonCallbackImpl* result = NewResult(&outcome);
    auto report = [&] {
      if (c.success)
        result->OnSuccess();
      else
        result->OnError(static_cast<kora::KoraError>(-10004), c.message);
    };
    if (c.from_main) {
      report();
      EXPECT_EQ(outcome.successes + outcome.failures, 1) << c.name;
    } else {
      std::thread(report).join();
      EXPECT_EQ(outcome.successes + outcome.failures, 0) << c.name;
      EXPECT_TRUE(DrainUntil([&] {
        return outcome.successes + outcome.failures > 0;
      })) << c.name;
    }
    DrainAll();
    EXPECT_EQ(outcome.successes, c.success ? 1 : 0) << c.name;
    EXPECT_EQ(outcome.failures, c.success ? 0 : 1) << c.name;
    if (!c.success) {
      EXPECT_EQ(outcome.code, -10004) << c.name;
      EXPECT_EQ(outcome.message, c.expected_message) << c.name;
    }
    EXPECT_TRUE(outcome.on_main) << c.name;
  }
}

TEST(AppleResultAdapterTest, WithoutABlockTheAdapterGoesAndNothingRuns) {
  // Leak checks see an adapter that is not deleted.
  Outcome outcome;
  (new kora::AppleCommonCallbackImpl(nil, nil))->OnSuccess();
  std::thread([] {
    (new kora::AppleCommonCallbackImpl(nil, nil))
        ->OnError(static_cast<kora::KoraError>(1), "x");
    (new kora::AppleLoginValueCallbackImpl(nil, nil))
        ->OnSuccess(kora::KoraLoginInfo{"u", "a", "o"});
    (new kora::AppleLoginValueCallbackImpl(nil, nil))
        ->OnError(static_cast<kora::KoraError>(1), nullptr);
  }).join();
  // A success block alone: an error reaches nobody.
  Outcome* seen = &outcome;
  auto* only_success = new kora::AppleCommonCallbackImpl(
      ^{
        ++seen->successes;
      },
      nil);
  only_success->OnError(static_cast<kora::KoraError>(2), "e");
  DrainAll();
  EXPECT_EQ(outcome.successes, 0);
}

// Made in a frame that is gone before the block runs.
kora::AppleLoginValueCallbackImpl* NewLoginResultFromAFrame(
    std::vector<std::string>* seen) {
  std::string prefix = "login:";
  const int tag = 7;
  return new kora::AppleLoginValueCallbackImpl(
      ^(ZyLoginInfo* info) {
        seen->push_back(prefix + Str(info.userId) + "/" + Str(info.userAor) +
                        "/" + Str(info.otherInfo) + "/" + std::to_string(tag));
      },
      ^(int code, NSString* message) {
        seen->push_back("fail:" + std::to_string(code) + Str(message) +
                        std::to_string(tag));
      });
}

TEST(AppleResultAdapterTest, ACopiedBlockOutlivesTheFrameThatMadeIt) {
  std::vector<std::string> seen;
  kora::AppleLoginValueCallbackImpl* first = NewLoginResultFromAFrame(&seen);
  kora::AppleLoginValueCallbackImpl* second = NewLoginResultFromAFrame(&seen);
  std::thread([&] {
    first->OnSuccess(kora::KoraLoginInfo{"agent", "sip:agent@x", nullptr});
    second->OnError(static_cast<kora::KoraError>(-10002), "refused");
  }).join();
  ASSERT_TRUE(DrainUntil([&] { return seen.size() == 2; }));
  DrainAll();
  const std::vector<std::string> expected = {"login:agent/sip:agent@x//7",
                                             "fail:-10002refused7"};
  EXPECT_EQ(seen, expected);
}

class AppleEventAdapterTest : public testing::Test {
 protected:
  void SetUp() override {
    @autoreleasepool {
      delegates_ = [[NSMutableArray alloc] init];
      recorder_ = [[RecordingDelegate alloc] init];
      [delegates_ addObject:recorder_];
    }
    adapter_ = new kora::AppleKoraCallbackImpl(delegates_);
  }
  void TearDown() override {
    DrainAll();
    delete adapter_;
    [delegates_ release];
    [recorder_ release];
  }

  NSMutableArray* delegates_ = nil;
  RecordingDelegate* recorder_ = nil;
  kora::AppleKoraCallbackImpl* adapter_ = nullptr;
};

TEST_F(AppleEventAdapterTest, EveryEventReachesItsSelectorOnTheMainThread) {
  AcceptedOnlyDelegate* accepted_only = [[AcceptedOnlyDelegate alloc] init];
  [delegates_ addObject:accepted_only];
  kora::KoraQualityInfo remote[3] = {{"b", 1}, {"c", 2}, {"d", 3}};
  std::thread([&] {
    using Cb = kora::IKoraCallback;
    adapter_->onError(static_cast<kora::KoraError>(-3301), "[5]no room", this);
    adapter_->onWarning(-2, nullptr, nullptr);
    kora::KoraSessionInfo session;
    session.sessionID = "s1";
    session.toUserID = "1001";
    session.fromUserID = "agent";
    session.customHeaderJson = "{}";
    session.sessionDirection = 1;
    adapter_->onNewSession(session);
    adapter_->onAccepted("s1");
    kora::KoraVolumeInfo volume{"a", 9};
    adapter_->onAudioVolume(&volume);
    adapter_->onNetworkQuality(kora::KoraQualityInfo{"a", 5}, remote, 3);
    adapter_->onNetworkQuality(kora::KoraQualityInfo{"a", 5}, nullptr, 4);
    adapter_->onConnectionLost(Cb::kServerVexa);
    adapter_->onTryToReconnect(Cb::kServerVexa);
    adapter_->onConnectionRecovery(Cb::kServerOther);
    adapter_->onRemoteUserJoin("peer");
    adapter_->onRemoteUserLeave("peer", 3);
    adapter_->onEnded(Cb::kEndedRemoteBye, "remote bye", "s1");
  }).join();
  EXPECT_TRUE([recorder_ lines].empty());
  DrainAll();
  const std::vector<std::string> expected = {
      "onError: code=-3301 msg=[5]no room ext=nil main=1",
      "onWarning: code=-2 msg= ext=nil main=1",
      "onNewSession: sessionID=s1 toUserID=1001 toAor= fromUserID=agent "
      "fromAor= customHeaderJson={} sessionDirection=1 main=1",
      "onAccepted: sessionId=s1 main=1",
      "onNetworkQuality: local=a/5 remote=[b/1,c/2,d/3,] main=1",
      "onNetworkQuality: local=a/5 remote=[] main=1",
      "onConnectionLost: 1 main=1",
      "onTryToReconnect: 1 main=1",
      "onConnectionRecovery: 0 main=1",
      "onRemoteUserJoin: peer main=1",
      "onRemoteUserLeave: peer reason=3 main=1",
      "onEnded: reason=4 reasonMessage=remote bye sessionId=s1 main=1",
  };
  EXPECT_EQ([recorder_ lines], expected);
  EXPECT_EQ([accepted_only accepted], 1);
  [accepted_only release];
}

TEST_F(AppleEventAdapterTest, DelegatesComingAndGoingDuringFanOutsAreSafe) {
  // One thread raises events while another adds and removes delegates
  // (the array's owner changes it under the delegates lock); every
  // delivery runs on the main thread, which serves the queue meanwhile.
  std::atomic<bool> stop{false};
  std::thread raiser([&] {
    for (int i = 0; i < 300; ++i)
      adapter_->onAccepted("s");
    stop = true;
  });
  // GNUstep counts references in code the thread checker does not see, so
  // the delegates are released only once every delivery has run.
  std::vector<AcceptedOnlyDelegate*> extras;
  std::thread changer([&] {
    while (!stop) {
      @autoreleasepool {
        AcceptedOnlyDelegate* extra = [[AcceptedOnlyDelegate alloc] init];
        {
          mav_base::AutoLock hold(kora::AppleDelegatesLock());
          [delegates_ addObject:extra];
        }
        {
          mav_base::AutoLock hold(kora::AppleDelegatesLock());
          [delegates_ removeObject:extra];
        }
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
  EXPECT_EQ([recorder_ lines].size(), 300u);
}

}  // namespace
