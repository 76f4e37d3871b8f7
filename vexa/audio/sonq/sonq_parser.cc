/*
 * Handles a Sonq packet twice: on input it fills the codec description and collects FEC data, and
 * at decode time it strips the wrapper. Audio payloads stay whole in between, because the
 * Reed-Solomon source blocks are complete Sonq packets. DecodeFecHeader opens groups keyed by
 * their first sequence number; TryRecoverPackets adds later sources, drops outdated groups and
 * passes those listed in ready_ to Recover. finished_ remembers groups that need no more work, so
 * a late FEC frame does not reopen them.
 */
#include "vexa/audio/sonq/sonq_parser.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "mavel_base/core/seq_num_unwrapper.h"

namespace vexa {
namespace audio {

namespace {

using zymavel::kRsBlockSize;

constexpr int kFecRatioWindowMs = 500;

bool Ahead(uint16_t a, uint16_t b) {
  return mavel::AheadOf<uint16_t>(a, b);
}

}  // namespace

FecGroup::FecGroup()
    : inputs_(new uint8_t[kEntries * kRsBlockSize]()),
      output_(new uint8_t[zymavel::kRsMaxSources * kRsBlockSize]()) {}

FecGroup::~FecGroup() = default;

// The 16-bit subtraction keeps this right across the wrap: with first 65534 and k 4, sequence 1
// matches at i = 3.
bool FecGroup::IsGroupMember(uint16_t sequence) const {
  for (int i = 0; i < header_.k; ++i) {
    if (static_cast<uint16_t>(sequence - i) == header_.first_sequence)
      return true;
  }
  return false;
}

bool FecGroup::CheckFecDec() const {
  if (header_.k == 0)
    return false;
  // Sources and parity blocks count alike, since Reed-Solomon can rebuild from k distinct blocks
  // of either kind. With k = 4, three sources and one parity block are enough.
  int filled = 0;
  for (int i = 0; i < kEntries; ++i)
    filled += IsFilled(i) ? 1 : 0;
  return filled >= header_.k;
}

// Sources sit at their position below k and parity at its block index, so a duplicate overwrites
// its own entry and is not counted twice. A frame_type of 1 in the header is what marks the entry
// as filled.
void FecGroup::Store(int index,
                     const zymavel::FECHeader& header,
                     const uint8_t* bytes,
                     size_t length) {
  if (index < 0 || index >= kEntries)
    return;
  entries_[index] = header;
  uint8_t* block = inputs_.get() + index * kRsBlockSize;
  const size_t n = std::min<size_t>(length, kRsBlockSize);
  if (n)
    memcpy(block, bytes, n);
  // Pads a short packet with zeros and clears what a longer earlier block may have left here.
  memset(block + n, 0, kRsBlockSize - n);
}

// Packs the filled blocks to the front for the decoder; each entry keeps its block_index, which
// still tells which block it is. With entries 0, 2 and 3 filled, 2 moves to 1 and 3 to 2. The
// moved originals stay marked as filled, so a group is good for one decode, and TryRecoverPackets
// erases it afterwards.
bool FecGroup::DoFecDec() {
  if (!CheckFecDec())
    return false;
  const int last = std::min<int>(header_.k + header_.m, kEntries);
  int count = 0;
  for (int i = 0; i < last; ++i) {
    if (!IsFilled(i))
      continue;
    // count never exceeds i, so a move only overwrites entries that were already visited.
    if (count != i) {
      entries_[count] = entries_[i];
      memcpy(inputs_.get() + count * kRsBlockSize,
             inputs_.get() + i * kRsBlockSize, kRsBlockSize);
    }
    ++count;
  }
  return decoder_.enRSDecodeProcess(header_, entries_, inputs_.get(), count,
                                    output_.get()) == zymavel::kRsOk;
}

SonqParser::SonqParser(mav_webrtc::PacketBuffer* packet_buffer)
    : packet_buffer_(packet_buffer) {}

SonqParser::~SonqParser() = default;

std::vector<std::unique_ptr<mavel::audio::AudioPacket>>
SonqParser::TakeRecoveredPackets() {
  return std::exchange(recovered_, {});
}

int SonqParser::GetFecGroupSize() const {
  return has_valid_header_ ? last_valid_header_.k : 0;
}

int SonqParser::GetFecRatio() const {
  if (!has_valid_header_ || last_valid_header_.k == 0)
    return 0;
  // Integer division rounds down: m = 1 with k = 3 gives 33.
  return last_valid_header_.m * 100 / last_valid_header_.k;
}

// Fields are written in order and a failure stops at the field it concerns. ParseSonqEos and
// Recover ignore the result and go on with what was set, so the order matters to them.
bool SonqParser::ParseMetadata(const zymavel::frame_s& header,
                               mavel::audio::AudioPacketMetadata* metadata,
                               const char** error) {
  auto fail = [error](const char* text) {
    LOG(WARNING) << text;
    if (error)
      *error = text;
    return false;
  };
  metadata->timestamp_in_samples = header.timestamp;
  metadata->sequence_number = header.sequence;
  metadata->channels = header.channels;
  switch (header.rate_index) {
    case 0:
      metadata->sample_rate = 8000;
      break;
    case 2:
      metadata->sample_rate = 16000;
      break;
    case 6:
      metadata->sample_rate = 32000;
      break;
    case 7:
      metadata->sample_rate = 48000;
      break;
    default:
      // Recover tests for this 0 before it divides by the rate.
      metadata->sample_rate = 0;
      return fail("Invalid sample rate observed");
  }
  if (header.codec == 14) {
    metadata->codec_format = mavel::audio::kAudioCodecFormatOpus;
  } else if (header.codec == 11) {
    metadata->codec_format = mavel::audio::kAudioCodecFormatAACAlt;
  } else {
    return fail("Not supported codec");
  }
  if (header.frame_size == 1) {
    metadata->frame_length_ms = 20;
  } else if (header.frame_size == 2) {
    metadata->frame_length_ms = 40;
  } else {
    return fail("Invalid frame size observed");
  }
  return true;
}

bool SonqParser::ParsePacket(mavel::audio::AudioPacket* packet) {
  if (!packet || packet->payload.empty())
    return false;
  zymavel::frame_s header;
  if (zymavel::fmt_decode(packet->payload.cdata(), packet->payload.size(),
                          &header) != 0) {
    LOG(ERROR) << "Parse Sonq header failed";
    return false;
  }
  // A decodable packet that matches none of the four kinds is accepted with its contents
  // unchanged.
  if (zymavel::fmt_is_eos(&header))
    return ParseSonqEos(packet, header);
  if (zymavel::fmt_is_merge(&header))
    return ParseSonqMerge(packet, &header);
  if (zymavel::fmt_is_audio(&header))
    return ParseSonqAudio(packet, &header, false);
  if (zymavel::fmt_is_fec(&header))
    return ParseSonqFec(packet, &header);
  return true;
}

bool SonqParser::ParseSonqEos(mavel::audio::AudioPacket* packet,
                              const zymavel::frame_s& header) {
  // Clearing comes first so that the description set below survives; ParseMetadata needs only the
  // values fmt_decode already placed in the header record.
  packet->Clear();
  ParseMetadata(header, &packet->metadata);
  packet->type = mavel::audio::kAudioPacketTypeEndOfStream;
  return true;
}

bool SonqParser::ConvertSonqAudioInfo(mavel::audio::AudioPacket* packet,
                                      zymavel::frame_s* header,
                                      bool take_payload) {
  if (!ParseMetadata(*header, &packet->metadata))
    return false;
  packet->energy = static_cast<int16_t>(header->energy);
  packet->flag = header->energy_present;
  // On input the payload is left whole; only the decode-time call goes on to extract the codec
  // frame.
  if (!take_payload)
    return true;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  if (zymavel::fmt_payload(header, &bytes, &length) != 0)
    return false;
  if (packet->metadata.codec_format == mavel::audio::kAudioCodecFormatAACAlt) {
    // The high nibble of the first byte gives the number of bytes to skip after that byte: 0x20
    // skips 3 in all. An empty payload yields skip 1 and is refused by the next test.
    const size_t skip = length ? static_cast<size_t>(bytes[0] >> 4) + 1 : 1;
    if (length < skip) {
      LOG(ERROR) << "Invalid AAC payload length observed";
      return false;
    }
    bytes += skip;
    length -= skip;
  }
  packet->SetPayload(bytes, length);
  return true;
}

bool SonqParser::ParseSonqAudio(mavel::audio::AudioPacket* packet,
                                zymavel::frame_s* header,
                                bool take_payload) {
  if (!ConvertSonqAudioInfo(packet, header, take_payload))
    return false;
  const uint16_t sequence = header->sequence;
  // Decode-time calls and reordered packets bring older numbers, which must not move this mark
  // back.
  if (!seen_audio_ || Ahead(sequence, newest_sequence_))
    newest_sequence_ = sequence;
  seen_audio_ = true;
  // Forgets the FEC parameters once audio runs about 500 ms past the group's start, so GetFecRatio
  // and GetFecGroupSize fall back to 0. With 20 ms frames and first 100, this happens when the
  // number passes 125. The frame length is the one of the previous packet, as it is updated only
  // below.
  if (has_valid_header_ && frame_length_ms_ != 0 &&
      Ahead(sequence,
            static_cast<uint16_t>(last_valid_header_.first_sequence +
                                  kFecRatioWindowMs / frame_length_ms_))) {
    has_valid_header_ = false;
    last_valid_header_ = zymavel::FECHeader();
  }
  frame_length_ms_ = packet->metadata.frame_length_ms;
  return true;
}

// Meant for one call per packet: success replaces the Sonq bytes by the codec frame, so there is
// no header left to parse a second time.
bool SonqParser::ParseSonqAudio(mav_webrtc::Packet* packet) {
  if (!packet || !packet->packet || packet->packet->payload.empty())
    return false;
  mavel::audio::AudioPacket* audio = packet->packet.get();
  zymavel::frame_s header;
  if (zymavel::fmt_decode(audio->payload.cdata(), audio->payload.size(),
                          &header) != 0) {
    LOG(ERROR) << "Parse Sonq header failed";
    return false;
  }
  if (!zymavel::fmt_is_audio(&header))
    return false;
  return ParseSonqAudio(audio, &header, true);
}

bool SonqParser::ParseSonqMerge(mavel::audio::AudioPacket* packet,
                                zymavel::frame_s* header) {
  if (!ParseSonqAudio(packet, header, false))
    return false;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  // Called to move the cursor past the audio payload; the bytes are not used, and status 1 for an
  // empty list is accepted.
  if (zymavel::fmt_payload(header, &bytes, &length) < 0)
    return false;
  // With fewer than 4 bytes left there is no FEC part to split off.
  if (header->remaining < 4)
    return true;
  if (zymavel::fmt_dec_end(header) != 0)
    return false;
  // After fmt_dec_end the cursor stands behind the audio part, so it is both that part's size and
  // the offset of the FEC packet.
  const size_t audio_size = header->cursor;
  mavel::audio::AudioPacket fec;
  fec.timestamp = packet->timestamp;
  fec.type = mavel::audio::kAudioPacketTypeFec;
  // The FEC bytes must be copied out before the payload is cut below, because header->buffer
  // refers to the bytes being replaced.
  fec.payload.SetData(header->buffer + audio_size,
                      header->size - audio_size);
  packet->SetPayload(packet->payload.cdata(), audio_size);
  // Relabels the remaining part as audio, since the decode-time parse refuses what fmt_is_audio
  // does not accept.
  zymavel::fmt_set_packettype(zymavel::kFmtTypeAudio, packet->payload.data());
  zymavel::frame_s fec_header;
  if (zymavel::fmt_decode(fec.payload.cdata(), fec.payload.size(),
                          &fec_header) != 0) {
    LOG(ERROR) << "Parse Sonq header failed";
    return false;
  }
  return ParseSonqFec(&fec, &fec_header);
}

bool SonqParser::ParseSonqFec(mavel::audio::AudioPacket* packet,
                              zymavel::frame_s* header) {
  packet->type = mavel::audio::kAudioPacketTypeFec;
  const uint8_t* frame = nullptr;
  size_t size = 0;
  if (zymavel::fmt_payload(header, &frame, &size) != 0)
    return false;
  const bool valid = DecodeFecHeader(frame, size, packet->timestamp);
  if (!valid)
    LOG(ERROR) << "Decode FEC Header error observed";
  return valid;
}

bool SonqParser::IsValidFecPacket(const zymavel::FECHeader& h,
                                  const uint8_t* frame,
                                  size_t size) const {
  if (h.frame_type != 1) {
    LOG(ERROR) << "FECDec RS type: " << static_cast<int>(h.frame_type);
    return false;
  }
  if (h.length < 1 || h.length > zymavel::kRsMaxFrameLength) {
    LOG(ERROR) << "FECDec RS Len: " << h.length;
    return false;
  }
  if (h.block_index >= 20) {
    LOG(ERROR) << "FECDec RS Id: " << static_cast<int>(h.block_index);
    return false;
  }
  if (h.k < 1 || h.k > zymavel::kRsMaxSources) {
    LOG(ERROR) << "FECDec RS N: " << static_cast<int>(h.k);
    return false;
  }
  // Keeps the highest block index, k + m - 1, below 20 and thus inside the group's 31 entries.
  if (h.m > 10 || h.k + h.m >= 20) {
    LOG(ERROR) << "FECDec RS M: " << static_cast<int>(h.m);
    return false;
  }
  // The frame must hold the L parity bytes and the trailing sync word, and
  // be one of the group's parity blocks.
  if (size < static_cast<size_t>(h.length) + zymavel::kRsFrameOverhead ||
      h.block_index < h.k || h.block_index >= h.k + h.m) {
    return false;
  }
  if (frame[1] != 'R' && frame[2] != 'S') {
    LOG(ERROR) << "FECDec Decode RS sync word fmt error";
    return false;
  }
  if (frame[h.length + 10] != 'C' && frame[h.length + 11] != 'D') {
    LOG(ERROR) << "FECDec Decode CD sync word fmt error.";
    return false;
  }
  return true;
}

// About 500 ms in packets plus one: 26 at 20 ms, 13 at 40 ms, and 25 until a frame length is
// known.
int SonqParser::Window() const {
  return frame_length_ms_ > 0 ? kFecRatioWindowMs / frame_length_ms_ + 1 : 25;
}

void SonqParser::DropGroup(uint16_t first) {
  groups_.erase(first);
  ready_.erase(first);
}

void SonqParser::DropStaleGroups() {
  // Until audio has been parsed newest_sequence_ is just its initial 0 and says nothing about a
  // group's age.
  if (!seen_audio_)
    return;
  const int frame_ms = frame_length_ms_ > 0 ? frame_length_ms_ : 20;
  // Adds the buffer's capacity in packets, so a group outlives the sources that may still be
  // cached. With 1000 ms and 20 ms frames the limit is 50 + 26 = 76, and a group covering 100 to
  // 103 goes once the newest number passes 179.
  const int limit =
      static_cast<int>(packet_buffer_->max_cache_ms() / frame_ms) + Window();
  for (auto it = groups_.begin(); it != groups_.end();) {
    const uint16_t end =
        static_cast<uint16_t>(it->first + it->second->header().k - 1);
    if (Ahead(newest_sequence_, static_cast<uint16_t>(end + limit))) {
      ready_.erase(it->first);
      it = groups_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = finished_.begin(); it != finished_.end();) {
    if (Ahead(newest_sequence_, static_cast<uint16_t>(*it + limit)))
      it = finished_.erase(it);
    else
      ++it;
  }
}

void SonqParser::StoreSource(FecGroup* group,
                             uint16_t first,
                             const mavel::audio::AudioPacket& packet) {
  const zymavel::FECHeader& g = group->header();
  // A number before the group wraps to a large value and fails the k test: 99 - 100 becomes 65535.
  const int position =
      static_cast<uint16_t>(packet.metadata.sequence_number - first);
  const size_t size = packet.payload.size();
  if (position >= g.k || size == 0 || size > kMaxGroupPacketSize)
    return;
  zymavel::FECHeader entry;
  entry.length = g.length;
  entry.k = g.k;
  entry.m = g.m;
  entry.first_sequence = first;
  // The group's frame type was checked to be 1, so copying it marks the entry as filled.
  entry.frame_type = g.frame_type;
  entry.block_index = static_cast<uint8_t>(position);
  entry.timestamp_ms = 0;
  group->Store(position, entry, packet.payload.cdata(), size);
}

void SonqParser::StoreBufferedSources(uint16_t first, FecGroup* group) {
  for (const mav_webrtc::Packet* p :
       packet_buffer_->CheckNotLost(first, group->header().k)) {
    if (p->packet)
      StoreSource(group, first, *p->packet);
  }
}

bool SonqParser::DecodeFecHeader(const uint8_t* frame,
                                 size_t size,
                                 uint32_t timestamp_ms) {
  // Guards the fixed header reads below; the length-dependent reads are checked in
  // IsValidFecPacket.
  if (!frame || size < static_cast<size_t>(zymavel::kRsFrameOverhead))
    return false;
  zymavel::FECHeader header;
  header.frame_type = frame[0];
  header.length = static_cast<uint16_t>(frame[3] << 8 | frame[4]);
  header.block_index = frame[5];
  header.k = frame[6];
  header.m = frame[7];
  // A parity frame's number is the group start plus its index among the parity blocks, so all
  // frames of a group give the same key. With k = 4, block 4 numbered 100 and block 5 numbered 101
  // both yield 100. The cast wraps a negative result into 16 bits.
  header.first_sequence = static_cast<uint16_t>(
      header.k + (frame[8] << 8 | frame[9]) - header.block_index);
  header.timestamp_ms = timestamp_ms;
  if (!IsValidFecPacket(header, frame, size))
    return false;
  // Recorded before the group checks, so the reported ratio follows valid frames even when no
  // group is opened for them.
  last_valid_header_ = header;
  has_valid_header_ = true;

  // Runs before the lookup, because it may erase the very group the iterator would point to.
  DropStaleGroups();
  const uint16_t first = header.first_sequence;
  auto it = groups_.find(first);
  bool created = false;
  if (it == groups_.end()) {
    if (finished_.count(first))
      return true;
    // A group far ahead of the stream would wait for packets the buffer
    // does not hold yet; it is not opened.
    if (seen_audio_ &&
        Ahead(first, static_cast<uint16_t>(newest_sequence_ + Window()))) {
      return true;
    }
    it = groups_.emplace(first, std::make_unique<FecGroup>()).first;
    created = true;
  }
  FecGroup* group = it->second.get();
  group->set_header(header);
  group->Store(header.block_index, header, frame + 10, header.length);
  // Only a new group needs the sources that arrived earlier; later ones are added by
  // TryRecoverPackets.
  if (created)
    StoreBufferedSources(first, group);
  if (group->CheckFecDec())
    ready_.insert(first);
  return true;
}

// Expects the packet to have been handled already, as the group checks look into the packet
// buffer. A null or FEC packet skips the source step but still triggers clean-up and recovery. The
// result is true whenever groups remain after the clean-up, even if none was ready;
// HasRecoveredPackets tells whether anything was rebuilt.
bool SonqParser::TryRecoverPackets(mavel::audio::AudioPacket* packet) {
  if (groups_.empty())
    return false;
  if (packet && packet->type != mavel::audio::kAudioPacketTypeFec) {
    const uint16_t sequence = packet->metadata.sequence_number;
    for (auto it = groups_.begin(); it != groups_.end();) {
      FecGroup* group = it->second.get();
      const uint16_t first = it->first;
      if (group->IsGroupMember(sequence)) {
        const int k = group->header().k;
        // Nothing is missing, so the group is dropped without a finished mark; a later FEC frame
        // may open it again, and Recover then marks it.
        if (static_cast<int>(packet_buffer_->CheckNotLost(first, k).size()) ==
            k) {
          ready_.erase(first);
          it = groups_.erase(it);
          continue;
        }
        StoreSource(group, first, *packet);
        if (group->CheckFecDec())
          ready_.insert(first);
      }
      ++it;
    }
    if (groups_.empty())
      return false;
  }
  if (const mav_webrtc::Packet* oldest_packet = packet_buffer_->PeekNextPacket()) {
    const int w = Window();
    const uint16_t oldest = oldest_packet->packet_sequence_number;
    for (auto it = groups_.begin(); it != groups_.end();) {
      // Groups the playout has left behind are useless: with first 100, k 4 and a window of 26,
      // the group goes once the oldest buffered packet is past 129.
      const uint16_t end = static_cast<uint16_t>(
          it->first + it->second->header().k + w - 1);
      if (Ahead(oldest, end)) {
        ready_.erase(it->first);
        it = groups_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = finished_.begin(); it != finished_.end();) {
      if (Ahead(oldest, static_cast<uint16_t>(*it + w)))
        it = finished_.erase(it);
      else
        ++it;
    }
    if (groups_.empty())
      return false;
  }
  // Each ready group gets one attempt and is erased whatever the outcome. ready_ is cleared only
  // after the loop, so its iteration stays valid.
  for (const uint16_t first : ready_) {
    auto it = groups_.find(first);
    if (it == groups_.end())
      continue;
    Recover(first, it->second.get());
    groups_.erase(it);
  }
  ready_.clear();
  return true;
}

void SonqParser::Recover(uint16_t first, FecGroup* group) {
  const zymavel::FECHeader header = group->header();
  const int k = header.k;
  const size_t length = header.length;
  bool present[zymavel::kRsMaxSources] = {};
  for (const mav_webrtc::Packet* p : packet_buffer_->CheckNotLost(first, k)) {
    const uint16_t position =
        static_cast<uint16_t>(p->packet_sequence_number - first);
    // The bound keeps an unexpected position from writing outside the array.
    if (position < k)
      present[position] = true;
  }
  int missing[zymavel::kRsMaxSources];
  int missing_count = 0;
  for (int i = 0; i < k; ++i) {
    if (!present[i])
      missing[missing_count++] = i;
  }
  if (missing_count == 0) {
    finished_.insert(first);
    return;
  }
  // A failed decode leaves no finished mark, so a further FEC frame can open the group anew.
  if (!group->DoFecDec())
    return;
  finished_.insert(first);
  uint8_t block[kRsBlockSize];
  memset(block, 0, sizeof(block));
  // Decoded blocks lie L bytes apart, not kRsBlockSize: with k = 4 and L = 200 the last source
  // starts at 600. It serves as the time reference for the whole group.
  memcpy(block, group->output() + (k - 1) * length, length);
  zymavel::frame_s reference;
  if (zymavel::fmt_decode(block, length, &reference) != 0) {
    char text[80];
    snprintf(text, sizeof(text), "%u,%u) seq:%u ts:%u",
             static_cast<unsigned>(header.k), static_cast<unsigned>(header.m),
             static_cast<unsigned>(first),
             static_cast<unsigned>(header.timestamp_ms));
    LOG(WARNING) << "decode fec failed fec info:" << text;
    return;
  }
  mavel::audio::AudioPacketMetadata ref;
  ref.codec_format = mavel::audio::kAudioCodecFormatOpus;
  ref.frame_length_ms = 20;
  ref.timestamp_in_samples = 0;
  ref.sample_rate = 48000;
  ref.channels = 1;
  ref.sequence_number = 0;
  // The result is ignored on purpose of the defaults above: a header with an unsupported codec or
  // frame size leaves those two fields as preset, while the timestamp is taken in either case.
  ParseMetadata(reference, &ref);
  const uint32_t group_ts = header.timestamp_ms;
  for (int n = 0; n < missing_count; ++n) {
    const uint8_t* bytes = group->output() + missing[n] * length;
    memset(block, 0, sizeof(block));
    memcpy(block, bytes, length);
    auto packet = std::make_unique<mavel::audio::AudioPacket>();
    zymavel::frame_s parsed;
    zymavel::fmt_decode(block, length, &parsed);
    ConvertSonqAudioInfo(packet.get(), &parsed, false);
    packet->type = mavel::audio::kAudioPacketTypeFec;
    // All L bytes are kept, padding included; the length prefix inside lets the decode-time parse
    // find the codec frame.
    packet->payload.SetData(bytes, length);
    const uint32_t ref_ts = ref.timestamp_in_samples;
    const uint32_t own_ts = packet->metadata.timestamp_in_samples;
    const uint32_t rate = static_cast<uint32_t>(ref.sample_rate);
    uint32_t ms;
    // Also keeps a rate of 0 away from the divisions below.
    if ((ref_ts == 0 && group_ts == 0) || rate == 0) {
      ms = ref_ts;
    } else if (mavel::AheadOf<uint32_t>(own_ts, ref_ts)) {
      ms = group_ts + (own_ts - ref_ts) * 1000u / rate;
    } else {
      // Shifts the group's millisecond time by the sample distance to the reference. With group
      // time 5000, reference 96000 and own 94080 at 48000 Hz, 1920 samples are 40 ms and the
      // packet gets 4960. Subtracting the smaller value first keeps the unsigned difference small.
      ms = group_ts - (ref_ts - own_ts) * 1000u / rate;
    }
    packet->timestamp = ms;
    recovered_.push_back(std::move(packet));
  }
}

}  // namespace audio
}  // namespace vexa
