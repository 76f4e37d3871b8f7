#include "mavel_base/dump/dump_file_storage.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/stringprintf.h"

namespace mavel {

namespace {

constexpr int kDumpFileMode = 0660;

struct DirEntry {
  mav_base::FilePath path;
  mav_base::Time last_modified;
  int64_t size;
};

// The files directly in `dir`, oldest last modification first.
std::vector<DirEntry> FilesOldestFirst(const mav_base::FilePath& dir) {
  std::vector<DirEntry> files;
  mav_base::FileEnumerator it(dir, false, mav_base::FileEnumerator::kFiles);
  for (mav_base::FilePath path = it.Next(); !path.empty(); path = it.Next()) {
    const mav_base::FileEnumerator::FileInfo info = it.GetInfo();
    files.push_back({path, info.GetLastModifiedTime(), info.GetSize()});
  }
  std::sort(files.begin(), files.end(),
            [](const DirEntry& a, const DirEntry& b) {
              if (a.last_modified != b.last_modified)
                return a.last_modified < b.last_modified;
              return a.path.value() < b.path.value();
            });
  return files;
}

mav_base::Time RealNow() {
  return mav_base::Time::Now();
}

}  // namespace

DumpFileStorage::WriteFileTask::WriteFileTask(const std::string& point,
                                              const std::string& suffix,
                                              const mav_base::FilePath& dir,
                                              NowFunction now)
    : point_(point), suffix_(suffix), dir_(dir), now_(now) {}

DumpFileStorage::WriteFileTask::~WriteFileTask() = default;

void DumpFileStorage::WriteFileTask::Close() {
  file_.reset();
  current_path_ = mav_base::FilePath();
}

int64_t DumpFileStorage::WriteFileTask::OpenFileLength() {
  if (!file_)
    return -1;
  return file_->GetLength();
}

void DumpFileStorage::WriteFileTask::Write(const CopyOnWriteBuffer& buffer) {
  if (!current_path_.empty() && !mav_base::PathExists(current_path_))
    Close();
  if (!file_) {
    mav_base::Time::Exploded t;
    now_().LocalExplode(&t);
    const std::string name = mav_base::StringPrintf(
        "%s-%04d-%02d-%02d-%02d-%02d-%02d-%s", point_.c_str(), t.year, t.month,
        t.day_of_month, t.hour, t.minute, t.second, suffix_.c_str());
    current_path_ = dir_.Append(name);
    if (!mav_base::DirectoryExists(dir_))
      mav_base::CreateDirectory(dir_);
    // A file of the same name (a restart within the same second) is
    // continued, not overwritten, so that no dumped byte is lost.
    file_ = std::make_unique<mav_base::File>(
        current_path_, mav_base::File::kOpenOrCreate | mav_base::File::kWrite |
                           mav_base::File::kAppend);
    mav_base::SetPosixFilePermissions(current_path_, kDumpFileMode);
    if (!file_->IsValid()) {
      file_.reset();
      return;
    }
  }
  if (buffer.size() == 0)
    return;
  if (!file_->WriteAtCurrentPosAndCheck(
          mav_base::span<const uint8_t>(buffer.cdata(), buffer.size()))) {
    Close();
  }
}

DumpFileStorage::DumpFileStorage(const mav_base::FilePath& dir, NowFunction now)
    : dir_(dir), now_(now ? now : &RealNow) {}

DumpFileStorage::~DumpFileStorage() = default;

void DumpFileStorage::Start(const std::string& point,
                            const std::string& suffix) {
  Stop(point);
  tasks_[point] =
      mav_base::MakeRefCounted<WriteFileTask>(point, suffix, dir_, now_);
}

void DumpFileStorage::Stop(const std::string& point) {
  auto it = tasks_.find(point);
  if (it == tasks_.end())
    return;
  it->second->Close();
  tasks_.erase(it);
}

void DumpFileStorage::Write(const std::string& point,
                            const CopyOnWriteBuffer& buffer) {
  auto it = tasks_.find(point);
  if (it != tasks_.end())
    it->second->Write(buffer);
}

void DumpFileStorage::SetStorageConfig(const StorageConfig& config) {
  max_storage_kb_ = config.max_storage_kb;
  clean_time_s_ = config.clean_time_s;
  for (auto& entry : tasks_)
    entry.second->set_max_single_file_size_kb(config.max_single_file_size_kb);
}

void DumpFileStorage::CleanFiles() {
  for (auto& entry : tasks_)
    entry.second->Close();
  tasks_.clear();
  mav_base::DeleteFileRecursively(dir_);
}

void DumpFileStorage::CloseTaskOf(const mav_base::FilePath& path) {
  for (auto& entry : tasks_) {
    if (entry.second->current_path() == path)
      entry.second->Close();
  }
}

void DumpFileStorage::PruneStorage(int64_t target_kb) {
  int64_t freed_kb = 0;
  for (const DirEntry& file : FilesOldestFirst(dir_)) {
    if (freed_kb >= target_kb)
      return;
    CloseTaskOf(file.path);
    if (mav_base::DeleteFile(file.path, false))
      freed_kb += file.size / 1024;
  }
  if (freed_kb < target_kb) {
    LOG(ERROR) << " Fail to prune storage, need delete " << target_kb
               << " actually delete " << freed_kb;
  }
}

void DumpFileStorage::CheckDumpFiles() {
  const int64_t size_kb = mav_base::ComputeDirectorySize(dir_) / 1024;
  if (size_kb >= max_storage_kb_) {
    const int64_t target_kb =
        size_kb - static_cast<int64_t>(0.8 * max_storage_kb_);
    PruneStorage(target_kb);
  }

  for (auto& entry : tasks_) {
    WriteFileTask* task = entry.second.get();
    const int64_t length = task->OpenFileLength();
    if (length >= 0 && length / 1024 >= task->max_single_file_size_kb())
      task->Close();
  }

  const mav_base::Time now = now_();
  for (const DirEntry& file : FilesOldestFirst(dir_)) {
    if ((now - file.last_modified).InSeconds() < clean_time_s_)
      break;
    CloseTaskOf(file.path);
    mav_base::DeleteFile(file.path, false);
  }
}

DumpFileStorage::WriteFileTask* DumpFileStorage::TaskForTesting(
    const std::string& point) const {
  auto it = tasks_.find(point);
  return it == tasks_.end() ? nullptr : it->second.get();
}

}  // namespace mavel
