// IriselConfigServiceImpl: the remote configuration service behind
// IIriselConfigService. ServerConfigServiceWrapper holds the configuration
// and fetches it: it keeps the typed value of every key from the held
// configuration, stores each new configuration text in the configuration
// directory under the MD5 of its content (the name kept in the global
// persistent store), falls back to the built-in default when that file is
// missing or altered, and runs the encrypted exchange of
// IriselConfigRequest when the refresh time has come.
//
// The built-in values (server URL and its fixed-IP alternate, application
// id, server key, the white-list keywords) are settings of the process,
// set before the first GetInstance; with no server key no request is made.
//
// Getters run on any thread and hold the service lock (`lock_`) for their
// whole sequence, which guards every field; the exchange and its answer run
// on the service's sequenced runner. Lock order: the service lock, then the
// HTTP client's, then the request wrapper's; the answer takes the service
// lock with neither of the others held.
#ifndef SDK_COMMON_IRISEL_CONFIG_IRISEL_CONFIG_SERVICE_IMPL_H_
#define SDK_COMMON_IRISEL_CONFIG_IRISEL_CONFIG_SERVICE_IMPL_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "sdk/common/irisel_config/iirisel_config_service.h"
#include "sdk/common/irisel_config/irisel_config_parser.h"
#include "sdk/common/irisel_config/irisel_config_request.h"

namespace mav_base {
class TickClock;
class WaitableEvent;
}  // namespace mav_base

namespace mavel {

// The service's built-in values; the defaults are loopback placeholders.
struct IriselConfigBuiltIns {
  std::string request_url =
      "https://config.localhost/iriselapi.configs/getdatas";
  std::vector<std::string> alternate_urls = {
      "https://127.0.0.1/iriselapi.configs/getdatas"};
  std::string app_id = "00000000-0000-4000-8000-000000000000";
  // Base64 of the server's P-256 SubjectPublicKeyInfo; empty: no request.
  std::string server_public_key;
  std::vector<std::string> whitelist = {
      "config.localhost", "log.localhost",  "report.localhost",
      "live.localhost",   "room.localhost", "cdn.localhost"};
};

class ServerConfigServiceWrapper : public IriselConfigRequest::Client {
 public:
  static constexpr char kPersistConfigFileNameKey[] =
      "com.mavbase.serverconfig.filename";
  static constexpr char kLiveServerGroup[] = "mavelsdk";
  static constexpr size_t kMaxStoredSize = 10485760;

  struct Hooks {
    // The exchange's runner; empty: a sequence of the thread pool.
    scoped_refptr<mav_base::SequencedTaskRunner> runner;
    const mav_base::TickClock* tick_clock = nullptr;
    std::function<std::unique_ptr<HttpClient>(const HttpClient::Config&)>
        http_client_factory;
  };

  ServerConfigServiceWrapper(const IriselConfigBuiltIns& built_ins,
                             Hooks hooks);
  ~ServerConfigServiceWrapper();

  void Init();
  void Uninit();

  mav_base::Optional<bool> GetBool(IIriselConfigService::TopLevelKey key);
  mav_base::Optional<double> GetDouble(IIriselConfigService::TopLevelKey key);
  mav_base::Optional<uint32_t> GetUint32(
      IIriselConfigService::TopLevelKey key);
  std::vector<std::string> GetStringInfoList(
      IIriselConfigService::TopLevelKey key);

  // How many exchanges have ended (answered or failed); any thread.
  int AnswerCount();

  // IriselConfigRequest::Client, on the runner.
  void OnResponse(mav_base::Optional<std::string> config,
                  std::unique_ptr<HttpClient::Response> response) override;

 private:
  struct Values {
    mav_base::Optional<uint32_t> update_frequency;
    mav_base::Optional<bool> datareport_enable;
    mav_base::Optional<std::vector<std::string>> whitelist;
    mav_base::Optional<double> normal_accelerate_factor;
    mav_base::Optional<double> fast_accelerate_factor;
    mav_base::Optional<uint32_t> tarn_min_cache_time;
    mav_base::Optional<bool> force_update_cache_time;
    mav_base::Optional<uint32_t> tarn_max_cache_time;
    mav_base::Optional<uint32_t> tarn_block_threshold;
    mav_base::Optional<uint32_t> tarn_max_consume_interval;
    mav_base::Optional<uint32_t> quor_min_cache_time;
    mav_base::Optional<uint32_t> quor_max_cache_time;
    mav_base::Optional<uint32_t> quor_block_threshold;
    mav_base::Optional<uint32_t> mediacodec_reusing;
    mav_base::Optional<uint32_t> play_thread_cost_threshold;
  };

  // Steps 1 and 2 of every getter, under the lock: whether values can be
  // read.
  bool PrepareLocked();
  void DoInitRequest();
  void DoStartRequest(bool force);
  void DoUninitRequest(std::unique_ptr<IriselConfigRequest> request,
                       mav_base::WaitableEvent* event);
  bool NeedUpdate() const;
  void LoadConfigIfNeeded();
  void AnalyseAndGetConfig();
  void SetNextUpdateTime();
  bool MakeRequestBody(std::string* body);
  mav_base::TimeTicks NowTicks() const;
  mav_base::FilePath ConfigDir() const;

  const IriselConfigBuiltIns built_ins_;
  const Hooks hooks_;

  mav_base::Lock lock_;
  std::string app_id_;
  std::string group_;
  std::string request_url_;
  std::string server_public_key_;
  std::string server_public_key_md5_;
  mav_base::Optional<std::vector<std::string>> alternate_urls_;
  std::string live_app_id_;
  std::string user_id_;
  Values values_;
  bool initialized_ = false;
  int answers_ = 0;
  mav_base::Optional<std::string> etag_;
  mav_base::Optional<std::string> last_modified_;
  mav_base::Optional<mav_base::TimeTicks> next_update_time_;
  std::unique_ptr<IriselConfigParser> parser_;
  scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  std::unique_ptr<IriselConfigRequest> request_;
  std::string os_version_;
  std::string sdk_version_;
  std::string device_model_;
  std::string terminal_type_ = "ios";
  std::string device_manufacture_;
  std::string package_name_;
  std::string platform_name_;
};

class IriselConfigServiceImpl : public IIriselConfigService {
 public:
  // The built-in values of the process-wide service; to be set before the
  // first GetInstance.
  static void SetBuiltInsForProcess(const IriselConfigBuiltIns& built_ins);
  static IriselConfigBuiltIns GetBuiltInsForProcess();

  explicit IriselConfigServiceImpl(
      const IriselConfigBuiltIns& built_ins,
      ServerConfigServiceWrapper::Hooks hooks = {});
  ~IriselConfigServiceImpl() override;

  std::shared_ptr<IIriselConfigService> QueryInterface() override;
  void Initialize() override;
  mav_base::Optional<bool> GetBool(TopLevelKey key) override;
  mav_base::Optional<double> GetDouble(TopLevelKey key) override;
  mav_base::Optional<uint32_t> GetUint32(TopLevelKey key) override;
  std::vector<std::string> GetStringInfoList(TopLevelKey key) override;
  // For tools: how many exchanges have ended.
  int AnswerCount() { return wrapper_.AnswerCount(); }

 private:
  std::weak_ptr<IIriselConfigService> self_;
  ServerConfigServiceWrapper wrapper_;
};

}  // namespace mavel

#endif  // SDK_COMMON_IRISEL_CONFIG_IRISEL_CONFIG_SERVICE_IMPL_H_
