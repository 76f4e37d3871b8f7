/*
 * Sends each line to the process log, where levels other than warning and error become INFO, then
 * to the given logger with its original level.
 */
#include "vexa/transport/transport_log.h"

#include "base/logging.h"

namespace vexa {

void TransportLog(const scoped_refptr<mavel::OnlineLogger>& logger,
                  mavel::LogMessageLevel level,
                  const std::string& text) {
  if (level == mavel::kLogMessageLevelWarning)
    LOG(WARNING) << text;
  else if (level == mavel::kLogMessageLevelError)
    LOG(ERROR) << text;
  else
    LOG(INFO) << text;
  if (logger)
    logger->Log(level, text, std::string(), false);
}

}  // namespace vexa
