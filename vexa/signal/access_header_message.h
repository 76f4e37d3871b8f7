// AccessHeaderMessage: reads the head message of a frame received from the
// access server (the room server): the message type and the header nested
// for that type. The header classes share the nested message they read; a
// missing or undecodable header reads every field as absent. Plain values,
// used within one task on the signal manager's sequence.
#ifndef VEXA_SIGNAL_ACCESS_HEADER_MESSAGE_H_
#define VEXA_SIGNAL_ACCESS_HEADER_MESSAGE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/pb_base.h"
#include "net/base/ip_endpoint.h"

namespace vexa {

// Message types of the access server's head (tag 1).
enum AccessMessageType : int32_t {
  kAccessC2SRequest = 1,
  kAccessC2SResponse = 2,
  kAccessS2CRequest = 3,
  kAccessS2CResponse = 4,
  kAccessChannelMessage = 5,
};

// The header of a server response to a client request (head tag 3).
class AccessC2SResponse {
 public:
  explicit AccessC2SResponse(scoped_refptr<mavel::pb::PbBase> message)
      : message_(std::move(message)) {}

  uint32_t GetSeq() const;
  uint32_t GetCmd() const;
  uint64_t GetTinyid() const;
  int32_t GetErrorCode() const;
  // "unknown" when absent.
  std::string GetErrorReason() const;
  // Both the address (tag 6) and the port (tag 7) are present.
  bool HasClientIP() const;
  // The client's address as the server sees it; the address value holds the
  // first byte in its lowest 8 bits.
  mav_net::IPEndPoint GetClientIP() const;

 private:
  scoped_refptr<mavel::pb::PbBase> message_;
};

// The header of a server request (head tag 4).
class AccessS2CRequest {
 public:
  explicit AccessS2CRequest(scoped_refptr<mavel::pb::PbBase> message)
      : message_(std::move(message)) {}

  uint32_t GetSeq() const;
  uint32_t GetCmd() const;
  uint64_t GetTinyid() const;
  uint32_t GetRoomId() const;
  uint32_t GetRoomIndex() const;

 private:
  scoped_refptr<mavel::pb::PbBase> message_;
};

// Tags of the channel header, which the custom-message builders also write.
enum ChannelHeaderTag : int32_t {
  kChannelHeaderStreamId = 1,
  kChannelHeaderSeq = 2,
  kChannelHeaderCmd = 3,
  kChannelHeaderTinyId = 4,
  kChannelHeaderRoomId = 5,
  kChannelHeaderRoomIndex = 6,
  kChannelHeaderLocationId = 7,
  kChannelHeaderReliable = 9,
  kChannelHeaderOrdered = 10,
  kChannelHeaderStreamSeq = 11,
  kChannelHeaderReturnCode = 100,
  kChannelHeaderReturnMessage = 101,
};

// The header of a channel (custom) message (head tag 6).
class AccessChannelHeader {
 public:
  explicit AccessChannelHeader(scoped_refptr<mavel::pb::PbBase> message)
      : message_(std::move(message)) {}

  uint32_t GetStreamId() const;
  uint32_t GetSeq() const;
  int32_t GetCmd() const;
  uint64_t GetTinyid() const;
  uint32_t GetRoomIndex() const;
  bool GetReliable() const;
  bool GetOrdered() const;
  uint32_t GetStreamSeq() const;
  int32_t GetReturnCode() const;

 private:
  scoped_refptr<mavel::pb::PbBase> message_;
};

class AccessHeaderMessage {
 public:
  AccessHeaderMessage();
  AccessHeaderMessage(const AccessHeaderMessage&) = delete;
  AccessHeaderMessage& operator=(const AccessHeaderMessage&) = delete;
  ~AccessHeaderMessage();

  // Decodes the head bytes into a fresh message; false when they do not
  // decode (no bytes included).
  bool Init(const void* data, size_t length);

  int32_t GetType() const;
  bool HasC2SResponse();
  AccessC2SResponse GetC2SResponse();
  bool HasS2CRequest();
  AccessS2CRequest GetS2CRequest();
  bool HasChannelHeader();
  AccessChannelHeader GetChannelHeader();

 private:
  // A nested header, decoded on first use and kept, so a broken one is not
  // parsed again on every getter.
  struct Nested {
    bool looked_up = false;
    scoped_refptr<mavel::pb::PbBase> message;
  };
  const scoped_refptr<mavel::pb::PbBase>& GetNested(Nested* nested,
                                                    int32_t tag);

  scoped_refptr<mavel::pb::PbBase> head_;
  Nested c2s_response_;
  Nested s2c_request_;
  Nested channel_header_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_ACCESS_HEADER_MESSAGE_H_
