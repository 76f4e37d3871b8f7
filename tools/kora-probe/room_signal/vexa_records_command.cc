// vexa-records: the room engine's records from the command line.
//   text FN VALUE...: one VALUE=TEXT line per value through the conversion
//     FN (RoleToString, ..., TransportProtocolToString,
//     GetVideoRotationFromProtoValue, StreamTypeToVideoSupportBitMask).
//   config-text < BODY: a configuration answer body (0x3004) read into the
//     seven parts, their log text on one line, then svc_mask=N.
//   output-state < SCRIPT: one remote user's output state; lines
//     "update TYPE STATUS REASON" and "avail TYPE 0|1", each answered
//     "report status=S reason=R" or "none".
#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/stream_output_state.h"
#include "vexa/internal/stream_type.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"
#include "vexa/signal/query_config_response.h"

namespace kora_probe {

namespace {

bool ParseU32(const std::string& text, uint32_t* out) {
  if (text.empty() || text[0] == '-')
    return false;
  char* end = nullptr;
  const unsigned long long v = strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || v > 0xFFFFFFFFull)
    return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

struct Conversion {
  const char* name;
  std::string (*fn)(uint32_t);
};

const Conversion kConversions[] = {
    {"EnvToString", vexa::EnvToString},
    {"RoleToString", vexa::RoleToString},
    {"StreamTypeToString",
     [](uint32_t v) { return std::string(vexa::StreamTypeToString(v)); }},
    {"StreamTypeToMainString", vexa::StreamTypeToMainString},
    {"RecvModeToString", vexa::RecvModeToString},
    {"PerformanceModeToString", vexa::PerformanceModeToString},
    {"LogUploadModeToString", vexa::LogUploadModeToString},
    {"MediaTypeToString", vexa::MediaTypeToString},
    {"ConnectionStateToString", vexa::ConnectionStateToString},
    {"MixedModeToString",
     [](uint32_t v) { return std::string(vexa::MixedModeToString(v)); }},
    {"MixedInputTypeToString",
     [](uint32_t v) { return std::string(vexa::MixedInputTypeToString(v)); }},
    {"UserTypeToString",
     [](uint32_t v) { return std::string(vexa::UserTypeToString(v)); }},
    {"AudioCodecToString",
     [](uint32_t v) { return std::string(vexa::AudioCodecToString(v)); }},
    {"PublishModeToString", vexa::PublishModeToString},
    {"MixStreamSeiModeToString", vexa::MixStreamSeiModeToString},
    {"TransportProtocolToString", vexa::TransportProtocolToString},
    {"GetVideoRotationFromProtoValue",
     [](uint32_t v) {
       return std::to_string(
           vexa::GetVideoRotationFromProtoValue(static_cast<uint8_t>(v)));
     }},
    {"StreamTypeToVideoSupportBitMask",
     [](uint32_t v) {
       return std::to_string(vexa::StreamTypeToVideoSupportBitMask(v));
     }},
};

int RunText(const std::vector<std::string>& args) {
  if (args.size() < 3)
    return UsageError("vexa-records");
  const Conversion* conversion = nullptr;
  for (const Conversion& c : kConversions) {
    if (args[1] == c.name)
      conversion = &c;
  }
  if (!conversion) {
    fprintf(stderr, "unknown conversion %s\n", args[1].c_str());
    return 2;
  }
  for (size_t i = 2; i < args.size(); ++i) {
    uint32_t value = 0;
    if (!ParseU32(args[i], &value))
      return UsageError("vexa-records");
    // The rotation takes one byte, as the messages carry it.
    if (args[1] == "GetVideoRotationFromProtoValue" && value > 0xFF)
      return UsageError("vexa-records");
    printf("%s=%s\n", args[i].c_str(), conversion->fn(value).c_str());
  }
  return 0;
}

int RunConfigText() {
  const std::string body = ReadStdin();
  vexa::QueryConfigResponse reader;
  // A body that does not decode leaves every reader at its defaults.
  reader.Init(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  vexa::VexaServerConfig config;
  config.audio = reader.GetAudioConfig();
  config.video = reader.GetVideoConfig();
  config.log_upload = reader.GetLogUploadConfig();
  config.audio_play = reader.GetAudioPlayConfig();
  config.qos = reader.GetQosConfig();
  config.base = reader.GetBaseConfig();
  config.extra_ability = reader.GetExtraAbilityConfig();
  printf("%s\n", vexa::VexaServerConfigToString(config).c_str());
  printf("svc_mask=%u\n", vexa::SvcSupportBitMask(config));
  return 0;
}

int RunOutputState() {
  std::istringstream in(ReadStdin());
  vexa::UserStreamOutputState state;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string op;
    if (!(words >> op))
      continue;
    std::vector<std::string> rest;
    std::string word;
    while (words >> word)
      rest.push_back(word);
    vexa::StreamOutputStatus status;
    bool reported = false;
    uint32_t type = 0, s = 0, r = 0;
    if (op == "update" && rest.size() == 3 && ParseU32(rest[0], &type) &&
        ParseU32(rest[1], &s) && ParseU32(rest[2], &r)) {
      status.stream_type = type;
      status.status = s;
      status.reason = r;
      reported = state.UpdateIfNeed(&status);
    } else if (op == "avail" && rest.size() == 2 && ParseU32(rest[0], &type) &&
               (rest[1] == "0" || rest[1] == "1")) {
      status.stream_type = type;
      reported = state.SetAvailable(type, rest[1] == "1", &status);
    } else {
      printf("error=line %d\n", number);
      return 1;
    }
    if (reported)
      printf("report status=%u reason=%u\n", status.status, status.reason);
    else
      printf("none\n");
  }
  return 0;
}

}  // namespace

int RunVexaRecords(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("vexa-records");
  if (args[0] == "text")
    return RunText(args);
  if (args[0] == "config-text" && args.size() == 1)
    return RunConfigText();
  if (args[0] == "output-state" && args.size() == 1)
    return RunOutputState();
  return UsageError("vexa-records");
}

}  // namespace kora_probe
