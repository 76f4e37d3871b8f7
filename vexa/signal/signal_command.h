// What the client knows of each signalling command number: its name for
// logs, the queue its tasks wait in, the command that cancels it, its default
// resend schedule, and how tasks of it are filtered, rate-limited and logged.
// Pure functions of the command number; any thread.
#ifndef VEXA_SIGNAL_SIGNAL_COMMAND_H_
#define VEXA_SIGNAL_SIGNAL_COMMAND_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace vexa {

namespace internal {

// The queue a signal task waits in; kSignalTypeNone tasks are not sequenced.
enum SignalType : int32_t {
  kSignalTypeNone = 0,
  kSignalTypeCrossRoomLink = 1,
  kSignalTypeMixedTranscoding = 2,
  kSignalTypeRelayedCdnPublishing = 3,
  kSignalTypeExternalCdnPublishing = 4,
  kSignalTypePublishMediaStream = 5,
};

// Every command that has a name of its own, in table order.
std::vector<uint32_t> GetNamedCommands();

}  // namespace internal

// The command's name, or "UnkownCommand: 0x%x".
std::string CommandToString(uint32_t cmd);
// "{cmd:NAME, seq:SEQ}".
std::string RequestToString(uint32_t cmd, uint32_t seq);

internal::SignalType GetSignalTypeByCmd(uint32_t cmd);
// The command that cancels a queued `cmd`, or -1.
int32_t GetOppositeCommand(uint32_t cmd);
// Resend intervals in ms; empty: sent once.
std::vector<uint32_t> GetSignalDefaultRetryConfig(uint32_t cmd);

// A new task replaces or drops an equal queued one.
bool IsNeedCheckRepeatRequest(uint32_t cmd);
// The task controller's per-command frequency limit applies.
bool IsNeedLimitFrequency(uint32_t cmd);
// Sent as a retried signal task.
bool IsRepeatableRequest(uint32_t cmd);
// The answer of a retried signal task.
bool IsRepeatableResponse(uint32_t cmd);
bool IsRepeatableCommand(uint32_t cmd);
bool IsNeedToLogRequest(uint32_t cmd);
bool IsNeedToLogResponse(uint32_t cmd);

// Whether an error answer leaves the task to its own resend timer instead of
// failing it.
bool IsNeedRetryRequest(uint32_t cmd, int32_t error_code);

}  // namespace vexa

#endif  // VEXA_SIGNAL_SIGNAL_COMMAND_H_
