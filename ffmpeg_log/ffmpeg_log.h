// ScopedFfmpegLog: while one is held, FFmpeg's log messages go into the
// engine's log (its files, the app's log callback and, from WARNING up, the
// console when the app has it on) at the matching level, never straight to
// standard error. The first holder in the process installs the callback
// (av_log_set_callback), the last one to go puts FFmpeg's default back;
// holders may come and go on any thread at once (a lock guards the count).
// Every part of the SDK that calls FFmpeg holds one for as long as it has
// FFmpeg objects.
//
// The forwarding runs on whichever thread FFmpeg logs from: it pieces a
// message's parts together in a fixed per-thread buffer (no allocation for
// the text) and sends each whole line through one rate-controlled call
// site, so a stream of broken input cannot flood the log.
#ifndef FFMPEG_LOG_FFMPEG_LOG_H_
#define FFMPEG_LOG_FFMPEG_LOG_H_

namespace mavel {

class ScopedFfmpegLog {
 public:
  ScopedFfmpegLog();
  ~ScopedFfmpegLog();
  ScopedFfmpegLog(const ScopedFfmpegLog&) = delete;
  ScopedFfmpegLog& operator=(const ScopedFfmpegLog&) = delete;

  // The engine severity of an FFmpeg level (AV_LOG_*): ERROR for PANIC,
  // FATAL and ERROR (an FFmpeg fatal error does not end the process),
  // WARNING, INFO, then verbose levels 1, 2 and 3 for VERBOSE, DEBUG and
  // TRACE.
  static int SeverityForLevel(int av_level);

  // Holders alive now, for tests.
  static int HoldersForTesting();
};

}  // namespace mavel

#endif  // FFMPEG_LOG_FFMPEG_LOG_H_
