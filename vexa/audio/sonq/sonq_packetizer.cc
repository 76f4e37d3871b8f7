/*
 * Keeps one running sample clock and stamps it into audio and end-of-stream headers, while FEC
 * frames carry their own packet's timestamp. An audio frame or a due end-of-stream marker advances
 * the clock before its header is built, so the header holds the position after that frame. Audio
 * also restarts the end-of-stream schedule. The destructor publishes the clock, so a packetizer
 * continues another's timestamps only if it is constructed after the other is destroyed.
 */
#include "vexa/audio/sonq/sonq_packetizer.h"

#include <atomic>
#include <utility>

namespace vexa {
namespace audio {

namespace {

// Read by new packetizers, raised by destroyed ones (channels are rebuilt
// on their own threads, so it is atomic and only ever raised).
std::atomic<uint32_t> g_timestamp_in_samples{0};

void RaiseGlobalTimestamp(uint32_t value) {
  uint32_t current = g_timestamp_in_samples.load(std::memory_order_relaxed);
  // A failed exchange reloads current, so the test runs again on the newest value and a larger
  // clock stored by another thread stays.
  while (value > current &&
         !g_timestamp_in_samples.compare_exchange_weak(
             current, value, std::memory_order_relaxed)) {
  }
}

uint32_t SamplesPerFrame(const mavel::audio::AudioPacket& packet) {
  // The 64-bit product cannot overflow before the division; 20 ms at 48000 Hz gives 960.
  const int64_t samples =
      static_cast<int64_t>(packet.metadata.frame_length_ms) *
      packet.metadata.sample_rate / 1000;
  return static_cast<uint32_t>(samples);
}

}  // namespace

constexpr int SonqPacketizer::kEosSendFreqs[9];

SonqPacketizer::SonqPacketizer()
    : timestamp_(g_timestamp_in_samples.load(std::memory_order_relaxed)) {}

SonqPacketizer::~SonqPacketizer() {
  RaiseGlobalTimestamp(timestamp_);
}

uint32_t SonqPacketizer::GlobalTimestampForTesting() {
  return g_timestamp_in_samples.load();
}

void SonqPacketizer::SetGlobalTimestampForTesting(uint32_t value) {
  g_timestamp_in_samples.store(value);
}

// SonqParser::ParseMetadata reverses these codes (7, 6, 2 and 0 become 48000, 32000, 16000 and
// 8000 Hz), so both mappings must change together.
uint8_t SonqPacketizer::RateIndex(int sample_rate) {
  switch (sample_rate) {
    case 48000:
      return 7;
    case 32000:
      return 6;
    case 16000:
      return 2;
    default:
      return 0;
  }
}

uint8_t SonqPacketizer::FrameSizeCode(int frame_length_ms) {
  return frame_length_ms == 20 ? 1 : frame_length_ms == 40 ? 2 : 0;
}

zymavel::fmt_enc_info_s SonqPacketizer::HeaderInfo(
    const mavel::audio::AudioPacket& packet,
    uint8_t type) const {
  zymavel::fmt_enc_info_s info;
  // Sets each flag except kFmtFlagLength8: 0xFF - 0x40 = 0xBF.
  info.flags = 0xBF;
  info.packet_type = type;
  info.extra_word = 0;
  info.timestamp = timestamp_;
  info.channels = static_cast<uint8_t>(packet.metadata.channels);
  info.rate_index = RateIndex(packet.metadata.sample_rate);
  info.codec = 14;
  info.frame_size = FrameSizeCode(packet.metadata.frame_length_ms);
  info.sequence = packet.metadata.sequence_number;
  info.energy_present = true;
  // A negative energy survives the unsigned field: -5 travels as 0xFFFB and the parser casts it
  // back to int16_t.
  info.energy = static_cast<uint16_t>(packet.energy);
  return info;
}

void SonqPacketizer::Packetize(mavel::audio::AudioPacket* packet) {
  timestamp_ += SamplesPerFrame(*packet);
  const zymavel::fmt_enc_info_s info =
      HeaderInfo(*packet, zymavel::kFmtTypeAudio);
  mavel::CopyOnWriteBuffer out(kPacketBufferSize);
  zymavel::fmt_enc_s state;
  zymavel::fmt_enc_begin_v3(&info, out.data(), out.size(), &state);
  zymavel::fmt_enc_payload_v3(&state, packet->payload.cdata(),
                              packet->payload.size());
  size_t size = 0;
  zymavel::fmt_enc_end_v3(&state, &size);
  out.SetSize(size);
  packet->payload = std::move(out);
  samples_since_eos_ = 0;
  eos_position_ = 0;
}

uint32_t SonqPacketizer::PacketizeEos(
    mavel::audio::AudioPacket* packet,
    mav_base::OnceCallback<unsigned int()> next_sequence) {
  const uint32_t samples = SamplesPerFrame(*packet);
  samples_since_eos_ += samples;
  // The pending samples must reach the current step of the schedule. With 960 samples a frame, the
  // fifth muted frame has 960 of the required 2 * 960 and is emptied; the sixth reaches 1920 and
  // is sent. The callback runs only past this point, so suppressed frames use up no sequence
  // numbers.
  if (samples_since_eos_ <
      samples * static_cast<uint32_t>(kEosSendFreqs[eos_position_])) {
    packet->payload.Clear();
    return 0;
  }
  const uint32_t sequence = std::move(next_sequence).Run();
  // The sequence number and the clock must both be updated before HeaderInfo, which reads them.
  packet->metadata.sequence_number = static_cast<uint16_t>(sequence);
  timestamp_ += samples_since_eos_;
  samples_since_eos_ = 0;
  // Stops at the last table entry, which then repeats.
  if (eos_position_ < 8)
    ++eos_position_;
  zymavel::fmt_enc_info_s info = HeaderInfo(*packet, zymavel::kFmtTypeControl);
  info.energy = 0;
  mavel::CopyOnWriteBuffer out(kPacketBufferSize);
  size_t size = 0;
  zymavel::fmt_enc_eos_v3(&info, out.data(), out.size(), &size);
  out.SetSize(size);
  packet->payload = std::move(out);
  packet->type = mavel::audio::kAudioPacketTypeEndOfStream;
  return sequence;
}

void SonqPacketizer::PacketizeFec(mavel::audio::AudioPacket* packet) {
  zymavel::fmt_enc_info_s info;
  // Only 16-bit lengths, sequence and timestamp (0x08 + 0x04 + 0x02); the audio clock and the
  // end-of-stream schedule stay untouched.
  info.flags = 0x0E;
  info.packet_type = zymavel::kFmtTypeFec;
  info.timestamp = packet->timestamp;
  info.sequence = packet->metadata.sequence_number;
  mavel::CopyOnWriteBuffer out(kPacketBufferSize);
  zymavel::fmt_enc_s state;
  zymavel::fmt_enc_begin_v3(&info, out.data(), out.size(), &state);
  zymavel::fmt_enc_payload_v3(&state, packet->payload.cdata(),
                              packet->payload.size());
  size_t size = 0;
  zymavel::fmt_enc_end_v3(&state, &size);
  out.SetSize(size);
  packet->payload = std::move(out);
  packet->type = mavel::audio::kAudioPacketTypeFec;
}

}  // namespace audio
}  // namespace vexa
