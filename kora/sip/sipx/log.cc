/*
 * Formats levelled log lines and appends them to a file or to standard error. Write checks the
 * level, builds the whole line without a lock, then takes the lock of the one LogFile to write it,
 * count its lines and roll over when needed. The level is a separate atomic, so a disabled log
 * call costs one load and no lock. SetFile swaps the destination under the same lock, so no line
 * lands in a file being closed.
 */
#include "kora/sip/sipx/log.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "base/synchronization/lock.h"
#include "kora/sip/sipx/secret_mask.h"

namespace kora {
namespace sipx {

namespace {

// Relaxed order is enough, as no other data is published through the level.
std::atomic<int32_t> g_level{Log::kInfo};

// `lock` covers all the other fields; `lines` counts what `file` holds and drives the rollover.
struct LogFile {
  mav_base::Lock lock;
  FILE* file = nullptr;  // Null: standard error.
  std::string path;
  int64_t max_lines = Log::kMaxLinesPerFile;
  int64_t lines = 0;
};

LogFile& GetLogFile() {
  // Never deleted, so threads that still log while the process exits find it alive.
  static LogFile* log_file = new LogFile;
  return *log_file;
}

int64_t CountLines(FILE* file) {
  int64_t lines = 0;
  rewind(file);
  int c;
  while ((c = fgetc(file)) != EOF) {
    if (c == '\n')
      ++lines;
  }
  // C requires a reposition between reading a stream and writing to it.
  fseek(file, 0, SEEK_END);
  return lines;
}

const char* SubsystemName(Log::Subsystem subsystem) {
  switch (subsystem) {
    case Log::kApp:
      return "APP";
    case Log::kSip:
      return "SIP";
    case Log::kTransport:
      return "TRANSPORT";
  }
  return "APP";
}

// Starts a fresh file, keeping the full one as PATH.1. Lock held.
void RollOver(LogFile& log) {
  // Closed first, so buffered text ends up in the kept file. On POSIX, rename replaces an earlier
  // PATH.1, so one old file remains.
  fclose(log.file);
  const std::string kept = log.path + ".1";
  rename(log.path.c_str(), kept.c_str());
  log.file = fopen(log.path.c_str(), "a+");
  log.lines = 0;
}

}  // namespace

void Log::SetLevel(int32_t level) {
  g_level.store(level, std::memory_order_relaxed);
}

int32_t Log::GetLevel() {
  return g_level.load(std::memory_order_relaxed);
}

bool Log::IsLogging(int32_t level) {
  const int32_t current = GetLevel();
  // At kInfo (6), kWarning (4) passes and kDebug (7) does not. kNone is -1 and would pass the
  // comparison, hence its own test.
  return current != kNone && level != kNone && level <= current;
}

bool Log::SetFile(const std::string& path, int64_t max_lines) {
  LogFile& log = GetLogFile();
  FILE* file = nullptr;
  if (!path.empty()) {
    // Opened before anything is changed, so a failure leaves the current file and its count as
    // they were.
    file = fopen(path.c_str(), "a+");
    if (!file)
      return false;
  }
  mav_base::AutoLock hold(log.lock);
  if (log.file)
    fclose(log.file);
  log.file = file;
  log.path = path;
  log.max_lines = max_lines > 0 ? max_lines : kMaxLinesPerFile;
  // Lines from earlier runs count towards the limit, since the file is appended to.
  log.lines = file ? CountLines(file) : 0;
  return true;
}

const char* Log::LevelName(int32_t level) {
  switch (level) {
    case kCrit:
      return "CRIT";
    case kErr:
      return "ERR";
    case kWarning:
      return "WARNING";
    case kInfo:
      return "INFO";
    case kDebug:
      return "DEBUG";
    case kStack:
      return "STACK";
    default:
      return "NONE";
  }
}

void Log::Write(int32_t level,
                Subsystem subsystem,
                const char* file,
                int line,
                const char* function,
                std::string_view text) {
  if (!IsLogging(level))
    return;
  const char* base = strrchr(file, '/');
  base = base ? base + 1 : file;

  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char stamp[40];
  snprintf(stamp, sizeof(stamp), "%04d%02d%02d-%02d%02d%02d.%03d",
           local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
           local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000));

  std::string out;
  out.reserve(text.size() + 96);
  out += LevelName(level);
  out += " | ";
  out += stamp;
  out += " | ";
  out += SubsystemName(subsystem);
  out += " | ";
  out += base;
  out += ':';
  out += std::to_string(line);
  out += " | ";
  out += function ? function : "";
  out += " | ";
  // Every line may also go to the remote log: the room credentials never
  // leave the process.
  out += SecretMask::MaskText(text);
  out += '\n';

  LogFile& log = GetLogFile();
  mav_base::AutoLock hold(log.lock);
  if (!log.file) {
    // The console is the app's: only what needs its developer's eye.
    if (level <= kWarning)
      fwrite(out.data(), 1, out.size(), stderr);
    return;
  }
  // Tested before the write, so one text is never split between two files.
  if (log.lines >= log.max_lines)
    RollOver(log);
  // RollOver leaves null when the fresh file cannot be opened.
  if (!log.file)
    return;
  fwrite(out.data(), 1, out.size(), log.file);
  fflush(log.file);
  // A text with its own line breaks counts as the lines it makes.
  for (char c : out) {
    if (c == '\n')
      ++log.lines;
  }
}

}  // namespace sipx
}  // namespace kora
