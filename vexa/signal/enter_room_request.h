// EnterRoomRequest: the request that enters the room on the access server
// (command 0x2001, body tag 2), with the client's platform, abilities and
// receive modes. Its builder writes its own request header, which adds the
// access key and token and always sends room index and location id as 0.
// Built and taken on the signal manager's sequence.
#ifndef VEXA_SIGNAL_ENTER_ROOM_REQUEST_H_
#define VEXA_SIGNAL_ENTER_ROOM_REQUEST_H_

#include <stdint.h>

#include <string>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/pb_encoder.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {

// Why the client enters (again).
enum EnterRoomReason : int32_t {
  kEnterRoomReasonApi = 1,
  kEnterRoomReasonSwitchNetType = 2,
  kEnterRoomReasonChangeRole = 3,
  kEnterRoomReasonTimeout = 4,
  kEnterRoomReasonChangeRoleError = 5,
  kEnterRoomReasonRedirect = 6,
};

class EnterRoomRequest : public SignalRequest<0x2001> {
 public:
  static constexpr int kBodyTag = 2;

  using SignalRequest::SignalRequest;

  class Builder {
   public:
    Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    virtual ~Builder();

    Builder& SetSdkAppId(uint32_t sdk_app_id);
    Builder& SetSeq(uint32_t seq);
    Builder& SetToken(const std::string& token);
    Builder& SetKey(const std::string& key);
    Builder& SetTinyId(uint64_t tinyid);
    Builder& SetRoomId(uint32_t room_id);
    // Not written when empty.
    Builder& SetRoomId(const std::string& room_id);
    Builder& SetUserId(const std::string& user_id);
    Builder& SetPlatformSettings(const internal::PlatformSettings& settings);
    // Also writes whether video arrives without being asked for (modes 1
    // and 3).
    Builder& SetVideoRecvMode(int32_t mode);
    Builder& SetAuxRecvMode(int32_t mode);
    // Not written when empty.
    Builder& SetBussinessInfo(const std::string& info);
    Builder& SetAbilityOptions(scoped_refptr<mavel::pb::PbEncoder> options);
    Builder& SetRpsEnabled(uint32_t enabled);
    Builder& SetUnlimitedGop(uint32_t unlimited_gop);
    // Not written when the configuration's application id is 0.
    Builder& SetCdnPublishingSettings(const ThirdPartyCdnConfig& config);
    Builder& SetInvisibility(uint32_t invisible);
    Builder& SetRoomType(uint32_t room_type);
    Builder& SetReason(int32_t reason);

    EnterRoomRequest Build();

   private:
    uint32_t sdk_app_id_ = 0;
    uint32_t seq_ = 0;
    scoped_refptr<mavel::pb::PbEncoder> header_;
    scoped_refptr<mavel::pb::PbEncoder> payload_;
  };
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_ENTER_ROOM_REQUEST_H_
