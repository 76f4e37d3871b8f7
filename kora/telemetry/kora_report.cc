/*
 * Picks the ZyLogger call by severity at run time, so an unrecognised level is still reported, as
 * info.
 */
#include "kora/telemetry/kora_report.h"

#include "kora/telemetry/zy_logger.h"

namespace kora {

void ReportRemote(int32_t level, const std::string& text) {
  ZyLogger* logger = ZyLogger::getInstance();
  if (level == sipx::Log::kErr)
    logger->reportError(text);
  else if (level == sipx::Log::kWarning)
    logger->reportWarning(text);
  else
    logger->reportInfo(text);
}

}  // namespace kora
