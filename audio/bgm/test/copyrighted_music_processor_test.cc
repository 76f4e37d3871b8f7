#include "audio/bgm/copyrighted_music_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shims/foundation/ns_class_registry.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace audio {
namespace {

// The defaulted comparison lets a whole list of reports be checked against the expected one in a
// single step, order included.
struct Report {
  std::string action;
  std::string uri;
  int64_t position_ms;
  bool operator==(const Report&) const = default;
};

// What the fake component was told; the registry makes a new instance per
// call, so the record lives outside it.
std::vector<Report>& Reports() {
  static std::vector<Report> reports;
  return reports;
}

class FakeCopyrightedMedia : public zy_shim::NSObject,
                             public CopyrightedMediaMusicUri,
                             public CopyrightedMediaPlayInfoUpload {
 public:
  std::string getMusicURI(const std::string& path) override {
    // An empty answer stands for a failed lookup; the processor is then expected to hand back the
    // path it was given.
    if (path.ends_with("/unknown"))
      return std::string();
    return "https://media.test/play?src=" + path.substr(17);
  }
  void uploadMusicPlayInfo(const std::string& action,
                           const std::string& bgm_uri,
                           int64_t play_duration_ms) override {
    Reports().push_back({action, bgm_uri, play_duration_ms});
  }
};

// Answers neither selector.
class MuteCopyrightedMedia : public zy_shim::NSObject {};

class CopyrightedMusicProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { Reports().clear(); }
  // The registration is not tied to the fixture's lifetime. Replacing it with an empty factory
  // keeps the fake from answering in the next test, which matters to the one that expects no
  // component.
  void TearDown() override {
    zy_shim::NSRegisterClass(kCopyrightedMediaClassName, {});
  }
  static void RegisterFake() {
    zy_shim::NSRegisterClass(kCopyrightedMediaClassName, [] {
      return std::make_unique<FakeCopyrightedMedia>();
    });
  }

  mav_base::SimpleTestTickClock clock_;
};

TEST_F(CopyrightedMusicProcessorTest, WithoutComponentChangesNothing) {
  CopyrightedMusicProcessor processor(nullptr, &clock_);
  const std::string path = "CopyRightMusic://song-1";
  EXPECT_EQ(processor.GetCopyrightedMusicUriIfNeeded(path), path);
  processor.NotifyPreload(1, path, path);
  processor.NotifyStart(1);
  processor.NotifyStop(1, 100);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CopyrightedMusicProcessorTest, ResolvesOnlyCopyrightedPaths) {
  RegisterFake();
  CopyrightedMusicProcessor processor(nullptr, &clock_);
  struct Case {
    const char* path;
    const char* resolved;
  };
  // The scheme is matched with its exact case: the lowercase spelling comes back unchanged, just
  // as a plain file path does.
  const Case kCases[] = {
      {"CopyRightMusic://song-1", "https://media.test/play?src=song-1"},
      {"copyrightmusic://song-1", "copyrightmusic://song-1"},
      {"/music/a.mp3", "/music/a.mp3"},
      {"CopyRightMusic://unknown", "CopyRightMusic://unknown"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(processor.GetCopyrightedMusicUriIfNeeded(c.path), c.resolved);
  }
  // A path without the exact scheme is not filed at preload, so the start that follows for id 2
  // reports nothing.
  processor.NotifyPreload(2, "copyrightmusic://song-1", "x");
  processor.NotifyStart(2);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CopyrightedMusicProcessorTest, ReportsEachPlayEvent) {
  RegisterFake();
  CopyrightedMusicProcessor processor(nullptr, &clock_);
  processor.NotifyPreload(7, "CopyRightMusic://s", "uri-s");
  processor.NotifyStart(7);
  processor.NotifyPause(7, 1000);
  processor.NotifyResume(7, 1000);
  processor.NotifySeek(7, 3000);
  // One loop makes two reports: FinishPlay at 5000 for the round that ended, then StartPlay at 0
  // for the next. The six calls from start to stop therefore give seven reports.
  processor.NotifyLoop(7, 5000);
  processor.NotifyStop(7, 800);
  processor.NotifyStart(7);  // forgotten after the stop
  processor.NotifyStart(8);  // never filed
  const std::vector<Report> expected = {
      {"StartPlay", "uri-s", 0},     {"PausePlay", "uri-s", 1000},
      {"ResumePlay", "uri-s", 1000}, {"SeekEvent", "uri-s", 3000},
      {"FinishPlay", "uri-s", 5000}, {"StartPlay", "uri-s", 0},
      {"FinishPlay", "uri-s", 800},
  };
  EXPECT_EQ(Reports(), expected);
}

TEST_F(CopyrightedMusicProcessorTest, AppendsEncodedRoomInfoWhenBothSet) {
  RegisterFake();
  CopyrightedMusicProcessor processor(nullptr, &clock_);
  processor.NotifyPreload(1, "CopyRightMusic://s", "uri");
  // With the user id still empty the URI must go out bare. Room info is added at report time, so
  // setting both values later changes the next report without a new preload.
  processor.SetRoomInfo("room 1/a", "");
  processor.NotifyStart(1);
  processor.SetRoomInfo("room 1/a", "u\xe4");
  processor.NotifyStart(1);
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].uri, "uri");
  // The space becomes %20, the slash %2f and the single byte 0xE4 becomes %e4, while the
  // separators between the parameters stay unescaped.
  EXPECT_EQ(Reports()[1].uri, "uri&roomId=room%201%2fa&roomUserId=u%e4");
}

TEST_F(CopyrightedMusicProcessorTest, ProgressReportsOncePerTenSeconds) {
  RegisterFake();
  CopyrightedMusicProcessor processor(nullptr, &clock_);
  processor.NotifyPreload(1, "CopyRightMusic://s", "uri");
  clock_.Advance(mav_base::TimeDelta::FromSeconds(1));
  // Position and clock advance together in steps of 200 ms, so positions can be read as elapsed
  // time.
  for (int64_t ms = 0; ms <= 25000; ms += 200) {
    processor.NotifyProgress(1, ms);
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(200));
  }
  std::vector<int64_t> positions;
  for (const Report& r : Reports()) {
    EXPECT_EQ(r.action, "TimedEvent");
    positions.push_back(r.position_ms);
  }
  // The first call reports at once. At 10000 the gap is exactly ten seconds and that is not yet
  // enough, so the next report falls one step later, at 10200. The same gap leads to 20400, and a
  // fourth would need 30600, past the end of the loop.
  EXPECT_EQ(positions, (std::vector<int64_t>{0, 10200, 20400}));
}

TEST_F(CopyrightedMusicProcessorTest, ComponentWithoutSelectorsGivesPath) {
  // Here a component does exist but implements neither interface, so the processor has to behave
  // as it does with no component at all.
  zy_shim::NSRegisterClass(kCopyrightedMediaClassName, [] {
    return std::make_unique<MuteCopyrightedMedia>();
  });
  CopyrightedMusicProcessor processor(nullptr, &clock_);
  const std::string path = "CopyRightMusic://s";
  EXPECT_EQ(processor.GetCopyrightedMusicUriIfNeeded(path), path);
  processor.NotifyPreload(1, path, path);
  processor.NotifyStart(1);
  EXPECT_TRUE(Reports().empty());
}

TEST(CopyrightedMusicUrlEncodeTest, EscapesAllButUnreserved) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Hex digits are expected in lowercase. Where char is signed, the byte 0xE4 is negative, so that
  // case also shows that it still becomes two digits.
  const Case kCases[] = {
      {"", ""},         {"aZ09-._~", "aZ09-._~"}, {"a b", "a%20b"},
      {"x/y", "x%2fy"}, {"\xe4", "%e4"},          {"&=?", "%26%3d%3f"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(CopyrightedMusicProcessor::UrlEncode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace audio
}  // namespace mavel
