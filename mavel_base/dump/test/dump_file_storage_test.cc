#include "mavel_base/dump/dump_file_storage.h"

#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/stringprintf.h"
#include "mavel_base/dump/test/dump_test_util.h"

namespace mavel {
namespace {

constexpr int64_t kMiB = 1024 * 1024;

class DumpFileStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetFakeNow();
    char dir[] = "/tmp/dump_storage_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = mav_base::FilePath(dir);
    storage_ = std::make_unique<DumpFileStorage>(root_.Append("mavel_debug"),
                                                 &test::FakeNow);
  }
  void TearDown() override {
    storage_.reset();
    mav_base::DeleteFileRecursively(root_);
  }

  // A sparse file of `size` bytes last modified `age_s` seconds before the
  // test's now.
  mav_base::FilePath MakeFile(const std::string& name,
                              int64_t size,
                              int64_t age_s) {
    mav_base::CreateDirectory(storage_->dir());
    const mav_base::FilePath path = storage_->dir().Append(name);
    mav_base::File file(
        path, mav_base::File::kCreateOrTruncate | mav_base::File::kWrite);
    EXPECT_TRUE(file.SetLength(size));
    const int64_t when = test::UnixSeconds(test::FakeNow()) - age_s;
    struct timeval times[2] = {{static_cast<time_t>(when), 0},
                               {static_cast<time_t>(when), 0}};
    EXPECT_EQ(utimes(path.value().c_str(), times), 0);
    return path;
  }

  CopyOnWriteBuffer Bytes(size_t n) {
    const std::string data(n, 'd');
    return CopyOnWriteBuffer(data.data(), n);
  }

  mav_base::FilePath root_;
  std::unique_ptr<DumpFileStorage> storage_;
};

TEST_F(DumpFileStorageTest, FullDirectoryIsPrunedOldestFirst) {
  // 25 files of 10 MiB, the oldest first by name: 250 MiB against the
  // default 200 MiB limit.
  for (int i = 0; i < 25; ++i)
    MakeFile(mav_base::StringPrintf("f%02d", i), 10 * kMiB, 1000 - i);
  storage_->Start("audio_raw_capture", "48000-1.pcm");
  storage_->CheckDumpFiles();
  const int64_t left = mav_base::ComputeDirectorySize(storage_->dir());
  EXPECT_LE(left, 160 * kMiB);
  EXPECT_GE(250 * kMiB - left, 90 * kMiB);
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mav_base::PathExists(
                  storage_->dir().Append(mav_base::StringPrintf("f%02d", i))),
              i >= 9);
  }
}

TEST_F(DumpFileStorageTest, PruningClosesTheOpenFileItDeletes) {
  storage_->SetStorageConfig({1024, 3600, 1024});
  storage_->Start("p", "s");
  storage_->Write("p", Bytes(100));
  const mav_base::FilePath open = storage_->TaskForTesting("p")->current_path();
  ASSERT_FALSE(open.empty());
  struct timeval times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimes(open.value().c_str(), times), 0);
  MakeFile("newer", 2 * kMiB, 10);
  storage_->CheckDumpFiles();
  EXPECT_FALSE(mav_base::PathExists(open));
  EXPECT_TRUE(storage_->TaskForTesting("p")->current_path().empty());
}

TEST_F(DumpFileStorageTest, OldFilesGoUpToTheFirstYoungerOne) {
  storage_->SetStorageConfig({204800, 100, 10240});
  MakeFile("a", 10, 500);
  MakeFile("b", 10, 100);
  MakeFile("c", 10, 99);
  storage_->CheckDumpFiles();
  EXPECT_FALSE(mav_base::PathExists(storage_->dir().Append("a")));
  EXPECT_FALSE(mav_base::PathExists(storage_->dir().Append("b")));
  EXPECT_TRUE(mav_base::PathExists(storage_->dir().Append("c")));
}

TEST_F(DumpFileStorageTest, FileLimitClosesFileAndLaterTasksUseTheDefault) {
  storage_->Start("early", "s");
  storage_->SetStorageConfig({204800, 3600, 1});
  storage_->Start("late", "s");
  EXPECT_EQ(storage_->TaskForTesting("early")->max_single_file_size_kb(), 1);
  EXPECT_EQ(storage_->TaskForTesting("late")->max_single_file_size_kb(), 10240);
  storage_->Write("early", Bytes(1023));
  storage_->Write("late", Bytes(2048));
  storage_->CheckDumpFiles();
  EXPECT_FALSE(storage_->TaskForTesting("early")->current_path().empty());
  EXPECT_FALSE(storage_->TaskForTesting("late")->current_path().empty());
  storage_->Write("early", Bytes(1));
  storage_->CheckDumpFiles();
  EXPECT_TRUE(storage_->TaskForTesting("early")->current_path().empty());

  // The next write opens a new file (a new second gives a new name).
  test::AdvanceFakeNow(mav_base::TimeDelta::FromSeconds(1));
  storage_->Write("early", Bytes(5));
  int64_t size = 0;
  ASSERT_TRUE(mav_base::GetFileSize(
      storage_->TaskForTesting("early")->current_path(), &size));
  EXPECT_EQ(size, 5);
}

TEST_F(DumpFileStorageTest, DeletedFileIsOpenedAgainAndCleanDropsAll) {
  storage_->Start("p", "s");
  storage_->Write("p", Bytes(10));
  const mav_base::FilePath path = storage_->TaskForTesting("p")->current_path();
  ASSERT_TRUE(mav_base::DeleteFile(path, false));
  storage_->Write("p", Bytes(7));
  int64_t size = 0;
  ASSERT_TRUE(mav_base::GetFileSize(path, &size));
  EXPECT_EQ(size, 7);
  // A point without a task drops its data.
  storage_->Write("q", Bytes(7));
  storage_->CleanFiles();
  EXPECT_FALSE(mav_base::PathExists(storage_->dir()));
  EXPECT_EQ(storage_->TaskForTesting("p"), nullptr);
}

}  // namespace
}  // namespace mavel
