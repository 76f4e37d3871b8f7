// ServerArqResponse: the client's answer to a server ARQ request (0x2107):
// the state of every packet the server asked for. Frames by itself: head
// type 4 with the S2C response header, body tag 15. Built on the signal
// manager's sequence.
#ifndef VEXA_SIGNAL_SERVER_ARQ_RESPONSE_H_
#define VEXA_SIGNAL_SERVER_ARQ_RESPONSE_H_

#include <stdint.h>

#include <vector>

#include "mavel_base/core/buffer.h"
#include "vexa/internal/internal_types.h"
#include "vexa/signal/s2c_response_header.h"

namespace vexa {

class ServerArqResponse {
 public:
  static constexpr int kCmd = 0x2107;
  static constexpr int kBodyTag = 15;

  class Builder {
   public:
    Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    virtual ~Builder();

    Builder& SetSdkAppId(uint32_t sdk_app_id);
    // `header` must outlive Build.
    Builder& SetHeader(const S2CResponseHeader* header);
    Builder& SetArqResponse(
        const std::vector<internal::ArqResponseData>& responses);

    ServerArqResponse Build();

   private:
    uint32_t sdk_app_id_ = 0;
    const S2CResponseHeader* header_ = nullptr;
    scoped_refptr<mavel::pb::PbEncoder> payload_;
  };

  ServerArqResponse(ServerArqResponse&&) = default;
  const mavel::Buffer& buffer() const { return buffer_; }
  mavel::Buffer TakeBuffer() { return std::move(buffer_); }

 private:
  explicit ServerArqResponse(mavel::Buffer buffer)
      : buffer_(std::move(buffer)) {}

  mavel::Buffer buffer_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_SERVER_ARQ_RESPONSE_H_
