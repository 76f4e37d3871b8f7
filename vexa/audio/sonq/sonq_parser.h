// SonqParser: the receive side of the Sonq format for one audio jitter
// buffer. It reads each received packet's header into the packet's codec
// description, takes merge and FEC packets apart, keeps the FEC frames of
// each Reed-Solomon group in a FecGroup and, once a group holds k blocks
// while some of its source packets are missing from the packet buffer,
// rebuilds them as recovered packets. At decode time it parses a packet
// again and cuts its payload down to the codec frame.
//
// Groups are bounded: besides the clean-up against the buffer's oldest
// packet, every FEC frame drops groups far behind the newest audio number
// parsed and opens none far ahead of it, so a stream that is parsed but not
// inserted (a deselected one) keeps only a window of groups.
//
// Owned by its jitter buffer, bound to that buffer's packet buffer (not
// owned); every call comes under the jitter buffer's lock.
#ifndef VEXA_AUDIO_SONQ_SONQ_PARSER_H_
#define VEXA_AUDIO_SONQ_SONQ_PARSER_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "common_audio/neteq/packet.h"
#include "common_audio/neteq/packet_buffer.h"
#include "mavel_base/core/audio_packet.h"
#include "vexa/audio/sonq/rs_codec.h"
#include "vexa/audio/sonq/sonq_format.h"

namespace vexa {
namespace audio {

// The FEC frames and source packets received for one group.
class FecGroup {
 public:
  static constexpr int kEntries = 31;

  FecGroup();
  FecGroup(const FecGroup&) = delete;
  FecGroup& operator=(const FecGroup&) = delete;
  virtual ~FecGroup();

  // Some position i below k with s - i == first (16-bit).
  bool IsGroupMember(uint16_t sequence) const;
  // At least k entries filled.
  bool CheckFecDec() const;
  // Rebuilds the k sources into output(); false when it cannot.
  bool DoFecDec();

  // Fills entry `index` (below 31) with `header` and `length` bytes (at
  // most 2,048) of `bytes`, the rest of its block zeroed.
  void Store(int index,
             const zymavel::FECHeader& header,
             const uint8_t* bytes,
             size_t length);
  bool IsFilled(int index) const { return entries_[index].frame_type == 1; }

  const zymavel::FECHeader& header() const { return header_; }
  void set_header(const zymavel::FECHeader& header) { header_ = header; }
  // k blocks of L bytes after a successful DoFecDec.
  const uint8_t* output() const { return output_.get(); }

 private:
  zymavel::FECHeader header_;
  zymavel::FECHeader entries_[kEntries];
  std::unique_ptr<uint8_t[]> inputs_;
  std::unique_ptr<uint8_t[]> output_;
  zymavel::CRSDecoder decoder_;
};

class SonqParser {
 public:
  // The largest received packet that may join a group.
  static constexpr size_t kMaxGroupPacketSize = 2036;

  explicit SonqParser(mav_webrtc::PacketBuffer* packet_buffer);
  SonqParser(const SonqParser&) = delete;
  SonqParser& operator=(const SonqParser&) = delete;
  ~SonqParser();

  // At input, before the packet enters the buffer. An audio packet keeps
  // its whole Sonq bytes as payload.
  bool ParsePacket(mavel::audio::AudioPacket* packet);
  // After each packet was handled (inserted, or registered as FEC); true
  // when ready groups were processed.
  bool TryRecoverPackets(mavel::audio::AudioPacket* packet);
  bool HasRecoveredPackets() const { return !recovered_.empty(); }
  std::vector<std::unique_ptr<mavel::audio::AudioPacket>>
  TakeRecoveredPackets();
  // m * 100 / k of the last valid FEC frame; 0 when none is held.
  int GetFecRatio() const;
  // k (source packets per group) of the last valid FEC frame; 0 when none
  // is held.
  int GetFecGroupSize() const;
  // At decode time: the packet's payload becomes its codec frame.
  bool ParseSonqAudio(mav_webrtc::Packet* packet);

  size_t group_count() const { return groups_.size(); }
  size_t finished_count() const { return finished_.size(); }

  // The header's description into `metadata`; false (with what was set
  // before the failure kept, and the warning's text in `error` when given)
  // for an unknown rate, codec or frame size.
  static bool ParseMetadata(const zymavel::frame_s& header,
                            mavel::audio::AudioPacketMetadata* metadata,
                            const char** error = nullptr);

 private:
  bool ParseSonqEos(mavel::audio::AudioPacket* packet,
                    const zymavel::frame_s& header);
  bool ParseSonqMerge(mavel::audio::AudioPacket* packet,
                      zymavel::frame_s* header);
  bool ParseSonqAudio(mavel::audio::AudioPacket* packet,
                      zymavel::frame_s* header,
                      bool take_payload);
  bool ParseSonqFec(mavel::audio::AudioPacket* packet,
                    zymavel::frame_s* header);
  bool ConvertSonqAudioInfo(mavel::audio::AudioPacket* packet,
                            zymavel::frame_s* header,
                            bool take_payload);
  bool DecodeFecHeader(const uint8_t* frame,
                       size_t size,
                       uint32_t timestamp_ms);
  bool IsValidFecPacket(const zymavel::FECHeader& header,
                        const uint8_t* frame,
                        size_t size) const;
  // Stores the buffered source packets of a new group.
  void StoreBufferedSources(uint16_t first, FecGroup* group);
  void StoreSource(FecGroup* group,
                   uint16_t first,
                   const mavel::audio::AudioPacket& packet);
  // Window of the clean-up, in packets.
  int Window() const;
  // Drops groups and finished marks far behind the newest audio number.
  void DropStaleGroups();
  void DropGroup(uint16_t first);
  void Recover(uint16_t first, FecGroup* group);

  mav_webrtc::PacketBuffer* const packet_buffer_;
  std::vector<std::unique_ptr<mavel::audio::AudioPacket>> recovered_;
  std::map<uint16_t, std::unique_ptr<FecGroup>> groups_;
  std::set<uint16_t> ready_;
  std::set<uint16_t> finished_;
  zymavel::FECHeader last_valid_header_;
  bool has_valid_header_ = false;
  uint16_t newest_sequence_ = 0;
  bool seen_audio_ = false;
  int frame_length_ms_ = 0;
};

}  // namespace audio
}  // namespace vexa

#endif  // VEXA_AUDIO_SONQ_SONQ_PARSER_H_
