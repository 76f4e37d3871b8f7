// The upload half of LogUploaderImpl against the python HTTPS peer playing
// the log service, through the engine's HTTP client; the upload sequence is
// a mock-time runner on the test thread.
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "base/files/file_util.h"
#include "base/files/test/temp_tree.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "gtest/gtest.h"
#include "mavel_base/core/environment_config.h"
#include "testing/mock_time_task_runner.h"
#include "mavel_base/log/log_uploader_impl.h"
#include "testing/https_fake_peer.h"
#include "testing/peer_process.h"

namespace mavel {
namespace {

TEST(LogUploaderPeerTest, UploadsThroughTheLogServiceAndListsTheArchive) {
  mav_testing::HttpsFakePeer peer;
  std::string error;
  // When the peer or unzip is not available the test is skipped, since that says nothing about the
  // uploader.
  if (!peer.Start(1, &error))
    GTEST_SKIP() << error;
  if (!mav_testing::ProgramExists("unzip"))
    GTEST_SKIP() << "unzip not installed";
  // Points the HTTP client at the peer's own CA file. It has to be set before the first request,
  // and is removed at the end so that later tests do not see it.
  setenv("KORA_CA_BUNDLE", peer.ca_path().c_str(), 1);
  mav_testing::FakeAnswer sign;
  sign.body = R"({"retcode":0,"logkey":"LK","path":"/p","policy":"P",)"
              R"("q-ak":"A","q-key-time":"K","q-signature":"S"})";
  peer.SetAnswer("/sign", sign);
  mav_testing::FakeAnswer upload;
  // The uploader takes 204 with a Location header as success. The location comes back as "fileurl"
  // in the report, which is checked below.
  upload.status = 204;
  upload.headers = {{"Location", "https://kob.localhost/p/x.zip"}};
  peer.SetAnswer("/upload", upload);
  mav_testing::FakeAnswer report;
  report.body = R"({"retcode":0,"errmsg":""})";
  peer.SetAnswer("/report", report);
  const std::string env = mav_base::StringPrintf(
      R"({"log_env":{"sign_url":"%s/sign","kob_url":"%s/upload",)"
      R"("report_url":"%s/report"}})",
      peer.base(0).c_str(), peer.base(0).c_str(), peer.base(0).c_str());
  ASSERT_EQ(0, EnvironmentConfig::GetInstance()->SetEnvByAPI(0, env.c_str()));

  mav_base::test::TempTree tree;
  const mav_base::FilePath logs = tree.Path("logs");
  mav_base::CreateDirectory(logs);
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  LogUploaderImpl::Hooks hooks;
  // Only the upload sequence runs on this runner. The requests go over a real connection and take
  // real time.
  hooks.upload_runner = runner;
  LogUploaderImpl uploader(LogFileWriter::Options(), hooks);
  uploader.Initialize(logs.value());
  const std::string line = "peer line\n";
  // Written after Initialize, so the file is not older than the uploader; older files are not
  // collected.
  mav_base::WriteFile(logs.Append("Mavel_R_20260101-7.clog"), line.data(),
                      static_cast<int>(line.size()));
  uploader.SetUploadConfig(true, 10, 10485760);
  uploader.StartUploading({1400000001, "room", "user", "Anchor"});
  runner->RunUntilIdle();
  // The task is still there, because the answer to the first request has yet to be handled.
  EXPECT_EQ(1, uploader.UploadTaskCount());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits in real time, for 20 s at most. The step after each answer runs only when this thread
  // drains the runner, so sleeping alone would get nowhere.
  while (uploader.UploadTaskCount() > 0 &&
         std::chrono::steady_clock::now() < end) {
    runner->RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(0, uploader.UploadTaskCount());

  const auto requests = peer.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("/sign", requests[0].path);
  EXPECT_EQ("/upload", requests[1].path);
  EXPECT_EQ("/report", requests[2].path);
  EXPECT_NE(std::string::npos,
            requests[2].body.find(R"("fileurl":"https://kob.localhost/p/x.zip")"));
  // The archive out of the form, listed by unzip.
  const std::string& body = requests[1].body;
  const std::string marker = "Content-Type: application/octet-stream\r\n\r\n";
  const size_t begin = body.find(marker);
  ASSERT_NE(std::string::npos, begin);
  const std::string tail =
      "\r\n------------------------------aa502a40917c--\r\n";
  // The sizes are unsigned: without this check a short body would make the length below wrap
  // around to a huge number.
  ASSERT_GT(body.size(), begin + marker.size() + tail.size());
  const std::string archive = body.substr(
      begin + marker.size(), body.size() - begin - marker.size() - tail.size());
  const mav_base::FilePath zip = tree.Path("got.zip");
  mav_base::WriteFile(zip, archive.data(), static_cast<int>(archive.size()));
  const mav_base::FilePath listing = tree.Path("listing.txt");
  // An independent tool reads the archive, so a mistake in the uploader's zip format cannot hide
  // behind the same mistake in the test. The shell is needed for the redirection.
  ASSERT_TRUE(mav_testing::RunQuiet("sh -c \"unzip -l '" + zip.value() +
                                    "' > '" + listing.value() + "'\""));
  const std::string text = mav_testing::ReadFile(listing.value());
  // Inside the archive the file has a new name that ends in the app id, room, user and a number.
  EXPECT_NE(std::string::npos, text.find("_1400000001_room_user_1.clog"))
      << text;
  // Drained once more while the uploader still exists, so that no step is left on the runner when
  // it is destroyed.
  uploader.Terminate();
  runner->RunUntilIdle();
  unsetenv("KORA_CA_BUNDLE");
}

}  // namespace
}  // namespace mavel
