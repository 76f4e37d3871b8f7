// Sends sofia-sip's own log (its module logs and, with message logging on,
// every message it sends or receives) into the workstation log, one line at
// a time, with the room credentials masked across folded lines. sofia's
// raw message dump to a file (TPORT_DUMP) would bypass the masking, so it is
// switched off with a warning. Process-wide; sofia calls it from its stack
// thread and from the dialog-usage thread, each with its own line buffer.
#ifndef KORA_SIP_SIPX_SOFIA_LOG_H_
#define KORA_SIP_SIPX_SOFIA_LOG_H_

#include <stdint.h>

namespace kora {
namespace sipx {

class SofiaLog {
 public:
  // Installs the redirection (once; later calls only adjust the level),
  // sets sofia's level from the workstation log's and clears TPORT_DUMP.
  // Called before each stack is made.
  static void Install();
  // Whether sofia should log whole messages: the workstation log is at
  // debug level or above.
  static bool WantsMessageLog();
  // sofia's 0..9 scale for a workstation log level.
  static int SofiaLevelFor(int32_t log_level);
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_SOFIA_LOG_H_
