// The signal frame: how a head message and a body message of the field codec
// leave the client as one signal packet (0x7B, head length and body length as
// big-endian uint32, head, body, 0x7D). Every signal message builder frames
// through here. Plain functions; any thread.
#ifndef VEXA_SIGNAL_SIGNAL_FRAME_H_
#define VEXA_SIGNAL_SIGNAL_FRAME_H_

#include <stdint.h>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/buffer.h"
#include "mavel_base/core/pb_encoder.h"

namespace vexa {

// Frames an encoded head and body. Either may be empty.
mavel::Buffer BuildSignalFrame(mavel::pb::PbBase* head,
                               mavel::pb::PbBase* body);

// Frames a client request to the access server: head {1: int32 1,
// 2: `header`}; body {1: int32 `app_id`, `body_tag`: `payload`, or an empty
// message when `payload` is null}, so a request without payload fields is
// never just the application id.
mavel::Buffer BuildC2SRequest(scoped_refptr<mavel::pb::PbEncoder> header,
                              scoped_refptr<mavel::pb::PbEncoder> payload,
                              int body_tag,
                              uint32_t app_id);

}  // namespace vexa

#endif  // VEXA_SIGNAL_SIGNAL_FRAME_H_
