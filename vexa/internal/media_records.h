// Plain records the media channels copy from the room engine: who the local
// user is in the room, the packet key, and the chorus parameters. Values,
// copied whole; each copy lives on its owner's sequence.
#ifndef VEXA_INTERNAL_MEDIA_RECORDS_H_
#define VEXA_INTERNAL_MEDIA_RECORDS_H_

#include <stdint.h>

#include <string>

namespace vexa {

// The chorus parameters; the media path reads only the on/off flag.
struct ChorusParam {
  bool enabled = false;
  uint8_t reserved[3] = {0, 0, 0};
  uint32_t value = 0;
};

// How a muted local audio stream goes on: mode 1 sends end-of-stream
// packets; `auto_produce_muted_pcm` has the channel make silent frames.
struct AudioMuteSettings {
  int mode = 0;
  bool auto_produce_muted_pcm = false;
};

// How one SEI message is attached to outgoing video frames.
struct SeiSendOptions {
  uint32_t timestamp_ms = 0;
  int32_t repeat_count = 0;
  uint32_t payload_type = 0;
};

namespace internal {

// The UDT header fields of the local user.
struct SelfSettings {
  uint64_t tinyid = 0;
  uint32_t room_id = 0;
  uint32_t location_id = 0;
};

// The media packet key: when enabled, packets are encrypted in place with
// `key` and carry a tag of `tag_length` bytes.
struct CryptoState {
  bool enabled = false;
  std::string key;
  uint32_t tag_length = 0;
};

}  // namespace internal
}  // namespace vexa

#endif  // VEXA_INTERNAL_MEDIA_RECORDS_H_
