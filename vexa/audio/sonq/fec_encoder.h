// FecEncoder: the sending side of audio FEC. Collects the Sonq packets of
// a group of k and, once the group is full, makes its FEC packets: min(m, k)
// distinct parity frames, repeated in order when m exceeds k (ratios up to
// 200 %).
//
// Owned by the local audio channel and used on its thread; the client is
// called synchronously from EnsureEncodedPacketSent.
#ifndef VEXA_AUDIO_SONQ_FEC_ENCODER_H_
#define VEXA_AUDIO_SONQ_FEC_ENCODER_H_

#include <stdint.h>

#include <memory>

#include "mavel_base/core/audio_packet.h"
#include "vexa/audio/sonq/rs_codec.h"

namespace vexa {
namespace audio {

class FecEncoder {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    virtual void OnFecPacketGenerated(
        std::unique_ptr<mavel::audio::AudioPacket> packet) = 0;
  };

  // A group's packets are kept to this size so that its FEC frame fits.
  static constexpr size_t kMaxProtectedPacketSize = 2036;

  explicit FecEncoder(Client* client);
  FecEncoder(const FecEncoder&) = delete;
  FecEncoder& operator=(const FecEncoder&) = delete;
  ~FecEncoder();

  // k source and m FEC packets per group (k capped at 10, m at 20); false,
  // nothing changed, for m above 2 k. Applies from the next group.
  bool SetRatio(int k, int m);
  // True when this packet completed the group.
  bool PutPacket(const mavel::audio::AudioPacket* packet);
  // After a completing packet: hands the group's FEC packets to the client
  // in order, then starts a new group.
  void EnsureEncodedPacketSent(
      const mavel::audio::AudioPacketMetadata& description,
      uint32_t timestamp_ms);
  bool IsPacketGroupCollectionComplete() const { return collected_ == 0; }

 private:
  Client* const client_;
  zymavel::CRSEncoder encoder_;
  int k_ = 0;
  int m_ = 0;
  int group_k_ = 0;
  int group_m_ = 0;
  int collected_ = 0;
  int length_ = 0;
  uint16_t sequences_[zymavel::kRsMaxSources] = {};
  uint8_t sources_[zymavel::kRsMaxSources * zymavel::kRsBlockSize];
  uint8_t frames_[zymavel::kRsMaxSources * zymavel::kRsBlockSize];
  uint8_t parity_[zymavel::kRsMaxSources * zymavel::kRsBlockSize];
};

}  // namespace audio
}  // namespace vexa

#endif  // VEXA_AUDIO_SONQ_FEC_ENCODER_H_
