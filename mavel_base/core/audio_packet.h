// AudioPacket: one encoded audio packet on its way between encoder,
// packetiser, network, jitter buffer and decoder, with its codec
// description. Copies share the byte buffers; passed as std::unique_ptr and
// copied once per observer. A plain value: one sequence uses a packet at a
// time. MakePooled packets come from a process-wide pool of packet objects;
// they are deleted as any other packet, on any thread.
#ifndef MAVEL_BASE_CORE_AUDIO_PACKET_H_
#define MAVEL_BASE_CORE_AUDIO_PACKET_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "base/time/time.h"
#include "mavel_base/core/audio_codec_format.h"
#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {
namespace audio {

// The room transport maps its incoming media, FEC and resent commands onto
// the first three; the Sonq packetizer and parser mark end-of-stream
// packets with the fourth.
enum AudioPacketType : int32_t {
  kAudioPacketTypeNormal = 1,
  kAudioPacketTypeFec = 2,
  kAudioPacketTypeRetransmit = 3,
  kAudioPacketTypeEndOfStream = 4,
};

// What a packet's payload holds: the AAC stream's AudioSpecificConfig, which
// starts (or restarts) a decoder and carries no audio, or coded audio.
enum AudioPayloadKind : int32_t {
  kAudioPayloadKindAacConfig = 1,
  kAudioPayloadKindCoded = 2,
};

// The codec description a packet carries.
struct AudioPacketMetadata {
  AudioCodecFormat codec_format = kAudioCodecFormatOpus;
  // 20 or 40 in the room engine's packets.
  int32_t frame_length_ms = 20;
  // Filled by the parsers from the received packet header.
  int32_t codec_param = 0;
  int32_t sample_rate = 48000;
  int32_t channels = 1;
  uint16_t sequence_number = 0;
  // The sample timestamp of the received packet header.
  uint32_t timestamp_in_samples = 0;
  // AAC profile: 1, or 2 and 3 for audio object types 5 and 29.
  int32_t profile = 1;
};

struct AudioPacket {
  AudioPacket();
  // A received packet.
  AudioPacket(uint16_t sequence,
              AudioPacketType type,
              CopyOnWriteBuffer&& payload,
              uint32_t timestamp);
  AudioPacket(const AudioPacket& other);
  AudioPacket(AudioPacket&& other) noexcept;
  AudioPacket& operator=(const AudioPacket& other);
  AudioPacket& operator=(AudioPacket&& other) noexcept;
  ~AudioPacket();

  // A packet from the pool of packet objects, so that a real-time thread
  // makes one it hands to another thread without allocating (from the heap
  // when every pooled packet is out).
  static std::unique_ptr<AudioPacket> MakePooled();
  // Plain new is the heap's; delete gives pooled packets back to the pool
  // and others to the heap.
  static void* operator new(size_t size);
  static void operator delete(void* packet);
  // Packet objects in the pool: half a second of 20 ms packets queued
  // before a channel exists, and those on their way to and through the
  // send thread.
  static constexpr size_t kPooledPackets = 128;

  // The type and every scalar field; the buffers stay.
  void CopyDescription(const AudioPacket& other);

  // Narrows the payload, without copying, to `length` bytes from `bytes`,
  // which points into the current payload. Parsers derive both from the
  // received header, so a range outside the payload is cut to what is
  // there (an empty payload when `bytes` lies outside it).
  void SetPayload(const uint8_t* bytes, size_t length);

  // Drops the payload and the extra data.
  void Clear();

  AudioPacketType type = kAudioPacketTypeNormal;
  CopyOnWriteBuffer payload;
  // The frame's side data on the send side, the received extension on the
  // receive side.
  CopyOnWriteBuffer extra_data;
  CopyOnWriteBuffer spatial_position;
  uint32_t timestamp = 0;
  uint32_t timestamp_for_local_delay = 0;
  AudioPacketMetadata metadata;
  AudioPayloadKind payload_kind = kAudioPayloadKindCoded;
  bool muted = false;
  mav_base::TimeTicks receive_time;
  bool payload_is_slice = false;
  int16_t energy = 0;
  // Set and read by the parsers, encoders and jitter buffers; stored and
  // copied here only. The Sonq parser sets it when the packet carried its
  // energy.
  bool flag = false;
  int32_t mode = 2;
  int64_t position = -1;

 private:
  struct PoolTag {};
  // MakePooled's form: a pooled block, or the heap's when none is free.
  static void* operator new(size_t size, PoolTag);
  static void operator delete(void* packet, PoolTag);
};

}  // namespace audio
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_AUDIO_PACKET_H_
