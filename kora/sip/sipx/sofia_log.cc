/*
 * Joins the text fragments sofia logs into whole lines, masks them and writes them to the
 * application's log. Fragments gather in a buffer that belongs to the calling thread, together
 * with that thread's masker, so no lock is needed and folded headers stay in sequence. Installing
 * is repeatable and brings sofia's level in line with the log's current one.
 */
#include "kora/sip/sipx/sofia_log.h"

#include <sofia-sip/su_log.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>
#include <string>

#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/secret_mask.h"

namespace kora {
namespace sipx {

namespace {

// A partial line per thread: sofia writes a message dump in pieces.
struct PendingLine {
  std::string text;
  SecretMask::LineMasker masker;
};

PendingLine& Pending() {
  thread_local PendingLine pending;
  return pending;
}

void WriteLine(PendingLine& pending, std::string_view line) {
  const std::string masked = pending.masker.Mask(line);
  ::kora::sipx::Log::Write(Log::kInfo, Log::kTransport, "sofia", 0, "sofia",
                           masked);
}

void Logger(void* stream, char const* fmt, va_list ap) {
  if (!Log::IsLogging(Log::kInfo))
    return;
  char buf[4096];
  va_list copy;
  // The arguments may be walked a second time below, and a va_list is used up by one pass, so each
  // pass gets a copy.
  va_copy(copy, ap);
  const int n = vsnprintf(buf, sizeof(buf), fmt, copy);
  va_end(copy);
  if (n < 0)
    return;
  std::string text;
  if (static_cast<size_t>(n) < sizeof(buf)) {
    text.assign(buf, static_cast<size_t>(n));
  } else {
    // The extra byte holds vsnprintf's terminator: 5000 characters need 5001 bytes, and the second
    // resize drops the last one.
    text.resize(static_cast<size_t>(n) + 1);
    va_copy(copy, ap);
    vsnprintf(text.data(), text.size(), fmt, copy);
    va_end(copy);
    text.resize(static_cast<size_t>(n));
  }
  PendingLine& pending = Pending();
  pending.text += text;
  size_t pos = 0;
  size_t end;
  while ((end = pending.text.find('\n', pos)) != std::string::npos) {
    std::string_view line(pending.text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    WriteLine(pending, line);
    pos = end + 1;
  }
  // Only the unfinished tail stays for the next call; without a newline pos is 0 and nothing is
  // erased.
  pending.text.erase(0, pos);
  // A runaway line without an end is written in pieces.
  if (pending.text.size() > 16384) {
    WriteLine(pending, pending.text);
    pending.text.clear();
  }
}

}  // namespace

// Thresholds are tried from the most verbose down, so a level between two names gets the lower
// one's value.
int SofiaLog::SofiaLevelFor(int32_t log_level) {
  if (log_level >= Log::kStack)
    return 9;
  if (log_level >= Log::kDebug)
    return 5;
  if (log_level >= Log::kInfo)
    return 3;
  if (log_level >= Log::kWarning)
    return 2;
  if (log_level >= Log::kErr)
    return 1;
  return 0;
}

bool SofiaLog::WantsMessageLog() {
  return Log::IsLogging(Log::kDebug);
}

void SofiaLog::Install() {
  static std::once_flag once;
  std::call_once(once,
                 [] { su_log_redirect(su_log_default, &Logger, nullptr); });
  // sofia reads it whenever it makes its transports.
  if (getenv("TPORT_DUMP")) {
    unsetenv("TPORT_DUMP");
    KORA_SIP_LOG(kWarning,
                 "SofiaLog - TPORT_DUMP cleared: raw message dumps would "
                 "hold unmasked room credentials");
  }
  su_log_set_level(su_log_default,
                   static_cast<unsigned>(SofiaLevelFor(Log::GetLevel())));
}

}  // namespace sipx
}  // namespace kora
