// SignalRequestBase: a built signal request, owning its framed bytes and its
// sequence number until the signal manager takes the bytes out to send them.
// RequestBuilderBase: the request-header half of every builder of a client
// request to the access server; the concrete builder adds its payload and
// frames with BuildC2SRequest. Plain values, created, filled and dropped
// within one task on the signal manager's sequence.
#ifndef VEXA_SIGNAL_SIGNAL_REQUEST_BASE_H_
#define VEXA_SIGNAL_SIGNAL_REQUEST_BASE_H_

#include <stdint.h>

#include <utility>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/buffer.h"
#include "mavel_base/core/pb_encoder.h"
#include "vexa/signal/signal_frame.h"

namespace vexa {

class SignalRequestBase {
 public:
  SignalRequestBase(mavel::Buffer buffer, uint32_t seq)
      : buffer_(std::move(buffer)), seq_(seq) {}
  SignalRequestBase(SignalRequestBase&&) = default;
  SignalRequestBase(const SignalRequestBase&) = delete;
  SignalRequestBase& operator=(const SignalRequestBase&) = delete;
  virtual ~SignalRequestBase() = default;

  virtual int GetCmd() const = 0;

  uint32_t GetSeq() const { return seq_; }
  const mavel::Buffer& buffer() const { return buffer_; }
  // Moves the frame out; the request is empty afterwards.
  mavel::Buffer TakeBuffer() { return std::move(buffer_); }

 private:
  mavel::Buffer buffer_;
  const uint32_t seq_;
};

// A request of one command. Request objects come from their builders.
template <int Cmd>
class SignalRequest : public SignalRequestBase {
 public:
  static constexpr int kCmd = Cmd;

  SignalRequest(mavel::Buffer buffer, uint32_t seq)
      : SignalRequestBase(std::move(buffer), seq) {}
  SignalRequest(SignalRequest&&) = default;

  int GetCmd() const override { return Cmd; }
};

// Tags of the request header of a client request.
enum RequestHeaderTag : int32_t {
  kRequestHeaderSeq = 1,
  kRequestHeaderCmd = 2,
  kRequestHeaderTinyId = 3,
  kRequestHeaderRoomId = 4,
  kRequestHeaderRoomIndex = 5,
  kRequestHeaderLocationId = 6,
};

template <typename Derived>
class RequestBuilderBase {
 public:
  RequestBuilderBase(const RequestBuilderBase&) = delete;
  RequestBuilderBase& operator=(const RequestBuilderBase&) = delete;
  virtual ~RequestBuilderBase() = default;

  // Each setter appends to the header: a value set twice is sent twice.
  Derived& SetSeq(uint32_t seq) {
    seq_ = seq;
    header_->SetUInt32(kRequestHeaderSeq, seq);
    return self();
  }
  Derived& SetTinyId(uint64_t tinyid) {
    tinyid_ = tinyid;
    header_->SetUInt64(kRequestHeaderTinyId, tinyid);
    return self();
  }
  Derived& SetRoomId(uint32_t room_id) {
    room_id_ = room_id;
    header_->SetUInt32(kRequestHeaderRoomId, room_id);
    return self();
  }
  Derived& SetRoomIndex(uint32_t room_index) {
    header_->SetUInt32(kRequestHeaderRoomIndex, room_index);
    return self();
  }
  Derived& SetLocationId(uint32_t location_id) {
    header_->SetUInt32(kRequestHeaderLocationId, location_id);
    return self();
  }

  // Assigned directly by the signal manager.
  uint32_t sdk_app_id = 0;

 protected:
  // Writes the command number first, as every request header carries one.
  explicit RequestBuilderBase(int cmd)
      : header_(mavel::pb::PbEncoder::NewTree()) {
    header_->SetInt32(kRequestHeaderCmd, cmd);
  }

  uint32_t seq() const { return seq_; }
  uint64_t tinyid() const { return tinyid_; }
  uint32_t room_id() const { return room_id_; }
  const scoped_refptr<mavel::pb::PbEncoder>& header() const { return header_; }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }

  uint32_t seq_ = 0;
  uint64_t tinyid_ = 0;
  uint32_t room_id_ = 0;
  scoped_refptr<mavel::pb::PbEncoder> header_;
};

// A builder of a client request to the access server whose payload is one
// message at `BodyTag`: the concrete builder fills payload() and inherits
// Build.
template <typename Derived, typename Request, int BodyTag>
class C2SRequestBuilder : public RequestBuilderBase<Derived> {
 public:
  static constexpr int kBodyTag = BodyTag;

  Request Build() {
    return Request(
        BuildC2SRequest(this->header(), payload_, BodyTag, this->sdk_app_id),
        this->seq());
  }

 protected:
  C2SRequestBuilder()
      : RequestBuilderBase<Derived>(Request::kCmd),
        payload_(this->header()->NewInArena()) {}
  explicit C2SRequestBuilder(int cmd)
      : RequestBuilderBase<Derived>(cmd),
        payload_(this->header()->NewInArena()) {}

  mavel::pb::PbEncoder* payload() const { return payload_.get(); }
  const scoped_refptr<mavel::pb::PbEncoder>& payload_encoder() const {
    return payload_;
  }

 private:
  scoped_refptr<mavel::pb::PbEncoder> payload_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_SIGNAL_REQUEST_BASE_H_
