// Custom messages on the access server's channel (head type 5): the
// client's own message (0x2401) and its answer to a pushed one (0x2404).
// Both builders write the channel header and frame by themselves. Built on
// the signal manager's sequence.
#ifndef VEXA_SIGNAL_CUSTOM_MESSAGE_REQUEST_H_
#define VEXA_SIGNAL_CUSTOM_MESSAGE_REQUEST_H_

#include <stdint.h>

#include <string>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/pb_encoder.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {

// The channel-header setters both custom-message builders share.
template <typename Derived>
class ChannelMessageBuilder {
 public:
  ChannelMessageBuilder(const ChannelMessageBuilder&) = delete;
  ChannelMessageBuilder& operator=(const ChannelMessageBuilder&) = delete;
  virtual ~ChannelMessageBuilder() = default;

  Derived& SetStreamId(uint32_t stream_id) { return U32(1, stream_id); }
  Derived& SetSeq(uint32_t seq) {
    seq_ = seq;
    return U32(2, seq);
  }
  Derived& SetTinyId(uint64_t tinyid) {
    header_->SetUInt64(4, tinyid);
    return self();
  }
  Derived& SetRoomId(uint32_t room_id) { return U32(5, room_id); }
  Derived& SetRoomIndex(uint32_t room_index) { return U32(6, room_index); }
  Derived& SetLocationId(uint32_t location_id) { return U32(7, location_id); }
  Derived& SetReliable(bool reliable) {
    header_->SetBool(9, reliable);
    return self();
  }
  Derived& SetOrdered(bool ordered) {
    header_->SetBool(10, ordered);
    return self();
  }
  Derived& SetStreamSeq(uint32_t stream_seq) { return U32(11, stream_seq); }
  Derived& SetSdkAppId(uint32_t sdk_app_id) {
    sdk_app_id_ = sdk_app_id;
    return self();
  }

 protected:
  explicit ChannelMessageBuilder(int cmd);

  // Head {1: int32 5, 6: channel header}; body {1: int32 app id,
  // 17: `payload`}.
  mavel::Buffer Frame(const scoped_refptr<mavel::pb::PbEncoder>& payload);

  uint32_t seq() const { return seq_; }
  mavel::pb::PbEncoder* header() const { return header_.get(); }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  Derived& U32(int32_t tag, uint32_t value) {
    header_->SetUInt32(tag, value);
    return self();
  }

  uint32_t seq_ = 0;
  uint32_t sdk_app_id_ = 0;
  scoped_refptr<mavel::pb::PbEncoder> header_;
};

class CustomMessageRequest : public SignalRequest<0x2401> {
 public:
  static constexpr int kBodyTag = 17;
  using SignalRequest::SignalRequest;

  class Builder : public ChannelMessageBuilder<Builder> {
   public:
    Builder();
    ~Builder() override;

    Builder& SetMessage(const std::string& message);
    CustomMessageRequest Build();

   private:
    scoped_refptr<mavel::pb::PbEncoder> body_;
  };
};

class CustomMessagePushResponse {
 public:
  static constexpr int kCmd = 0x2404;

  class Builder : public ChannelMessageBuilder<Builder> {
   public:
    Builder();
    ~Builder() override;

    Builder& SetReturnCode(int32_t code);
    Builder& SetReturnMsg(const std::string& message);
    // The pushed message's sender, stream id and stream sequence.
    Builder& SetBodyTinyId(uint64_t tinyid);
    Builder& SetBodyStreamId(uint32_t stream_id);
    Builder& SetBodyStreamSeq(uint32_t stream_seq);

    CustomMessagePushResponse Build();

   private:
    scoped_refptr<mavel::pb::PbEncoder> body_;
  };

  CustomMessagePushResponse(CustomMessagePushResponse&&) = default;
  const mavel::Buffer& buffer() const { return buffer_; }
  mavel::Buffer TakeBuffer() { return std::move(buffer_); }

 private:
  explicit CustomMessagePushResponse(mavel::Buffer buffer)
      : buffer_(std::move(buffer)) {}

  mavel::Buffer buffer_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_CUSTOM_MESSAGE_REQUEST_H_
