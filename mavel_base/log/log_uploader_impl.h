// LogUploaderImpl: the log uploader of the process. It owns the log-file
// writer (LoggingThread) and hands it every line and switch; the writer's
// thread is the uploader's own sequence. It also uploads the log files of a
// room instance (one user in one room): copies of this process's log files
// go into a directory of the instance under L/"upload", which is zipped,
// signed by the log service, posted to object storage as a multipart form
// and reported to the log service. Successful uploads are capped per UTC
// day, each upload is retried on a timer, and what is still waiting is kept
// in the state file L/"upload"/"uploadlog.json", so that a later process
// uploads it as a supplement upload.
//
// Made once by LogUploaderInterface::GetInstance (tests may make their own).
// Every public method may be called on any thread; the upload work runs on
// the upload sequence (the logging thread, or the runner of the hooks), and
// the tables below are touched there only. `stats_lock_` guards the loaded
// statistics, which GetUploadStats hands out on the caller's thread.
#ifndef MAVEL_BASE_LOG_LOG_UPLOADER_IMPL_H_
#define MAVEL_BASE_LOG_LOG_UPLOADER_IMPL_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "base/values.h"
#include "mavel_base/http/http_client.h"
#include "mavel_base/log/log_file_writer.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "mavel_base/log/logging_thread.h"

namespace mavel {

class LogUploaderImpl : public LogUploaderInterface {
 public:
  static constexpr char kUploadDirName[] = "upload";
  static constexpr char kStateFileName[] = "uploadlog.json";
  static constexpr char kBoundary[] = "----------------------------aa502a40917c";
  static constexpr int32_t kDefaultMaxUploadTimes = 10;
  static constexpr int32_t kDefaultMaxLogSize = 10485760;
  // Records of the state file beyond this index are deleted at load.
  static constexpr size_t kMaxLoadedIndex = 100;
  static constexpr int kRetries = 3;

  // Seams for tests and tools; every member may stay empty.
  struct Hooks {
    // The upload sequence; empty: the logging thread.
    scoped_refptr<mav_base::SequencedTaskRunner> upload_runner;
    // The network type (SystemInfo numbering); empty: SystemInfo.
    std::function<uint32_t()> network_type;
    // Makes the HTTP client; empty: HttpClientFactory::Create.
    std::function<std::unique_ptr<HttpClient>(const HttpClient::Config&)>
        http_client_factory;
  };

  // One log file waiting for upload.
  struct LogUploadInfo {
    uint32_t sdk_app_id = 0;
    std::string main_key;
    std::string sub_key;
    std::string role;
    std::string device_name;
    mav_base::FilePath full_path;
  };

  // One upload attempt, carried from request to request.
  struct LogUploadParams {
    uint32_t sdkappid = 0;
    std::string main_key;
    std::string sub_key;
    std::string description;
    std::string log_key;
    std::string sign;
    std::string bucket;
    std::string path;
    std::string policy;
    std::string access_key;
    std::string key_time;
    std::string signature;
    std::string file_url;
    std::string file_list;
    mav_base::FilePath source_dir;
    mav_base::FilePath archive_path;
    mav_base::TimeTicks start_time;
    bool supplement = false;
    std::string supplement_user_ids;
  };

  explicit LogUploaderImpl(
      const LogFileWriter::Options& options = LogFileWriter::Options(),
      Hooks hooks = Hooks());
  LogUploaderImpl(const LogUploaderImpl&) = delete;
  LogUploaderImpl& operator=(const LogUploaderImpl&) = delete;
  ~LogUploaderImpl() override;

  void Initialize(const std::string& log_path) override;
  void Terminate() override;
  void Log(const std::string& line, int severity) override;
  void SetLogToFileEnabled(bool enabled) override;
  void SetCompressEnabled(bool enabled) override;
  void SetLogPath(const std::string& log_path) override;
  void StartUploading(const InstanceInfo& info) override;
  void SetUploadConfig(bool enable,
                       uint32_t max_upload_times,
                       uint32_t max_log_size) override;
  void UploadLastFailedLogFile(uint32_t delay_ms) override;
  std::vector<UploadStats> GetUploadStats() override;

  // How many uploads are still being attempted; any thread.
  int UploadTaskCount() const { return task_count_.load(); }

  // Names (local time of the wall clock). Directory and file names carry
  // the ids with "/", "\" and control characters as "_".
  std::string GenerateUploadCopyFilename(const LogUploadInfo& info,
                                         const mav_base::FilePath& source,
                                         unsigned index) const;
  std::string GenerateUploadZipFilename(const LogUploadInfo& info) const;
  std::string GenerateSupplementUploadDirName(const LogUploadInfo& info) const;
  // `text` fit for one path component.
  static std::string SafeName(const std::string& text);

 private:
  class UploadTask;

  mav_base::Time Now() const;
  mav_base::TimeTicks NowTicks() const;
  uint32_t NetworkType() const;
  void PostUploadTask(mav_base::OnceClosure task, mav_base::TimeDelta delay);

  // On the upload sequence.
  void InitializeOnThread();
  void TerminateOnThread();
  void DoSetLogPath(const std::string& log_path);
  void DoStartUploading(const InstanceInfo& info);
  void StartToUploading(const InstanceInfo& info, const std::string& key);
  void DoSetUploadConfig(bool enable, uint32_t max_times, uint32_t max_size);
  void DoUploadLastFailedLogFile();
  bool CanUploadToday();
  bool CanStartUploading() const;
  void GenerateZipLogAndStartToUpload(const std::string& key,
                                      bool supplement);
  void StartUploadLogFile(const mav_base::FilePath& source,
                          const mav_base::FilePath& archive,
                          const std::string& key,
                          const std::string& file_list,
                          bool supplement);
  std::string GetSupplementUploadSubKey(
      const std::vector<LogUploadInfo>& list) const;
  void RequestKobSign(const LogUploadParams& params);
  void UploadLogFile(LogUploadParams params);
  void Report(const LogUploadParams& params);
  void OnResponse(int kind,
                  HttpClient::State state,
                  const HttpClient::Request& request,
                  std::unique_ptr<HttpClient::Response> response);
  // Takes the request's params out of the pending table; the answer's body
  // as a JSON object when it is a 200 with a body for a task still listed,
  // else nothing.
  mav_base::Optional<mav_base::Value> TakeJsonAnswer(
      HttpClient::State state,
      const HttpClient::Request& request,
      const HttpClient::Response* response,
      LogUploadParams* params);
  void DoOnResponseKobSign(HttpClient::State state,
                           const HttpClient::Request& request,
                           std::unique_ptr<HttpClient::Response> response);
  void DoOnResponseUpload(HttpClient::State state,
                          const HttpClient::Request& request,
                          std::unique_ptr<HttpClient::Response> response);
  void DoOnResponseReport(HttpClient::State state,
                          const HttpClient::Request& request,
                          std::unique_ptr<HttpClient::Response> response);
  int64_t Send(const HttpClient::Request& request, int kind);
  void CreateHttpClient();
  void DestroyHttpClient();
  void RemoveTask(const std::string& key);

  // The on-disk side (log_uploader_impl_state.cc).
  void SetUploadPaths(const std::string& log_dir);
  void GetLogFileListToUpload(const std::string& key);
  void SaveUploadFailedLogInfo();
  void LoadUploadFailedLogInfo();
  void GetLastFailedLogFileListToUpload();
  void DeleteOldestLogFilesWhenReachMaxSize(std::vector<LogUploadInfo>* list,
                                            size_t from);
  void DeleteUploadFailedZipFile();
  // Whether a path of the state file has the shape of the copies this
  // uploader makes: a regular ".clog" file directly in a sub-directory of
  // the upload directory, no "." or ".." part, no symbolic link.
  bool IsUploadCopyPath(const mav_base::FilePath& path) const;
  mav_base::FilePath InstanceDir(const std::string& key) const;

  const LogFileWriter::Options options_;
  const Hooks hooks_;
  LoggingThread logging_thread_;
  scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  std::atomic<bool> initialized_{false};
  std::atomic<int> task_count_{0};

  // The writer's directory, on the logging thread.
  std::string writer_dir_;
  // On the upload sequence after Initialize (set before it starts).
  std::string log_dir_;
  mav_base::FilePath upload_dir_;
  mav_base::FilePath state_file_;
  mav_base::Time process_start_;
  std::unique_ptr<HttpClient> http_client_;

  bool enable_upload_ = false;
  int32_t max_upload_times_ = kDefaultMaxUploadTimes;
  int32_t max_log_size_ = kDefaultMaxLogSize;
  int32_t uploaded_times_ = 0;
  uint64_t last_upload_time_ = 0;

  std::map<std::string, LogUploadInfo> instances_;
  std::map<std::string, std::vector<LogUploadInfo>> file_lists_;
  std::map<int64_t, LogUploadParams> pending_;
  std::map<std::string, UploadStats> stats_;
  std::unordered_map<std::string, std::unique_ptr<UploadTask>> tasks_;
  mav_base::TimeTicks last_start_request_;
  std::unique_ptr<mav_base::OneShotTimer> deferral_timer_;
  std::map<uint32_t, std::vector<LogUploadInfo>> last_failed_files_;
  bool supplement_done_ = false;

  mav_base::Lock stats_lock_;
  std::vector<UploadStats> loaded_stats_;  // Guarded by stats_lock_.
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_LOG_UPLOADER_IMPL_H_
