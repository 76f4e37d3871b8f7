// Readers of the publish records (the probe's JSON forms): target,
// encoder parameters and mixing configuration, keyed by the records' field
// names; a field left out keeps its default. Defined beside the message
// probe's other readers (sig_msg_command.cc).
#ifndef TOOLS_KORA_PROBE_ROOM_SIGNAL_PUBLISH_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_ROOM_SIGNAL_PUBLISH_PROBE_UTIL_H_

#include <memory>

#include "base/values.h"
#include "vexa/internal/publish_records.h"

namespace kora_probe {

// False when a field has the wrong type.
bool ReadPublishTarget(const mav_base::Value& o, vexa::PublishTarget* t);
bool ReadStreamEncoderParam(const mav_base::Value& o,
                            vexa::StreamEncoderParam* p);
// None gives a null configuration.
bool ReadStreamMixingConfig(const mav_base::Value& o,
                            std::shared_ptr<vexa::StreamMixingConfig>* out);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_SIGNAL_PUBLISH_PROBE_UTIL_H_
