// Reads of numeric fields shared by the signal message readers: a null
// message reads 0, and a 32-bit field keeps the low 32 bits of whatever
// varint arrived.
#ifndef VEXA_SIGNAL_FIELD_READ_H_
#define VEXA_SIGNAL_FIELD_READ_H_

#include <stdint.h>

#include "mavel_base/core/pb_base.h"

namespace vexa {
namespace signal_internal {

inline uint64_t ReadUint64(const mavel::pb::PbBase* m, int32_t tag) {
  return m ? static_cast<uint64_t>(m->GetVarints(tag)) : 0;
}
inline uint32_t ReadUint32(const mavel::pb::PbBase* m, int32_t tag) {
  return static_cast<uint32_t>(ReadUint64(m, tag));
}
inline int32_t ReadInt32(const mavel::pb::PbBase* m, int32_t tag) {
  return static_cast<int32_t>(ReadUint32(m, tag));
}

}  // namespace signal_internal
}  // namespace vexa

#endif  // VEXA_SIGNAL_FIELD_READ_H_
