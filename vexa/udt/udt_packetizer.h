// UdtPacketizer: writes one UDT v3 media packet (audio or video) into a
// buffer sized at construction. The media channels drive it in a fixed
// order: Start, SetUdtHeader, the TLV setters (send time, SVC, custom
// encryption, then for audio the side buffers), SetControlHeader, for video
// SetRtpHeader, SetRtpExtHeader and (index 0) SetFrameHeader, then
// SetPayload and End. Setters return the packetizer so that calls chain.
// The writer trusts its caller: the payload and TLVs must fit the sizes
// given to the constructor and to GetUdtV3ExtHeadLength.
//
// A plain value used on one thread at a time; copies share the buffer
// copy-on-write.
#ifndef VEXA_UDT_UDT_PACKETIZER_H_
#define VEXA_UDT_UDT_PACKETIZER_H_

#include <stddef.h>
#include <stdint.h>

#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {

class UdtPacketizer {
 public:
  // Commands of packets the client sends.
  static constexpr uint16_t kCommandMedia = 1009;
  static constexpr uint16_t kCommandFec = 1011;
  static constexpr uint16_t kCommandRetransmit = 1013;

  // The buffer holds `payload_size` bytes of payload, `ext_length` bytes of
  // TLVs and the headers of the form (room for the largest video headers);
  // `extra_capacity` more bytes are reserved for what encryption adds. The
  // whole capacity is zero-filled: one allocation per packet.
  UdtPacketizer(uint64_t payload_size,
                int extra_capacity,
                uint32_t ext_length,
                bool audio);
  UdtPacketizer(const UdtPacketizer& other);
  UdtPacketizer(UdtPacketizer&& other) noexcept;
  UdtPacketizer& operator=(const UdtPacketizer& other);
  UdtPacketizer& operator=(UdtPacketizer&& other) noexcept;
  ~UdtPacketizer();

  UdtPacketizer& Start();
  // Bytes 1 to 30. The total length written here is the buffer's current
  // size; End corrects it.
  UdtPacketizer& SetUdtHeader(int64_t tinyid,
                              int room_id,
                              int location_id,
                              int command,
                              uint32_t mixed_sequence,
                              uint32_t sequence);
  // 10003 while the network time is reliable, else 10001; the low 16 bits
  // of the network time in milliseconds.
  UdtPacketizer& SetUdtHeaderTlvNtpTimestamp(uint64_t network_time_ms);
  UdtPacketizer& SetUdtHeaderTlvSvcInfo(bool enabled, uint8_t svc);
  UdtPacketizer& SetUdtHeaderTlvCustomEncryption(bool enabled);
  // Nothing for an empty buffer.
  UdtPacketizer& SetUdtHeaderTlvAudioExtendData(
      const mavel::CopyOnWriteBuffer& data,
      udt::Udtv3ExtHeadTlvType type);
  UdtPacketizer& SetControlHeader(uint32_t timestamp,
                                  int stream_type,
                                  int frame_type);
  // The video header; an index at or past `raw_count` makes an FEC packet.
  UdtPacketizer& SetRtpHeader(uint8_t index,
                              uint8_t raw_count,
                              uint8_t fec_count,
                              uint8_t ext_flag,
                              uint8_t frame_index,
                              uint8_t gop_index);
  // The slice item when `slice_count` > 1, then the FEC-kind item.
  UdtPacketizer& SetRtpExtHeader(uint8_t slice_index, uint8_t slice_count);
  UdtPacketizer& SetFrameHeader(uint8_t reference_frame_index,
                                uint8_t rotation,
                                uint8_t profile_and_codec,
                                uint32_t first_packet_sequence,
                                uint32_t zero_padding_bytes);
  UdtPacketizer& SetPayload(const uint8_t* data, size_t length);
  // The end byte after the payload; cuts the buffer there and writes the
  // total length.
  UdtPacketizer& End();

  // Total length = the buffer's size modulo 2^16. A packet past 65,535
  // bytes therefore no longer parses; senders keep under that.
  static void UpdateLength(mavel::CopyOnWriteBuffer* packet);
  static uint32_t GetUdtV3ExtHeadLength(uint32_t custom_encryption,
                                        bool svc,
                                        size_t size_1000,
                                        size_t size_10004,
                                        size_t size_1008);
  static int GetVideoPacketPayloadSize(bool several_slices,
                                       bool first_packet,
                                       int packet_size,
                                       uint32_t ext_length);
  static int GetVideoFecPayloadOffset(bool several_slices,
                                      uint32_t ext_length);
  // Marks the packet as a retransmission (command 1013). The command is
  // part of the encryption nonce: mark before encrypting.
  static void MarkArqFlag(UdtPacketizer* packetizer);
  // Inserts the bandwidth-probe TLV (10006) in front of the TLV block of a
  // finished, possibly encrypted packet; the payload is not authenticated
  // with the header, so an encrypted packet stays valid. False, packet
  // unchanged, when it is not a UDT v3 packet that parses or the four more
  // bytes would not fit its 16-bit lengths.
  static bool MarkBandwidthProbeFlag(mavel::CopyOnWriteBuffer* packet);

  const mavel::CopyOnWriteBuffer& buffer() const { return buffer_; }
  mavel::CopyOnWriteBuffer* mutable_buffer() { return &buffer_; }
  uint32_t mixed_sequence() const { return mixed_sequence_; }
  uint32_t sequence() const { return sequence_; }
  bool is_fec() const { return is_fec_; }
  uint32_t ext_length() const { return ext_length_; }
  uint32_t frame_timestamp() const { return frame_timestamp_; }
  void set_frame_timestamp(uint32_t timestamp) { frame_timestamp_ = timestamp; }

 private:
  size_t PayloadOffset() const;
  void AppendTlv(uint16_t type, const uint8_t* value, size_t length);

  uint64_t payload_size_;
  mavel::CopyOnWriteBuffer buffer_;
  bool audio_;
  bool has_frame_header_ = false;
  bool has_slice_item_ = false;
  uint32_t mixed_sequence_ = 0;
  uint32_t sequence_ = 0;
  bool is_fec_ = false;
  uint32_t ext_length_;
  size_t tlv_position_ = udt::kUdtV3ExtOffset;
  size_t control_header_offset_;
  size_t video_header_offset_;
  size_t ext_items_offset_;
  uint32_t frame_timestamp_ = 0;
};

}  // namespace vexa

#endif  // VEXA_UDT_UDT_PACKETIZER_H_
