/*
 * Tests how PathService turns integer keys into directories and files, and when it keeps an
 * answer. Every test runs in a fresh temporary tree that the Foundation shim takes as the app's
 * sandbox, so the app directories land there and not in the user's home. Answers are cached for
 * the whole process, so the fixture clears the cache around each test, and a test that moves the
 * sandbox or changes $TMPDIR must clear it again before a new answer can show. The last test calls
 * the platform functions beneath the service directly.
 */
#include "base/path_service.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/base_paths.h"
#include "base/base_paths_mac.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/test/temp_tree.h"
#include "shims/foundation/ns_path_utilities.h"

namespace mav_base {
namespace {

using test::TempTree;

// Each test gets its own sandbox root, an unset $TMPDIR and an empty cache.
class PathServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmpdir = getenv("TMPDIR");
    had_tmpdir_ = tmpdir != nullptr;
    // Copied before unsetenv, because the pointer from getenv may no longer be valid once the
    // environment changes.
    if (tmpdir)
      old_tmpdir_ = tmpdir;
    unsetenv("TMPDIR");
    zy_shim::SetSandboxRoot(sandbox().value());
    // Needed because an answer cached by an earlier test would point into that test's tree.
    PathService::ClearCacheForTesting();
  }

  void TearDown() override {
    zy_shim::SetSandboxRoot("");
    PathService::ClearCacheForTesting();
    // Restores only a variable that existed before. A test that sets TMPDIR therefore has to unset
    // it itself.
    if (had_tmpdir_)
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
  }

  FilePath sandbox() const { return tree_.Path("sandbox"); }

  // Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. On failure the
  // key is printed, and the test goes on with whatever the path holds.
  static FilePath Get(int key) {
    FilePath path;
    EXPECT_TRUE(PathService::Get(key, &path)) << key;
    return path;
  }

  TempTree tree_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

TEST_F(PathServiceTest, UnknownKeysAreNotFoundAndLeaveTheResult) {
  const int kUnknown[] = {0, 10, 14, 200, 400, 402, -1};
  for (int key : kUnknown) {
    // Starts with a marker so that a failed lookup which cleared or overwrote the output would be
    // noticed.
    FilePath result("untouched");
    EXPECT_FALSE(PathService::Get(key, &result)) << key;
    EXPECT_EQ(result.value(), "untouched");
  }
}

TEST_F(PathServiceTest, ExecutableKeys) {
  char exe[PATH_MAX];
  // readlink does not add a terminating NUL, so one byte is held back for it and the returned
  // length says where it goes.
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(length, 0);
  exe[length] = '\0';
  const FilePath executable = MakeAbsoluteFilePath(FilePath(exe));

  EXPECT_EQ(Get(FILE_EXECUTABLE), executable);
  EXPECT_EQ(Get(DIR_EXECUTABLE), executable.DirName());
  EXPECT_EQ(Get(DIR_EXECUTABLE_FOLDER), executable.DirName());

  const FilePath library = Get(FILE_LIBRARY);
  EXPECT_FALSE(library.empty());
  EXPECT_EQ(Get(DIR_LIBRARY), library.DirName());
  EXPECT_EQ(Get(DIR_LIBRARY_DATA), library.DirName());

  FilePath test_files;
  // The data directory may or may not lie beside the test binary. The lookup has to succeed
  // exactly when it exists, so the test passes in both layouts.
  EXPECT_EQ(PathService::Get(DIR_TEST_FILES, &test_files),
            DirectoryExists(executable.DirName().Append("base/test/data")));
}

TEST_F(PathServiceTest, CurrentDirectoryIsNeverCached) {
  FilePath original;
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end for the tests that follow.
  ASSERT_TRUE(GetCurrentDirectory(&original));
  EXPECT_EQ(Get(DIR_CURRENT_WORKING), original);
  ASSERT_EQ(chdir(tree_.root().value().c_str()), 0);
  // A cached answer would still be the original directory, which this key was asked for just
  // before.
  EXPECT_EQ(Get(DIR_CURRENT_WORKING), tree_.root());
  ASSERT_EQ(chdir(original.value().c_str()), 0);
}

TEST_F(PathServiceTest, AppDirectoriesLiveInTheSandbox) {
  const FilePath log = Get(DIR_DOCUMENTS_LOG);
  const FilePath config = Get(DIR_DOCUMENTS_CONFIG);
  EXPECT_EQ(log, sandbox().Append("Documents/log"));
  EXPECT_EQ(config, sandbox().Append("Documents/config"));
  EXPECT_EQ(log.DirName(), config.DirName());  // side by side
  // Nothing in this test makes these directories, so the lookups themselves must have created
  // them.
  EXPECT_TRUE(DirectoryExists(log));
  EXPECT_TRUE(DirectoryExists(config));

  const FilePath support = Get(DIR_APPLICATION_SUPPORT);
  EXPECT_EQ(support, sandbox().Append("Library/Application Support"));
  EXPECT_TRUE(DirectoryExists(support));

  EXPECT_EQ(Get(DIR_CACHE), sandbox().Append("Library/Caches"));
  EXPECT_EQ(Get(DIR_HOME_FOLDER), sandbox());
  EXPECT_EQ(Get(DIR_TEMPORARY), sandbox().Append("tmp"));
}

TEST_F(PathServiceTest, AnswersAreCachedForTheLifeOfTheProcess) {
  const FilePath first = Get(DIR_CACHE);
  // A moved sandbox is not noticed: the second answer is the cached one.
  zy_shim::SetSandboxRoot(tree_.Path("elsewhere").value());
  EXPECT_EQ(Get(DIR_CACHE), first);
  PathService::ClearCacheForTesting();
  // The new root shows up only now, after the cache has been cleared.
  EXPECT_EQ(Get(DIR_CACHE), tree_.Path("elsewhere/Library/Caches"));
}

TEST_F(PathServiceTest, LogDirectoryThatCannotBeCreatedIsNotFound) {
  // Documents is a file: Documents/log cannot be made.
  zy_shim::SetSandboxRoot(tree_.Path("broken").value());
  FilePath documents;
  ASSERT_TRUE(mac::GetUserDirectory(zy_shim::NSDocumentDirectory, &documents));
  // Whatever stands at Documents has to go first, so that a plain file can take its name.
  ASSERT_TRUE(DeleteFile(documents, true));
  tree_.WriteFile("broken/Documents", "not a directory");

  FilePath log("untouched");
  EXPECT_FALSE(PathService::Get(DIR_DOCUMENTS_LOG, &log));
  EXPECT_EQ(log.value(), "untouched");
  // Config ignores the failure and still answers.
  FilePath config;
  EXPECT_TRUE(PathService::Get(DIR_DOCUMENTS_CONFIG, &config));
  EXPECT_EQ(config, tree_.Path("broken/Documents/config"));
}

TEST_F(PathServiceTest, AnswerThatReferencesTheParentIsMadeAbsolute) {
  tree_.MakeDirectory("t/real");
  const std::string dotted = tree_.Path("t/x/../real").value();
  // The system resolves ".." by walking through "t/x", so that directory must exist even though it
  // drops out of the result: "t/x/../real" becomes "t/real".
  tree_.MakeDirectory("t/x");
  setenv("TMPDIR", dotted.c_str(), 1);
  EXPECT_EQ(Get(DIR_TEMPORARY), tree_.Path("t/real"));

  // Without this the answer from the first half would be returned and the new TMPDIR never read.
  PathService::ClearCacheForTesting();
  setenv("TMPDIR", tree_.Path("t/x/../missing").value().c_str(), 1);
  FilePath result;
  // The target does not exist, so no absolute path can be made from it and the lookup fails
  // instead of returning the dotted form.
  EXPECT_FALSE(PathService::Get(DIR_TEMPORARY, &result));
  unsetenv("TMPDIR");
}

TEST_F(PathServiceTest, ConcurrentCallersAgree) {
  constexpr int kThreads = 8;
  // Sized before the threads start and never resized, so each thread writes to its own element and
  // none of them moves.
  std::vector<FilePath> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value, because the loop variable changes while the threads run. Odd
    // threads ask for the cache directory and even ones for the log directory, so two keys are
    // first looked up at the same time.
    threads.emplace_back([&answers, i] {
      for (int round = 0; round < 50; ++round)
        PathService::Get(i % 2 ? DIR_CACHE : DIR_DOCUMENTS_LOG, &answers[i]);
    });
  }
  for (auto& thread : threads)
    thread.join();
  // The answers are read only after every thread has been joined.
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(answers[i], i % 2 ? sandbox().Append("Library/Caches")
                                : sandbox().Append("Documents/log"));
  }
}

TEST_F(PathServiceTest, PlatformDirectoryFunctions) {
  EXPECT_TRUE(mac::NSStringToFilePath("").empty());
  EXPECT_EQ(mac::NSStringToFilePath("/a/b").value(), "/a/b");

  FilePath path;
  EXPECT_TRUE(mac::GetSearchPathDirectory(zy_shim::NSDocumentDirectory,
                                          zy_shim::NSUserDomainMask, &path));
  EXPECT_EQ(path, sandbox().Append("Documents"));
  FilePath untouched("x");
  // The mask value 8 gets no directory, and the output must keep its old value, as with a failed
  // lookup in the service.
  EXPECT_FALSE(mac::GetSearchPathDirectory(
      zy_shim::NSDocumentDirectory,
      static_cast<zy_shim::NSSearchPathDomainMask>(8), &untouched));
  EXPECT_EQ(untouched.value(), "x");

  FilePath log;
  EXPECT_TRUE(mac::GetLogDirectory(&log));
  EXPECT_EQ(log, sandbox().Append("Documents/log"));
  // Creation is a step of PathService::Get, as the sandbox test above shows for the same
  // directory.
  EXPECT_FALSE(PathExists(log));  // not created by the function itself
}

}  // namespace
}  // namespace mav_base
