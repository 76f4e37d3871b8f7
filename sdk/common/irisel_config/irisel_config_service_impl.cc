#include "sdk/common/irisel_config/irisel_config_service_impl.h"

#include <limits.h>

#include <utility>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/md5.h"
#include "base/path_service.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/post_task.h"
#include "base/task/task_traits.h"
#include "base/time/tick_clock.h"
#include "base/values.h"
#include "mavel_base/cipher/cipher_utils.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/core/mav_base.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/system/system_info.h"
#include "sdk/live/common/live_setting.h"

namespace mavel {

namespace {

using Key = IIriselConfigService::TopLevelKey;

constexpr int kRequestTimeoutMs = 5000;
constexpr int kGdprEnvironment = 5;
constexpr uint32_t kDefaultUpdateMinutes = 60;

scoped_refptr<PersistStorage> GlobalStorage() {
  return PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain);
}

// Only names this service writes: 32 lower-case hexadecimal digits.
bool IsStoredName(const std::string& name) {
  if (name.size() != 32)
    return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

mav_base::Lock& BuiltInsLock() {
  static mav_base::Lock* lock = new mav_base::Lock;
  return *lock;
}

IriselConfigBuiltIns& ProcessBuiltIns() {
  static IriselConfigBuiltIns* built_ins = new IriselConfigBuiltIns;
  return *built_ins;
}

}  // namespace

ServerConfigServiceWrapper::ServerConfigServiceWrapper(
    const IriselConfigBuiltIns& built_ins,
    Hooks hooks)
    : built_ins_(built_ins),
      hooks_(std::move(hooks)),
      sdk_version_(GetSDKVersion()) {}

ServerConfigServiceWrapper::~ServerConfigServiceWrapper() {
  Uninit();
}

mav_base::TimeTicks ServerConfigServiceWrapper::NowTicks() const {
  return hooks_.tick_clock ? hooks_.tick_clock->NowTicks()
                           : mav_base::TimeTicks::Now();
}

mav_base::FilePath ServerConfigServiceWrapper::ConfigDir() const {
  mav_base::FilePath dir;
  mav_base::PathService::Get(mav_base::DIR_DOCUMENTS_CONFIG, &dir);
  return dir;
}

void ServerConfigServiceWrapper::Init() {
  mav_base::Optional<std::vector<std::string>> alternates;
  if (EnvironmentConfig::GetInstance()->GetEnv() != kGdprEnvironment)
    alternates = built_ins_.alternate_urls;
  mav_base::AutoLock hold(lock_);
  if (initialized_) {
    LOG(INFO) << "Already Initialized.";
    return;
  }
  runner_ = hooks_.runner ? hooks_.runner
                          : mav_base::CreateSequencedTaskRunner(
                                {mav_base::ThreadPool(),
                                 mav_base::TaskPriority::USER_VISIBLE});
  if (!runner_) {
    LOG(ERROR) << "Initialize failed. can not CreateSequencedTaskRunner";
    return;
  }
  runner_->PostTask(FROM_HERE,
                    mav_base::BindOnce(&ServerConfigServiceWrapper::DoInitRequest,
                                       mav_base::Unretained(this)));
  app_id_ = built_ins_.app_id;
  group_ = kLiveServerGroup;
  request_url_ = built_ins_.request_url;
  server_public_key_ = built_ins_.server_public_key;
  alternate_urls_ = alternates;
  initialized_ = true;
  const CopyOnWriteBuffer key =
      CipherUtils::Base64Decoded(CopyOnWriteBuffer(server_public_key_));
  mav_base::Optional<std::string> md5;
  if (key.size() != 0) {
    mav_base::MD5Digest digest;
    mav_base::MD5Sum(key.cdata<uint8_t>(), key.size(), &digest);
    md5 = CipherUtils::Base64Encoded(
        CopyOnWriteBuffer(digest.a, sizeof(digest.a)));
  }
  if (md5) {
    server_public_key_md5_ = *md5;
  } else {
    LOG(ERROR) << "Calculate server public key MD5 failed";
    server_public_key_md5_.clear();
  }
  live_app_id_ = live::LiveSetting::GetInstance()->GetAppId();
  user_id_ = live::LiveSetting::GetInstance()->GetUserId();
  LOG(INFO) << "Initialize";
}

void ServerConfigServiceWrapper::Uninit() {
  std::unique_ptr<IriselConfigRequest> request;
  scoped_refptr<mav_base::SequencedTaskRunner> runner;
  {
    mav_base::AutoLock hold(lock_);
    if (!initialized_)
      return;
    next_update_time_.reset();
    etag_.reset();
    last_modified_.reset();
    parser_.reset();
    live_app_id_.clear();
    user_id_.clear();
    request = std::move(request_);
    runner = std::move(runner_);
  }
  if (runner) {
    mav_base::WaitableEvent event(mav_base::WaitableEvent::ResetPolicy::MANUAL,
                                  mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
    if (runner->RunsTasksInCurrentSequence()) {
      DoUninitRequest(std::move(request), &event);
    } else {
      runner->PostTask(
          FROM_HERE,
          mav_base::BindOnce(&ServerConfigServiceWrapper::DoUninitRequest,
                             mav_base::Unretained(this), std::move(request),
                             &event));
      event.Wait();
    }
  }
  mav_base::AutoLock hold(lock_);
  initialized_ = false;
  LOG(INFO) << "Terminate";
}

void ServerConfigServiceWrapper::DoInitRequest() {
  mav_base::AutoLock hold(lock_);
  if (!runner_)
    return;
  IriselConfigRequest::Hooks hooks;
  hooks.tick_clock = hooks_.tick_clock;
  hooks.http_client_factory = hooks_.http_client_factory;
  request_ = std::make_unique<IriselConfigRequest>(runner_, this,
                                                   kRequestTimeoutMs, hooks);
}

void ServerConfigServiceWrapper::DoUninitRequest(
    std::unique_ptr<IriselConfigRequest> request,
    mav_base::WaitableEvent* event) {
  {
    mav_base::AutoLock hold(lock_);
    if (request) {
      request->Stop();
      request.reset();
    }
  }
  event->Signal();
}

bool ServerConfigServiceWrapper::NeedUpdate() const {
  if (app_id_.empty() || group_.empty() || request_url_.empty() ||
      server_public_key_.empty()) {
    return false;
  }
  if (!next_update_time_)
    return true;
  return *next_update_time_ < NowTicks();
}

bool ServerConfigServiceWrapper::PrepareLocked() {
  if (!initialized_ || !runner_)
    return false;
  if (NeedUpdate() && (!request_ || !request_->IsRequesting())) {
    runner_->PostTask(
        FROM_HERE, mav_base::BindOnce(&ServerConfigServiceWrapper::DoStartRequest,
                                      mav_base::Unretained(this), false));
  }
  LoadConfigIfNeeded();
  return parser_ != nullptr;
}

mav_base::Optional<bool> ServerConfigServiceWrapper::GetBool(Key key) {
  mav_base::AutoLock hold(lock_);
  if (!PrepareLocked())
    return mav_base::nullopt;
  switch (key) {
    case IIriselConfigService::kDatareportEnable:
      return values_.datareport_enable;
    case IIriselConfigService::kTarnAudioJitterbufferForceUpdateCacheTime:
      return values_.force_update_cache_time;
    default:
      return mav_base::nullopt;
  }
}

mav_base::Optional<double> ServerConfigServiceWrapper::GetDouble(Key key) {
  mav_base::AutoLock hold(lock_);
  if (!PrepareLocked())
    return mav_base::nullopt;
  switch (key) {
    case IIriselConfigService::kTarnAudioJitterbufferNormalAccelerateFactor:
      return values_.normal_accelerate_factor;
    case IIriselConfigService::kTarnAudioJitterbufferFastAccelerateFactor:
      return values_.fast_accelerate_factor;
    default:
      return mav_base::nullopt;
  }
}

mav_base::Optional<uint32_t> ServerConfigServiceWrapper::GetUint32(Key key) {
  mav_base::AutoLock hold(lock_);
  if (!PrepareLocked())
    return mav_base::nullopt;
  switch (key) {
    case IIriselConfigService::kBasicUpdateFrequency:
      return values_.update_frequency;
    case IIriselConfigService::kTarnAudioJitterbufferMinCacheTime:
      return values_.tarn_min_cache_time;
    case IIriselConfigService::kTarnAudioJitterbufferMaxCacheTime:
      return values_.tarn_max_cache_time;
    case IIriselConfigService::kTarnAudioJitterbufferBlockThreshold:
      return values_.tarn_block_threshold;
    case IIriselConfigService::kTarnAudioJitterbufferMaxConsumeInterval:
      return values_.tarn_max_consume_interval;
    case IIriselConfigService::kQuorAudioJitterbufferMinCacheTime:
      return values_.quor_min_cache_time;
    case IIriselConfigService::kQuorAudioJitterbufferMaxCacheTime:
      return values_.quor_max_cache_time;
    case IIriselConfigService::kQuorAudioJitterbufferBlockThreshold:
      return values_.quor_block_threshold;
    case IIriselConfigService::kLiveVideoMediaCodecReusing:
      return values_.mediacodec_reusing;
    case IIriselConfigService::kLiveAudioHardwareDecoderPlayThreadCostThreshold:
      return values_.play_thread_cost_threshold;
    default:
      return mav_base::nullopt;
  }
}

std::vector<std::string> ServerConfigServiceWrapper::GetStringInfoList(
    Key key) {
  mav_base::AutoLock hold(lock_);
  if (!PrepareLocked() || key != IIriselConfigService::kDatareportDnsWhitelist)
    return {};
  return values_.whitelist.value_or(std::vector<std::string>());
}

bool ServerConfigServiceWrapper::MakeRequestBody(std::string* body) {
  mav_base::Value ids(mav_base::Value::Type::DICTIONARY);
  ids.SetStringKey("feature_flags_pull_mode", "result");
  ids.SetStringKey("terminal_type", terminal_type_);
  ids.SetStringKey("device_model", device_model_);
  ids.SetStringKey("device_manufacture", device_manufacture_);
  ids.SetStringKey("os_version", os_version_);
  ids.SetStringKey("sdk_version", sdk_version_);
  ids.SetStringKey("package_name", package_name_);
  ids.SetStringKey("platform", platform_name_);
  if (!live_app_id_.empty())
    ids.SetStringKey("live_appid", live_app_id_);
  if (!user_id_.empty())
    ids.SetStringKey("userid", user_id_);
  mav_base::Value root(mav_base::Value::Type::DICTIONARY);
  root.SetStringKey("app_id", app_id_);
  root.SetStringKey("group", group_);
  root.SetKey("client_ids", std::move(ids));
  return mav_base::JSONWriter::Write(root, body);
}

void ServerConfigServiceWrapper::DoStartRequest(bool force) {
  mav_base::AutoLock hold(lock_);
  if (!request_)
    return;
  if (request_->IsRequesting()) {
    if (!force)
      return;
    request_->Stop();
  }
  if (device_model_.empty())
    device_model_ = SystemInfo::GetPlatformInfo();
  if (os_version_.empty())
    os_version_ = SystemInfo::GetSystemOSVersion();
  if (package_name_.empty())
    package_name_ = SystemInfo::GetAppPackageName();
  if (platform_name_.empty())
    platform_name_ = SystemInfo::GetPlatformName();
  std::string body;
  if (!MakeRequestBody(&body)) {
    LOG(ERROR) << "MakeRequestBody failed, JSONWriter json failed";
    return;
  }
  LOG(INFO) << "start request, json:" << body;
  std::map<std::string, std::string> headers;
  if (last_modified_)
    headers["If-Modified-Since"] = *last_modified_;
  if (etag_)
    headers["If-None-Match"] = *etag_;
  request_->Start(request_url_, server_public_key_, server_public_key_md5_,
                  headers, CopyOnWriteBuffer(body), 1, alternate_urls_);
}

void ServerConfigServiceWrapper::LoadConfigIfNeeded() {
  if (parser_)
    return;
  scoped_refptr<PersistStorage> storage = GlobalStorage();
  mav_base::Optional<std::string> name =
      storage->GetString(kPersistConfigFileNameKey);
  // The name is joined to the directory, read and later deleted: only a
  // name of the form this service writes counts.
  if (name && !IsStoredName(*name))
    name.reset();
  if (!name) {
    LOG(INFO) << "Not found persist config file. Fall back to default.";
  } else {
    const mav_base::FilePath path = ConfigDir().Append(*name);
    if (!mav_base::PathExists(path)) {
      LOG(ERROR) << "Expected persist file: " << *name
                 << " not exist. Fall back to default.";
    } else {
      std::string text;
      mav_base::ReadFileToStringWithMaxSize(path, &text, kMaxStoredSize);
      const std::string digest = mav_base::MD5String(text);
      if (digest != *name) {
        LOG(ERROR) << "Persist MD5 not match(expected: " << *name
                   << " current: " << digest
                   << "), or file parse failed. Fall back to default.";
      } else {
        auto parser = std::make_unique<IriselConfigParser>();
        if (parser->Parser(text)) {
          parser_ = std::move(parser);
        } else {
          LOG(ERROR) << "Parser persist file: " << *name
                     << " failed. Fall back to default.";
        }
      }
    }
  }
  if (!parser_) {
    storage->Clear(kPersistConfigFileNameKey);
    storage->Commit();
    auto parser = std::make_unique<IriselConfigParser>();
    if (parser->Parser(IriselConfigParser::DefaultConfig(built_ins_.whitelist)))
      parser_ = std::move(parser);
    else
      LOG(ERROR) << "Get DEFAULT parser failed.";
  }
  AnalyseAndGetConfig();
}

void ServerConfigServiceWrapper::AnalyseAndGetConfig() {
  if (!parser_)
    return;
  const IriselConfigParser& p = *parser_;
  Values& v = values_;
  v.update_frequency = p.GetUint32(IriselConfigParser::kBasicUpdateFrequency);
  v.datareport_enable = p.GetBool(IriselConfigParser::kDatareportEnable);
  v.whitelist =
      p.GetStringInfolist(IriselConfigParser::kDatareportDnsWhitelist);
  v.normal_accelerate_factor = p.GetDouble(
      IriselConfigParser::kTarnAudioJitterbufferNormalAccelerateFactor);
  v.fast_accelerate_factor = p.GetDouble(
      IriselConfigParser::kTarnAudioJitterbufferFastAccelerateFactor);
  v.force_update_cache_time =
      p.GetBool(IriselConfigParser::kTarnAudioJitterbufferForceUpdateCacheTime);
  v.tarn_min_cache_time =
      p.GetUint32(IriselConfigParser::kTarnAudioJitterbufferMinCacheTime);
  v.tarn_max_cache_time =
      p.GetUint32(IriselConfigParser::kTarnAudioJitterbufferMaxCacheTime);
  v.tarn_block_threshold =
      p.GetUint32(IriselConfigParser::kTarnAudioJitterbufferBlockThreshold);
  v.tarn_max_consume_interval =
      p.GetUint32(IriselConfigParser::kTarnAudioJitterbufferMaxConsumeInterval);
  v.quor_min_cache_time =
      p.GetUint32(IriselConfigParser::kQuorAudioJitterbufferMinCacheTime);
  v.quor_max_cache_time =
      p.GetUint32(IriselConfigParser::kQuorAudioJitterbufferMaxCacheTime);
  v.quor_block_threshold =
      p.GetUint32(IriselConfigParser::kQuorAudioJitterbufferBlockThreshold);
  v.mediacodec_reusing =
      p.GetUint32(IriselConfigParser::kLiveVideoMediaCodecReusing);
  v.play_thread_cost_threshold = p.GetUint32(
      IriselConfigParser::kLiveAudioHardwareDecoderPlayThreadCostThreshold);
}

void ServerConfigServiceWrapper::OnResponse(
    mav_base::Optional<std::string> config,
    std::unique_ptr<HttpClient::Response> response) {
  mav_base::AutoLock hold(lock_);
  if (!runner_)
    return;
  ++answers_;
  auto parser = std::make_unique<IriselConfigParser>();
  if (!config || !parser->Parser(*config)) {
    SetNextUpdateTime();
    return;
  }
  if (response) {
    const IriselConfigRequest::Headers headers(response->headers.begin(),
                                               response->headers.end());
    auto it = headers.find("Last-Modified");
    if (it != headers.end())
      last_modified_ = it->second;
    it = headers.find("ETag");
    if (it != headers.end())
      etag_ = it->second;
  }
  parser_ = std::move(parser);
  AnalyseAndGetConfig();

  const std::string name = mav_base::MD5String(*config);
  const mav_base::FilePath dir = ConfigDir();
  const mav_base::FilePath path = dir.Append(name);
  if (mav_base::WriteFile(path, config->data(),
                          static_cast<int>(config->size())) !=
      static_cast<int>(config->size())) {
    LOG(INFO) << "Write persist config file to disk failed. filepath: "
              << path.value();
  } else {
    scoped_refptr<PersistStorage> storage = GlobalStorage();
    mav_base::Optional<std::string> old =
        storage->GetString(kPersistConfigFileNameKey);
    if (old && *old != name && IsStoredName(*old))
      mav_base::DeleteFile(dir.Append(*old), false);
    storage->Put(kPersistConfigFileNameKey, name);
    storage->Commit();
  }
  SetNextUpdateTime();
}

int ServerConfigServiceWrapper::AnswerCount() {
  mav_base::AutoLock hold(lock_);
  return answers_;
}

void ServerConfigServiceWrapper::SetNextUpdateTime() {
  const uint32_t minutes =
      values_.update_frequency.value_or(kDefaultUpdateMinutes);
  if (minutes >= static_cast<uint32_t>(INT_MAX)) {
    next_update_time_ = mav_base::TimeTicks::Max();
    return;
  }
  next_update_time_ =
      NowTicks() + mav_base::TimeDelta::FromSeconds(int64_t{minutes} * 60);
}

// static
void IriselConfigServiceImpl::SetBuiltInsForProcess(
    const IriselConfigBuiltIns& built_ins) {
  mav_base::AutoLock hold(BuiltInsLock());
  ProcessBuiltIns() = built_ins;
}

// static
IriselConfigBuiltIns IriselConfigServiceImpl::GetBuiltInsForProcess() {
  mav_base::AutoLock hold(BuiltInsLock());
  return ProcessBuiltIns();
}

// static
IIriselConfigService* IIriselConfigService::GetInstance() {
  static IriselConfigServiceImpl* instance =
      new IriselConfigServiceImpl(IriselConfigServiceImpl::GetBuiltInsForProcess());
  return instance;
}

IriselConfigServiceImpl::IriselConfigServiceImpl(
    const IriselConfigBuiltIns& built_ins,
    ServerConfigServiceWrapper::Hooks hooks)
    : wrapper_(built_ins, std::move(hooks)) {
  wrapper_.Init();
}

IriselConfigServiceImpl::~IriselConfigServiceImpl() {
  wrapper_.Uninit();
}

std::shared_ptr<IIriselConfigService> IriselConfigServiceImpl::QueryInterface() {
  return self_.lock();
}

void IriselConfigServiceImpl::Initialize() {}

mav_base::Optional<bool> IriselConfigServiceImpl::GetBool(TopLevelKey key) {
  return wrapper_.GetBool(key);
}

mav_base::Optional<double> IriselConfigServiceImpl::GetDouble(
    TopLevelKey key) {
  return wrapper_.GetDouble(key);
}

mav_base::Optional<uint32_t> IriselConfigServiceImpl::GetUint32(
    TopLevelKey key) {
  return wrapper_.GetUint32(key);
}

std::vector<std::string> IriselConfigServiceImpl::GetStringInfoList(
    TopLevelKey key) {
  return wrapper_.GetStringInfoList(key);
}

}  // namespace mavel
