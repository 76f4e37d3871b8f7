#include "mavel_base/log/log_file_writer.h"

#include <sys/stat.h>

#include <map>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/process/process_handle.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/time/default_tick_clock.h"

namespace mavel {

namespace {

constexpr char kLogExtension[] = ".clog";
constexpr char kLogPattern[] = "*.clog";
// Never written here, but aged out and counted like our own files.
constexpr char kOldLogPattern[] = "*.xlog";

constexpr mav_base::TimeDelta kObsoleteCheckInterval =
    mav_base::TimeDelta::FromSeconds(24 * 3600);
constexpr mav_base::TimeDelta kLimitsCheckInterval =
    mav_base::TimeDelta::FromSeconds(60);
constexpr mav_base::TimeDelta kTotalCheckInterval =
    mav_base::TimeDelta::FromSeconds(3600);

bool IsDue(const std::optional<mav_base::TimeTicks>& last,
           mav_base::TimeTicks now,
           mav_base::TimeDelta interval) {
  return !last || now - *last >= interval;
}

// The index of a file of the day named `name` (no directory, no extension):
// 0 for the base name itself, N for base + "_" + digits; nullopt for any
// other name, including the files of a process whose id starts with ours.
std::optional<int> FileIndex(const std::string& name, const std::string& base) {
  if (name == base)
    return 0;
  if (name.size() < base.size() + 2 ||
      name.compare(0, base.size(), base) != 0 || name[base.size()] != '_') {
    return std::nullopt;
  }
  const std::string digits = name.substr(base.size() + 1);
  for (char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
  }
  int index = 0;
  if (!mav_base::StringToInt(digits, &index) || index <= 0)
    return std::nullopt;
  return index;
}

}  // namespace

LogFileWriter::LogFileWriter(const mav_base::FilePath& dir,
                             const Options& options)
    : log_dir_(dir),
      options_(options),
      out_buffer_(new unsigned char[kOutBufferSize]) {
  if (log_to_file_ && compress_)
    InitStream();
}

LogFileWriter::~LogFileWriter() {
  CloseFile();
  EndStream();
}

mav_base::TimeTicks LogFileWriter::NowTicks() const {
  return options_.tick_clock ? options_.tick_clock->NowTicks()
                             : mav_base::TimeTicks::Now();
}

mav_base::Time LogFileWriter::Now() const {
  return options_.wall_clock ? options_.wall_clock() : mav_base::Time::Now();
}

void LogFileWriter::Write(const std::string& line) {
  if (!log_to_file_ || finished_)
    return;
  if (!EnsureFileOpen())
    return;
  if (!zstream_ready_) {
    fwrite(line.data(), 1, line.size(), file_);
    fflush(file_);
    return;
  }
  zstream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(line.data()));
  zstream_.avail_in = static_cast<uInt>(line.size());
  DeflateAndWrite(Z_SYNC_FLUSH);
  fflush(file_);
}

bool LogFileWriter::DeflateAndWrite(int flush) {
  // deflate takes all of its input at once and keeps what does not fit in
  // the buffer; only a call that leaves room in the buffer has given out
  // everything of this flush, so the next line starts clean.
  for (;;) {
    zstream_.next_out = out_buffer_.get();
    zstream_.avail_out = static_cast<uInt>(kOutBufferSize);
    const int result = deflate(&zstream_, flush);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
      return false;
    const size_t produced = kOutBufferSize - zstream_.avail_out;
    if (produced > 0 && file_)
      fwrite(out_buffer_.get(), 1, produced, file_);
    if (result == Z_STREAM_END)
      return true;
    if (zstream_.avail_out != 0)
      return flush != Z_FINISH;
  }
}

void LogFileWriter::BeginBatch() {
  in_batch_ = true;
  file_checked_ = false;
}

void LogFileWriter::EndBatch() {
  in_batch_ = false;
  file_checked_ = false;
}

void LogFileWriter::SetLogToFileEnabled(bool enabled) {
  log_to_file_ = enabled;
}

void LogFileWriter::SetCompressEnabled(bool enabled) {
  if (compress_ == enabled)
    return;
  compress_ = enabled;
  compress_changed_ = true;
}

void LogFileWriter::SetLogPath(const mav_base::FilePath& dir) {
  log_dir_ = dir;
  CloseFile();
}

void LogFileWriter::Finish() {
  if (finished_)
    return;
  finished_ = true;
  if (!file_ || !zstream_ready_)
    return;
  zstream_.next_in = nullptr;
  zstream_.avail_in = 0;
  DeflateAndWrite(Z_FINISH);
  fflush(file_);
}

bool LogFileWriter::InitStream() {
  zstream_ = z_stream{};
  if (deflateInit2(&zstream_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return false;
  }
  zstream_ready_ = true;
  return true;
}

void LogFileWriter::EndStream() {
  if (!zstream_ready_)
    return;
  deflateEnd(&zstream_);
  zstream_ready_ = false;
}

void LogFileWriter::CloseFile() {
  file_checked_ = false;
  if (file_) {
    fclose(file_);
    file_ = nullptr;
  }
  // The old stream is not finished: its file ends after the sync flush of
  // its last line, and a reopened file gets a fresh stream.
  if (zstream_ready_) {
    EndStream();
    InitStream();
  }
}

bool LogFileWriter::EnsureFileOpen() {
  const mav_base::TimeTicks now = NowTicks();
  if (IsDue(last_obsolete_check_, now, kObsoleteCheckInterval)) {
    last_obsolete_check_ = now;
    DeleteObsoleteFiles();
  }
  bool current_exists = true;
  if (file_ && !file_checked_) {
    // The open file answers without a path walk: no links left means it
    // was deleted from outside, and the next file gets a name of its own.
    struct stat info;
    current_exists = fstat(fileno(file_), &info) == 0 && info.st_nlink > 0;
    file_checked_ = in_batch_ && current_exists;
  } else if (!file_ && !current_path_.empty()) {
    current_exists = mav_base::PathExists(current_path_);
  }
  if (!current_exists)
    CloseFile();
  if (current_exists && IsDue(last_limits_check_, now, kLimitsCheckInterval)) {
    last_limits_check_ = now;
    CheckFileLimits();
  }
  if (IsDue(last_total_check_, now, kTotalCheckInterval)) {
    last_total_check_ = now;
    CheckTotalSize();
  }
  if (compress_changed_) {
    CloseFile();
    compress_changed_ = false;
  }
  const bool want_stream = log_to_file_ && compress_;
  if (want_stream && !zstream_ready_)
    InitStream();
  else if (!want_stream && zstream_ready_)
    EndStream();

  if (file_)
    return true;
  // An open file's directory exists; it is looked at only before opening.
  if (!mav_base::DirectoryExists(log_dir_) &&
      !mav_base::CreateDirectory(log_dir_)) {
    return false;
  }
  current_path_ = ChooseFileName();
  open_time_ = Now();
  file_ = mav_base::OpenFile(current_path_, "ab");
  return file_ != nullptr;
}

void LogFileWriter::DeleteObsoleteFiles() {
  const mav_base::Time now = Now();
  const mav_base::TimeDelta max_age =
      mav_base::TimeDelta::FromSeconds(kMaxFileAgeDays * 86400);
  for (const char* pattern : {kLogPattern, kOldLogPattern}) {
    mav_base::FileEnumerator files(
        log_dir_, true, mav_base::FileEnumerator::kFiles, pattern,
        mav_base::FileEnumerator::FolderSearchPolicy::kAll);
    for (mav_base::FilePath path = files.Next(); !path.empty();
         path = files.Next()) {
      if (files.GetInfo().GetLastModifiedTime() + max_age < now)
        mav_base::DeleteFile(path, false);
    }
  }
}

void LogFileWriter::CheckFileLimits() {
  if (current_path_.empty())
    return;
  int64_t size = 0;
  if (mav_base::GetFileSize(current_path_, &size) && size >= kMaxFileSize)
    CloseFile();
  mav_base::Time::Exploded now;
  mav_base::Time::Exploded opened;
  Now().LocalExplode(&now);
  open_time_.LocalExplode(&opened);
  if (now.year > opened.year || now.month > opened.month ||
      now.day_of_month > opened.day_of_month) {
    CloseFile();
  }
}

void LogFileWriter::CheckTotalSize() {
  int64_t total = 0;
  std::multimap<mav_base::Time, std::pair<mav_base::FilePath, int64_t>> files;
  for (const char* pattern : {kLogPattern, kOldLogPattern}) {
    mav_base::FileEnumerator it(
        log_dir_, true, mav_base::FileEnumerator::kFiles, pattern,
        mav_base::FileEnumerator::FolderSearchPolicy::kAll);
    for (mav_base::FilePath path = it.Next(); !path.empty(); path = it.Next()) {
      const mav_base::FileEnumerator::FileInfo info = it.GetInfo();
      total += info.GetSize();
      if (path != current_path_) {
        files.emplace(info.GetLastModifiedTime(),
                      std::make_pair(path, info.GetSize()));
      }
    }
  }
  if (total < kMaxTotalSize)
    return;
  for (const auto& [modified, file] : files) {
    if (total < kPruneTargetSize)
      break;
    mav_base::DeleteFile(file.first, false);
    total -= file.second;
  }
}

std::string LogFileWriter::BaseName(bool compressed) const {
  mav_base::Time::Exploded now;
  Now().LocalExplode(&now);
  const int64_t pid = options_.process_id != 0
                          ? options_.process_id
                          : static_cast<int64_t>(mav_base::GetCurrentProcId());
  return mav_base::StringPrintf(
      compressed ? "Mavel_C_%04d%02d%02d-%lld" : "Mavel_R_%04d%02d%02d-%lld",
      now.year, now.month, now.day_of_month, static_cast<long long>(pid));
}

mav_base::FilePath LogFileWriter::ChooseFileName() const {
  const std::string base = BaseName(zstream_ready_);
  std::optional<int> best;
  mav_base::FilePath best_path;
  mav_base::FileEnumerator files(log_dir_, false,
                                 mav_base::FileEnumerator::kFiles, kLogPattern);
  for (mav_base::FilePath path = files.Next(); !path.empty();
       path = files.Next()) {
    const std::optional<int> index =
        FileIndex(path.BaseName().RemoveExtension().value(), base);
    if (index && (!best || *index > *best)) {
      best = index;
      best_path = path;
    }
  }
  int index = 0;
  if (best) {
    int64_t size = 0;
    // A size that cannot be read counts as below the limit.
    const bool full =
        mav_base::GetFileSize(best_path, &size) && size >= kMaxFileSize;
    index = full ? *best + 1 : *best;
  }
  const std::string name =
      index == 0 ? base + kLogExtension
                 : mav_base::StringPrintf("%s_%02d%s", base.c_str(), index,
                                          kLogExtension);
  return log_dir_.AppendASCII(name);
}

}  // namespace mavel
