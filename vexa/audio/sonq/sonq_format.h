// The Sonq audio packet format: a compact header whose fields are selected
// by a flags byte, an optional area of type-length-value elements and one
// or more length-prefixed payloads. Every encoded audio frame, end-of-stream
// marker and audio FEC frame of the room travels in one. The writer emits
// version 3; the reader accepts versions 0 to 3. All multi-byte integers are
// big-endian.
//
// Plain functions on caller-owned buffers and records: none allocates, none
// keeps state between calls, so any thread may use them on its own records.
#ifndef VEXA_AUDIO_SONQ_SONQ_FORMAT_H_
#define VEXA_AUDIO_SONQ_SONQ_FORMAT_H_

#include <stddef.h>
#include <stdint.h>

namespace zymavel {

// The last extension-length byte for a remainder of 1 to 15 bytes.
extern const uint8_t padding_option[15];
// Frame-size code of a packet without one, by codec code and rate index.
extern const uint8_t fmt_def_dur[15][8];

inline constexpr uint32_t kFmtMarker = 0x12345678;
inline constexpr uint32_t kFmtEncInfoSize = 96;

// Packet types (high nibble of byte 0).
enum : uint8_t {
  kFmtTypeAudio = 0,
  kFmtTypeControl = 1,
  kFmtTypeFec = 2,
  kFmtTypeMerge = 5,
};
// Control subtypes.
enum : uint32_t {
  kFmtSubtypeEos = 1,
  kFmtSubtypeAudio = 2,
};
// Flags byte.
enum : uint8_t {
  kFmtFlagExtension = 0x80,
  kFmtFlagLength8 = 0x40,
  kFmtFlagFrameSize = 0x20,
  kFmtFlagFormat = 0x10,
  kFmtFlagLength16 = 0x08,
  kFmtFlagSequence = 0x04,
  kFmtFlagTimestamp = 0x02,
  kFmtFlagExtraWord = 0x01,
};
// Extension element types.
enum : uint16_t {
  kFmtTlvEnergy = 0x1001,
  kFmtTlvEntries = 0x8002,
  kFmtTlvValues = 0x8003,
};
inline constexpr int kFmtMaxEntries = 6;

// Writer input.
struct fmt_enc_info_s {
  uint32_t size = kFmtEncInfoSize;
  uint8_t flags = 0;
  uint8_t packet_type = 0;
  uint32_t extra_word = 0;
  uint32_t timestamp = 0;
  uint8_t channels = 1;
  uint8_t rate_index = 0;
  uint8_t codec = 0;
  uint8_t frame_size = 0;
  uint16_t sequence = 0;
  bool energy_present = false;
  uint16_t energy = 0;
  uint8_t entry_count = 0;
  uint8_t entries[kFmtMaxEntries][8] = {};
  uint16_t values[kFmtMaxEntries] = {};
};

// Writer state.
struct fmt_enc_s {
  uint32_t marker = 0;
  uint8_t flags = 0;
  uint8_t* buffer = nullptr;
  size_t capacity = 0;
  size_t cursor = 0;
  size_t remaining = 0;
  bool length16 = false;
  bool length8 = false;
  // 0, -1 no room, -5 an extension element did not fit.
  int status = 0;
};

// Reader result.
struct frame_s {
  uint8_t flags = 0;
  uint8_t packet_type = 0;
  uint8_t version = 0;
  // The two 4-bit fields of version 2 (byte 0 low, byte 1 high nibble).
  uint8_t v2_field_a = 0;
  uint8_t v2_field_b = 0;
  uint32_t extra_word = 0;
  uint32_t timestamp = 0;
  uint8_t channels = 1;
  uint8_t rate_index = 0;
  uint8_t codec = 0;
  uint8_t frame_size = 0;
  uint32_t subtype = 0;
  uint16_t sequence = 0;
  bool energy_present = false;
  uint16_t energy = 0;
  uint8_t entry_count = 0;
  uint8_t entries[kFmtMaxEntries][8] = {};
  uint8_t value_count = 0;
  uint16_t values[kFmtMaxEntries] = {};
  uint32_t marker = 0;
  int status = 0;
  const uint8_t* buffer = nullptr;
  size_t size = 0;
  size_t cursor = 0;
  size_t remaining = 0;
};

// Writes the header and extension elements; the cursor is left at the
// first payload. Returns 0 (the state's status says what did not fit).
int fmt_enc_begin_v3(const fmt_enc_info_s* info,
                     uint8_t* buffer,
                     size_t capacity,
                     fmt_enc_s* state);
// Appends one payload; -1, nothing written, when it does not fit.
int fmt_enc_payload_v3(fmt_enc_s* state, const uint8_t* bytes, size_t length);
// Writes the end of the payload list and reports the bytes written in all
// (0 when the end marker did not fit). Returns the state's status.
int fmt_enc_end_v3(fmt_enc_s* state, size_t* out_size);
// A complete end-of-stream packet from `info` (its type is overridden).
int fmt_enc_eos_v3(const fmt_enc_info_s* info,
                   uint8_t* buffer,
                   size_t capacity,
                   size_t* out_size);
int fmt_enc_tlv16(fmt_enc_s* state, uint16_t type, uint16_t value);
int fmt_enc_tlv_len8(fmt_enc_s* state,
                     uint16_t type,
                     uint8_t length,
                     const uint8_t* bytes);
size_t fmt_enc_extended_fields_size(const fmt_enc_info_s* info);
void fmt_set_packettype(uint8_t type, uint8_t* buffer);

// Reader statuses: 0 success; -2 too short or a refused value or type; -3
// unknown version or frame-size code; -4 invalid control sub-header; -6
// malformed extension area.
int fmt_decode(const uint8_t* buffer, size_t size, frame_s* result);
// The next payload: 0 and the bytes, 1 when none is left, or a negative
// status.
int fmt_payload(frame_s* result, const uint8_t** out, size_t* out_length);
int fmt_dec_end(frame_s* result);

bool fmt_is_audio(const frame_s* result);
bool fmt_is_eos(const frame_s* result);
bool fmt_is_merge(const frame_s* result);
bool fmt_is_fec(const frame_s* result);

}  // namespace zymavel

#endif  // VEXA_AUDIO_SONQ_SONQ_FORMAT_H_
