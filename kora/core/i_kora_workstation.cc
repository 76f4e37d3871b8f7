/*
 * Maps a session's end reason to its fixed English text by array index.
 */
#include "kora/core/i_kora_workstation.h"

#include <iterator>

namespace kora {

const char* EndedReasonText(IKoraCallback::EndedReason reason) {
  // Entries follow the enumerator values 0 to 8; a new reason needs its text at the same position.
  static const char* const kTexts[] = {
      "ended due to an error",       "ended due to a timeout",
      "ended due to being replaced", "ended locally via BYE",
      "received a BYE from peer",    "ended locally via CANCEL",
      "received a CANCEL from peer", "received a rejection from peer",
      "ended due to being referred",
  };
  const int32_t index = reason;
  if (index < 0 || index >= static_cast<int32_t>(std::size(kTexts)))
    return nullptr;
  return kTexts[index];
}

}  // namespace kora
