/*
 * Reads packet headers of versions 0 to 3 and writes those of version 3. For reading, fmt_decode
 * fills a frame_s and leaves its cursor at the payload area; fmt_payload then hands out one
 * payload per call until it returns 1, and fmt_dec_end checks the closing marker. For writing,
 * fmt_enc_begin_v3, fmt_enc_payload_v3 and fmt_enc_end_v3 run in that order on one fmt_enc_s,
 * whose status keeps a failure until the end. Both sides point into the caller's buffers, which
 * must outlive the state.
 */
#include "vexa/audio/sonq/sonq_format.h"

#include <string.h>

namespace zymavel {

// fmt_enc_begin_v3 picks the last extension-length byte here, by bytes left minus one. An entry's
// weights under kBitWeight must add up to its index plus one, and its top bit must be clear, or
// DecodeV3 would read a further length byte.
const uint8_t padding_option[15] = {0x10, 0x04, 0x14, 0x01, 0x11,
                                    0x05, 0x15, 0x03, 0x13, 0x07,
                                    0x17, 0x0F, 0x1F, 0x3F, 0x7F};

// Rows are codecs 0 to 14 and columns rate indexes 0 to 7. Codec 15 has no row, so a decoder must
// deal with it before the lookup.
const uint8_t fmt_def_dur[15][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2},
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1},
};

namespace {

constexpr size_t kMaxElements = 256;

// The size each low flag bit stands for, in the flags byte and in every
// extension-length byte.
constexpr uint8_t kBitWeight[7] = {4, 4, 2, 2, 1, 1, 1};  // bits 0..6

struct ByteWeights {
  uint8_t w[256];
  constexpr ByteWeights() : w() {
    for (int b = 0; b < 256; ++b) {
      int sum = 0;
      // Bit 7 is left out, as it only says that another length byte follows; the largest weight is
      // thus 15.
      for (int bit = 0; bit < 7; ++bit) {
        if (b & (1 << bit))
          sum += kBitWeight[bit];
      }
      w[b] = static_cast<uint8_t>(sum);
    }
  }
};
constexpr ByteWeights kWeights;

inline uint16_t Read16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Writes `n` bytes or, when they do not fit, nothing and status -1.
bool Put(fmt_enc_s* s, const uint8_t* bytes, size_t n) {
  // The status stays at -1 after a failure, while a smaller write may still go through later, so
  // callers judge the result by status.
  if (n > s->remaining) {
    s->status = -1;
    return false;
  }
  if (n)
    memcpy(s->buffer + s->cursor, bytes, n);
  s->cursor += n;
  s->remaining -= n;
  return true;
}
bool Put8(fmt_enc_s* s, uint8_t v) {
  return Put(s, &v, 1);
}
bool Put16(fmt_enc_s* s, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return Put(s, b, 2);
}
bool Put32(fmt_enc_s* s, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24),
                        static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return Put(s, b, 4);
}

size_t FixedFieldsSize(uint8_t flags) {
  size_t n = 0;
  if (flags & kFmtFlagFrameSize)
    n += 1;
  if (flags & kFmtFlagFormat)
    n += 1;
  if (flags & kFmtFlagSequence)
    n += 2;
  if (flags & kFmtFlagTimestamp)
    n += 4;
  if (flags & kFmtFlagExtraWord)
    n += 4;
  return n;
}

void ResetResult(frame_s* r, const uint8_t* buffer, size_t size) {
  *r = frame_s();
  r->marker = kFmtMarker;
  r->buffer = buffer;
  r->size = size;
}

// Also ends a successful decode, with status 0. The status is kept in the frame because
// fmt_payload refuses a frame where it is not 0.
int Fail(frame_s* r, int status) {
  r->status = status;
  return status;
}

// Walks the extension area [begin, begin + size).
int WalkExtension(frame_s* r, const uint8_t* p, size_t size) {
  size_t pos = 0;
  for (size_t count = 0; pos < size && count < kMaxElements; ++count) {
    // Two type bytes and at least one length or value byte; this lets the 8-bit length be read
    // without a further check.
    if (size - pos < 3)
      return -6;
    const uint16_t type = Read16(p + pos);
    pos += 2;
    size_t length;
    // With the top bit clear, bits 12 and 13 hold the length less one: type 0x1234 has 1 there, so
    // 2 value bytes follow and no length byte.
    if (!(type & 0x8000)) {
      length = ((type >> 12) & 3) + 1;
    } else if (!(type & 0x3000)) {
      length = p[pos];
      pos += 1;
    } else {
      if (size - pos < 2)
        return -6;
      length = Read16(p + pos);
      pos += 2;
    }
    if (length > size - pos)
      return -6;
    const uint8_t* value = p + pos;
    pos += length;
    if (type == kFmtTlvEnergy) {
      r->energy = Read16(value);
      r->energy_present = true;
    } else if (type == kFmtTlvEntries) {
      // An entry list of an unusable length is skipped without an error. 24 bytes give 3 entries;
      // the limit of 48 gives 6.
      if (length >= 8 && length <= 48 && length % 8 == 0) {
        r->entry_count = static_cast<uint8_t>(length / 8);
        memcpy(r->entries, value, length);
      }
    } else if (type == kFmtTlvValues) {
      if (length >= 2 && length <= 12 && length % 2 == 0) {
        r->value_count = static_cast<uint8_t>(length / 2);
        for (size_t i = 0; i < length / 2; ++i)
          r->values[i] = Read16(value + 2 * i);
      }
    }
  }
  return 0;
}

int DecodeV3(const uint8_t* b, size_t size, frame_s* r) {
  const uint8_t flags = b[2];
  r->flags = flags;
  const size_t fixed = FixedFieldsSize(flags);
  if (fixed + 3 > size)
    return Fail(r, -2);
  size_t pos = 3;
  size_t ext_size = 0;
  if (flags & kFmtFlagExtension) {
    uint8_t last = flags;
    // Each length byte adds its weight, and a set top bit asks for one more. An extension of 30
    // bytes comes as 0xFF, weight 15, and a last byte of weight 15.
    while (last & 0x80) {
      if (pos >= size) {
        r->cursor = pos;
        return Fail(r, -2);
      }
      last = b[pos++];
      ext_size += kWeights.w[last];
    }
  }
  // Covers the fixed fields and the extension together, so the field reads below need no checks of
  // their own. pos is at most size here, so the subtraction cannot wrap.
  if (size - pos < fixed + ext_size) {
    r->cursor = pos;
    return Fail(r, -2);
  }
  if (flags & kFmtFlagFrameSize) {
    r->frame_size = b[pos++];
    if (r->frame_size == 0 || r->frame_size > 5) {
      r->cursor = pos;
      return Fail(r, -3);
    }
  }
  if (flags & kFmtFlagFormat) {
    const uint8_t format = b[pos++];
    // 0xA1 means 2 channels, rate index 2 and codec 1.
    r->channels = (format & 0x80) ? 2 : 1;
    r->rate_index = (format >> 4) & 7;
    r->codec = format & 0x0F;
    const uint8_t ri = r->rate_index;
    if (!(ri == 0 || ri == 2 || ri == 4 || ri == 6 || ri == 7) ||
        r->codec == 15) {
      r->cursor = pos;
      return Fail(r, -2);
    }
  }
  if (!(flags & kFmtFlagFrameSize))
    r->frame_size = fmt_def_dur[r->codec][r->rate_index];
  // The value for a packet without the field. A sent sequence can also be 0xFFFF, so only the flag
  // tells the two apart; the same goes for extra_word.
  r->sequence = 0xFFFF;
  if (flags & kFmtFlagSequence) {
    r->sequence = Read16(b + pos);
    pos += 2;
  }
  if (flags & kFmtFlagTimestamp) {
    r->timestamp = Read32(b + pos);
    pos += 4;
  }
  r->extra_word = 0xFFFFFFFF;
  if (flags & kFmtFlagExtraWord) {
    r->extra_word = Read32(b + pos);
    pos += 4;
  }
  int status = 0;
  if ((flags & kFmtFlagExtension) && ext_size) {
    // An error in the extension does not stop the decode: cursor, remaining and subtype are still
    // set before the status is returned, though a later error replaces it.
    status = WalkExtension(r, b + pos, ext_size);
    pos += ext_size;
  }
  r->cursor = pos;
  r->remaining = size - pos;
  const uint8_t type = r->packet_type;
  if (type == kFmtTypeControl) {
    size_t length;
    size_t prefix = 0;
    if (flags & kFmtFlagLength16) {
      prefix = 2;
      if (r->remaining < 2)
        return Fail(r, -4);
      length = Read16(b + pos);
    } else if (flags & kFmtFlagLength8) {
      prefix = 1;
      if (r->remaining < 1)
        return Fail(r, -4);
      length = b[pos];
    } else {
      length = r->remaining;
    }
    // The subtype is the first 4 bytes of the first payload, hence the minimum. It is read without
    // moving the cursor, so fmt_payload hands it out again as part of that payload.
    if (length < 4 || length > r->remaining - prefix) {
      r->subtype = 0;
      return Fail(r, -4);
    }
    r->subtype = Read32(b + pos + prefix);
  } else if (type > kFmtTypeMerge) {
    return Fail(r, -2);
  }
  return Fail(r, status);
}

int DecodeV0V1(const uint8_t* b, size_t size, frame_s* r) {
  const bool v1 = r->version == 1;
  const size_t header = v1 ? 10 : 8;
  if (size < header)
    return Fail(r, -2);
  r->flags = 0x9E;
  r->channels = 1;
  r->rate_index = 0;
  r->codec = 0;
  r->frame_size = 1;
  r->sequence = 0;
  if (v1) {
    r->extra_word = Read32(b + 2);
    r->timestamp = Read32(b + 6);
  } else {
    r->extra_word = Read16(b + 2);
    r->timestamp = Read32(b + 4);
  }
  r->cursor = header;
  r->remaining = size - header;
  if (r->packet_type == kFmtTypeAudio)
    return Fail(r, 0);
  if (r->packet_type != kFmtTypeControl)
    return Fail(r, -2);
  // Control: a 32-bit length, the subtype, then the payload area.
  if (size < header + 8)
    return Fail(r, -4);
  const uint32_t length = Read32(b + header);
  if (length < 4 || length > size - header - 4)
    return Fail(r, -4);
  r->subtype = Read32(b + header + 4);
  // Unlike versions 2 and 3, the cursor moves past the subtype. In version 1 with a length of 12,
  // the subtype sits at byte 14 and 8 payload bytes start at 18.
  r->cursor = header + 8;
  r->remaining = length - 4;
  return Fail(r, 0);
}

// Version 2's payload length prefix: 0, 1 or 2 bytes.
size_t V2Prefix(uint8_t flags) {
  if (!(flags & 0x40))
    return 0;
  return (flags & 0x20) ? 2 : 1;
}

int DecodeV2(const uint8_t* b, size_t size, frame_s* r) {
  r->v2_field_a = b[0] & 0x0F;
  r->v2_field_b = b[1] >> 4;
  if (size < 3)
    return Fail(r, -2);
  const uint8_t flags = b[2];
  r->flags = flags;
  size_t fixed = 0;
  if (flags & 0x80)
    fixed += 4;
  if (flags & 0x10)
    fixed += (flags & 0x08) ? 4 : 2;
  if (flags & 0x04)
    fixed += 1;
  if (flags & 0x02)
    fixed += 1;
  if (size < 3 + fixed)
    return Fail(r, -2);
  size_t pos = 3;
  if (flags & 0x80) {
    r->extra_word = Read32(b + pos);
    pos += 4;
  }
  if (flags & 0x10) {
    if (flags & 0x08) {
      r->timestamp = Read32(b + pos);
      pos += 4;
    } else {
      r->timestamp = Read16(b + pos);
      pos += 2;
    }
  }
  if (flags & 0x04) {
    const uint8_t format = b[pos++];
    r->channels = (format & 0x80) ? 2 : 1;
    r->rate_index = (format >> 4) & 7;
    r->codec = format & 0x0F;
  }
  if (flags & 0x02) {
    r->frame_size = b[pos++];
  } else {
    // Codec 15 is accepted in this version and borrows row 0, as the table ends at row 14.
    r->frame_size = fmt_def_dur[r->codec == 15 ? 0 : r->codec][r->rate_index];
  }
  r->cursor = pos;
  r->remaining = size - pos;
  if (r->packet_type == kFmtTypeAudio)
    return Fail(r, 0);
  if (r->packet_type != kFmtTypeControl)
    return Fail(r, -2);
  const size_t prefix = V2Prefix(flags);
  size_t length = r->remaining;
  if (prefix) {
    if (r->remaining < prefix)
      return Fail(r, -4);
    length = prefix == 2 ? Read16(b + pos) : b[pos];
    if (length > r->remaining - prefix)
      return Fail(r, -4);
  }
  if (length < 4)
    return Fail(r, -4);
  r->subtype = Read32(b + pos + prefix);
  return Fail(r, 0);
}

// Hands out [cursor, cursor + length) and moves past it.
int Take(frame_s* r, size_t skip, size_t length, const uint8_t** out,
         size_t* out_length) {
  *out = r->buffer + r->cursor + skip;
  *out_length = length;
  // Callers have checked that skip + length is within remaining. The output is a pointer into the
  // packet, not a copy.
  r->cursor += skip + length;
  r->remaining -= skip + length;
  return 0;
}

}  // namespace

// Must make the same choices as fmt_enc_begin_v3, which announces this size before writing the
// elements. With energy, 2 entries and a non-zero first value it is 4 + 19 + 7 = 30.
size_t fmt_enc_extended_fields_size(const fmt_enc_info_s* info) {
  size_t size = 0;
  if (info->energy_present)
    size += 4;
  const size_t count =
      info->entry_count > kFmtMaxEntries ? kFmtMaxEntries : info->entry_count;
  if (count > 0) {
    size += 3 + 8 * count;
    if (info->values[0] != 0)
      size += 3 + 2 * count;
  }
  return size;
}

int fmt_enc_tlv16(fmt_enc_s* state, uint16_t type, uint16_t value) {
  // Checked up front so that no half element is written; setting the status is left to the caller.
  // WalkExtension finds a 2-byte value only if the type has its top bit clear and bits 12 and 13
  // equal to 1.
  if (state->remaining < 4)
    return -1;
  Put16(state, type);
  Put16(state, value);
  return 0;
}

int fmt_enc_tlv_len8(fmt_enc_s* state,
                     uint16_t type,
                     uint8_t length,
                     const uint8_t* bytes) {
  if (state->remaining < static_cast<size_t>(length) + 3)
    return -1;
  Put16(state, type);
  Put8(state, length);
  Put(state, bytes, length);
  return 0;
}

int fmt_enc_begin_v3(const fmt_enc_info_s* info,
                     uint8_t* buffer,
                     size_t capacity,
                     fmt_enc_s* state) {
  *state = fmt_enc_s();
  state->marker = kFmtMarker;
  state->buffer = buffer;
  // A null buffer counts as no room, so the first Put fails with status -1. The function itself
  // still returns 0, so look at the status.
  state->capacity = buffer ? capacity : 0;
  state->remaining = state->capacity;
  state->flags = info->flags;
  state->length16 = info->flags & kFmtFlagLength16;
  state->length8 = info->flags & kFmtFlagLength8;

  uint8_t flags = info->flags;
  size_t ext_size = 0;
  if (flags & kFmtFlagExtension) {
    ext_size = fmt_enc_extended_fields_size(info);
    // A set flag would make DecodeV3 expect length bytes, so it goes when there are no elements.
    if (ext_size == 0)
      flags &= static_cast<uint8_t>(~kFmtFlagExtension);
  }
  const uint8_t head[3] = {static_cast<uint8_t>(info->packet_type << 4), 3,
                           flags};
  if (!Put(state, head, 3))
    return 0;
  if (ext_size) {
    size_t left = ext_size;
    // Greater than 15, not equal: an exact 15 must go to the table, because 0xFF says that another
    // byte follows. For 30 bytes this writes one 0xFF and leaves 15.
    while (left > 15) {
      Put8(state, 0xFF);
      left -= 15;
    }
    Put8(state, padding_option[left - 1]);
  }
  if (flags & kFmtFlagFrameSize)
    Put8(state, info->frame_size);
  if (flags & kFmtFlagFormat) {
    Put8(state, static_cast<uint8_t>((info->channels > 1 ? 0x80 : 0) |
                                     ((info->rate_index << 4) & 0x70) |
                                     (info->codec & 0x0F)));
  }
  if (flags & kFmtFlagSequence)
    Put16(state, info->sequence);
  if (flags & kFmtFlagTimestamp)
    Put32(state, info->timestamp);
  if (flags & kFmtFlagExtraWord)
    Put32(state, info->extra_word);
  if (state->status != 0)
    return 0;
  if (ext_size) {
    if (info->energy_present &&
        fmt_enc_tlv16(state, kFmtTlvEnergy, info->energy) != 0) {
      state->status = -5;
    }
    const size_t count =
        info->entry_count > kFmtMaxEntries ? kFmtMaxEntries : info->entry_count;
    if (count > 0) {
      if (fmt_enc_tlv_len8(state, kFmtTlvEntries,
                           static_cast<uint8_t>(8 * count),
                           &info->entries[0][0]) != 0) {
        state->status = -5;
      }
      if (info->values[0] != 0) {
        uint8_t values[2 * kFmtMaxEntries];
        for (size_t i = 0; i < count; ++i) {
          values[2 * i] = static_cast<uint8_t>(info->values[i] >> 8);
          values[2 * i + 1] = static_cast<uint8_t>(info->values[i]);
        }
        if (fmt_enc_tlv_len8(state, kFmtTlvValues,
                             static_cast<uint8_t>(2 * count), values) != 0) {
          state->status = -5;
        }
      }
    }
  }
  return 0;
}

int fmt_enc_payload_v3(fmt_enc_s* state, const uint8_t* bytes, size_t length) {
  const size_t prefix = state->length16 ? 2 : state->length8 ? 1 : 0;
  // Everything is checked before the first write, so a length prefix never stands without its
  // bytes. A zero length under a prefix is written, but fmt_payload takes it for the end marker.
  if ((prefix == 2 && length > 0xFFFF) || (prefix == 1 && length > 0xFF) ||
      length + prefix > state->remaining || (length && !bytes)) {
    state->status = -1;
    return -1;
  }
  if (prefix == 2)
    Put16(state, static_cast<uint16_t>(length));
  else if (prefix == 1)
    Put8(state, static_cast<uint8_t>(length));
  Put(state, bytes, length);
  return 0;
}

int fmt_enc_end_v3(fmt_enc_s* state, size_t* out_size) {
  bool ok = true;
  if (state->length16)
    ok = Put16(state, 0);
  else if (state->length8)
    ok = Put8(state, 0);
  // Only a closing marker that does not fit sets the size to 0; an earlier failure shows in the
  // returned status alone.
  if (out_size)
    *out_size = ok ? state->cursor : 0;
  return state->status;
}

int fmt_enc_eos_v3(const fmt_enc_info_s* info,
                   uint8_t* buffer,
                   size_t capacity,
                   size_t* out_size) {
  fmt_enc_info_s eos = *info;
  eos.packet_type = kFmtTypeControl;
  fmt_enc_s state;
  // No result is checked on the way, since a failure in either step stays in the status that
  // fmt_enc_end_v3 returns. The flags come from info, so the packet keeps its length prefix
  // setting.
  fmt_enc_begin_v3(&eos, buffer, capacity, &state);
  static const uint8_t kSubtype[4] = {0, 0, 0, kFmtSubtypeEos};
  fmt_enc_payload_v3(&state, kSubtype, sizeof(kSubtype));
  return fmt_enc_end_v3(&state, out_size);
}

void fmt_set_packettype(uint8_t type, uint8_t* buffer) {
  if (buffer)
    buffer[0] = static_cast<uint8_t>(type << 4);
}

int fmt_decode(const uint8_t* buffer, size_t size, frame_s* result) {
  ResetResult(result, buffer, size);
  if (!buffer || size == 0)
    return 0;
  if (size < 3)
    return Fail(result, -2);
  result->packet_type = buffer[0] >> 4;
  result->version = buffer[1] & 0x0F;
  switch (result->version) {
    case 0:
    case 1:
      return DecodeV0V1(buffer, size, result);
    case 2:
      return DecodeV2(buffer, size, result);
    case 3:
      return DecodeV3(buffer, size, result);
    default:
      return Fail(result, -3);
  }
}

// Both outputs stay null and 0 unless a payload is returned; 1 means that none is left.
int fmt_payload(frame_s* r, const uint8_t** out, size_t* out_length) {
  *out = nullptr;
  *out_length = 0;
  if (r->status != 0)
    return r->status;
  if (!r->buffer)
    return 1;
  const uint8_t* p = r->buffer + r->cursor;
  switch (r->version) {
    case 0:
      if (r->packet_type != kFmtTypeAudio)
        return -1;
      [[fallthrough]];
    case 1:
      if (r->packet_type == kFmtTypeAudio) {
        if (r->remaining == 0)
          return 1;
        return Take(r, 0, r->remaining, out, out_length);
      }
      // Version 1 control payloads: 32-bit lengths, each followed by its
      // bytes, ended by zero or a length with the top bit set.
      if (r->remaining < 4)
        return 1;
      {
        const uint32_t length = Read32(p);
        if (length == 0 || (length & 0x80000000u))
          return 1;
        if (length > r->remaining - 4)
          return -2;
        return Take(r, 4, length, out, out_length);
      }
    case 2: {
      if (r->remaining == 0)
        return 1;
      const size_t prefix = V2Prefix(r->flags);
      if (!prefix)
        return Take(r, 0, r->remaining, out, out_length);
      if (r->remaining < prefix)
        return -2;
      const size_t length = prefix == 2 ? Read16(p) : p[0];
      if (length == 0)
        return 1;
      if (length > r->remaining - prefix)
        return -2;
      return Take(r, prefix, length, out, out_length);
    }
    case 3: {
      if (r->remaining == 0)
        return 1;
      size_t prefix = 0;
      size_t length = r->remaining;
      if (r->flags & kFmtFlagLength16) {
        if (r->remaining < 2)
          return -2;
        prefix = 2;
        length = Read16(p);
      } else if (r->flags & kFmtFlagLength8) {
        prefix = 1;
        length = p[0];
      }
      // The cursor stays on the zero so that fmt_dec_end can check it and step over it. With 8-bit
      // lengths, the bytes 3, a, b, c, 0 give three bytes on the first call and 1 on the second.
      if (prefix && length == 0)
        return 1;
      if (length > r->remaining - prefix)
        return -2;
      return Take(r, prefix, length, out, out_length);
    }
    default:
      return -3;
  }
}

int fmt_dec_end(frame_s* r) {
  size_t marker = 0;
  if (r->version == 3) {
    marker = (r->flags & kFmtFlagLength16) ? 2
             : (r->flags & kFmtFlagLength8) ? 1
                                            : 0;
  } else if (r->version == 2) {
    marker = V2Prefix(r->flags);
  }
  if (!marker)
    return 0;
  const uint8_t* p = r->buffer ? r->buffer + r->cursor : nullptr;
  if (!p || r->remaining < marker || p[0] != 0 || (marker == 2 && p[1] != 0)) {
    // With nothing remaining, a later fmt_payload call finds no more payloads.
    r->remaining = 0;
    return -2;
  }
  r->cursor += marker;
  r->remaining -= marker;
  return 0;
}

bool fmt_is_audio(const frame_s* r) {
  // Goes by type, not status; packet_type is set before the version's decoder runs, so a frame
  // that failed to decode can still match.
  return r->packet_type == kFmtTypeAudio || r->packet_type == kFmtTypeMerge ||
         (r->packet_type == kFmtTypeControl && r->subtype == kFmtSubtypeAudio);
}

bool fmt_is_eos(const frame_s* r) {
  return r->packet_type == kFmtTypeControl && r->subtype == kFmtSubtypeEos;
}

bool fmt_is_merge(const frame_s* r) {
  return r->packet_type == kFmtTypeMerge;
}

bool fmt_is_fec(const frame_s* r) {
  return r->packet_type == kFmtTypeFec;
}

}  // namespace zymavel
