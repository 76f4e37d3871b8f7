/*
 * Builds, copies and recycles packets. Copying a whole packet takes its buffers along, while
 * CopyDescription takes only the scalar side, and SetPayload narrows the payload to a part of
 * itself. Object memory comes from the pool or the heap and returns to whichever it came from.
 */
#include "mavel_base/core/audio_packet.h"

#include <utility>

#include "mavel_base/core/block_pool.h"

namespace mavel {
namespace audio {

AudioPacket::AudioPacket() = default;

AudioPacket::AudioPacket(uint16_t sequence,
                         AudioPacketType type,
                         CopyOnWriteBuffer&& payload,
                         uint32_t timestamp)
    : type(type), payload(std::move(payload)), timestamp(timestamp) {
  metadata.sequence_number = sequence;
}

AudioPacket::AudioPacket(const AudioPacket& other) = default;
AudioPacket::AudioPacket(AudioPacket&& other) noexcept = default;
AudioPacket& AudioPacket::operator=(const AudioPacket& other) = default;
AudioPacket& AudioPacket::operator=(AudioPacket&& other) noexcept = default;
AudioPacket::~AudioPacket() = default;

// static
std::unique_ptr<AudioPacket> AudioPacket::MakePooled() {
  return std::unique_ptr<AudioPacket>(new (PoolTag{}) AudioPacket());
}

// static
void* AudioPacket::operator new(size_t size) {
  return ::operator new(size);
}

// static
void* AudioPacket::operator new(size_t size, PoolTag) {
  // Pool blocks are made for this exact size; any other request uses the heap.
  if (size == sizeof(AudioPacket)) {
    if (void* block = TypeBlockPool<AudioPacket>::Get(kPooledPackets)->Take())
      return block;
  }
  return ::operator new(size);
}

// static
void AudioPacket::operator delete(void* p) {
  BlockPool* pool = TypeBlockPool<AudioPacket>::IfMade();
  if (pool && pool->GiveBack(p))
    return;
  ::operator delete(p);
}

// static
void AudioPacket::operator delete(void* p, PoolTag) {
  operator delete(p);
}

void AudioPacket::CopyDescription(const AudioPacket& other) {
  type = other.type;
  timestamp = other.timestamp;
  timestamp_for_local_delay = other.timestamp_for_local_delay;
  // Carries the sequence number too, as it is part of the metadata.
  metadata = other.metadata;
  payload_kind = other.payload_kind;
  muted = other.muted;
  receive_time = other.receive_time;
  payload_is_slice = other.payload_is_slice;
  energy = other.energy;
  flag = other.flag;
  mode = other.mode;
  position = other.position;
}

void AudioPacket::SetPayload(const uint8_t* bytes, size_t length) {
  // Compared as addresses: `bytes` may come from anywhere.
  const uintptr_t start = reinterpret_cast<uintptr_t>(payload.cdata());
  const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
  // Starting at the end means that a pointer outside the payload yields an empty slice.
  size_t offset = payload.size();
  // The test against start comes first because the unsigned difference would otherwise wrap. With
  // 100 bytes at address 1000, a pointer to 1012 gives offset 12, and one to 1200 keeps offset
  // 100.
  if (start && at >= start && at - start <= payload.size())
    offset = at - start;
  payload = payload.Slice(offset, length);
  payload_is_slice = true;
}

void AudioPacket::Clear() {
  payload.Clear();
  extra_data.Clear();
}

}  // namespace audio
}  // namespace mavel
