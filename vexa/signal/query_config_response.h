// QueryConfigResponse: reads the bare body of a signal server's answer to
// the configuration query (0x3004) into the server configuration records,
// each starting from its defaults and taking only the fields present. Read
// within one task on the signal manager's sequence.
#ifndef VEXA_SIGNAL_QUERY_CONFIG_RESPONSE_H_
#define VEXA_SIGNAL_QUERY_CONFIG_RESPONSE_H_

#include "base/optional.h"
#include "mavel_base/core/pb_base.h"
#include "mavel_base/core/server_config.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/server_records.h"
#include "vexa/signal/signal_body_reader.h"

namespace vexa {

class QueryConfigResponse : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x3004;

  QueryConfigResponse() : SignalBodyReader(kBare) {}
  ~QueryConfigResponse() override;

  // Each: the default record when its section is absent (where the table
  // says so), none when the section does not decode.
  mav_base::Optional<LogUploadConfig> GetLogUploadConfig();
  mav_base::Optional<mavel::ServerAudioPlayConfig> GetAudioPlayConfig();
  // Always a record: the defaults with what sections 2 and 3 hold.
  mav_base::Optional<mavel::ServerVideoConfig> GetVideoConfig();
  mav_base::Optional<mavel::ServerAudioConfig> GetAudioConfig();
  mav_base::Optional<ServerQosConfig> GetQosConfig();
  mav_base::Optional<mavel::ServerBaseConfig> GetBaseConfig();
  mav_base::Optional<internal::ServerStreamEncodeConfig>
  GetStreamEncodeConfig();
  mav_base::Optional<mavel::ServerExtraAbilityConfig> GetExtraAbilityConfig();

  // The parts of the audio section.
  mavel::AudioConfigCommon GetAudioConfigCommon(mavel::pb::PbBase* audio);
  mavel::AudioConfigiOS GetAudioConfigiOS(mavel::pb::PbBase* audio);
  mavel::AudioConfigAndroid GetAudioConfigAndroid(mavel::pb::PbBase* audio);
  mavel::AudioConfigWindows GetAudioConfigWindows(mavel::pb::PbBase* audio);

 private:
  enum class Section { kAbsent, kBroken, kPresent };
  Section GetSection(int32_t tag, mavel::pb::PbBase** message);
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_QUERY_CONFIG_RESPONSE_H_
