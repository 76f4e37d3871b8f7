// Reads of fields shared by the signal message readers: a null message
// reads every field as absent, and a 32-bit field keeps the low 32 bits of
// whatever varint arrived.
#ifndef VEXA_SIGNAL_FIELD_READ_H_
#define VEXA_SIGNAL_FIELD_READ_H_

#include <stdint.h>

#include <string>

#include "mavel_base/core/pb_base.h"

namespace vexa {
namespace signal_internal {

inline bool Has(const mavel::pb::PbBase* m, int32_t tag) {
  return m && m->Has(tag);
}
inline uint64_t ReadUint64(const mavel::pb::PbBase* m, int32_t tag) {
  return m ? static_cast<uint64_t>(m->GetVarints(tag)) : 0;
}
inline uint32_t ReadUint32(const mavel::pb::PbBase* m, int32_t tag) {
  return static_cast<uint32_t>(ReadUint64(m, tag));
}
inline int32_t ReadInt32(const mavel::pb::PbBase* m, int32_t tag) {
  return static_cast<int32_t>(ReadUint32(m, tag));
}
inline bool ReadBool(const mavel::pb::PbBase* m, int32_t tag) {
  return ReadUint64(m, tag) != 0;
}
inline std::string ReadString(const mavel::pb::PbBase* m, int32_t tag) {
  return m ? m->GetString(tag) : std::string();
}
// Present as a number (a string or message under the tag does not count).
inline bool HasNumber(const mavel::pb::PbBase* m, int32_t tag) {
  if (!m)
    return false;
  const mavel::pb::FieldItem* item = m->GetFieldItem(tag);
  return item && item->varint_count() > 0;
}
// The first number under `tag`, when there is one (as HasNumber), in
// `*value`; one lookup for both.
inline bool ReadUint32IfPresent(const mavel::pb::PbBase* m,
                                int32_t tag,
                                uint32_t* value) {
  const mavel::pb::FieldItem* item = m ? m->GetFieldItem(tag) : nullptr;
  if (!item || item->varint_count() == 0)
    return false;
  *value = static_cast<uint32_t>(item->varint(0));
  return true;
}

}  // namespace signal_internal
}  // namespace vexa

#endif  // VEXA_SIGNAL_FIELD_READ_H_
