// The messages of publishing a local or mixed stream to CDN addresses or to
// another room: the start, update and stop requests of a publishing task,
// the answer to a start and the server's push of a CDN stream's state. The
// start and update requests share their encoder, mixing and address
// messages (PublishCdnStreamRequestUtils), the start placing them three
// field numbers higher. Built and read on the signal manager's sequence.
#ifndef VEXA_SIGNAL_PUBLISH_CDN_STREAM_REQUESTS_H_
#define VEXA_SIGNAL_PUBLISH_CDN_STREAM_REQUESTS_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "vexa/internal/publish_records.h"
#include "vexa/signal/signal_body_reader.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {

class PublishCdnStreamRequestUtils {
 public:
  // Writes the shared messages into `encoder`: at 4 to 8 for an update, at
  // 7 to 11 for a start.
  static void SetPublishCdnStreamConfig(
      bool is_update,
      mavel::pb::PbBase* encoder,
      MixStreamSeiMode sei_mode,
      const std::string& user_id,
      const PublishTarget& target,
      const StreamEncoderParam& encoder_param,
      const std::shared_ptr<StreamMixingConfig>& mixing_config);
  // The audio and video parameter messages at `tag`; nothing when the
  // parameters leave the stream without audio (or video).
  static void SetAudioParam(mavel::pb::PbBase* encoder,
                            int32_t tag,
                            const PublishTarget& target,
                            const StreamEncoderParam& encoder_param,
                            const StreamMixingConfig* mixing_config);
  static void SetVideoParam(mavel::pb::PbBase* encoder,
                            int32_t tag,
                            MixStreamSeiMode sei_mode,
                            const std::string& user_id,
                            const PublishTarget& target,
                            const StreamEncoderParam& encoder_param,
                            const StreamMixingConfig* mixing_config);
  // The numeric room id in decimal when not 0, else the string room id.
  static std::string GetRoomId(const VexaUser& user);
  // Modes 3 and 4 mix on the server.
  static bool IsNeedTranscodingMode(uint32_t mode);
};

class StartPublishCdnStreamRequest : public SignalRequest<0x2033> {
 public:
  using SignalRequest::SignalRequest;
  class Builder
      : public C2SRequestBuilder<Builder, StartPublishCdnStreamRequest, 47> {
   public:
    Builder& SetUserInfo(const std::string& user_id,
                         const std::string& room_id_text,
                         bool numeric_room_id);
    Builder& SetEnableNtpSync(bool enable);
    Builder& SetSequenceNumber(uint64_t sequence_number);
    // Writes the SDK app id assigned before this call.
    Builder& SetPublishCdnStreamConfig(
        MixStreamSeiMode sei_mode,
        const std::string& session_id,
        const PublishTarget& target,
        const StreamEncoderParam& encoder_param,
        const std::shared_ptr<StreamMixingConfig>& mixing_config);

   private:
    std::string user_id_;
  };
};

class UpdatePublishCdnStreamRequest : public SignalRequest<0x2035> {
 public:
  using SignalRequest::SignalRequest;
  class Builder
      : public C2SRequestBuilder<Builder, UpdatePublishCdnStreamRequest, 48> {
   public:
    Builder& SetUserInfo(const std::string& user_id);
    Builder& SetEnableNtpSync(bool enable);
    Builder& SetSequenceNumber(uint64_t sequence_number);
    Builder& SetPublishCdnStreamConfig(
        MixStreamSeiMode sei_mode,
        const std::string& task_id,
        const PublishTarget& target,
        const StreamEncoderParam& encoder_param,
        const std::shared_ptr<StreamMixingConfig>& mixing_config);

   private:
    std::string user_id_;
  };
};

class StopPublishCdnStreamRequest : public SignalRequest<0x2037> {
 public:
  using SignalRequest::SignalRequest;
  class Builder
      : public C2SRequestBuilder<Builder, StopPublishCdnStreamRequest, 49> {
   public:
    Builder& SetTaskId(const std::string& task_id);
  };
};

// The answer 0x2034 to a start.
class StartPublishCdnStreamResponse : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2034;
  static constexpr int kBodyTag = 45;
  StartPublishCdnStreamResponse() : SignalBodyReader(kBodyTag) {}

  // Empty when absent.
  std::string GetTaskId() const;
};

// The server push 0x2039.
class PublishCdnStreamStateRequest : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2039;
  static constexpr int kBodyTag = 50;
  PublishCdnStreamStateRequest() : SignalBodyReader(kBodyTag) {}

  std::string GetPublishUrl() const;
  // 0 when absent.
  int32_t GetPublishCdnStreamState() const;
  std::string GetErrorMsg() const;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_PUBLISH_CDN_STREAM_REQUESTS_H_
