// Packet: one received encoded audio packet waiting in the packet buffer,
// with its priority, the core's internal sequence number and a copy of its
// description. Move-only; owned by the packet buffer or by whoever took it
// out for decoding.
#ifndef COMMON_AUDIO_NETEQ_PACKET_H_
#define COMMON_AUDIO_NETEQ_PACKET_H_

#include <stdint.h>

#include <memory>

#include "mavel_base/core/audio_packet.h"

namespace mav_webrtc {

struct Packet {
  // Lower is better: codec level first, then redundancy level.
  struct Priority {
    int codec_level = 0;
    int red_level = 0;
    bool operator==(const Priority& b) const {
      return codec_level == b.codec_level && red_level == b.red_level;
    }
    bool operator<(const Priority& b) const {
      return codec_level != b.codec_level ? codec_level < b.codec_level
                                          : red_level < b.red_level;
    }
  };

  Packet();
  Packet(Packet&& other);
  Packet& operator=(Packet&& other);
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  ~Packet();

  // Playout order: timestamp, then sequence number, both wrap-aware, then
  // priority.
  bool operator<(const Packet& rhs) const;
  bool operator>=(const Packet& rhs) const { return !(*this < rhs); }

  Priority priority;
  // Written by TimestampScaler::ToInternal; what the delay manager sees.
  uint16_t sequence_number = 0;
  std::unique_ptr<mavel::audio::AudioPacket> packet;
  // The description, timestamp in samples.
  int codec_format = 11;  // 10 AAC, 11 Opus
  int frame_duration_ms = 20;
  uint32_t timestamp = 0;
  int sample_rate = 48000;
  int channels = 1;
  uint16_t packet_sequence_number = 0;
  int profile = 1;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_PACKET_H_
