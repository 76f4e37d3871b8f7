// The upload half of LogUploaderImpl on virtual time: the upload sequence is
// a mock-time runner on the test thread and the HTTP client a fake that
// answers at once.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/test/temp_tree.h"
#include "base/json/json_reader.h"
#include "base/strings/stringprintf.h"
#include "base/time/time_override.h"
#include "base/values.h"
#include "gtest/gtest.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/data_report/test/fake_http_client.h"
#include "testing/mock_time_task_runner.h"
#include "mavel_base/log/log_uploader_impl.h"

namespace mavel {
namespace log_uploader_upload_test {
namespace {

using mav_base::FilePath;
using mav_base::TimeDelta;
using Request = HttpClient::Request;
using Response = HttpClient::Response;

// The URLs also tell the steps apart: Answer picks its reply by them and RequestsTo filters by
// them.
constexpr char kSignUrl[] = "https://log.localhost/sign";
constexpr char kUploadUrl[] = "https://kob.localhost/upload";
constexpr char kReportUrl[] = "https://log.localhost/report";
constexpr uint32_t kAppId = 1400000001;

// Distance of the test's wall clock from the real one. It is a global because the clock is passed
// as a plain function, which cannot reach the fixture, and atomic so that another thread may read
// it while a test moves it.
std::atomic<int64_t> g_wall_offset_us{0};

mav_base::Time WallNow() {
  return mav_base::subtle::TimeNowIgnoringOverride() +
         TimeDelta::FromMicroseconds(g_wall_offset_us.load());
}

// Whole seconds since 1970, the form in which the state file keeps lastUploadTime and in which
// SetMtime takes its argument.
int64_t WallSeconds() {
  return (WallNow() - mav_base::Time::UnixEpoch()).InMicroseconds() / 1000000;
}

void SetMtime(const FilePath& path, int64_t seconds) {
  // The first entry is the access time, the second the modification time. Both get the same
  // second.
  struct timeval times[2] = {{static_cast<time_t>(seconds), 0},
                             {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(0, utimes(path.value().c_str(), times)) << path.value();
}

void WriteBytes(const FilePath& path, const std::string& bytes) {
  // Creates the parent directories, so a test can name a file in an upload directory that does not
  // exist yet.
  mav_base::CreateDirectory(path.DirName());
  ASSERT_EQ(static_cast<int>(bytes.size()),
            mav_base::WriteFile(path, bytes.data(),
                                static_cast<int>(bytes.size())));
}

// Bytes that do not compress.
std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    // Unsigned arithmetic wraps by definition, so a seed gives the same bytes on every run. The
    // byte is taken from the upper half because the low bits of such a generator repeat after a
    // short cycle.
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return out;
}

std::vector<FilePath> FilesUnder(const FilePath& dir) {
  std::vector<FilePath> out;
  // true searches subdirectories as well, so files collected for the separate rooms and users are
  // found too.
  mav_base::FileEnumerator it(dir, true, mav_base::FileEnumerator::kFiles);
  for (FilePath p = it.Next(); !p.empty(); p = it.Next())
    out.push_back(p);
  return out;
}

// What the fake log service answers; each may be changed per test.
struct Service {
  // The defaults describe a run in which every step succeeds. A test changes single fields to make
  // one step fail.
  HttpClient::State sign_state = HttpClient::kFinished;
  int sign_code = 200;
  std::string sign_body =
      R"({"retcode":0,"logkey":"LK","sign":"S","bucket":"B","path":"/p",)"
      R"("policy":"POL","q-ak":"AK","q-key-time":"KT","q-signature":"SIG"})";
  int upload_code = 204;
  std::string upload_body;
  std::string location = "https://kob.localhost/p/archive.zip";
  HttpClient::State report_state = HttpClient::kFinished;
  int report_code = 200;
  std::string report_body = R"({"retcode":0,"errmsg":""})";
};

// A test writes its log files and state file, calls Start, usually Enable, then asks for an upload
// and moves runner_ forward. http_ records the requests and gets its replies from Answer, which
// reads service_ at that moment, so changes take effect from the next request on.
class LogUploaderUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The wall clock starts 10 s behind the real one, while files get their modification times
    // from the real one. Logs that a test writes just before Start() therefore count as newer than
    // the uploader; otherwise they would be taken for files of an earlier run.
    g_wall_offset_us = -10 * 1000 * 1000;
    const std::string env = mav_base::StringPrintf(
        R"({"log_env":{"kob_upload_type":1,"sign_url":"%s","kob_url":"%s",)"
        R"("report_url":"%s"}})",
        kSignUrl, kUploadUrl, kReportUrl);
    ASSERT_EQ(0, EnvironmentConfig::GetInstance()->SetEnvByAPI(0, env.c_str()));
    log_dir_ = tree_.Path("logs");
    mav_base::CreateDirectory(log_dir_);
    upload_dir_ = log_dir_.Append("upload");
    // Requests are stamped with virtual time, so the intervals between them can be compared
    // exactly.
    http_.now = [this] { return runner_->NowTicks(); };
    http_.answer = [this](const Request& r, Response* response) {
      return Answer(r, response);
    };
  }

  void TearDown() override {
    // Tests that restart the uploader may have released it already. Otherwise it is stopped, then
    // the queued steps run while it still exists, and then it goes.
    if (uploader_) {
      uploader_->Terminate();
      runner_->RunUntilIdle();
      uploader_.reset();
    }
    g_wall_offset_us = 0;
  }

  HttpClient::State Answer(const Request& r, Response* response) {
    if (r.url == kSignUrl) {
      response->code = static_cast<HttpClient::Code>(service_.sign_code);
      response->body = CopyOnWriteBuffer(service_.sign_body);
      return service_.sign_state;
    }
    if (r.url == kUploadUrl) {
      response->code = static_cast<HttpClient::Code>(service_.upload_code);
      response->body = CopyOnWriteBuffer(service_.upload_body);
      // An empty location leaves the header out altogether instead of sending an empty one.
      if (!service_.location.empty())
        response->headers["location"] = service_.location;
      // This step has no state in Service and always finishes; a test makes it fail through the
      // status, the body or the missing location.
      return HttpClient::kFinished;
    }
    // Anything that is not for the sign or upload URL gets the report answer.
    response->code = static_cast<HttpClient::Code>(service_.report_code);
    response->body = CopyOnWriteBuffer(service_.report_body);
    return service_.report_state;
  }

  // Stands for one start of the app and can be repeated after Terminate and reset. The state file
  // must be written beforehand: when this returns, the runner has been drained and the file has
  // been loaded, corrected or turned down.
  void Start() {
    LogFileWriter::Options options;
    options.tick_clock = runner_->clock();
    options.wall_clock = &WallNow;
    LogUploaderImpl::Hooks hooks;
    hooks.upload_runner = runner_;
    // Looked up at each call, so a test may change network_type_ after this.
    hooks.network_type = [this] { return network_type_; };
    // All clients share http_, so their requests end up in one list in the order sent.
    hooks.http_client_factory = [this](const HttpClient::Config&) {
      return std::make_unique<test::FakeHttpClient>(&http_);
    };
    uploader_ = std::make_unique<LogUploaderImpl>(options, hooks);
    uploader_->Initialize(log_dir_.value());
    runner_->RunUntilIdle();
  }

  // Uploading is off until it is switched on here or by the state file. The defaults, 10 uploads
  // and 10485760 bytes (10 x 1024 x 1024), are the ones the uploader itself falls back to for
  // unusable settings.
  void Enable(uint32_t max_times = 10, uint32_t max_size = 10485760) {
    uploader_->SetUploadConfig(true, max_times, max_size);
    runner_->RunUntilIdle();
  }

  void WriteLog(const std::string& name, const std::string& text) {
    WriteBytes(log_dir_.Append(name), text);
  }

  std::vector<test::SentRequest> RequestsTo(const std::string& url) const {
    std::vector<test::SentRequest> out;
    for (const auto& r : http_.requests) {
      if (r.url == url)
        out.push_back(r);
    }
    return out;
  }

  // Reads the file rather than asking the uploader, so it shows what the next start would load. If
  // the file is missing, is not JSON or is not an object, the result is a NONE value, to be told
  // by is_dict().
  mav_base::Value State() const {
    std::string text;
    mav_base::ReadFileToString(upload_dir_.Append("uploadlog.json"), &text);
    mav_base::Optional<mav_base::Value> v = mav_base::JSONReader::Read(text);
    return v && v->is_dict() ? std::move(*v)
                             : mav_base::Value(mav_base::Value::Type::NONE);
  }

  // Copies of the records of the saved state file.
  std::vector<mav_base::Value> FileRecords() const {
    std::vector<mav_base::Value> out;
    const mav_base::Value state = State();
    if (const mav_base::Value* list =
            state.is_dict() ? state.FindListKey("uploadFileList") : nullptr) {
      // Cloned because the list belongs to `state`, which ends with this function.
      for (const mav_base::Value& v : list->GetList())
        out.push_back(v.Clone());
    }
    return out;
  }

  void WriteState(const std::string& text) {
    WriteBytes(upload_dir_.Append("uploadlog.json"), text);
  }

  // A state file record for `path`.
  static std::string Record(uint32_t app,
                            const std::string& room,
                            const std::string& user,
                            const FilePath& path) {
    // The values are inserted as they are, without JSON escaping, so they must not contain quotes
    // or backslashes.
    return mav_base::StringPrintf(
        R"({"sdkAppId":%u,"mainKey":"%s","subKey":"%s","role":"Anchor",)"
        R"("deviceName":"dev","fullpath":"%s"})",
        app, room.c_str(), user.c_str(), path.value().c_str());
  }

  mav_base::test::TempTree tree_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  test::FakeHttpLog http_;
  Service service_;
  uint32_t network_type_ = 1;
  FilePath log_dir_;
  FilePath upload_dir_;
  // Declared last and so destroyed first, while the runner, the request log and the directories it
  // works with still exist.
  std::unique_ptr<LogUploaderImpl> uploader_;
};

std::string Body(const test::SentRequest& r) {
  return r.body;
}

// Follows one upload through its three requests, each of which feeds the next: path, policy and
// keys of the sign answer go into the form, and the location of the upload answer goes into the
// report.
TEST_F(LogUploaderUploadTest, SignsPostsTheArchiveAndReportsIt) {
  WriteLog("Mavel_C_20260101-42.clog", "line one\n");
  WriteLog("Mavel_R_20260101-42.clog", "line two\n");
  Start();
  Enable();
  uploader_->StartUploading({kAppId, "room 1", "user", "Anchor"});
  runner_->RunUntilIdle();

  ASSERT_EQ(3u, http_.requests.size());
  const auto& sign = http_.requests[0];
  EXPECT_EQ(kSignUrl, sign.url);
  EXPECT_EQ("POST", sign.method);
  EXPECT_EQ(R"({"sdkappid":1400000001})", sign.body);

  const auto& upload = http_.requests[1];
  EXPECT_EQ(kUploadUrl, upload.url);
  EXPECT_EQ("multipart/form-data; boundary=----------------------------"
            "aa502a40917c",
            upload.headers.at("Content-Type"));
  // The delimiter lines in the body have two dashes more than the boundary in the header, as
  // multipart requires; the closing one below has two more at its end.
  const std::string b = "------------------------------aa502a40917c\r\n";
  const std::string body = Body(upload);
  size_t zip_at = body.find("filename=\"");
  ASSERT_NE(std::string::npos, zip_at);
  // The 10 characters of filename=" are skipped, and the name runs to the next quote. Part of it
  // changes from run to run, so it is taken from the body and used again in the expected text.
  const std::string zip_name =
      body.substr(zip_at + 10, body.find('"', zip_at + 10) - zip_at - 10);
  EXPECT_EQ(0u, zip_name.rfind("1400000001_room 1_user_", 0)) << zip_name;
  EXPECT_NE(std::string::npos, zip_name.find("_ios.zip"));
  // Fixes the order of the fields as well as their values. The key is the path of the sign answer,
  // a slash and the archive's name. The text ends in "PK", the first two bytes of a zip file, so
  // the archive starts right after the blank line.
  const std::string head =
      b + "Content-Disposition: form-data; name=\"key\"\r\n\r\n/p/" +
      zip_name + "\r\n" + b +
      "Content-Disposition: form-data; name=\"policy\"\r\n\r\nPOL\r\n" + b +
      "Content-Disposition: form-data; name=\"q-sign-algorithm\"\r\n\r\n"
      "sha1\r\n" +
      b + "Content-Disposition: form-data; name=\"q-ak\"\r\n\r\nAK\r\n" + b +
      "Content-Disposition: form-data; name=\"q-key-time\"\r\n\r\nKT\r\n" + b +
      "Content-Disposition: form-data; name=\"q-signature\"\r\n\r\nSIG\r\n" +
      b + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
      zip_name + "\"\r\nContent-Type: application/octet-stream\r\n\r\nPK";
  EXPECT_EQ(head, body.substr(0, head.size()));
  const std::string tail =
      "\r\n------------------------------aa502a40917c--\r\n";
  EXPECT_EQ(tail, body.substr(body.size() - tail.size()));

  const auto& report = http_.requests[2];
  EXPECT_EQ(kReportUrl, report.url);
  mav_base::Optional<mav_base::Value> r = mav_base::JSONReader::Read(report.body);
  ASSERT_TRUE(r && r->is_dict());
  EXPECT_EQ(kAppId, r->FindKey("sdkappid")->GetUint32());
  const mav_base::Value* data = r->FindDictKey("data");
  ASSERT_TRUE(data);
  EXPECT_EQ("LK", *data->FindStringKey("logkey"));
  EXPECT_EQ("user", *data->FindStringKey("userid"));
  EXPECT_EQ(service_.location, *data->FindStringKey("fileurl"));
  const std::string files = *data->FindStringKey("file_list");
  EXPECT_NE(std::string::npos, files.find("Mavel_C_"));
  // Two log files were collected, so the list needs a separator.
  EXPECT_NE(std::string::npos, files.find(","));
  EXPECT_EQ(0u, data->FindStringKey("desc")->rfind("platform:ios, sdkverion:",
                                                   0));

  // Done: copies, archive and task are gone, the counters saved.
  EXPECT_EQ(0, uploader_->UploadTaskCount());
  const std::vector<FilePath> left = FilesUnder(upload_dir_);
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ("uploadlog.json", left[0].BaseName().value());
  const mav_base::Value state = State();
  EXPECT_EQ(1, *state.FindIntKey("uploadedTimes"));
  // The wall clock goes on in real time while the test runs, hence the tolerance of 2 s.
  EXPECT_NEAR(static_cast<double>(WallSeconds()),
              static_cast<double>(*state.FindUint64Key("lastUploadTime")), 2);
  EXPECT_TRUE(state.FindListKey("uploadFileList")->GetList().empty());
  const auto& stats = state.FindListKey("uploadStatisticsList")->GetList();
  ASSERT_EQ(1u, stats.size());
  EXPECT_EQ(1, *stats[0].FindIntKey("expectedUploadCounts"));
  EXPECT_EQ(1, *stats[0].FindIntKey("successUploadCounts"));
  EXPECT_LT(0, *stats[0].FindIntKey("uploadFileSize(bytes)"));
}

// Starts less than 60 s apart are deferred, and only the latest deferred one is kept. A runs at 0
// s. B comes at 10 s and would be due at 70 s; C comes at 30 s, takes its place and is due at 90
// s. The checks fall at 75 s, where B would have run, at 89 s and at 91 s.
TEST_F(LogUploaderUploadTest, AThirdStartReplacesTheDeferredOne) {
  WriteLog("Mavel_C_20260101-42.clog", "x\n");
  Start();  // Uploading stays off: files are collected and kept.
  // The directories directly below the upload directory, one for each app, room and user with
  // collected files.
  const auto dirs = [this] {
    std::set<std::string> names;
    mav_base::FileEnumerator it(upload_dir_, false,
                                mav_base::FileEnumerator::kDirectories);
    for (FilePath p = it.Next(); !p.empty(); p = it.Next())
      names.insert(p.BaseName().value());
    return names;
  };
  uploader_->StartUploading({kAppId, "A", "u", "Anchor"});
  runner_->RunUntilIdle();
  EXPECT_EQ(std::set<std::string>{"1400000001_A_u"}, dirs());
  runner_->FastForwardBy(TimeDelta::FromSeconds(10));
  uploader_->StartUploading({kAppId, "B", "u", "Anchor"});
  runner_->FastForwardBy(TimeDelta::FromSeconds(20));
  uploader_->StartUploading({kAppId, "C", "u", "Anchor"});
  // B would have run 60 s after it was asked for.
  runner_->FastForwardBy(TimeDelta::FromSeconds(45));
  EXPECT_EQ(std::set<std::string>{"1400000001_A_u"}, dirs());
  runner_->FastForwardBy(TimeDelta::FromSeconds(14));
  EXPECT_EQ(std::set<std::string>{"1400000001_A_u"}, dirs());
  runner_->FastForwardBy(TimeDelta::FromSeconds(2));
  EXPECT_EQ((std::set<std::string>{"1400000001_A_u", "1400000001_C_u"}),
            dirs());
  // C takes every file of this process again.
  EXPECT_EQ(1u, FilesUnder(upload_dir_.Append("1400000001_C_u")).size());
  // A start a minute after the last one runs at once.
  runner_->FastForwardBy(TimeDelta::FromSeconds(60));
  uploader_->StartUploading({kAppId, "D", "u", "Anchor"});
  runner_->RunUntilIdle();
  EXPECT_EQ(1u, dirs().count("1400000001_D_u"));
}

// One upload allowed and one already made today leaves nothing for A: its file is collected and
// recorded, but no request goes out. On the next day the count starts again, so after B it is 1
// and not 2.
TEST_F(LogUploaderUploadTest, TheDailyCapHoldsUntilTheNextUtcDay) {
  WriteState(mav_base::StringPrintf(
      R"({"enableUpload":true,"maxUploadTimes":1,"uploadedTimes":1,)"
      R"("lastUploadTime":%lld,"uploadFileList":[]})",
      static_cast<long long>(WallSeconds())));
  WriteLog("Mavel_C_20260101-42.clog", "x\n");
  Start();
  uploader_->StartUploading({kAppId, "A", "u", "Anchor"});
  runner_->RunUntilIdle();
  EXPECT_TRUE(http_.requests.empty());
  mav_base::Value state = State();
  EXPECT_EQ(1u, state.FindListKey("uploadFileList")->GetList().size());
  // A start that the cap holds back gets its statistics entry but does not count as an expected
  // upload.
  EXPECT_EQ(0, *state.FindListKey("uploadStatisticsList")
                    ->GetList()[0]
                    .FindIntKey("expectedUploadCounts"));

  // Moves the wall clock alone, by the 86400 s of one day. The runner has its own clock and is
  // moved 61 s below, so that B is not deferred for coming within a minute of A.
  g_wall_offset_us += int64_t{86400} * 1000 * 1000;
  runner_->FastForwardBy(TimeDelta::FromSeconds(61));
  uploader_->StartUploading({kAppId, "B", "u", "Anchor"});
  runner_->RunUntilIdle();
  ASSERT_EQ(3u, http_.requests.size());
  state = State();
  EXPECT_EQ(1, *state.FindIntKey("uploadedTimes"));
}

// One try and three repeats: at 0, 5, 10 and 15 s for network types 1 and 5, at 0, 30, 60 and 90 s
// for the others. Going forward ten intervals shows that no fifth request follows.
TEST_F(LogUploaderUploadTest, SignRequestsRepeatAtTheIntervalOfTheNetwork) {
  struct Case {
    uint32_t network;
    int interval_s;
  } const kCases[] = {{1, 5}, {5, 5}, {2, 30}, {0, 30}, {6, 30}};
  service_.sign_code = 500;
  service_.sign_state = HttpClient::kFailed;
  WriteLog("Mavel_C_20260101-42.clog", "x\n");
  Start();
  Enable();
  int room = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.network);
    network_type_ = c.network;
    http_.requests.clear();
    runner_->FastForwardBy(TimeDelta::FromSeconds(61));
    // A running regular upload blocks the next one: a fresh uploader per
    // case.
    uploader_->Terminate();
    runner_->RunUntilIdle();
    uploader_.reset();
    Start();
    Enable();
    const mav_base::TimeTicks begin = runner_->NowTicks();
    // The upload directory is kept between the cases, so each one uses a room of its own.
    uploader_->StartUploading(
        {kAppId, "room" + std::to_string(room++), "u", "Anchor"});
    runner_->FastForwardBy(TimeDelta::FromSeconds(c.interval_s * 10));
    const auto signs = RequestsTo(kSignUrl);
    ASSERT_EQ(4u, signs.size());
    for (size_t i = 0; i < signs.size(); ++i)
      EXPECT_EQ(TimeDelta::FromSeconds(c.interval_s * static_cast<int>(i)),
                signs[i].time - begin);
    EXPECT_TRUE(RequestsTo(kUploadUrl).empty());
  }
}

// Each case spoils at most one answer and states how far the sequence gets. Sign needs a finished
// state, status 200 and a JSON object with the number 0 as retcode. Upload needs status 204 and a
// location, and a body, if there is one, must have retcode 0 and an errmsg. Report needs a
// finished state, status 200, retcode 0 and an errmsg.
TEST_F(LogUploaderUploadTest, AnswersAreCheckedAtEachStep) {
  struct Case {
    const char* name;
    std::function<void(Service*)> change;
    size_t uploads;
    size_t reports;
    bool done;
    // What the form's key starts with. When the sign answer has no path, the archive's name
    // follows a single slash.
    std::string key_field = "/p/";
  } const kCases[] = {
      {"all well", [](Service*) {}, 1, 1, true},
      {"sign without path",
       [](Service* s) { s->sign_body = R"({"retcode":0,"logkey":"LK"})"; }, 1,
       1, true, "/"},
      {"sign failed state",
       [](Service* s) { s->sign_state = HttpClient::kFailed; }, 0, 0, false},
      {"sign status 201", [](Service* s) { s->sign_code = 201; }, 0, 0, false},
      {"sign retcode 1",
       [](Service* s) { s->sign_body = R"({"retcode":1})"; }, 0, 0, false},
      {"sign retcode text",
       [](Service* s) { s->sign_body = R"({"retcode":"0"})"; }, 0, 0, false},
      {"sign not json", [](Service* s) { s->sign_body = "retcode 0"; }, 0, 0,
       false},
      {"sign empty", [](Service* s) { s->sign_body = ""; }, 0, 0, false},
      {"sign array", [](Service* s) { s->sign_body = "[0]"; }, 0, 0, false},
      {"upload 200", [](Service* s) { s->upload_code = 200; }, 1, 0, false},
      {"upload without location", [](Service* s) { s->location = ""; }, 1, 0,
       false},
      {"upload body without errmsg",
       [](Service* s) { s->upload_body = R"({"retcode":0})"; }, 1, 0, false},
      {"upload body with errmsg",
       [](Service* s) { s->upload_body = R"({"retcode":0,"errmsg":""})"; }, 1,
       1, true},
      {"upload body retcode 2",
       [](Service* s) { s->upload_body = R"({"retcode":2,"errmsg":""})"; }, 1,
       0, false},
      {"report without errmsg",
       [](Service* s) { s->report_body = R"({"retcode":0})"; }, 1, 1, false},
      {"report retcode 1",
       [](Service* s) { s->report_body = R"({"retcode":1,"errmsg":""})"; }, 1,
       1, false},
      {"report status 204", [](Service* s) { s->report_code = 204; }, 1, 1,
       false},
      {"report failed state",
       [](Service* s) { s->report_state = HttpClient::kFailed; }, 1, 1, false},
  };
  WriteLog("Mavel_C_20260101-42.clog", "x\n");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    service_ = Service();
    c.change(&service_);
    http_.requests.clear();
    Start();
    Enable();
    uploader_->StartUploading({kAppId, "room", "u", "Anchor"});
    // Runs what is due now without moving the clock, so a failed step is seen before its first
    // repeat: one sign request, and the task still counted.
    runner_->RunUntilIdle();
    EXPECT_EQ(1u, RequestsTo(kSignUrl).size());
    const auto uploads = RequestsTo(kUploadUrl);
    EXPECT_EQ(c.uploads, uploads.size());
    EXPECT_EQ(c.reports, RequestsTo(kReportUrl).size());
    EXPECT_EQ(c.done ? 0 : 1, uploader_->UploadTaskCount());
    if (!uploads.empty()) {
      EXPECT_NE(std::string::npos,
                uploads[0].body.find("name=\"key\"\r\n\r\n" + c.key_field +
                                     "1400000001_room_u_"));
    }
    uploader_->Terminate();
    runner_->RunUntilIdle();
    uploader_.reset();
    // Removes the collected files together with the state file, so the next case starts without
    // old records or a used-up daily count.
    mav_base::DeleteFileRecursively(upload_dir_);
  }
}

// 4000 bytes that do not compress cannot fit under a cap of 1000. Signing still takes place and is
// repeated like a failed step, at 0, 5, 10 and 15 s, all within the 16 s, but the archive is not
// sent.
TEST_F(LogUploaderUploadTest, ARegularArchiveOverTheCapIsNotPosted) {
  WriteLog("Mavel_R_20260101-42.clog", Noise(4000, 7));
  Start();
  Enable(10, 1000);
  uploader_->StartUploading({kAppId, "room", "u", "Anchor"});
  runner_->FastForwardBy(TimeDelta::FromSeconds(16));
  EXPECT_EQ(4u, RequestsTo(kSignUrl).size());
  EXPECT_TRUE(RequestsTo(kUploadUrl).empty());
}

// Of the three files one is an hour older than the uploader, one is new but oddly named, and one
// has another extension. The second is taken, so age and extension decide and the rest of the name
// does not matter.
TEST_F(LogUploaderUploadTest, OnlyFilesOfThisProcessAreCollected) {
  WriteLog("Mavel_C_20260101-41.clog", "old\n");
  SetMtime(log_dir_.Append("Mavel_C_20260101-41.clog"), WallSeconds() - 3600);
  WriteLog("nounderscore.clog", "new\n");
  WriteLog("Mavel_C_20260101-42.txt", "not a log\n");
  Start();
  uploader_->StartUploading({kAppId, "room", "u", "Anchor"});
  runner_->RunUntilIdle();
  const auto files = FilesUnder(upload_dir_.Append("1400000001_room_u"));
  ASSERT_EQ(1u, files.size());
  const std::string name = files[0].BaseName().value();
  // "n", the local date and time, the ids and the number.
  EXPECT_EQ('n', name[0]);
  EXPECT_EQ('_', name[1]);
  EXPECT_NE(std::string::npos, name.find("_1400000001_room_u_1.clog"));
  // Date and time vary, so the length is compared with a pattern of the same shape.
  EXPECT_EQ(std::string("n_YYYYMMDD_HHMMSS_1400000001_room_u_1.clog").size(),
            name.size());
}

// In names, slashes, backslashes and control bytes turn into "_" while dots stay: "../../escape"
// becomes ".._.._escape", which is a single path component and cannot lead out of the upload
// directory.
TEST_F(LogUploaderUploadTest, IdsAreMadeSafeInNamesOnly) {
  WriteLog("Mavel_C_20260101-42.clog", "x\n");
  Start();
  Enable();
  const std::string room = "../../escape";
  const std::string user = "a\\b/c\x01";
  uploader_->StartUploading({kAppId, room, user, "Anchor"});
  runner_->RunUntilIdle();
  // Nothing outside the upload directory; the names carry "_".
  EXPECT_FALSE(mav_base::PathExists(tree_.Path("escape")));
  const std::string upload = RequestsTo(kUploadUrl).at(0).body;
  // The user's backslash, slash and 0x01 byte give "a_b_c_"; the second underscore at the end
  // separates the next part of the name.
  EXPECT_NE(std::string::npos,
            upload.find("filename=\"1400000001_.._.._escape_a_b_c__"));
  // The report carries the real user id.
  mav_base::Optional<mav_base::Value> r =
      mav_base::JSONReader::Read(RequestsTo(kReportUrl).at(0).body);
  ASSERT_TRUE(r && r->is_dict());
  EXPECT_EQ(user, *r->FindDictKey("data")->FindStringKey("userid"));
}

// A file rewritten in place keeps its inode, while one put in its place by a rename has another.
// With a rename, anyone who opens the state file finds the old or the new content, not half of it.
// The temporary file must be gone afterwards.
TEST_F(LogUploaderUploadTest, TheStateFileIsReplacedNotRewritten) {
  WriteLog("Mavel_C_20260101-42.clog", "x\n");
  WriteState(R"({"uploadFileList":[]})");
  struct stat before;
  ASSERT_EQ(0, stat(upload_dir_.Append("uploadlog.json").value().c_str(),
                    &before));
  Start();
  struct stat after;
  ASSERT_EQ(0,
            stat(upload_dir_.Append("uploadlog.json").value().c_str(), &after));
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_FALSE(mav_base::PathExists(upload_dir_.Append("uploadlog.json.tmp")));
  EXPECT_TRUE(State().is_dict());
}

// Unusable settings are replaced one by one. A size of 0 and a negative number of uploads give the
// defaults, but 0 uploads is a valid setting and stays. Types have to match: "5", 1.5 and a 1 in
// place of true are not converted. List entries that are no proper records are skipped.
TEST_F(LogUploaderUploadTest, LoadCorrectsSettingsAndSurvivesBadInput) {
  struct Case {
    const char* text;
    int max_times;
    int max_size;
    int uploaded;
    bool enabled;
  } const kCases[] = {
      {R"({"maxLogSize":0,"maxUploadTimes":-1,"uploadedTimes":-3,)"
       R"("uploadFileList":[]})",
       10, 10485760, 0, false},
      {R"({"maxUploadTimes":0,"maxLogSize":500,"enableUpload":true,)"
       R"("uploadFileList":[]})",
       0, 500, 0, true},
      {R"({"maxUploadTimes":"5","maxLogSize":1.5,"enableUpload":1,)"
       R"("uploadedTimes":null,"lastUploadTime":-1,"uploadFileList":[]})",
       10, 10485760, 0, false},
      {R"({"uploadFileList":[1,"x",null,[],{"fullpath":7},{}],)"
       R"("uploadStatisticsList":{}})",
       10, 10485760, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    WriteState(c.text);
    Start();
    // Start() saves the corrected settings, so they can be read back from the file.
    const mav_base::Value state = State();
    ASSERT_TRUE(state.is_dict());
    EXPECT_EQ(c.max_times, *state.FindIntKey("maxUploadTimes"));
    EXPECT_EQ(c.max_size, *state.FindIntKey("maxLogSize"));
    EXPECT_EQ(c.uploaded, *state.FindIntKey("uploadedTimes"));
    EXPECT_EQ(c.enabled, *state.FindBoolKey("enableUpload"));
    EXPECT_TRUE(state.FindListKey("uploadFileList")->GetList().empty());
    uploader_->Terminate();
    runner_->RunUntilIdle();
    uploader_.reset();
  }
  // Not an object, or not JSON at all: nothing is read, nothing written.
  for (const char* text : {"[1,2]", "\"text\"", "{\"enableUpload\":", ""}) {
    WriteState(text);
    Start();
    std::string now;
    mav_base::ReadFileToString(upload_dir_.Append("uploadlog.json"), &now);
    // Compared byte for byte: a file that could not be understood must not be replaced by default
    // settings.
    EXPECT_EQ(text, now);
    EXPECT_TRUE(uploader_->GetUploadStats().empty());
    uploader_->Terminate();
    runner_->RunUntilIdle();
    uploader_.reset();
  }
}

TEST_F(LogUploaderUploadTest, LoadedStatisticsAreHandedOutOnce) {
  // The delimiter x is needed because the text itself contains )" after "bytes" and "ms", which
  // would end a plain raw string.
  WriteState(
      R"x({"uploadStatisticsList":[{"expectedUploadCounts":1,)x"
      R"x("successUploadCounts":1,"uploadFileSize(bytes)":300,)x"
      R"x("uploadTimeCost(ms)":40},{"expectedUploadCounts":1},7]})x");
  Start();
  const auto first = uploader_->GetUploadStats();
  // The list has three entries. The 7 is not an object and is skipped; the second entry lacks some
  // fields, which read as 0.
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ(300u, first[0].upload_file_size);
  EXPECT_EQ(40u, first[0].upload_time_cost_ms);
  EXPECT_EQ(1u, first[1].expected_upload_count);
  EXPECT_EQ(0u, first[1].successful_upload_count);
  EXPECT_TRUE(uploader_->GetUploadStats().empty());
}

// Records 0 to 100 are kept, 101 in all. For records 101 to 149 the files are deleted and so are
// the directories that become empty.
TEST_F(LogUploaderUploadTest, AtMost101LeftOverRecordsSurvive) {
  std::string list;
  std::vector<FilePath> paths;
  for (int i = 0; i < 150; ++i) {
    const FilePath path = upload_dir_.Append("1_r_u" + std::to_string(i))
                              .Append("M_" + std::to_string(i) + ".clog");
    WriteBytes(path, "x");
    paths.push_back(path);
    list += (i ? "," : "") + Record(1, "r", "u" + std::to_string(i), path);
  }
  WriteState(R"({"uploadFileList":[)" + list + "]}");
  Start();
  const mav_base::Value state = State();
  const auto& files = state.FindListKey("uploadFileList")->GetList();
  ASSERT_EQ(101u, files.size());
  // The 150 files started out in a directory each. All belong to app 1, so the survivors are moved
  // into one common directory, whose name begins with the app id.
  const FilePath dir =
      FilePath(*files[0].FindStringKey("fullpath")).DirName();
  EXPECT_EQ(0u, dir.BaseName().value().rfind("1_", 0));
  for (const auto& f : files) {
    EXPECT_EQ(dir.value(), FilePath(*f.FindStringKey("fullpath")).DirName().value());
    EXPECT_TRUE(mav_base::PathExists(FilePath(*f.FindStringKey("fullpath"))));
  }
  for (int i = 101; i < 150; ++i) {
    EXPECT_FALSE(mav_base::PathExists(paths[i])) << i;
    EXPECT_FALSE(mav_base::PathExists(paths[i].DirName())) << i;
  }
  EXPECT_EQ(101u, FilesUnder(dir).size());
}

// On loading, left-over files of one app are brought together in one directory, newest first and
// whatever their room and user. Files of another app form a group of their own.
TEST_F(LogUploaderUploadTest, LeftOversGroupUnderTheNewestFilesKey) {
  const FilePath older = upload_dir_.Append("1_roomA_u1").Append("M_a.clog");
  const FilePath newer = upload_dir_.Append("1_roomB_u2").Append("M_b.clog");
  const FilePath other_app =
      upload_dir_.Append("2_roomC_u3").Append("M_c.clog");
  WriteBytes(older, "a");
  WriteBytes(newer, "b");
  WriteBytes(other_app, "c");
  // Explicit times 100 s apart make the order certain; files written in quick succession could
  // carry the same time.
  SetMtime(older, WallSeconds() - 200);
  SetMtime(newer, WallSeconds() - 100);
  WriteState(R"({"enableUpload":true,"uploadFileList":[)" +
             Record(1, "roomA", "u1", older) + "," +
             Record(1, "roomB", "u2", newer) + "," +
             Record(2, "roomC", "u3", other_app) + "]}");
  Start();
  const auto files = FileRecords();
  ASSERT_EQ(3u, files.size());
  // Keys in order: "1_roomB_u2" (newest first), then "2_roomC_u3".
  EXPECT_EQ("roomB", *files[0].FindStringKey("mainKey"));
  EXPECT_EQ("roomA", *files[1].FindStringKey("mainKey"));
  EXPECT_EQ("roomC", *files[2].FindStringKey("mainKey"));
  EXPECT_EQ(FilePath(*files[0].FindStringKey("fullpath")).DirName().value(),
            FilePath(*files[1].FindStringKey("fullpath")).DirName().value());
  EXPECT_FALSE(mav_base::PathExists(older.DirName()));

  // The delay is kept to the millisecond: nothing is sent at 1999 ms, and at 2000 ms both groups
  // go through.
  uploader_->UploadLastFailedLogFile(2000);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(1999));
  EXPECT_TRUE(http_.requests.empty());
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(1));
  const auto reports = RequestsTo(kReportUrl);
  ASSERT_EQ(2u, reports.size());
  std::vector<std::string> users;
  for (const auto& r : reports) {
    mav_base::Optional<mav_base::Value> v = mav_base::JSONReader::Read(r.body);
    users.push_back(*v->FindDictKey("data")->FindStringKey("userid"));
  }
  // One upload per app, with the users of a group joined by "|" in the order of their files,
  // newest first.
  EXPECT_EQ((std::vector<std::string>{"u2|u1", "u3"}), users);
  EXPECT_EQ(0, uploader_->UploadTaskCount());
  EXPECT_TRUE(FileRecords().empty());
  // Once per process.
  uploader_->UploadLastFailedLogFile(0);
  runner_->RunUntilIdle();
  EXPECT_EQ(2u, RequestsTo(kReportUrl).size());
}

// The cap of 1000 would stop a regular upload, but not this one for left-over files. The report
// names no more than five users, starting with the one whose file is newest.
TEST_F(LogUploaderUploadTest, SupplementTakesFiveNewestIdsAndIgnoresTheCap) {
  std::string list;
  for (int i = 1; i <= 7; ++i) {
    const FilePath path = upload_dir_.Append("1_r_u" + std::to_string(i))
                              .Append("M_" + std::to_string(i) + ".clog");
    WriteBytes(path, Noise(300, i));
    // A larger number means a newer file, so the records are listed oldest first, the reverse of
    // the order expected in the report.
    SetMtime(path, WallSeconds() - 1000 + i);
    list += (i > 1 ? "," : "") + Record(1, "r", "u" + std::to_string(i), path);
  }
  WriteState(R"({"enableUpload":true,"maxLogSize":1000,"uploadFileList":[)" +
             list + "]}");
  Start();
  uploader_->UploadLastFailedLogFile(0);
  runner_->RunUntilIdle();
  const auto uploads = RequestsTo(kUploadUrl);
  ASSERT_EQ(1u, uploads.size());
  // By the limit of twice the cap, six files of 300 bytes stay, 1800 in all, since a seventh would
  // make 2100. Zip headers and form fields bring the body above 2000 bytes.
  EXPECT_GT(uploads[0].body.size(), 2000u);
  mav_base::Optional<mav_base::Value> v =
      mav_base::JSONReader::Read(RequestsTo(kReportUrl).at(0).body);
  EXPECT_EQ("u7|u6|u5|u4|u3", *v->FindDictKey("data")->FindStringKey("userid"));
}

// With a cap of 1000 the files of one directory must stay below 2000 bytes. The limit is applied
// while loading: no upload is asked for here, and uploading is not even enabled.
TEST_F(LogUploaderUploadTest, ASupplementDirectoryStopsAtTwiceTheCap) {
  std::string list;
  std::vector<FilePath> paths;
  for (int i = 1; i <= 5; ++i) {
    const FilePath path = upload_dir_.Append("1_r_u" + std::to_string(i))
                              .Append("M_" + std::to_string(i) + ".clog");
    WriteBytes(path, Noise(600, i));
    SetMtime(path, WallSeconds() - 1000 + i);
    paths.push_back(path);
    list += (i > 1 ? "," : "") + Record(1, "r", "u" + std::to_string(i), path);
  }
  WriteState(R"({"maxLogSize":1000,"uploadFileList":[)" + list + "]}");
  Start();
  // Newest first: 600, 1200, 1800, then 2400 reaches 2000 and the oldest
  // goes.
  const auto files = FileRecords();
  ASSERT_EQ(4u, files.size());
  EXPECT_EQ("u5", *files[0].FindStringKey("subKey"));
  EXPECT_EQ("u2", *files[3].FindStringKey("subKey"));
  // u1 is the oldest. Its file is deleted along with its record, and the directory, now empty,
  // goes as well.
  EXPECT_FALSE(mav_base::PathExists(paths[0]));
  EXPECT_FALSE(mav_base::PathExists(paths[0].DirName()));
}

// Paths in the state file are not taken on trust. A record counts when it names a real .clog file
// exactly one directory below the upload directory. The others are too high, too deep, wrongly
// named, relative, reached through a link or written with "..". They are dropped from the list,
// but what they point to stays on disk.
TEST_F(LogUploaderUploadTest, ForeignPathsAreDroppedAndLeftAlone) {
  const FilePath outside = tree_.Path("outside.clog");
  const FilePath deep = upload_dir_.Append("a").Append("b").Append("x.clog");
  const FilePath flat = upload_dir_.Append("flat.clog");
  const FilePath text = upload_dir_.Append("d").Append("x.txt");
  const FilePath link = upload_dir_.Append("l").Append("link.clog");
  const FilePath link_dir = upload_dir_.Append("ld");
  for (const FilePath& p : {outside, deep, flat, text})
    WriteBytes(p, "keep");
  mav_base::CreateDirectory(link.DirName());
  // Depth and extension of this path are right, so only a look at the link itself, not at its
  // target, can tell it from a log file. The next link does the same one level up, with the
  // directory.
  ASSERT_EQ(0, symlink(outside.value().c_str(), link.value().c_str()));
  ASSERT_EQ(0, symlink(tree_.Path("").value().c_str(),
                       link_dir.value().c_str()));
  const FilePath good = upload_dir_.Append("1_r_u").Append("M_g.clog");
  WriteBytes(good, "good");
  // Begins with the upload directory when compared as text, yet the two ".." lead up into the log
  // directory, so comparing the beginning is not enough.
  const std::string dotted =
      upload_dir_.value() + "/1_r_u/../../outside.clog";
  std::string list;
  for (const std::string& p :
       {outside.value(), deep.value(), flat.value(), text.value(),
        link.value(), link_dir.Append("outside.clog").value(), dotted,
        std::string("relative/x.clog"), good.value()}) {
    // FilePath keeps the text as given, so the ".." and the relative path reach the state file
    // unchanged.
    list += (list.empty() ? "" : ",") + Record(1, "r", "u", FilePath(p));
  }
  // Foreign records past index 100 are not deleted either.
  for (int i = 0; i < 101; ++i)
    list += "," + Record(1, "r", "u", outside);
  WriteState(R"({"uploadFileList":[)" + list + "]}");
  Start();
  const auto files = FileRecords();
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ("M_g.clog",
            FilePath(*files[0].FindStringKey("fullpath")).BaseName().value());
  // Reading the content back shows that the files were neither deleted nor emptied nor
  // overwritten.
  for (const FilePath& p : {outside, deep, flat, text}) {
    std::string bytes;
    EXPECT_TRUE(mav_base::ReadFileToString(p, &bytes)) << p.value();
    EXPECT_EQ("keep", bytes);
  }
  EXPECT_TRUE(mav_base::PathExists(link));
}

}  // namespace
}  // namespace log_uploader_upload_test
}  // namespace mavel
