// S2CResponseHeader: the header of the client's answer to a server request
// (head tag 5), built by its Builder and kept for the response builders that
// frame it. EmptyResponse: the answer without payload that acknowledges a
// server request. Plain values used within one task on the signal manager's
// sequence.
#ifndef VEXA_SIGNAL_S2C_RESPONSE_HEADER_H_
#define VEXA_SIGNAL_S2C_RESPONSE_HEADER_H_

#include <stdint.h>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/buffer.h"
#include "mavel_base/core/pb_encoder.h"

namespace vexa {

class S2CResponseHeader {
 public:
  class Builder {
   public:
    Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    virtual ~Builder();

    // The server request's sequence number.
    Builder& SetSeq(uint32_t seq);
    // The request's command plus one.
    Builder& SetCmd(uint32_t cmd);
    // The tinyid the server request carried.
    Builder& SetTinyId(uint64_t tinyid);
    Builder& SetRoomIndex(uint32_t room_index);
    Builder& SetLocationId(uint32_t location_id);

    S2CResponseHeader Build();

   private:
    scoped_refptr<mavel::pb::PbEncoder> encoder_;
  };

  const scoped_refptr<mavel::pb::PbEncoder>& encoder() const {
    return encoder_;
  }

 private:
  explicit S2CResponseHeader(scoped_refptr<mavel::pb::PbEncoder> encoder)
      : encoder_(std::move(encoder)) {}

  scoped_refptr<mavel::pb::PbEncoder> encoder_;
};

// Frames an answer to a server request: head {1: int32 4, 5: `header`},
// body {1: uint32 app id, `body_tag`: `payload`}; no payload field when
// `payload` is null. `header` may be null (no field 5).
mavel::Buffer BuildS2CResponseFrame(
    uint32_t sdk_app_id,
    const S2CResponseHeader* header,
    int32_t body_tag,
    const scoped_refptr<mavel::pb::PbEncoder>& payload);

// Frames head {1: int32 4, 5: the header}, body {1: uint32 app id}.
class EmptyResponse {
 public:
  class Builder {
   public:
    Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    virtual ~Builder();

    Builder& SetSdkAppId(uint32_t sdk_app_id);
    // `header` must outlive Build.
    Builder& SetHeader(const S2CResponseHeader* header);

    EmptyResponse Build();

   private:
    uint32_t sdk_app_id_ = 0;
    const S2CResponseHeader* header_ = nullptr;
  };

  EmptyResponse(EmptyResponse&&) = default;
  EmptyResponse& operator=(EmptyResponse&&) = default;

  const mavel::Buffer& buffer() const { return buffer_; }
  mavel::Buffer TakeBuffer() { return std::move(buffer_); }

 private:
  explicit EmptyResponse(mavel::Buffer buffer) : buffer_(std::move(buffer)) {}

  mavel::Buffer buffer_;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_S2C_RESPONSE_HEADER_H_
