#include "mavel_base/log/log_uploader_impl.h"

#include <time.h>

#include <utility>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/time/tick_clock.h"
#include "base/values.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/system/system_info.h"
#include "zip/zip.h"

namespace mavel {

namespace {

constexpr int kJsonDepth = 200;
constexpr int64_t kDebounceUs = 60 * 1000 * 1000;

enum ResponseKind { kSign = 0, kUpload = 1, kReport = 2 };

std::string UploadKey(uint32_t sdkappid,
                      const std::string& main_key,
                      const std::string& sub_key) {
  return mav_base::StringPrintf("%u_%s_%s", sdkappid, main_key.c_str(),
                                sub_key.c_str());
}

// Now on the clock that stamps file times: the kernel's coarse one, which
// may lag the precise clock by a tick, so that a file written right after
// this moment never looks older than it.
mav_base::Time FileClockNow() {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0)
    return mav_base::Time::Now();
  return mav_base::Time::UnixEpoch() +
         mav_base::TimeDelta::FromMicroseconds(
             static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
}

std::string BodyText(const HttpClient::Response& response) {
  return std::string(response.body.cdata<char>(), response.body.size());
}

// The answer's JSON object, or nothing.
mav_base::Optional<mav_base::Value> ParseObject(const std::string& text) {
  mav_base::Optional<mav_base::Value> value =
      mav_base::JSONReader::Read(text, mav_base::JSON_PARSE_RFC, kJsonDepth);
  if (!value || !value->is_dict())
    return mav_base::nullopt;
  return value;
}

std::string FindHeader(const std::map<std::string, std::string>& headers,
                       const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return tolower(static_cast<unsigned char>(a)) ==
                 tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return std::string();
}

}  // namespace

// Drives the attempts of one upload: one at once, then one per interval
// until the retries are used up. On the upload sequence.
class LogUploaderImpl::UploadTask {
 public:
  UploadTask(LogUploaderImpl* owner,
             int interval_s,
             const std::string& key,
             const std::string& file_list,
             const mav_base::FilePath& source,
             const mav_base::FilePath& archive,
             bool supplement)
      : owner_(owner),
        interval_s_(interval_s),
        timer_(owner->options_.tick_clock),
        key_(key),
        file_list_(file_list),
        source_(source),
        archive_(archive),
        supplement_(supplement) {
    timer_.SetTaskRunner(owner->runner_);
  }

  void Run() {
    DoUpload();
    timer_.Start(FROM_HERE, mav_base::TimeDelta::FromSeconds(interval_s_),
                 mav_base::BindRepeating(&UploadTask::HandleTimeout,
                                         mav_base::Unretained(this)));
  }

  bool supplement() const { return supplement_; }

 private:
  void HandleTimeout() {
    if (retries_left_ <= 0) {
      timer_.Stop();
      return;
    }
    DoUpload();
    --retries_left_;
  }

  void DoUpload() {
    owner_->StartUploadLogFile(source_, archive_, key_, file_list_,
                               supplement_);
  }

  LogUploaderImpl* const owner_;
  const int interval_s_;
  int retries_left_ = kRetries;
  mav_base::RepeatingTimer timer_;
  const std::string key_;
  const std::string file_list_;
  const mav_base::FilePath source_;
  const mav_base::FilePath archive_;
  const bool supplement_;
};

LogUploaderImpl::LogUploaderImpl(const LogFileWriter::Options& options,
                                 Hooks hooks)
    : options_(options),
      hooks_(std::move(hooks)),
      logging_thread_(options) {}

LogUploaderImpl::~LogUploaderImpl() {
  // Without callbacks from here on.
  http_client_.reset();
  tasks_.clear();
  deferral_timer_.reset();
}

mav_base::Time LogUploaderImpl::Now() const {
  return options_.wall_clock ? options_.wall_clock() : mav_base::Time::Now();
}

mav_base::TimeTicks LogUploaderImpl::NowTicks() const {
  return options_.tick_clock ? options_.tick_clock->NowTicks()
                             : mav_base::TimeTicks::Now();
}

uint32_t LogUploaderImpl::NetworkType() const {
  return hooks_.network_type ? hooks_.network_type()
                             : SystemInfo::GetNetworkType();
}

void LogUploaderImpl::PostUploadTask(mav_base::OnceClosure task,
                                     mav_base::TimeDelta delay) {
  if (!initialized_.load(std::memory_order_acquire))
    return;
  runner_->PostDelayedTask(FROM_HERE, std::move(task), delay);
}

void LogUploaderImpl::Initialize(const std::string& log_path) {
  // Set before the thread starts; from then on read on the thread only.
  log_dir_ = log_path;
  writer_dir_ = log_path;
  logging_thread_.Initialize(log_path);
  runner_ = hooks_.upload_runner ? hooks_.upload_runner
                                 : logging_thread_.GetThreadTaskRunner();
  if (!runner_)
    return;
  process_start_ = options_.wall_clock ? Now() : FileClockNow();
  SetUploadPaths(log_path);
  initialized_.store(true, std::memory_order_release);
  PostUploadTask(mav_base::BindOnce(&LogUploaderImpl::InitializeOnThread,
                                    mav_base::Unretained(this)),
                 mav_base::TimeDelta());
}

void LogUploaderImpl::Terminate() {
  PostUploadTask(mav_base::BindOnce(&LogUploaderImpl::TerminateOnThread,
                                    mav_base::Unretained(this)),
                 mav_base::TimeDelta());
  logging_thread_.Terminate();
}

void LogUploaderImpl::Log(const std::string& line, int severity) {
  logging_thread_.Log(line);
}

void LogUploaderImpl::SetLogToFileEnabled(bool enabled) {
  logging_thread_.SetLogToFileEnabled(enabled);
}

void LogUploaderImpl::SetCompressEnabled(bool enabled) {
  logging_thread_.SetCompressEnabled(enabled);
}

void LogUploaderImpl::SetLogPath(const std::string& log_path) {
  // In order with the lines: those handed over before go to the old place.
  // Dropped before Initialize.
  logging_thread_.PostInOrder(mav_base::BindOnce(
      &LogUploaderImpl::DoSetLogPath, mav_base::Unretained(this), log_path));
}

void LogUploaderImpl::DoSetLogPath(const std::string& log_path) {
  if (log_path == writer_dir_)
    return;
  writer_dir_ = log_path;
  logging_thread_.SetLogPath(log_path);
  if (runner_->RunsTasksInCurrentSequence()) {
    SetUploadPaths(log_path);
  } else {
    runner_->PostTask(FROM_HERE,
                      mav_base::BindOnce(&LogUploaderImpl::SetUploadPaths,
                                         mav_base::Unretained(this), log_path));
  }
}

void LogUploaderImpl::StartUploading(const InstanceInfo& info) {
  PostUploadTask(mav_base::BindOnce(&LogUploaderImpl::DoStartUploading,
                                    mav_base::Unretained(this), info),
                 mav_base::TimeDelta());
}

void LogUploaderImpl::SetUploadConfig(bool enable,
                                      uint32_t max_upload_times,
                                      uint32_t max_log_size) {
  PostUploadTask(
      mav_base::BindOnce(&LogUploaderImpl::DoSetUploadConfig,
                         mav_base::Unretained(this), enable, max_upload_times,
                         max_log_size),
      mav_base::TimeDelta());
}

void LogUploaderImpl::UploadLastFailedLogFile(uint32_t delay_ms) {
  PostUploadTask(mav_base::BindOnce(&LogUploaderImpl::DoUploadLastFailedLogFile,
                                    mav_base::Unretained(this)),
                 mav_base::TimeDelta::FromMilliseconds(delay_ms));
}

std::vector<LogUploaderInterface::UploadStats>
LogUploaderImpl::GetUploadStats() {
  std::vector<UploadStats> out;
  mav_base::AutoLock hold(stats_lock_);
  out.swap(loaded_stats_);
  return out;
}

void LogUploaderImpl::InitializeOnThread() {
  deferral_timer_ = std::make_unique<mav_base::OneShotTimer>(options_.tick_clock);
  deferral_timer_->SetTaskRunner(runner_);
  DeleteUploadFailedZipFile();
  LoadUploadFailedLogInfo();
}

void LogUploaderImpl::TerminateOnThread() {
  DeleteUploadFailedZipFile();
  if (deferral_timer_)
    deferral_timer_->Stop();
  DestroyHttpClient();
}

void LogUploaderImpl::DoStartUploading(const InstanceInfo& info) {
  const std::string key = UploadKey(info.sdkappid, info.main_key, info.sub_key);
  const mav_base::TimeTicks now = NowTicks();
  if (!last_start_request_.is_null() &&
      (now - last_start_request_).InMicroseconds() < kDebounceUs) {
    // At most one start waits; a newer request replaces it and pushes it
    // back to a minute after itself.
    deferral_timer_->Stop();
    deferral_timer_->Start(
        FROM_HERE, mav_base::TimeDelta::FromSeconds(60),
        mav_base::BindOnce(&LogUploaderImpl::StartToUploading,
                           mav_base::Unretained(this), info, key));
  } else {
    StartToUploading(info, key);
  }
  last_start_request_ = now;
}

void LogUploaderImpl::StartToUploading(const InstanceInfo& info,
                                       const std::string& key) {
  if (instances_.find(key) == instances_.end()) {
    LogUploadInfo record;
    record.sdk_app_id = info.sdkappid;
    record.main_key = info.main_key;
    record.sub_key = info.sub_key;
    record.role = info.role;
    record.device_name = SystemInfo::GetPlatformInfo();
    instances_[key] = record;
  }
  GetLogFileListToUpload(key);
  UploadStats stats;
  stats.expected_upload_count = enable_upload_ && CanUploadToday() ? 1 : 0;
  stats_[key] = stats;
  SaveUploadFailedLogInfo();
  if (CanStartUploading())
    GenerateZipLogAndStartToUpload(key, false);
}

void LogUploaderImpl::DoSetUploadConfig(bool enable,
                                        uint32_t max_times,
                                        uint32_t max_size) {
  enable_upload_ = enable;
  max_upload_times_ = static_cast<int32_t>(max_times);
  max_log_size_ = static_cast<int32_t>(max_size);
}

void LogUploaderImpl::DoUploadLastFailedLogFile() {
  if (supplement_done_ || last_failed_files_.empty())
    return;
  for (const auto& [id, list] : last_failed_files_) {
    if (list.empty())
      continue;
    GenerateZipLogAndStartToUpload(
        UploadKey(list[0].sdk_app_id, list[0].main_key, list[0].sub_key),
        true);
  }
  supplement_done_ = true;
}

bool LogUploaderImpl::CanUploadToday() {
  const int64_t now_us = (Now() - mav_base::Time::UnixEpoch()).InMicroseconds();
  const int64_t today = now_us / (int64_t{86400} * 1000 * 1000);
  const int64_t last_day = static_cast<int64_t>(last_upload_time_ / 86400);
  if (today != last_day)
    uploaded_times_ = 0;
  return uploaded_times_ < max_upload_times_;
}

bool LogUploaderImpl::CanStartUploading() const {
  for (const auto& [key, task] : tasks_) {
    if (!task->supplement())
      return false;
  }
  return true;
}

void LogUploaderImpl::GenerateZipLogAndStartToUpload(const std::string& key,
                                                     bool supplement) {
  if (!enable_upload_ || !CanUploadToday())
    return;
  auto it = file_lists_.find(key);
  if (it == file_lists_.end() || it->second.empty()) {
    LOG(WARNING) << "Has no log file to upload";
    return;
  }
  CreateHttpClient();
  const std::vector<LogUploadInfo>& list = it->second;
  std::string file_list;
  for (const LogUploadInfo& info : list) {
    if (!file_list.empty())
      file_list += ",";
    file_list += info.full_path.BaseName().value();
  }
  const mav_base::FilePath source = list[0].full_path.DirName();
  const mav_base::FilePath archive =
      upload_dir_.Append(GenerateUploadZipFilename(list[0]));
  if (!mav_zip::Zip(source, archive, false))
    return;
  const uint32_t network = NetworkType();
  const int interval = (network == 1 || network == 5) ? 5 : 30;
  auto task = std::make_unique<UploadTask>(this, interval, key, file_list,
                                           source, archive, supplement);
  LOG(INFO) << "Start log upload...";
  task->Run();
  tasks_[key] = std::move(task);
  task_count_.store(static_cast<int>(tasks_.size()));
}

void LogUploaderImpl::StartUploadLogFile(const mav_base::FilePath& source,
                                         const mav_base::FilePath& archive,
                                         const std::string& key,
                                         const std::string& file_list,
                                         bool supplement) {
  auto it = file_lists_.find(key);
  if (it == file_lists_.end() || it->second.empty())
    return;
  const LogUploadInfo& first = it->second[0];
  LogUploadParams params;
  params.sdkappid = first.sdk_app_id;
  params.main_key = first.main_key;
  params.sub_key = first.sub_key;
  params.file_list = file_list;
  params.source_dir = source;
  params.archive_path = archive;
  params.start_time = NowTicks();
  params.supplement = supplement;
  if (supplement)
    params.supplement_user_ids = GetSupplementUploadSubKey(it->second);
  RequestKobSign(params);
}

std::string LogUploaderImpl::GetSupplementUploadSubKey(
    const std::vector<LogUploadInfo>& list) const {
  std::string ids;
  for (size_t i = 0; i < list.size() && i < 5; ++i) {
    if (i)
      ids += "|";
    ids += list[i].sub_key;
  }
  return ids;
}

void LogUploaderImpl::RequestKobSign(const LogUploadParams& params) {
  mav_base::Value body(mav_base::Value::Type::DICTIONARY);
  body.SetKey("sdkappid", mav_base::Value(params.sdkappid));
  std::string json;
  if (!mav_base::JSONWriter::Write(body, &json))
    return;
  HttpClient::Request request;
  request.method = "POST";
  request.url = EnvironmentConfig::GetInstance()->GetLogUploadEnvInfo().sign_url;
  request.body = CopyOnWriteBuffer(json);
  const int64_t id = Send(request, kSign);
  if (id > 0)
    pending_[id] = params;
}

void LogUploaderImpl::UploadLogFile(LogUploadParams params) {
  const std::string key =
      UploadKey(params.sdkappid, params.main_key, params.sub_key);
  auto it = file_lists_.find(key);
  if (it == file_lists_.end() || it->second.empty())
    return;
  const LogUploadInfo& first = it->second[0];
  const std::string zip_name = params.archive_path.BaseName().value();
  params.description = mav_base::StringPrintf(
      "platform:%s, sdkverion:%s, role:%s, device_name:%s, logkey:%s, "
      "zipname:%s",
      SystemInfo::GetPlatformName().c_str(), GetSDKVersion().c_str(),
      first.role.c_str(), first.device_name.c_str(), params.log_key.c_str(),
      zip_name.c_str());
  int64_t size = 0;
  std::string archive;
  if (!mav_base::GetFileSize(params.archive_path, &size) ||
      (!params.supplement && size > max_log_size_) ||
      !mav_base::ReadFileToString(params.archive_path, &archive)) {
    LOG(WARNING) << "Can not upload log, because the zip log file is too large";
    return;
  }
  auto stats = stats_.find(key);
  if (stats != stats_.end())
    stats->second.upload_file_size = static_cast<uint32_t>(size);

  const std::string boundary_line =
      mav_base::StringPrintf("--%s\r\n", kBoundary);
  std::string body;
  auto field = [&](const char* name, const std::string& value) {
    body += boundary_line;
    body += mav_base::StringPrintf(
        "Content-Disposition: form-data; name=\"%s\"\r\n\r\n", name);
    body += value;
    body += "\r\n";
  };
  field("key", params.path + "/" + zip_name);
  field("policy", params.policy);
  field("q-sign-algorithm", "sha1");
  field("q-ak", params.access_key);
  field("q-key-time", params.key_time);
  field("q-signature", params.signature);
  body += boundary_line;
  body += mav_base::StringPrintf(
      "Content-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n",
      "file", zip_name.c_str());
  body += "Content-Type: application/octet-stream\r\n\r\n";
  body += archive;
  body += "\r\n";
  body += mav_base::StringPrintf("--%s--\r\n", kBoundary);

  HttpClient::Request request;
  request.method = "POST";
  request.url = EnvironmentConfig::GetInstance()->GetLogUploadEnvInfo().kob_url;
  request.headers["Content-Type"] =
      mav_base::StringPrintf("multipart/form-data; boundary=%s", kBoundary);
  request.body = CopyOnWriteBuffer(body);
  const int64_t id = Send(request, kUpload);
  if (id > 0)
    pending_[id] = std::move(params);
}

void LogUploaderImpl::Report(const LogUploadParams& params) {
  mav_base::Value data(mav_base::Value::Type::DICTIONARY);
  data.SetStringKey("logkey", params.log_key);
  data.SetStringKey("userid", params.supplement ? params.supplement_user_ids
                                                : params.sub_key);
  data.SetStringKey("desc", params.description);
  data.SetStringKey("fileurl", params.file_url);
  data.SetStringKey("file_list", params.file_list);
  mav_base::Value body(mav_base::Value::Type::DICTIONARY);
  body.SetKey("sdkappid", mav_base::Value(params.sdkappid));
  body.SetKey("data", std::move(data));
  std::string json;
  if (!mav_base::JSONWriter::Write(body, &json))
    return;
  HttpClient::Request request;
  request.method = "POST";
  request.url =
      EnvironmentConfig::GetInstance()->GetLogUploadEnvInfo().report_url;
  request.body = CopyOnWriteBuffer(json);
  const int64_t id = Send(request, kReport);
  if (id > 0)
    pending_[id] = params;
}

int64_t LogUploaderImpl::Send(const HttpClient::Request& request, int kind) {
  CreateHttpClient();
  if (!http_client_)
    return 0;
  return http_client_->Send(
      request, mav_base::BindOnce(&LogUploaderImpl::OnResponse,
                                  mav_base::Unretained(this), kind));
}

void LogUploaderImpl::OnResponse(
    int kind,
    HttpClient::State state,
    const HttpClient::Request& request,
    std::unique_ptr<HttpClient::Response> response) {
  // On the client's thread: only hand the answer to the upload sequence.
  void (LogUploaderImpl::*handler)(HttpClient::State,
                                   const HttpClient::Request&,
                                   std::unique_ptr<HttpClient::Response>) =
      kind == kSign     ? &LogUploaderImpl::DoOnResponseKobSign
      : kind == kUpload ? &LogUploaderImpl::DoOnResponseUpload
                        : &LogUploaderImpl::DoOnResponseReport;
  runner_->PostTask(FROM_HERE,
                    mav_base::BindOnce(handler, mav_base::Unretained(this),
                                       state, request, std::move(response)));
}

mav_base::Optional<mav_base::Value> LogUploaderImpl::TakeJsonAnswer(
    HttpClient::State state,
    const HttpClient::Request& request,
    const HttpClient::Response* response,
    LogUploadParams* params) {
  auto it = pending_.find(request.request_id);
  if (it == pending_.end())
    return mav_base::nullopt;
  *params = std::move(it->second);
  pending_.erase(it);
  const std::string key =
      UploadKey(params->sdkappid, params->main_key, params->sub_key);
  if (state != HttpClient::kFinished || !response ||
      tasks_.find(key) == tasks_.end() || response->code != 200 ||
      response->body.size() == 0) {
    return mav_base::nullopt;
  }
  return ParseObject(BodyText(*response));
}

void LogUploaderImpl::DoOnResponseKobSign(
    HttpClient::State state,
    const HttpClient::Request& request,
    std::unique_ptr<HttpClient::Response> response) {
  LogUploadParams params;
  mav_base::Optional<mav_base::Value> answer =
      TakeJsonAnswer(state, request, response.get(), &params);
  if (!answer)
    return;
  mav_base::Optional<int> retcode = answer->FindIntKey("retcode");
  if (!retcode || *retcode != 0)
    return;
  const std::pair<const char*, std::string*> kMembers[] = {
      {"logkey", &params.log_key},     {"sign", &params.sign},
      {"bucket", &params.bucket},      {"path", &params.path},
      {"policy", &params.policy},      {"q-ak", &params.access_key},
      {"q-key-time", &params.key_time}, {"q-signature", &params.signature},
  };
  for (const auto& [name, field] : kMembers) {
    if (const std::string* value = answer->FindStringKey(name))
      *field = *value;
  }
  UploadLogFile(std::move(params));
}

void LogUploaderImpl::DoOnResponseUpload(
    HttpClient::State state,
    const HttpClient::Request& request,
    std::unique_ptr<HttpClient::Response> response) {
  auto it = pending_.find(request.request_id);
  if (it == pending_.end())
    return;
  LogUploadParams params = std::move(it->second);
  pending_.erase(it);
  const std::string key =
      UploadKey(params.sdkappid, params.main_key, params.sub_key);
  if (!response || tasks_.find(key) == tasks_.end() || response->code != 204)
    return;
  if (response->body.size() != 0) {
    mav_base::Optional<mav_base::Value> answer =
        ParseObject(BodyText(*response));
    if (!answer)
      return;
    mav_base::Optional<int> retcode = answer->FindIntKey("retcode");
    if (!retcode || *retcode != 0 || !answer->FindStringKey("errmsg"))
      return;
  }
  const std::string location = FindHeader(response->headers, "Location");
  if (location.empty())
    return;
  params.file_url = location;
  Report(params);
}

void LogUploaderImpl::DoOnResponseReport(
    HttpClient::State state,
    const HttpClient::Request& request,
    std::unique_ptr<HttpClient::Response> response) {
  LogUploadParams params;
  mav_base::Optional<mav_base::Value> answer =
      TakeJsonAnswer(state, request, response.get(), &params);
  if (!answer || !answer->FindStringKey("errmsg"))
    return;
  mav_base::Optional<int> retcode = answer->FindIntKey("retcode");
  if (!retcode || *retcode != 0)
    return;

  LOG(INFO) << "Log upload successful";
  const std::string key =
      UploadKey(params.sdkappid, params.main_key, params.sub_key);
  auto stats = stats_.find(key);
  if (stats != stats_.end()) {
    ++stats->second.successful_upload_count;
    stats->second.upload_time_cost_ms =
        static_cast<uint32_t>((NowTicks() - params.start_time).InMilliseconds());
  }
  mav_base::DeleteFile(params.archive_path, false);
  mav_base::DeleteFileRecursively(params.source_dir);
  instances_.erase(key);
  file_lists_.erase(key);
  if (params.supplement)
    last_failed_files_.erase(params.sdkappid);
  last_upload_time_ = static_cast<uint64_t>(
      (Now() - mav_base::Time::UnixEpoch()).InMicroseconds() / 1000000);
  ++uploaded_times_;
  RemoveTask(key);
  SaveUploadFailedLogInfo();
}

void LogUploaderImpl::RemoveTask(const std::string& key) {
  tasks_.erase(key);
  task_count_.store(static_cast<int>(tasks_.size()));
  if (tasks_.empty())
    DestroyHttpClient();
}

void LogUploaderImpl::CreateHttpClient() {
  if (http_client_)
    return;
  HttpClient::Config config;
  config.is_keep_alive = false;
  UseSocks5ProxySetting(&config);
  http_client_ = hooks_.http_client_factory
                     ? hooks_.http_client_factory(config)
                     : HttpClientFactory::Create(config);
}

void LogUploaderImpl::DestroyHttpClient() {
  if (!http_client_)
    return;
  http_client_->CancelAll();
  http_client_.reset();
}

}  // namespace mavel
