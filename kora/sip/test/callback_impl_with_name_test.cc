#include "kora/sip/callback_impl_with_name.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kora/core/frequency_manager.h"
#include "kora/core/workstation_sip_host.h"
#include "kora/testing/recording_listener.h"

namespace kora {
namespace {

using testing::RecordingResult;

class CallbackImplWithNameTest : public ::testing::Test {
 protected:
  void SetUp() override { Limiter()->removeLimitByName("logout"); }
  void TearDown() override { Limiter()->removeLimitByName("logout"); }
  static FrequencyManager* Limiter() { return FrequencyManager::getInstance(); }
  // Arms the window; true while it is open (a second call is refused).
  static bool WindowOpen() {
    return Limiter()->isOverLimit("logout", false,
                                  static_cast<IZyCallback*>(nullptr));
  }
};

// Every caller waiting when the result comes gets it once; the window of
// the operation's name closes before them.
TEST_F(CallbackImplWithNameTest, OneResultToEveryWaitingCaller) {
  struct Case {
    const char* title;
    bool success;
    std::vector<std::string> first;
    std::vector<std::string> handler;
  };
  const Case kCases[] = {
      {"success", true, {"result a ok"}, {"success"}},
      {"error",
       false,
       {"result a code=20001 text=unregister failed"},
       {"error 20001 unregister failed"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    CallbackImplWithName named("logout", WorkstationSipHost::Get());
    std::vector<std::string> handled;
    named.setHandleSuccess([&] {
      EXPECT_FALSE(WindowOpen());  // Closed before the handler runs.
      handled.push_back("success");
    });
    named.setHandleError([&](KoraError code, const char* text) {
      handled.push_back("error " + std::to_string(code) + " " + text);
    });
    RecordingResult a("a"), b("b");
    named.safeAddCallback(&a);
    named.safeAddCallback(&b);
    named.safeAddCallback(&a);  // Once only.
    named.safeAddCallback(nullptr);
    EXPECT_EQ(named.PendingCountForTesting(), 2u);
    EXPECT_FALSE(Limiter()->isOverLimit("logout", true,
                                        static_cast<IZyCallback*>(nullptr)));
    EXPECT_TRUE(WindowOpen());
    if (c.success)
      named.OnSuccess();
    else
      named.OnError(kKoraErrUnregister, "unregister failed");
    EXPECT_EQ(a.Lines(), c.first);
    EXPECT_EQ(b.Lines().size(), 1u);
    EXPECT_EQ(handled, c.handler);
    EXPECT_EQ(named.PendingCountForTesting(), 0u);
    EXPECT_FALSE(WindowOpen());
  }
}

// A second result runs the handler and closes the window again but finds
// nobody waiting; a caller that comes later waits for the next result.
TEST_F(CallbackImplWithNameTest, SecondResultReachesNoCaller) {
  CallbackImplWithName named("logout", WorkstationSipHost::Get());
  int handled = 0;
  named.setHandleSuccess([&] { ++handled; });
  RecordingResult early("early"), late("late");
  named.safeAddCallback(&early);
  named.OnSuccess();
  EXPECT_FALSE(Limiter()->isOverLimit("logout", true,
                                      static_cast<IZyCallback*>(nullptr)));
  named.OnSuccess();
  EXPECT_FALSE(WindowOpen());
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(early.Lines().size(), 1u);
  named.safeAddCallback(&late);
  named.OnError(kKoraErrUnregister, nullptr);  // No error handler set.
  EXPECT_EQ(late.Lines(),
            std::vector<std::string>{"result late code=20001 text="});
  EXPECT_EQ(early.Lines().size(), 1u);
}

}  // namespace
}  // namespace kora
