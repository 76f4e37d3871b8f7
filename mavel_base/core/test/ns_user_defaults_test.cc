/*
 * Checks NSUserDefaults, a store of typed values that keeps each suite in a file below the sandbox
 * root, and the conversions of its value type. Several tests write through one object and read
 * through a new one, so that the result must come from the file. Others put damaged contents in
 * place by hand, write from several threads or from a child process, or change the sandbox root
 * under an open object. The fixture owns the sandbox and the helpers for opening suites and
 * reading them back.
 */
#include "shims/foundation/ns_user_defaults.h"

#include <dirent.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "testing/child_run.h"
#include "testing/console_log_capture.h"

namespace zy_shim {
namespace {

using Object = NSUserDefaultsObject;

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string,
  // just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& data) {
  // Overwrites the file directly, without going through the store, which is how the damaged
  // contents get there.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Names come in the order readdir gives them, which isn't sorted. A directory that can't be opened
// gives an empty list.
std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir)
    return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

class NSUserDefaultsTest : public testing::Test {
 protected:
  // Through a new object, which knows only the file.
  std::string ReadBack(const std::string& suite, const std::string& key) {
    return NSUserDefaults::InitWithSuiteName(suite)->StringForKey(key).value_or(
        "<none>");
  }

  std::unique_ptr<NSUserDefaults> Open(const std::string& suite) {
    std::unique_ptr<NSUserDefaults> defaults =
        NSUserDefaults::InitWithSuiteName(suite);
    // EXPECT records the failure but doesn't stop the test, so a null pointer still reaches the
    // caller.
    EXPECT_TRUE(defaults) << suite;
    return defaults;
  }

  // gtest builds a new fixture for each test, so the root is set up before each test body starts.
  mavel::test::ScopedSandboxRoot sandbox_;
};


// Another run of the app on the same sandbox: reads the parent's value and
// writes values of its own.
MAV_TEST_CHILD(UserDefaultsChild) {
  // The root is a setting of the process, so the child takes it from the variable its parent
  // passes and sets it before opening the suite.
  zy_shim::SetSandboxRoot(getenv("USER_DEFAULTS_CHILD_ROOT"));
  std::unique_ptr<NSUserDefaults> defaults =
      NSUserDefaults::InitWithSuiteName("com.test.shared");
  if (!defaults)
    return 2;
  // The exit code tells the parent what happened: 2 if the suite didn't open, 1 if the parent's
  // value wasn't seen, 0 if it was.
  const bool saw_parent = defaults->StringForKey("a").value_or("") == "before";
  defaults->SetObjectForKey(Object::StringWithUTF8String("from child"), "b");
  defaults->RemoveObjectForKey("a");
  return saw_parent ? 0 : 1;
}
TEST_F(NSUserDefaultsTest, EveryKindRoundTripsThroughTheFile) {
  // The length is given because the first byte is zero and would otherwise end the string at once.
  // The zero, the newline and the space also have to survive the trip through the file.
  const std::string kBytes("\x00\x01\xff\n ", 5);
  struct Case {
    const char* key;
    Object value;
  };
  // No single 64-bit type holds both INT64_MIN and UINT64_MAX, so the file has to keep the
  // signedness along with the number. An empty string and an empty key are ordinary entries and
  // must not be dropped.
  const Case kCases[] = {
      {"signed", Object::NumberWithLongLong(INT64_MIN)},
      {"unsigned", Object::NumberWithUnsignedLongLong(UINT64_MAX)},
      {"uint32", Object::NumberWithUnsignedInt(4294967295u)},
      {"string", Object::StringWithUTF8String("two words\nand a line")},
      {"empty string", Object::StringWithUTF8String("")},
      {"data", Object::DataWithBytes(kBytes)},
      {"", Object::StringWithUTF8String("empty key")},
  };
  {
    std::unique_ptr<NSUserDefaults> writer = Open("com.test.kinds");
    for (const auto& c : kCases)
      writer->SetObjectForKey(c.value, c.key);
  }
  // A new object reads only what the file holds.
  std::unique_ptr<NSUserDefaults> reader = Open("com.test.kinds");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    std::optional<Object> read = reader->ObjectForKey(c.key);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(c.value, *read);
  }
  // The seven keys all differ, so an equal count shows that nothing was merged or added.
  EXPECT_EQ(std::size(kCases), reader->DictionaryRepresentation().size());
  EXPECT_FALSE(reader->ObjectForKey("never written").has_value());
  EXPECT_TRUE(reader->Synchronize());
}

TEST_F(NSUserDefaultsTest, StringForKeyGivesStringsAndNumbersOnly) {
  std::unique_ptr<NSUserDefaults> defaults = Open("com.test.strings");
  defaults->SetObjectForKey(Object::StringWithUTF8String("text"), "s");
  defaults->SetObjectForKey(Object::NumberWithLongLong(-42), "i");
  defaults->SetObjectForKey(Object::NumberWithUnsignedLongLong(UINT64_MAX),
                            "u");
  defaults->SetObjectForKey(Object::DataWithBytes("ab"), "d");
  EXPECT_EQ("text", defaults->StringForKey("s").value_or("?"));
  EXPECT_EQ("-42", defaults->StringForKey("i").value_or("?"));
  // Printed as unsigned; the same 64 bits read as a signed number would give "-1".
  EXPECT_EQ("18446744073709551615", defaults->StringForKey("u").value_or("?"));
  // Data isn't turned into text even when its bytes are readable; the caller gets the same answer
  // as for a missing key.
  EXPECT_FALSE(defaults->StringForKey("d").has_value());
  EXPECT_FALSE(defaults->StringForKey("none").has_value());
}

TEST(NSUserDefaultsObjectTest, LongLongValueConvertsLikeThePlatform) {
  struct Case {
    Object object;
    int64_t expected;
  };
  // Text is read past leading spaces and a sign up to the first non-digit: "  -12abc" gives -12,
  // "01AB" gives 1 and "abc" gives 0. Text beyond the range stops at INT64_MAX or INT64_MIN,
  // whereas the number UINT64_MAX keeps its bits and becomes -1. Data gives 0 even if its bytes
  // are digits.
  const Case kCases[] = {
      {Object::NumberWithLongLong(-7), -7},
      {Object::NumberWithUnsignedLongLong(UINT64_MAX), -1},
      {Object::NumberWithUnsignedInt(4294967295u), 4294967295},
      {Object::StringWithUTF8String("4294967295"), 4294967295},
      {Object::StringWithUTF8String("  -12abc"), -12},
      {Object::StringWithUTF8String("+5"), 5},
      {Object::StringWithUTF8String("01AB"), 1},
      {Object::StringWithUTF8String("abc"), 0},
      {Object::StringWithUTF8String(""), 0},
      {Object::StringWithUTF8String("99999999999999999999"), INT64_MAX},
      {Object::StringWithUTF8String("-9223372036854775808"), INT64_MIN},
      {Object::StringWithUTF8String("-99999999999999999999"), INT64_MIN},
      {Object::DataWithBytes("12"), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.object.StringValue());
    EXPECT_EQ(c.expected, c.object.LongLongValue());
  }
}

TEST_F(NSUserDefaultsTest, RefusesNamesThatLeaveThePreferencesDirectory) {
  // A suite name becomes part of a file name, so separators, a leading dot, two dots in a row, an
  // embedded zero byte and an empty name are all refused. The length limit lies between 200,
  // accepted below, and 201. The zero byte needs the explicit length 3 to get into the string.
  const std::string kRefused[] = {
      "",
      "..",
      "../escape",
      "a/b",
      "/etc/passwd",
      "a\\b",
      ".hidden",
      "x..y",
      std::string("a\0b", 3),
      std::string(201, 'a'),
  };
  for (const auto& name : kRefused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(NSUserDefaults::InitWithSuiteName(name));
  }
  const std::string kAccepted[] = {"com.mavel.storage.global",
                                   "com.mavel.vexa.1400000001", "a",
                                   std::string(200, 'a')};
  for (const auto& name : kAccepted) {
    SCOPED_TRACE(name);
    std::unique_ptr<NSUserDefaults> defaults = Open(name);
    // Open only records a failure, so this stops the test before a null pointer is used.
    ASSERT_TRUE(defaults);
    defaults->SetObjectForKey(Object::NumberWithLongLong(1), "k");
    EXPECT_EQ("1", ReadBack(name, "k"));
  }
}

TEST_F(NSUserDefaultsTest, DamagedFileReadsAsEmptyIsLoggedAndIsReplaced) {
  const std::string suite = "com.test.damaged";
  {
    std::unique_ptr<NSUserDefaults> defaults = Open(suite);
    defaults->SetObjectForKey(Object::StringWithUTF8String("value"), "key");
    defaults->SetObjectForKey(Object::NumberWithLongLong(5), "n");
  }
  const std::string good = ReadFile(sandbox_.SuitePath(suite));
  ASSERT_FALSE(good.empty());
  std::string flipped = good;
  // The search text is three characters long, so the offset 4 hits the second character after it;
  // the XOR changes just its lowest bit and leaves the file's length as it was.
  flipped[flipped.find("\ns ") + 4] ^= 0x01;
  std::string bad_count = good;
  // Two entries were written, so the file says "end 2"; claiming 3 leaves the entries themselves
  // intact and makes only the count wrong.
  bad_count.replace(bad_count.find("end 2"), 5, "end 3");

  struct Case {
    const char* name;
    std::string contents;
  };
  const Case kCases[] = {
      {"empty", ""},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"trailer cut", good.substr(0, good.size() - 3)},
      {"no final newline", good.substr(0, good.size() - 1)},
      {"one bit flipped", flipped},
      {"count mismatch", bad_count},
      {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
      {"other format", "<?xml version=\"1.0\"?>\n<plist/>\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(sandbox_.SuitePath(suite), c.contents);
    std::unique_ptr<NSUserDefaults> defaults = Open(suite);
    // The capture starts after Open, so the message has to come from the reads that follow and not
    // from opening the suite.
    mav_testing::CaptureConsoleLog();
    EXPECT_TRUE(defaults->DictionaryRepresentation().empty());
    EXPECT_FALSE(defaults->ObjectForKey("key").has_value());
    const std::string log = mav_testing::GetCapturedConsoleLog();
    // An empty file reads as an empty suite too, but no message is demanded for it.
    if (!c.contents.empty()) {
      EXPECT_NE(std::string::npos, log.find("com.test.damaged is damaged"))
          << log;
    }
    // The next write starts from an empty suite and makes the file whole.
    mav_testing::CaptureConsoleLog();
    defaults->SetObjectForKey(Object::NumberWithLongLong(1), "fresh");
    mav_testing::GetCapturedConsoleLog();
    // One entry means that only "fresh" is there and neither "key" nor "n" came back from the
    // damaged contents.
    EXPECT_EQ(1u, Open(suite)->DictionaryRepresentation().size());
  }
}

TEST_F(NSUserDefaultsTest, WritesLeaveNoTemporaryFiles) {
  std::unique_ptr<NSUserDefaults> defaults = Open("com.test.temp");
  for (int i = 0; i < 5; ++i)
    defaults->SetObjectForKey(Object::NumberWithLongLong(i), "k");
  defaults->RemoveObjectForKey("k");
  // Removing a key that isn't there must not leave a stray file either.
  defaults->RemoveObjectForKey("absent");
  // The suite's file remains even though its last key has been removed.
  EXPECT_EQ(std::vector<std::string>{"com.test.temp.defaults"},
            ListDirectory(sandbox_.root() + "/Library/Preferences"));
  EXPECT_TRUE(defaults->DictionaryRepresentation().empty());
}

TEST_F(NSUserDefaultsTest, ValuesWrittenByAnotherProcessAreRead) {
  // This object stays open while the child runs, so the checks at the end show that it picks up
  // changes made to the file after its own write.
  std::unique_ptr<NSUserDefaults> parent = Open("com.test.shared");
  parent->SetObjectForKey(Object::StringWithUTF8String("before"), "a");
  const pid_t child = mav_testing::SpawnChildRun(
      "UserDefaultsChild", {"USER_DEFAULTS_CHILD_ROOT=" + sandbox_.root()});
  ASSERT_GT(child, 0);
  // Zero means that the child read "before", so the parent's write had reached the file by the
  // time the child was started.
  EXPECT_EQ(0, mav_testing::WaitForChildRun(child));
  EXPECT_EQ("from child", parent->StringForKey("b").value_or(""));
  EXPECT_FALSE(parent->ObjectForKey("a").has_value());
}

TEST_F(NSUserDefaultsTest, ConcurrentWritersLoseNoUpdate) {
  constexpr int kThreads = 4;
  constexpr int kKeysPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each writer has its own object, as separate modules would.
      std::unique_ptr<NSUserDefaults> defaults =
          NSUserDefaults::InitWithSuiteName("com.test.concurrent");
      for (int k = 0; k < kKeysPerThread; ++k) {
        // The keys run from "0.0" to "3.24" and never repeat, so 4 * 25 = 100 entries must remain.
        // If one writer saved the suite from a state read before another's write, that write would
        // vanish and the count would be lower.
        defaults->SetObjectForKey(Object::NumberWithLongLong(k),
                                  std::to_string(t) + "." + std::to_string(k));
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  std::map<std::string, Object> all =
      Open("com.test.concurrent")->DictionaryRepresentation();
  EXPECT_EQ(static_cast<size_t>(kThreads * kKeysPerThread), all.size());
}

TEST_F(NSUserDefaultsTest, SuiteFollowsTheSandboxRoot) {
  std::unique_ptr<NSUserDefaults> defaults = Open("com.test.roots");
  defaults->SetObjectForKey(Object::NumberWithLongLong(1), "in first root");
  {
    mavel::test::ScopedSandboxRoot other;
    // The object was opened under the first root but looks in the current one, where this suite
    // has no entries.
    EXPECT_TRUE(defaults->DictionaryRepresentation().empty());
  }
  // Sets the first root again by name, so that the last check doesn't depend on which root is
  // current after the inner scope.
  zy_shim::SetSandboxRoot(sandbox_.root());
  EXPECT_TRUE(defaults->ObjectForKey("in first root").has_value());
}

}  // namespace
}  // namespace zy_shim
