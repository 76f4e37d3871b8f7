// The on-disk side of LogUploaderImpl: the upload directory, the names of
// copies, archives and supplement directories, and the state file.
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/files/file.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/strings/stringprintf.h"
#include "base/values.h"
#include "mavel_base/log/log_uploader_impl.h"
#include "mavel_base/system/system_info.h"

namespace mavel {

namespace {

constexpr int kJsonDepth = 200;

// A non-negative integer member that fits `max`.
mav_base::Optional<uint64_t> FindUnsigned(const mav_base::Value& dict,
                                          const char* name,
                                          uint64_t max) {
  const mav_base::Value* v = dict.FindKey(name);
  if (!v)
    return mav_base::nullopt;
  uint64_t value = 0;
  // An integer may be held in any of these four types, so each branch widens it to 64 bits before
  // the one range check below. With `max` UINT32_MAX, 4294967295 is returned, while -1, 4294967296
  // or a text value gives nullopt.
  if (v->is_int() || v->is_int64()) {
    if (v->GetInt64() < 0)
      return mav_base::nullopt;
    value = static_cast<uint64_t>(v->GetInt64());
  } else if (v->is_uint32()) {
    value = v->GetUint32();
  } else if (v->is_uint64()) {
    value = v->GetUint64();
  } else {
    return mav_base::nullopt;
  }
  if (value > max)
    return mav_base::nullopt;
  return value;
}

std::string FindString(const mav_base::Value& dict, const char* name) {
  const std::string* s = dict.FindStringKey(name);
  return s ? *s : std::string();
}

// A file that can't be looked up gives the null time, which is earlier than a real file time.
// GetLogFileListToUpload therefore passes over a file that has just vanished, and the newest-first
// sort at load puts it last.
mav_base::Time LastModified(const mav_base::FilePath& path) {
  mav_base::File::Info info;
  if (!mav_base::GetFileInfo(path, &info))
    return mav_base::Time();
  return info.last_modified;
}

// The delete is not recursive, and a directory that still holds a copy stays, so this may be
// called after every single file moved or deleted.
void DeleteDirIfEmpty(const mav_base::FilePath& dir) {
  if (mav_base::DirectoryExists(dir) && mav_base::IsDirectoryEmpty(dir))
    mav_base::DeleteFile(dir, false);
}

std::string TimeText(const mav_base::Time::Exploded& t) {
  // Each field is zero-padded to a fixed width (month 3 gives "03"), so names with the same prefix
  // sort by time.
  return mav_base::StringPrintf("%04d%02d%02d_%02d%02d%02d", t.year, t.month,
                                t.day_of_month, t.hour, t.minute, t.second);
}

}  // namespace

// static
std::string LogUploaderImpl::SafeName(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // The range check needs the unsigned value: where char is signed, the bytes of UTF-8 text from
    // 0x80 up would be negative and count as control characters. They pass through unchanged,
    // while "a/b" becomes "a_b".
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
      c = '_';
  }
  return out;
}

// Both paths derive from `log_dir`, so the three members must change together; the functions below
// read them without checking that they agree.
void LogUploaderImpl::SetUploadPaths(const std::string& log_dir) {
  log_dir_ = log_dir;
  upload_dir_ = mav_base::FilePath(log_dir).Append(kUploadDirName);
  state_file_ = upload_dir_.Append(kStateFileName);
}

mav_base::FilePath LogUploaderImpl::InstanceDir(const std::string& key) const {
  // A slash in the key must not open a further level: "7_a/b_c" becomes the single directory
  // "7_a_b_c". IsUploadCopyPath accepts a copy only when exactly one directory lies between it and
  // the upload directory.
  return upload_dir_.Append(SafeName(key));
}

std::string LogUploaderImpl::GenerateUploadCopyFilename(
    const LogUploadInfo& info,
    const mav_base::FilePath& source,
    unsigned index) const {
  const std::string base = source.BaseName().value();
  const size_t underscore = base.find('_');
  // Keeps the source name up to the first underscore plus one character after it: "ab_cd.clog"
  // gives "ab_c". Without an underscore only the first character stays, so "xyz.clog" gives "x".
  const std::string prefix = underscore == std::string::npos
                                 ? base.substr(0, 1)
                                 : base.substr(0, underscore + 2);
  mav_base::Time::Exploded t;
  Now().LocalExplode(&t);
  // The time has a resolution of one second, so copies made in one pass usually share it; `index`
  // is what keeps their names apart. The ".clog" ending is required by IsUploadCopyPath when a
  // later process reads the path back.
  return mav_base::StringPrintf(
      "%s_%s_%u_%s_%s_%u.clog", prefix.c_str(), TimeText(t).c_str(),
      info.sdk_app_id, SafeName(info.main_key).c_str(),
      SafeName(info.sub_key).c_str(), index);
}

std::string LogUploaderImpl::GenerateUploadZipFilename(
    const LogUploadInfo& info) const {
  mav_base::Time::Exploded t;
  Now().LocalExplode(&t);
  return mav_base::StringPrintf(
      "%u_%s_%s_%s_%s.zip", info.sdk_app_id, SafeName(info.main_key).c_str(),
      SafeName(info.sub_key).c_str(), TimeText(t).c_str(),
      SystemInfo::GetPlatformName().c_str());
}

std::string LogUploaderImpl::GenerateSupplementUploadDirName(
    const LogUploadInfo& info) const {
  mav_base::Time::Exploded t;
  Now().LocalExplode(&t);
  // The milliseconds are padded to three digits, so 12 ms ends in "_012". At load there is one
  // list per app id, so lists handled in the same millisecond still get different directories.
  return mav_base::StringPrintf("%u_%s_%03d", info.sdk_app_id,
                                TimeText(t).c_str(), t.millisecond);
}

void LogUploaderImpl::GetLogFileListToUpload(const std::string& key) {
  auto instance = instances_.find(key);
  if (instance == instances_.end())
    return;
  const mav_base::FilePath dir = InstanceDir(key);
  if (!mav_base::DirectoryExists(dir))
    mav_base::CreateDirectory(dir);
  std::vector<mav_base::FilePath> files;
  // The search does not descend into sub-directories, so copies already under the upload directory
  // are not found and copied again.
  mav_base::FileEnumerator it(mav_base::FilePath(log_dir_), false,
                              mav_base::FileEnumerator::kFiles, "*.clog");
  for (mav_base::FilePath p = it.Next(); !p.empty(); p = it.Next())
    files.push_back(p);
  // In name order, so that the copies are numbered the same on every run.
  std::sort(files.begin(), files.end(),
            [](const mav_base::FilePath& a, const mav_base::FilePath& b) {
              return a.value() < b.value();
            });
  unsigned index = 0;
  for (const mav_base::FilePath& file : files) {
    // Full precision: a file of the start's own second counts when it was
    // written after the start, or in the start's own tick of the coarse
    // clock that stamps file times (such a file is this run's, as likely as
    // not, and a log is better sent twice than lost).
    if (LastModified(file) < process_start_)
      continue;
    // The instance's entry serves as a template: each copied file gets its own record with the
    // same ids and its own path. `index` grows only for files that pass the time check, so the
    // numbers run from 1 without gaps.
    LogUploadInfo record = instance->second;
    ++index;
    const mav_base::FilePath copy =
        dir.Append(GenerateUploadCopyFilename(record, file, index));
    mav_base::CopyFile(file, copy);
    record.full_path = copy;
    file_lists_[key].push_back(record);
  }
  // When no file was recent enough, the directory made above is still empty and goes again.
  DeleteDirIfEmpty(dir);
}

void LogUploaderImpl::SaveUploadFailedLogInfo() {
  mav_base::Value root(mav_base::Value::Type::DICTIONARY);
  root.SetBoolKey("enableUpload", enable_upload_);
  root.SetIntKey("maxUploadTimes", max_upload_times_);
  root.SetIntKey("maxLogSize", max_log_size_);
  root.SetIntKey("uploadedTimes", uploaded_times_);
  root.SetKey("lastUploadTime",
              mav_base::Value(static_cast<unsigned long long>(
                  last_upload_time_)));
  mav_base::Value files(mav_base::Value::Type::LIST);
  // The map key is not written. LoadUploadFailedLogInfo regroups the records by app id and builds
  // a new key, so a record has to carry all its ids itself.
  for (const auto& [key, list] : file_lists_) {
    for (const LogUploadInfo& info : list) {
      mav_base::Value item(mav_base::Value::Type::DICTIONARY);
      item.SetKey("sdkAppId", mav_base::Value(info.sdk_app_id));
      item.SetStringKey("subKey", info.sub_key);
      item.SetStringKey("mainKey", info.main_key);
      item.SetStringKey("role", info.role);
      item.SetStringKey("deviceName", info.device_name);
      item.SetStringKey("fullpath", info.full_path.value());
      files.Append(std::move(item));
    }
  }
  root.SetKey("uploadFileList", std::move(files));
  mav_base::Value stats(mav_base::Value::Type::LIST);
  for (const auto& [key, s] : stats_) {
    mav_base::Value item(mav_base::Value::Type::DICTIONARY);
    item.SetKey("expectedUploadCounts",
                mav_base::Value(s.expected_upload_count));
    item.SetKey("successUploadCounts",
                mav_base::Value(s.successful_upload_count));
    item.SetKey("uploadFileSize(bytes)", mav_base::Value(s.upload_file_size));
    item.SetKey("uploadTimeCost(ms)", mav_base::Value(s.upload_time_cost_ms));
    stats.Append(std::move(item));
  }
  root.SetKey("uploadStatisticsList", std::move(stats));
  std::string json;
  if (!mav_base::JSONWriter::Write(root, &json))
    return;
  if (!mav_base::DirectoryExists(upload_dir_))
    mav_base::CreateDirectory(upload_dir_);
  // A crash while writing leaves the old file whole.
  const mav_base::FilePath temp(state_file_.value() + ".tmp");
  if (mav_base::WriteFile(temp, json.data(), static_cast<int>(json.size())) !=
      static_cast<int>(json.size())) {
    mav_base::DeleteFile(temp, false);
    return;
  }
  // The temporary file lies in the same directory, so rename stays within one file system and
  // replaces the state file in one step. If it fails, the former state file remains and the
  // temporary one is removed.
  if (rename(temp.value().c_str(), state_file_.value().c_str()) != 0)
    mav_base::DeleteFile(temp, false);
}

bool LogUploaderImpl::IsUploadCopyPath(const mav_base::FilePath& path) const {
  const std::string& text = path.value();
  if (text.empty() || upload_dir_.empty())
    return false;
  // No "." or ".." part anywhere.
  size_t begin = 0;
  // `<=` lets the loop also see the part after a final slash. For "/a/../b" the parts are "", "a"
  // and "..", and the third ends the check with false; empty parts are let through here.
  while (begin <= text.size()) {
    size_t end = text.find('/', begin);
    if (end == std::string::npos)
      end = text.size();
    const std::string part = text.substr(begin, end - begin);
    if (part == "." || part == "..")
      return false;
    begin = end + 1;
  }
  const mav_base::FilePath dir = path.DirName();
  const std::string name = path.BaseName().value();
  const std::string dir_name = dir.BaseName().value();
  // The grandparent must equal the upload directory as text, so another spelling of the same place
  // is refused. A name of five characters or fewer can't have anything before ".clog".
  if (dir.DirName().value() != upload_dir_.value() || dir_name.empty() ||
      dir_name == "/" || name.size() <= 5 ||
      name.compare(name.size() - 5, 5, ".clog") != 0) {
    return false;
  }
  // What exists must be a real directory and a regular file.
  struct stat st;
  // lstat reports on a link itself, not its target, so a link in place of the directory or the
  // file is refused. A path that doesn't exist passes; callers check for existence before they
  // move or delete.
  if (lstat(dir.value().c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return false;
  if (lstat(text.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return false;
  return true;
}

// A missing, unreadable or malformed state file returns before anything is changed. Once the root
// is known to be a dictionary, a setting that is absent or of the wrong type keeps its present
// value.
void LogUploaderImpl::LoadUploadFailedLogInfo() {
  if (!mav_base::PathExists(state_file_))
    return;
  std::string text;
  if (!mav_base::ReadFileToString(state_file_, &text))
    return;
  mav_base::Optional<mav_base::Value> root =
      mav_base::JSONReader::Read(text, mav_base::JSON_PARSE_RFC, kJsonDepth);
  if (!root || !root->is_dict())
    return;
  instances_.clear();
  file_lists_.clear();

  if (mav_base::Optional<bool> v = root->FindBoolKey("enableUpload"))
    enable_upload_ = *v;
  if (mav_base::Optional<int> v = root->FindIntKey("maxUploadTimes"))
    max_upload_times_ = *v;
  if (mav_base::Optional<int> v = root->FindIntKey("maxLogSize"))
    max_log_size_ = *v;
  if (mav_base::Optional<int> v = root->FindIntKey("uploadedTimes"))
    uploaded_times_ = *v;
  if (mav_base::Optional<uint64_t> v =
          FindUnsigned(*root, "lastUploadTime", UINT64_MAX)) {
    last_upload_time_ = *v;
  }
  if (max_upload_times_ < 0)
    max_upload_times_ = kDefaultMaxUploadTimes;
  // Zero must not get through: the cap in GetLastFailedLogFileListToUpload would be 0, an empty
  // directory would already reach it, and every saved copy would be deleted. For
  // `max_upload_times_` zero is a valid value and stays.
  if (max_log_size_ <= 0)
    max_log_size_ = kDefaultMaxLogSize;
  if (uploaded_times_ < 0)
    uploaded_times_ = 0;

  if (const mav_base::Value* list = root->FindListKey("uploadStatisticsList")) {
    for (const mav_base::Value& item : list->GetList()) {
      if (!item.is_dict())
        continue;
      auto counter = [&item](const char* name) {
        return static_cast<uint32_t>(
            FindUnsigned(item, name, UINT32_MAX).value_or(0));
      };
      UploadStats stats;
      stats.expected_upload_count = counter("expectedUploadCounts");
      stats.successful_upload_count = counter("successUploadCounts");
      stats.upload_file_size = counter("uploadFileSize(bytes)");
      stats.upload_time_cost_ms = counter("uploadTimeCost(ms)");
      // GetUploadStats may read this list on another thread, hence the lock. These entries are
      // kept apart from `stats_`, which is what the save at the end of the load writes.
      mav_base::AutoLock hold(stats_lock_);
      loaded_stats_.push_back(stats);
    }
  }

  const mav_base::Value* list = root->FindListKey("uploadFileList");
  if (!list)
    return;
  const auto items = list->GetList();
  for (size_t i = 0; i < items.size(); ++i) {
    const mav_base::Value& item = items[i];
    if (!item.is_dict())
      continue;
    LogUploadInfo record;
    record.sdk_app_id = static_cast<uint32_t>(
        FindUnsigned(item, "sdkAppId", UINT32_MAX).value_or(0));
    record.sub_key = FindString(item, "subKey");
    record.main_key = FindString(item, "mainKey");
    record.role = FindString(item, "role");
    record.device_name = FindString(item, "deviceName");
    record.full_path = mav_base::FilePath(FindString(item, "fullpath"));
    // Only paths this uploader could have written are moved, deleted or
    // uploaded; any other record goes, its file stays.
    if (!IsUploadCopyPath(record.full_path))
      continue;
    // `i` is the position in the file and also counts records skipped above, so at most 101
    // records (0 to 100) are kept. Later ones lose their file as well as their record.
    if (i <= kMaxLoadedIndex) {
      last_failed_files_[record.sdk_app_id].push_back(record);
    } else if (mav_base::PathExists(record.full_path)) {
      mav_base::DeleteFile(record.full_path, false);
      DeleteDirIfEmpty(record.full_path.DirName());
    }
  }

  for (auto& [id, files] : last_failed_files_) {
    if (files.empty())
      continue;
    std::vector<std::pair<mav_base::Time, LogUploadInfo>> dated;
    // LastModified has returned before the pair is built, so the path is read before `f` is moved
    // from. Taking each time once also gives the sort fixed values, even if a file changes
    // meanwhile.
    for (LogUploadInfo& f : files)
      dated.emplace_back(LastModified(f.full_path), std::move(f));
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    files.clear();
    for (auto& d : dated)
      files.push_back(std::move(d.second));
    // All records of an app id form one list under the ids of its newest file. If app 7 has files
    // of users a and b in room 5 and b's is the newest, both go under "7_5_b".
    const LogUploadInfo& newest = files[0];
    file_lists_[mav_base::StringPrintf("%u_%s_%s", newest.sdk_app_id,
                                       newest.main_key.c_str(),
                                       newest.sub_key.c_str())] = files;
  }
  GetLastFailedLogFileListToUpload();
}

void LogUploaderImpl::GetLastFailedLogFileListToUpload() {
  // Widened before doubling, since twice a large int32 would overflow. The default of 10485760
  // gives a cap of 20971520 bytes for each supplement directory.
  const int64_t cap = 2 * static_cast<int64_t>(max_log_size_);
  for (auto& [key, list] : file_lists_) {
    if (list.empty())
      continue;
    const mav_base::FilePath dir =
        upload_dir_.Append(GenerateSupplementUploadDirName(list[0]));
    if (!mav_base::DirectoryExists(dir))
      mav_base::CreateDirectory(dir);
    for (size_t i = 0; i < list.size(); ++i) {
      // The size is checked before a move, so the last file taken may carry the directory past the
      // cap. The list is newest first, so everything from `i` on is older than what was kept.
      if (mav_base::ComputeDirectorySize(dir) >= cap) {
        DeleteOldestLogFilesWhenReachMaxSize(&list, i);
        break;
      }
      LogUploadInfo& record = list[i];
      const mav_base::FilePath target =
          dir.Append(record.full_path.BaseName().value());
      if (!mav_base::PathExists(record.full_path) ||
          target.value() == record.full_path.value()) {
        continue;
      }
      // Taken before the record's path changes, so that the old directory can be removed once its
      // last copy has left. If the move fails, the record keeps pointing to the old place.
      const mav_base::FilePath former = record.full_path.DirName();
      if (mav_base::Move(record.full_path, target)) {
        DeleteDirIfEmpty(former);
        record.full_path = target;
      }
    }
    // With nothing gathered, the directory and the records both go. Only the list is cleared, not
    // the map entry, because erasing the entry would invalidate the running loop; an empty list
    // adds nothing to the state file.
    if (mav_base::IsDirectoryEmpty(dir)) {
      mav_base::DeleteFile(dir, false);
      list.clear();
    }
  }
  // The state file still names the old paths and the deleted files; without this save a later
  // process would look for copies that are no longer there.
  SaveUploadFailedLogInfo();
}

void LogUploaderImpl::DeleteOldestLogFilesWhenReachMaxSize(
    std::vector<LogUploadInfo>* list,
    size_t from) {
  for (size_t i = from; i < list->size(); ++i) {
    const mav_base::FilePath& path = (*list)[i].full_path;
    if (mav_base::PathExists(path)) {
      mav_base::DeleteFile(path, false);
      DeleteDirIfEmpty(path.DirName());
    }
  }
  // Erased in one go after the loop, so that indexes and the `path` reference stay valid while
  // files are deleted. Records before `from` are untouched.
  list->erase(list->begin() + static_cast<std::ptrdiff_t>(from), list->end());
}

void LogUploaderImpl::DeleteUploadFailedZipFile() {
  // Looks only directly in the upload directory, so the ".clog" copies in its sub-directories and
  // the state file are left alone.
  mav_base::FileEnumerator it(upload_dir_, false,
                              mav_base::FileEnumerator::kFiles, "*.zip");
  for (mav_base::FilePath p = it.Next(); !p.empty(); p = it.Next())
    mav_base::DeleteFile(p, false);
}

}  // namespace mavel
