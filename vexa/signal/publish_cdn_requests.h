// The requests that relay a local stream to the CDN: through the media
// servers' own CDN (start and stop, the stream named by the MD5 of room,
// user and stream kind) and to an external push URL (start and stop).
// Built on the signal manager's sequence.
#ifndef VEXA_SIGNAL_PUBLISH_CDN_REQUESTS_H_
#define VEXA_SIGNAL_PUBLISH_CDN_REQUESTS_H_

#include <stdint.h>

#include <string>

#include "vexa/signal/signal_request_base.h"

namespace vexa {

class StartPublishCdnRequest : public SignalRequest<0x2029> {
 public:
  using SignalRequest::SignalRequest;
  class Builder
      : public C2SRequestBuilder<Builder, StartPublishCdnRequest, 34> {
   public:
    Builder& SetStreamId(const std::string& stream_id);
    Builder& SetStreamType(uint32_t stream_type);
    Builder& SetUserId(const std::string& user_id);
    Builder& SetStringRoomId(const std::string& room_id);
    StartPublishCdnRequest Build();

   private:
    uint32_t stream_type_ = 2;
    std::string user_id_;
    std::string room_id_;
  };
};

class StopPublishCdnRequest : public SignalRequest<0x202B> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, StopPublishCdnRequest, 35> {
   public:
    Builder& SetStreamType(uint32_t stream_type);
    Builder& SetUserId(const std::string& user_id);
    Builder& SetStringRoomId(const std::string& room_id);
    StopPublishCdnRequest Build();

   private:
    uint32_t stream_type_ = 2;
    std::string user_id_;
    std::string room_id_;
  };
};

// The external push's fields, in the message the builder's constructor
// creates at body field 1.
template <typename Derived, typename Request, int BodyTag>
class ThirdPartyCdnBuilder
    : public C2SRequestBuilder<Derived, Request, BodyTag> {
 public:
  // Also stamps the request time.
  Derived& SetAppId(uint32_t app_id);
  Derived& SetBizid(uint32_t biz_id);
  Derived& SetUrl(const std::string& url);
  // "main" for the big stream, "aux" for any other.
  Derived& SetStreamType(uint32_t stream_type);

 protected:
  ThirdPartyCdnBuilder();
  mavel::pb::PbBase* cdn() const { return cdn_.get(); }

 private:
  scoped_refptr<mavel::pb::PbBase> cdn_;
};

class StartPublishThirdPartyCdnRequest : public SignalRequest<0x2021> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public ThirdPartyCdnBuilder<Builder,
                                              StartPublishThirdPartyCdnRequest,
                                              28> {
   public:
    Builder& SetStreamId(const std::string& stream_id);
  };
};

class StopPublishThirdPartyCdnRequest : public SignalRequest<0x2023> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public ThirdPartyCdnBuilder<Builder,
                                              StopPublishThirdPartyCdnRequest,
                                              29> {};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_PUBLISH_CDN_REQUESTS_H_
