// The cloud-mixing requests that go by signalling: start (or change) a
// mixing session with its output settings and input users, and stop it.
// Built on the signal manager's sequence.
#ifndef VEXA_SIGNAL_MIXED_TRANSCODING_REQUESTS_H_
#define VEXA_SIGNAL_MIXED_TRANSCODING_REQUESTS_H_

#include <stdint.h>

#include <string>

#include "vexa/mixed_transcoding/mixed_transcoding_config.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {

class StartMixedTranscodingRequest : public SignalRequest<0x2025> {
 public:
  using SignalRequest::SignalRequest;
  class Builder
      : public C2SRequestBuilder<Builder, StartMixedTranscodingRequest, 32> {
   public:
    // The room of input users that name none; call it first.
    Builder& SetStringRoomId(const std::string& room_id);
    Builder& SetMixedTranscodingConfig(const MixedTranscodingConfig& config,
                                       const std::string& session_id,
                                       bool is_new);

   private:
    std::string room_id_;
  };
};

class StopMixedTranscodingRequest : public SignalRequest<0x2027> {
 public:
  using SignalRequest::SignalRequest;
  class Builder
      : public C2SRequestBuilder<Builder, StopMixedTranscodingRequest, 33> {
   public:
    Builder& SetMixedTranscodingInfo(const std::string& session_id, bool flag);
  };
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MIXED_TRANSCODING_REQUESTS_H_
