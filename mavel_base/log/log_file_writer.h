// LogFileWriter: writes the engine's log lines into daily log files of one
// directory, raw-deflate compressed ("Mavel_C_...") or plain ("Mavel_R_..."),
// and keeps the directory within its age, file-size and total-size limits.
//
// File names: "Mavel_C_" or "Mavel_R_", the local date as YYYYMMDD, "-", the
// process id, then "_NN" from the second file of the day on, then ".clog".
// A compressed file is raw DEFLATE (level 9, window 15, memory level 9) with
// a sync flush after every line, so each line ends on a byte boundary with
// 00 00 FF FF; a stream gets its final block only from Finish(). A file may
// hold several streams back to back (it is reopened for appending when its
// name is chosen again), each from a fresh compressor.
//
// Not thread-safe: the logging thread owns it and makes every call. The
// clocks are injected so that the periodic checks and the date can be driven
// by tests.
#ifndef MAVEL_BASE_LOG_LOG_FILE_WRITER_H_
#define MAVEL_BASE_LOG_LOG_FILE_WRITER_H_

#include <stdint.h>
#include <stdio.h>
#include <zlib.h>

#include <memory>
#include <optional>
#include <string>

#include "base/files/file_path.h"
#include "base/time/time.h"

namespace mav_base {
class TickClock;
}

namespace mavel {

class LogFileWriter {
 public:
  using WallClock = mav_base::Time (*)();

  struct Options {
    // Monotonic clock of the periodic checks; null: the process clock.
    const mav_base::TickClock* tick_clock = nullptr;
    // Wall clock of file dates and ages; null: Time::Now.
    WallClock wall_clock = nullptr;
    // The process id in file names; 0: this process.
    int64_t process_id = 0;
  };

  static constexpr int64_t kMaxFileSize = 10 * 1024 * 1024;
  static constexpr int64_t kMaxTotalSize = 200 * 1024 * 1024;
  // What a pruning of the directory leaves at most.
  static constexpr int64_t kPruneTargetSize = 139810135;
  static constexpr int kMaxFileAgeDays = 10;
  static constexpr size_t kOutBufferSize = 4096;

  LogFileWriter(const mav_base::FilePath& dir, const Options& options);
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;
  ~LogFileWriter();

  // Writes one line (ending in a line break) into the current file, opening
  // or replacing it as the limits say. Dropped while writing to files is off
  // or no file can be opened.
  void Write(const std::string& line);

  // Lines written between BeginBatch and EndBatch were handed over together:
  // whether the current file was deleted from outside is looked at once for
  // all of them (each costs a system call), otherwise before every line.
  void BeginBatch();
  void EndBatch();

  void SetLogToFileEnabled(bool enabled);
  // A changed value closes the current file at the next line.
  void SetCompressEnabled(bool enabled);
  // Closes the current file; the next line opens one in `dir`.
  void SetLogPath(const mav_base::FilePath& dir);

  // Ends the current compressed stream with its final block. Called once,
  // when logging terminates; later lines are not written.
  void Finish();

  const mav_base::FilePath& log_dir() const { return log_dir_; }
  // The file opened last (kept after it is closed).
  const mav_base::FilePath& current_path() const { return current_path_; }

 private:
  // The day's name without index and extension.
  std::string BaseName(bool compressed) const;
  mav_base::FilePath ChooseFileName() const;
  bool EnsureFileOpen();
  void CloseFile();
  void DeleteObsoleteFiles();
  void CheckFileLimits();
  void CheckTotalSize();
  bool InitStream();
  void EndStream();
  // Runs deflate with `flush` over the pending input until it has written
  // everything it holds for that flush; false on a stream error.
  bool DeflateAndWrite(int flush);

  mav_base::TimeTicks NowTicks() const;
  mav_base::Time Now() const;

  mav_base::FilePath log_dir_;
  const Options options_;
  FILE* file_ = nullptr;
  mav_base::FilePath current_path_;
  mav_base::Time open_time_;
  z_stream zstream_{};
  std::unique_ptr<unsigned char[]> out_buffer_;
  bool zstream_ready_ = false;
  bool finished_ = false;
  bool in_batch_ = false;
  // In a batch: the open file was found in place.
  bool file_checked_ = false;
  std::optional<mav_base::TimeTicks> last_obsolete_check_;
  std::optional<mav_base::TimeTicks> last_limits_check_;
  std::optional<mav_base::TimeTicks> last_total_check_;
  bool log_to_file_ = true;
  bool compress_ = true;
  bool compress_changed_ = false;
};

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_LOG_FILE_WRITER_H_
