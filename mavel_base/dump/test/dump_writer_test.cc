#include "mavel_base/dump/dump_writer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "mavel_base/dump/test/dump_test_util.h"
#include "testing/simple_test_tick_clock.h"
#include "testing/test_simple_task_runner.h"

namespace mavel {
namespace {

constexpr char kCapture[] = "audio_raw_capture";
constexpr char kPlayout[] = "audio_user_playout_processed";

struct DumpFile {
  std::string name;
  int64_t bytes;
  int mode;
};

class DumpWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetFakeNow();
    ASSERT_TRUE(keys_.ok());
    ASSERT_TRUE(keys_.MakeRsaKey("k", 1024));
    char dir[] = "/tmp/dump_writer_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    cache_ = mav_base::FilePath(dir);
    store_ = mav_base::MakeRefCounted<test::MemoryStore>();
    runner_ = mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>();
    tick_.Advance(mav_base::TimeDelta::FromSeconds(100));
  }
  void TearDown() override {
    if (writer_)
      runner_->RunUntilIdle();
    writer_.reset();
    mav_base::DeleteFileRecursively(cache_);
  }

  void MakeWriter() {
    DumpWriter::Options options;
    options.task_runner = runner_;
    options.cache_dir = cache_;
    options.key_text = keys_.PublicPem("k");
    options.store = store_;
    options.now = &test::FakeNow;
    options.tick_clock = &tick_;
    writer_ = std::make_unique<DumpWriter>(options);
  }

  // A "DEBUG" file stamped with the test's current time.
  void PutConfig(const std::string& rest) {
    const std::string text = mav_base::StringPrintf(
        "{\"timestamp\":%lld%s}",
        static_cast<long long>(test::UnixSeconds(test::FakeNow())),
        rest.c_str());
    const std::string data = test::SignConfig(&keys_, "k", text);
    ASSERT_FALSE(data.empty());
    ASSERT_EQ(mav_base::WriteFile(cache_.Append("DEBUG"), data.data(),
                                  static_cast<int>(data.size())),
              static_cast<int>(data.size()));
  }

  // Lets 31 s pass so that the next call checks again, and runs the check.
  void CheckNow() {
    tick_.Advance(mav_base::TimeDelta::FromSeconds(31));
    writer_->CheckIfEnabledByConfig(kCapture);
    runner_->RunUntilIdle();
  }

  void WriteFrames(const std::string& point,
                   const std::string& suffix,
                   int count) {
    const std::string frame(1920, 'p');
    for (int i = 0; i < count; ++i) {
      writer_->CheckIfEnabledByConfig(point);
      writer_->Write(point, suffix, frame.data(), frame.size());
    }
    runner_->RunUntilIdle();
  }

  std::vector<DumpFile> Files() {
    std::vector<DumpFile> files;
    mav_base::FileEnumerator it(writer_->dump_dir(), false,
                                mav_base::FileEnumerator::kFiles);
    for (auto path = it.Next(); !path.empty(); path = it.Next()) {
      files.push_back({path.BaseName().value(), it.GetInfo().GetSize(),
                       static_cast<int>(it.GetInfo().stat().st_mode & 07777)});
    }
    std::sort(
        files.begin(), files.end(),
        [](const DumpFile& a, const DumpFile& b) { return a.name < b.name; });
    return files;
  }

  static ServerBaseConfig Forbid(int32_t flag) {
    ServerBaseConfig config;
    config.forbid_local_dumping_ = flag;
    return config;
  }

  test::OpensslTestKeys keys_;
  mav_base::FilePath cache_;
  scoped_refptr<test::MemoryStore> store_;
  scoped_refptr<mav_base::TestSimpleTaskRunner> runner_;
  mav_base::SimpleTestTickClock tick_;
  std::unique_ptr<DumpWriter> writer_;
};

TEST_F(DumpWriterTest, ValidConfigDumpsPointsIntoGroupReadableFiles) {
  PutConfig(",\"audio\":true");
  MakeWriter();
  EXPECT_EQ(writer_->EnabledPoints(),
            (std::vector<std::string>{
                "audio_before_dsp_processed", "audio_dsp_processed",
                "audio_raw_capture", "audio_remote_tracks", kPlayout}));
  EXPECT_TRUE(store_->GetUint64(DumpWriter::kFirstFindKey));

  WriteFrames(kCapture, "48000-1.pcm", 3);
  // A point that is not enabled posts nothing.
  writer_->Write("video_remote_encoded", "h264", "x", 1);
  EXPECT_FALSE(runner_->HasPendingTask());

  mav_base::Time::Exploded t;
  test::FakeNow().LocalExplode(&t);
  const std::string name = mav_base::StringPrintf(
      "audio_raw_capture-%04d-%02d-%02d-%02d-%02d-%02d-48000-1.pcm", t.year,
      t.month, t.day_of_month, t.hour, t.minute, t.second);
  const std::vector<DumpFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, name);
  EXPECT_EQ(files[0].bytes, 3 * 1920);
  EXPECT_EQ(files[0].mode, 0660);
}

TEST_F(DumpWriterTest, NewSuffixStartsNewFileAndRestartLosesNoBytes) {
  PutConfig(",\"audio_raw_capture\":true");
  MakeWriter();
  WriteFrames(kCapture, "48000-1.pcm", 2);
  // Two restarts in the same second come back to the same name: the file
  // is continued.
  writer_->Restart(kCapture);
  WriteFrames(kCapture, "48000-1.pcm", 1);
  writer_->Restart(kCapture);
  WriteFrames(kCapture, "48000-1.pcm", 1);
  std::vector<DumpFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].bytes, 4 * 1920);

  test::AdvanceFakeNow(mav_base::TimeDelta::FromSeconds(1));
  WriteFrames(kCapture, "16000-2.pcm", 1);
  files = Files();
  ASSERT_EQ(files.size(), 2u);
  // Names sort by time: the new file comes second.
  EXPECT_NE(files[1].name.find("16000-2.pcm"), std::string::npos);
  EXPECT_EQ(files[0].bytes, 4 * 1920);
  EXPECT_EQ(files[1].bytes, 1920);

  // A restart of a point that has no suffix yet, or is not enabled, does
  // nothing.
  writer_->Restart(kPlayout);
  runner_->RunUntilIdle();
  EXPECT_EQ(writer_->storage_for_testing().TaskForTesting(kPlayout), nullptr);
}

TEST_F(DumpWriterTest, ExpiredConfigStopsEveryPointAndClosesFiles) {
  PutConfig(",\"audio\":true,\"valid_time_s\":600");
  MakeWriter();
  WriteFrames(kCapture, "48000-1.pcm", 1);
  ASSERT_NE(writer_->storage_for_testing().TaskForTesting(kCapture), nullptr);
  EXPECT_FALSE(writer_->storage_for_testing()
                   .TaskForTesting(kCapture)
                   ->current_path()
                   .empty());

  test::AdvanceFakeNow(mav_base::TimeDelta::FromSeconds(500));
  CheckNow();
  EXPECT_EQ(writer_->EnabledPoints().size(), 5u);

  test::AdvanceFakeNow(mav_base::TimeDelta::FromSeconds(101));
  CheckNow();
  EXPECT_TRUE(writer_->EnabledPoints().empty());
  EXPECT_EQ(writer_->storage_for_testing().TaskForTesting(kCapture), nullptr);
  writer_->Write(kCapture, "48000-1.pcm", "x", 1);
  EXPECT_FALSE(runner_->HasPendingTask());
}

TEST_F(DumpWriterTest, ChecksRunAtMostEvery30SecondsFromOnePoster) {
  PutConfig(",\"audio\":true");
  MakeWriter();
  writer_->CheckIfEnabledByConfig(kCapture);
  tick_.Advance(mav_base::TimeDelta::FromSeconds(30));
  writer_->CheckIfEnabledByConfig(kCapture);
  EXPECT_FALSE(runner_->HasPendingTask());

  tick_.Advance(mav_base::TimeDelta::FromMilliseconds(1));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this] {
      for (int j = 0; j < 200; ++j)
        EXPECT_TRUE(writer_->CheckIfEnabledByConfig(kCapture));
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(runner_->NumPendingTasks(), 1u);
}

TEST_F(DumpWriterTest, DeletingTheFileClearsFirstFoundTime) {
  PutConfig(",\"local_audio\":true");
  MakeWriter();
  const mav_base::Optional<uint64_t> first =
      store_->GetUint64(DumpWriter::kFirstFindKey);
  ASSERT_TRUE(first);
  EXPECT_EQ(writer_->EnabledPoints().size(), 3u);

  // A later check keeps the first-found time.
  test::AdvanceFakeNow(mav_base::TimeDelta::FromSeconds(40));
  CheckNow();
  EXPECT_EQ(store_->GetUint64(DumpWriter::kFirstFindKey), first);

  ASSERT_TRUE(mav_base::DeleteFile(cache_.Append("DEBUG"), false));
  CheckNow();
  EXPECT_FALSE(store_->GetUint64(DumpWriter::kFirstFindKey));
  EXPECT_TRUE(writer_->EnabledPoints().empty());
  writer_->Write(kCapture, "48000-1.pcm", "x", 1);
  EXPECT_FALSE(runner_->HasPendingTask());

  PutConfig(",\"local_audio\":true");
  CheckNow();
  EXPECT_EQ(*store_->GetUint64(DumpWriter::kFirstFindKey), *first + 40);
}

TEST_F(DumpWriterTest, FirstFoundTimeOutlivesAReplacedFile) {
  PutConfig(",\"remote_audio\":true,\"valid_time_s\":600");
  store_->Put(
      DumpWriter::kFirstFindKey,
      static_cast<uint64_t>(
          test::FakeNow().ToDeltaSinceWindowsEpoch().InSeconds() - 601));
  MakeWriter();
  EXPECT_TRUE(writer_->EnabledPoints().empty());
}

TEST_F(DumpWriterTest, ForbidFlagDeletesDumpDirectoryAndStopsWrites) {
  PutConfig(",\"audio\":true");
  MakeWriter();
  WriteFrames(kCapture, "48000-1.pcm", 2);
  ASSERT_TRUE(mav_base::DirectoryExists(writer_->dump_dir()));

  writer_->SetServerConfig(mav_base::nullopt);
  writer_->SetServerConfig(Forbid(0));
  runner_->RunUntilIdle();
  EXPECT_TRUE(mav_base::DirectoryExists(writer_->dump_dir()));

  writer_->SetServerConfig(Forbid(1));
  runner_->RunUntilIdle();
  EXPECT_FALSE(mav_base::PathExists(writer_->dump_dir()));
  EXPECT_TRUE(writer_->EnabledPoints().empty());
  writer_->Write(kCapture, "48000-1.pcm", "x", 1);
  EXPECT_FALSE(runner_->HasPendingTask());
}

TEST_F(DumpWriterTest, StoredForbidFlagIsReadAtCreation) {
  store_->Put(DumpWriter::kForbidKey, static_cast<uint32_t>(1));
  PutConfig(",\"audio\":true");
  MakeWriter();
  EXPECT_EQ(writer_->EnabledPoints().size(), 5u);
  writer_->Write(kCapture, "48000-1.pcm", "x", 1);
  EXPECT_FALSE(runner_->HasPendingTask());
}

TEST_F(DumpWriterTest, BadConfigFilesEnableNothing) {
  const std::string cases[] = {"", std::string(1048577, 'z'),
                               std::string(100, 'q'), "{\"audio\":true}"};
  MakeWriter();
  for (const std::string& data : cases) {
    SCOPED_TRACE(data.size());
    mav_base::WriteFile(cache_.Append("DEBUG"), data.data(),
                        static_cast<int>(data.size()));
    CheckNow();
    EXPECT_TRUE(writer_->EnabledPoints().empty());
  }
  // A configuration that enables no point keeps the first-found time unset.
  PutConfig(",\"audio\":false");
  CheckNow();
  EXPECT_TRUE(writer_->EnabledPoints().empty());
  EXPECT_FALSE(store_->GetUint64(DumpWriter::kFirstFindKey));
}

TEST_F(DumpWriterTest, IdleDumpDirectoryIsDeletedWhenNothingIsEnabled) {
  PutConfig(",\"audio\":true,\"clean_time_s\":100");
  MakeWriter();
  WriteFrames(kCapture, "48000-1.pcm", 1);
  ASSERT_TRUE(mav_base::DeleteFile(cache_.Append("DEBUG"), false));
  // Recently modified: kept although nothing is enabled.
  CheckNow();
  EXPECT_TRUE(writer_->EnabledPoints().empty());
  EXPECT_TRUE(mav_base::DirectoryExists(writer_->dump_dir()));
  test::AdvanceFakeNow(mav_base::TimeDelta::FromSeconds(101));
  CheckNow();
  EXPECT_FALSE(mav_base::PathExists(writer_->dump_dir()));
}

// Media threads write while the dump runner, a thread of its own here,
// turns the configuration off and on again: no byte reaches a file while
// no point is enabled, and no race.
TEST(DumpWriterThreadTest, MediaThreadsWriteWhileChecksRun) {
  test::ResetFakeNow();
  test::OpensslTestKeys keys;
  ASSERT_TRUE(keys.MakeRsaKey("k", 1024));
  char dir[] = "/tmp/dump_thread_testXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const mav_base::FilePath cache(dir);
  const std::string config = test::SignConfig(
      &keys, "k",
      mav_base::StringPrintf(
          "{\"timestamp\":%lld,\"audio_raw_capture\":true}",
          static_cast<long long>(test::UnixSeconds(test::FakeNow()))));
  ASSERT_FALSE(config.empty());
  mav_base::WriteFile(cache.Append("DEBUG"), config.data(),
                      static_cast<int>(config.size()));

  mav_base::Thread runner("dump_test");
  ASSERT_TRUE(runner.Start());
  mav_base::SimpleTestTickClock tick;
  DumpWriter::Options options;
  options.task_runner = runner.task_runner();
  options.cache_dir = cache;
  options.key_text = keys.PublicPem("k");
  options.store = mav_base::MakeRefCounted<test::MemoryStore>();
  options.now = &test::FakeNow;
  options.tick_clock = &tick;
  auto writer = std::make_unique<DumpWriter>(options);

  std::atomic<bool> stop{false};
  std::vector<std::thread> media;
  for (int i = 0; i < 4; ++i) {
    media.emplace_back([&writer, &stop] {
      const std::string frame(1920, 'm');
      while (!stop.load()) {
        if (writer->CheckIfEnabledByConfig("audio_raw_capture")) {
          writer->Write("audio_raw_capture", "48000-1.pcm", frame.data(),
                        frame.size());
        }
      }
    });
  }
  auto flush = [&runner] {
    mav_base::WaitableEvent done;
    runner.task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                      mav_base::Unretained(&done)));
    done.Wait();
  };
  for (int round = 0; round < 3; ++round) {
    mav_base::DeleteFile(cache.Append("DEBUG"), false);
    tick.Advance(mav_base::TimeDelta::FromSeconds(31));
    while (!writer->EnabledPoints().empty())
      mav_base::PlatformThread::Sleep(mav_base::TimeDelta::FromMilliseconds(1));
    mav_base::WriteFile(cache.Append("DEBUG"), config.data(),
                        static_cast<int>(config.size()));
    tick.Advance(mav_base::TimeDelta::FromSeconds(31));
    while (writer->EnabledPoints().empty())
      mav_base::PlatformThread::Sleep(mav_base::TimeDelta::FromMilliseconds(1));
  }
  stop.store(true);
  for (auto& thread : media)
    thread.join();
  flush();
  runner.Stop();
  int64_t size = 0;
  mav_base::FileEnumerator it(writer->dump_dir(), false,
                              mav_base::FileEnumerator::kFiles);
  for (auto path = it.Next(); !path.empty(); path = it.Next())
    size += it.GetInfo().GetSize();
  EXPECT_GT(size, 0);
  EXPECT_EQ(size % 1920, 0);
  writer.reset();
  mav_base::DeleteFileRecursively(cache);
}

}  // namespace
}  // namespace mavel
