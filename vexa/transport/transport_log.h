// Log lines of the room transport: to the process log and, when the room
// has one, to its online logger at the same level.
#ifndef VEXA_TRANSPORT_TRANSPORT_LOG_H_
#define VEXA_TRANSPORT_TRANSPORT_LOG_H_

#include <string>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/log/log_message_level.h"
#include "mavel_base/log/online_logger.h"

namespace vexa {

void TransportLog(const scoped_refptr<mavel::OnlineLogger>& logger,
                  mavel::LogMessageLevel level,
                  const std::string& text);

}  // namespace vexa

#endif  // VEXA_TRANSPORT_TRANSPORT_LOG_H_
