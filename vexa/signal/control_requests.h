// The media-control messages: the client's subscription and video control
// (key-frame requests, reference-picture acknowledgements), the server's
// streaming-control push (QoS controls and jitter-buffer parameters), and
// the split-packet push with the client's answer to it. Built and read on
// the signal manager's sequence.
#ifndef VEXA_SIGNAL_CONTROL_REQUESTS_H_
#define VEXA_SIGNAL_CONTROL_REQUESTS_H_

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "mavel_base/core/buffer.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/neteq_params.h"
#include "vexa/internal/user_info.h"
#include "vexa/qos/control_options.h"
#include "vexa/signal/s2c_response_header.h"
#include "vexa/signal/signal_body_reader.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {

class SubscribeRequest : public SignalRequest<0x2015> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, SubscribeRequest, 19> {
   public:
    // One entry per user, in tinyid order: the media wanted of it.
    Builder& SetSubscription(const std::set<UserInfo>& users);
  };
};

class VideoControlRequest : public SignalRequest<0x200B> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, VideoControlRequest, 7> {
   public:
    // One of the two per request.
    Builder& SetKeyFrameRequest(
        const std::vector<internal::StreamSource>& sources);
    Builder& SetRpsAck(const std::vector<internal::RpsAck>& acks);
  };
};

// The server push 0x2100.
class StreamingControlRequest : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2100;
  static constexpr int kBodyTag = 9;
  StreamingControlRequest() : SignalBodyReader(kBodyTag) {}

  ControlOptions GetControlOptions();
  bool HasCacheParams();
  CacheParams GetCacheParams();
  bool HasNetEQParams();
  NetEQParams GetNetEQParams();
};

// The server push 0x2300: one piece of a message split across packets.
class SubPacketRequest : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2300;
  static constexpr int kBodyTag = 13;
  SubPacketRequest() : SignalBodyReader(kBodyTag) {}

  uint32_t GetPacketGroupId() const;
  uint32_t GetPacketTotalCount() const;
  uint32_t GetPacketIndex() const;
  std::string GetPacketBody() const;
};

// The client's answer 0x2301 to a piece. Frames by itself: head type 4 with
// the S2C response header, body tag 13.
class SubPacketResponse {
 public:
  static constexpr int kCmd = 0x2301;
  static constexpr int kBodyTag = 13;

  class Builder {
   public:
    Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    virtual ~Builder();

    Builder& SetSdkAppId(uint32_t sdk_app_id);
    // `header` must outlive Build.
    Builder& SetHeader(const S2CResponseHeader* header);
    Builder& SetPacketGroupId(uint32_t group_id);
    Builder& SetPacketIndex(uint32_t index);

    SubPacketResponse Build();

   private:
    uint32_t sdk_app_id_ = 0;
    const S2CResponseHeader* header_ = nullptr;
    scoped_refptr<mavel::pb::PbEncoder> payload_;
  };

  SubPacketResponse(SubPacketResponse&&) = default;
  const mavel::Buffer& buffer() const { return buffer_; }
  mavel::Buffer TakeBuffer() { return std::move(buffer_); }

 private:
  explicit SubPacketResponse(mavel::Buffer buffer)
      : buffer_(std::move(buffer)) {}

  mavel::Buffer buffer_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_CONTROL_REQUESTS_H_
