#include "mavel_base/dump/dump_writer.h"

#include <stdlib.h>
#include <time.h>

#include "base/base_paths.h"
#include "base/files/file.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/task/post_task.h"
#include "mavel_base/core/persist_storage_factory.h"

namespace mavel {

namespace {

constexpr char kConfigFileName[] = "DEBUG";
constexpr char kDumpDirName[] = "mavel_debug";

mav_base::Time RealNow() {
  return mav_base::Time::Now();
}

mav_base::FilePath CacheDir(const mav_base::FilePath& given) {
  if (!given.empty())
    return given;
  mav_base::FilePath dir;
  mav_base::PathService::Get(mav_base::DIR_CACHE, &dir);
  return dir;
}

std::string KeyFromSetting() {
  const char* key = getenv(DumpWriter::kKeySetting);
  return key ? std::string(key) : std::string();
}

// CLOCK_MONOTONIC_COARSE: a few milliseconds of resolution, plenty for a
// 30-second interval, at a fraction of the precise clock's cost.
class CoarseTickClock : public mav_base::TickClock {
 public:
  mav_base::TimeTicks NowTicks() const override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return mav_base::TimeTicks() +
           mav_base::TimeDelta::FromMicroseconds(
               static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
  }
  int64_t NowMs() const override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
};

const mav_base::TickClock* DefaultClock() {
  static const CoarseTickClock* const clock = new CoarseTickClock;
  return clock;
}

int64_t SecondsSinceWindowsEpoch(mav_base::Time t) {
  return t.ToDeltaSinceWindowsEpoch().InSeconds();
}

}  // namespace

// static
DumpWriter* DumpWriter::GetInstance() {
  static DumpWriter* const writer = new DumpWriter(Options());
  return writer;
}

DumpWriter::DumpWriter(const Options& options)
    : task_runner_(options.task_runner
                       ? options.task_runner
                       : mav_base::CreateSequencedTaskRunner(
                             {mav_base::ThreadPool(), mav_base::MayBlock(),
                              mav_base::TaskPriority::BEST_EFFORT})),
      config_path_(CacheDir(options.cache_dir).Append(kConfigFileName)),
      storage_(CacheDir(options.cache_dir).Append(kDumpDirName),
               options.now ? options.now : &RealNow),
      store_(options.store ? options.store
                           : PersistStorageFactory::GetStorage(
                                 PersistStorageFactory::kGlobalDomain)),
      key_text_(options.key_text ? *options.key_text : KeyFromSetting()),
      now_(options.now ? options.now : &RealNow),
      tick_clock_(options.tick_clock ? options.tick_clock : DefaultClock()) {
  forbid_local_dumping_.store(store_->GetUint32(kForbidKey).value_or(0) != 0);
  if (!task_runner_)
    LOG(ERROR) << "No dump runner: the worker pool is not started";
  last_check_ms_.store(NowMs());
  DoCheck();
}

DumpWriter::~DumpWriter() = default;

int64_t DumpWriter::NowMs() const {
  return tick_clock_->NowMs();
}

void DumpWriter::Write(const std::string& point,
                       const std::string& suffix,
                       const void* data,
                       size_t length) {
  if (forbid_local_dumping_.load(std::memory_order_relaxed))
    return;
  if (!enabled_set_.Contains(point))
    return;
  if (!task_runner_)
    return;
  task_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          &DumpWriter::DoWrite, mav_base::Unretained(this), point, suffix,
          CopyOnWriteBuffer(static_cast<const uint8_t*>(data), length)));
}

void DumpWriter::Restart(const std::string& point) {
  if (task_runner_) {
    task_runner_->PostTask(
        FROM_HERE, mav_base::BindOnce(&DumpWriter::DoRestart,
                                      mav_base::Unretained(this), point));
  }
}

void DumpWriter::SetServerConfig(
    const mav_base::Optional<ServerBaseConfig>& config) {
  if (task_runner_) {
    task_runner_->PostTask(
        FROM_HERE, mav_base::BindOnce(&DumpWriter::DoSetServerConfig,
                                      mav_base::Unretained(this), config));
  }
}

bool DumpWriter::CheckIfEnabledByConfig(const std::string& point) {
  const bool enabled = enabled_set_.Contains(point);
  const int64_t now_ms = NowMs();
  int64_t last = last_check_ms_.load(std::memory_order_relaxed);
  if (now_ms - last > kCheckIntervalMs && task_runner_ &&
      last_check_ms_.compare_exchange_strong(last, now_ms,
                                             std::memory_order_relaxed)) {
    task_runner_->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&DumpWriter::DoCheck, mav_base::Unretained(this)));
  }
  return enabled;
}

std::vector<std::string> DumpWriter::EnabledPoints() {
  mav_base::subtle::AutoReadLock hold(points_lock_);
  std::vector<std::string> points;
  for (const auto& entry : enabled_points_)
    points.push_back(entry.first);
  return points;
}

bool DumpWriter::AnyPointEnabled() {
  mav_base::subtle::AutoReadLock hold(points_lock_);
  return !enabled_points_.empty();
}

void DumpWriter::SyncEnabledSet() {
  // Only this sequence changes the map: reading it needs no lock.
  std::set<std::string> names;
  for (const auto& entry : enabled_points_)
    names.insert(entry.first);
  enabled_set_.Assign(names);
}

void DumpWriter::DisableAll(bool stop_tasks) {
  std::map<std::string, std::string> old;
  {
    mav_base::subtle::AutoWriteLock hold(points_lock_);
    old.swap(enabled_points_);
  }
  SyncEnabledSet();
  if (stop_tasks) {
    for (const auto& entry : old)
      storage_.Stop(entry.first);
  }
}

void DumpWriter::DoCheck() {
  CheckConfig();
  CheckFiles();
}

void DumpWriter::CheckConfig() {
  if (!mav_base::PathExists(config_path_)) {
    if (store_->GetUint64(kFirstFindKey)) {
      store_->Clear(kFirstFindKey);
      store_->Commit();
    }
    // Open files stay with the storage until its own rules close them.
    DisableAll(false);
    return;
  }

  std::string error;
  const std::string content =
      DumpConfigParser::ReadConfigFile(config_path_, key_text_, &error);
  if (!error.empty())
    LOG(ERROR) << error;
  error.clear();
  DumpConfigParser::ConfigInfo info;
  if (!DumpConfigParser::ParseDumpConfig(content, now_(), &info, &error))
    LOG(ERROR) << error;
  if (info.points.empty()) {
    DisableAll(false);
    return;
  }

  valid_time_s_ = info.valid_time_s;
  clean_time_s_ = info.clean_time_s;
  storage_.SetStorageConfig(
      {info.max_storage_kb, info.clean_time_s, info.max_single_file_size_kb});

  const mav_base::Time now = now_();
  const int64_t now_windows_s = SecondsSinceWindowsEpoch(now);
  bool valid = true;
  const mav_base::Optional<uint64_t> first_found =
      store_->GetUint64(kFirstFindKey);
  if (first_found &&
      now_windows_s - static_cast<int64_t>(*first_found) > valid_time_s_) {
    valid = false;
  }
  mav_base::File::Info file_info;
  if (!mav_base::GetFileInfo(config_path_, &file_info)) {
    LOG(ERROR) << "Fail to get config file info";
    valid = false;
  } else if ((now - file_info.creation_time).InSeconds() > valid_time_s_) {
    valid = false;
  }
  if (!valid) {
    DisableAll(true);
    LOG(ERROR) << "Invalid dump config";
    return;
  }

  if (!first_found) {
    store_->Put(kFirstFindKey, static_cast<uint64_t>(now_windows_s));
    store_->Commit();
  }
  std::vector<std::string> removed;
  std::vector<std::string> enabled;
  {
    mav_base::subtle::AutoWriteLock hold(points_lock_);
    for (auto it = enabled_points_.begin(); it != enabled_points_.end();) {
      if (info.points.count(it->first) == 0) {
        removed.push_back(it->first);
        it = enabled_points_.erase(it);
      } else {
        ++it;
      }
    }
    for (const std::string& point : info.points)
      enabled_points_.emplace(point, std::string());
    for (const auto& entry : enabled_points_)
      enabled.push_back(entry.first);
  }
  SyncEnabledSet();
  for (const std::string& point : removed)
    storage_.Stop(point);
  for (const std::string& point : enabled)
    LOG(INFO) << "Enabled dump point " << point;
}

void DumpWriter::CheckFiles() {
  const mav_base::FilePath& dir = storage_.dir();
  if (!mav_base::DirectoryExists(dir))
    return;
  mav_base::File::Info info;
  if (!mav_base::GetFileInfo(dir, &info)) {
    LOG(ERROR) << "Fail to get dump dir info";
    storage_.CleanFiles();
    return;
  }
  if ((now_() - info.last_modified).InSeconds() < clean_time_s_ ||
      AnyPointEnabled()) {
    storage_.CheckDumpFiles();
  } else {
    storage_.CleanFiles();
  }
}

void DumpWriter::DoWrite(const std::string& point,
                         const std::string& suffix,
                         const CopyOnWriteBuffer& buffer) {
  // Only this sequence changes the map, so it reads it without the lock
  // and takes the write lock only to change a suffix.
  auto it = enabled_points_.find(point);
  if (it == enabled_points_.end())
    return;
  const bool restart = it->second != suffix;
  if (restart) {
    mav_base::subtle::AutoWriteLock hold(points_lock_);
    it->second = suffix;
  }
  if (restart)
    storage_.Start(point, suffix);
  storage_.Write(point, buffer);
}

void DumpWriter::DoRestart(const std::string& point) {
  auto it = enabled_points_.find(point);
  if (it == enabled_points_.end() || it->second.empty())
    return;
  storage_.Start(point, it->second);
}

void DumpWriter::DoSetServerConfig(
    const mav_base::Optional<ServerBaseConfig>& config) {
  if (!config)
    return;
  LOG(INFO) << "Forbid local dumping flag is " << config->forbid_local_dumping_;
  const bool forbid = config->forbid_local_dumping_ != 0;
  forbid_local_dumping_.store(forbid);
  if (forbid) {
    DisableAll(false);
    storage_.CleanFiles();
  }
}

}  // namespace mavel
