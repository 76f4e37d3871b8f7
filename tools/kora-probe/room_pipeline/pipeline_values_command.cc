// kora-probe pipeline-values: answers one line per input line about the
// room API's values: resolution sizes, the pipeline's conversion tables,
// log names, stream-type validity, record defaults and monitor events.
#include <stdint.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/optional.h"
#include "base/strings/string_number_conversions.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"
#include "vexa/internal/ntp_reliability.h"

namespace kora_probe {

namespace {

namespace internal = mavel::vexa::internal;
namespace pipeline = mavel::vexa;

// The clock function takes no arguments, so the time given on a report line reaches it through
// this global.
int64_t g_ntp_us = 0;
int64_t ProbeNtpTimestamp() {
  return g_ntp_us;
}

bool ParseInt(const std::string& text, int64_t* out) {
  return mav_base::StringToInt64(text, out);
}

// The answer of `conv FUNCTION IN`; false for an unknown function or input.
bool Convert(const std::string& function, const std::string& in, int64_t* out) {
  std::vector<int64_t> values;
  std::istringstream split(in);
  // Splits at commas, so "3,4" gives two values. Any part that is not a number fails the whole
  // input.
  for (std::string part; std::getline(split, part, ',');) {
    int64_t v = 0;
    if (!ParseInt(part, &v))
      return false;
    values.push_back(v);
  }
  if (function == "ToVexaAVStatusChangeReason") {
    // The only conversion that takes a pair: the status first, then the reason.
    if (values.size() != 2)
      return false;
    *out = pipeline::ToVexaAVStatusChangeReason(
        static_cast<::vexa::StreamOutputStatus::Status>(values[0]),
        static_cast<::vexa::StreamOutputStatus::StatusChangeReason>(values[1]));
    return true;
  }
  if (values.size() != 1)
    return false;
  const int64_t v = values[0];
  // Signed enumerations take the low 32 bits, as a caller's int would.
  const auto api = [v] { return static_cast<int32_t>(v); };
  // The same input can differ between the two: -1 stays -1 through api but becomes 4294967295
  // through engine.
  const auto engine = [v] { return static_cast<uint32_t>(v); };
  // The part after the slash picks the overload. The C++ functions share a name and differ only in
  // their argument type, so the cast here decides which table is exercised.
  if (function == "ToVideoStreamType/engine") {
    *out =
        pipeline::ToVideoStreamType(static_cast<::vexa::StreamType>(engine()));
  } else if (function == "ToVideoStreamType/api") {
    *out = pipeline::ToVideoStreamType(
        static_cast<internal::VexaVideoStreamType>(api()));
  } else if (function == "ToVexaStreamType/engine") {
    *out =
        pipeline::ToVexaStreamType(static_cast<::vexa::StreamType>(engine()));
  } else if (function == "ToVexaStreamType/video") {
    *out = pipeline::ToVexaStreamType(
        static_cast<mavel::video::VideoStreamType>(api()));
  } else if (function == "TransferVexaVideoStreamType") {
    *out = pipeline::TransferVexaVideoStreamType(
        static_cast<internal::VexaVideoStreamType>(api()));
  } else if (function == "VexaAudioQualityToAudioQuality") {
    *out = pipeline::VexaAudioQualityToAudioQuality(
        static_cast<internal::VexaAudioQuality>(api()));
  } else if (function == "VexaAppSceneToAppScene") {
    *out = pipeline::VexaAppSceneToAppScene(
        static_cast<internal::VexaAppScene>(api()));
  } else if (function == "TransferVexaLogLevel") {
    *out = pipeline::TransferVexaLogLevel(
        static_cast<internal::VexaLogLevel>(api()));
  } else if (function == "TransferVexaVideoQosPreference") {
    *out = pipeline::TransferVexaVideoQosPreference(
        static_cast<internal::VexaVideoQosPreference>(api()));
  } else if (function == "ToVexaAVStatusType") {
    *out = pipeline::ToVexaAVStatusType(
        static_cast<::vexa::StreamOutputStatus::Status>(engine()));
  } else {
    // An unknown function leaves *out unset, so callers must not use it after false.
    return false;
  }
  return true;
}

// The text of `name TYPE VALUE`; false for an unknown type.
bool Name(const std::string& type, int32_t v, std::string* text) {
  // The value is cast without a range check, so a number outside the enumeration reaches the
  // naming function as well. False means only that the type word is unknown.
  if (type == "role")
    *text = internal::RoleTypeToString(static_cast<internal::VexaRoleType>(v));
  else if (type == "scene")
    *text = internal::SceneTypeToString(static_cast<internal::VexaAppScene>(v));
  else if (type == "quality")
    *text = internal::AudioQualityToString(
        static_cast<internal::VexaAudioQuality>(v));
  else if (type == "stream")
    *text = internal::VideoStreamTypeToString(
        static_cast<internal::VexaVideoStreamType>(v));
  else if (type == "qos_mode")
    *text = internal::VexaQosControlModeToString(
        static_cast<internal::VexaQosControlMode>(v));
  else if (type == "qos_pref")
    *text = internal::VexaVideoQosPreferenceToString(
        static_cast<internal::VexaVideoQosPreference>(v));
  else if (type == "res_mode")
    *text = internal::VideoResolutionModeToString(
        static_cast<internal::VexaVideoResolutionMode>(v));
  else if (type == "play_type")
    *text = internal::AudiencePlayTypeToString(
        static_cast<internal::VexaAudiencePlayType>(v));
  else
    return false;
  return true;
}

// The defaults of a record by its type name; false for an unknown one.
bool Defaults(const std::string& record, std::string* text) {
  // Each branch prints a freshly constructed temporary, so the text shows what the record's
  // default constructor leaves in its fields. A new record type can be asked for only once it has
  // a branch here.
  if (record == "VexaParams")
    *text = internal::VexaParams().ToDebugString();
  else if (record == "VexaSwitchRoomConfig")
    *text = internal::VexaSwitchRoomConfig().ToDebugString();
  else if (record == "VexaNetworkQosParam")
    *text = internal::VexaNetworkQosParam().ToDebugString();
  else if (record == "VexaVideoEncParams")
    *text = internal::VexaVideoEncParams().ToDebugString();
  else if (record == "VexaQualityInfo")
    *text = internal::VexaQualityInfo().ToDebugString();
  else if (record == "VexaVolumeInfo")
    *text = internal::VexaVolumeInfo().ToDebugString();
  else if (record == "VexaLocalStatistics")
    *text = internal::VexaLocalStatistics().ToDebugString();
  else if (record == "VexaRemoteStatistics")
    *text = internal::VexaRemoteStatistics().ToDebugString();
  else if (record == "VexaStatistics")
    *text = internal::VexaStatistics().ToDebugString();
  else if (record == "VexaAudioRecordingParams")
    *text = internal::VexaAudioRecordingParams().ToDebugString();
  else if (record == "VexaLocalRecordingParams")
    *text = internal::VexaLocalRecordingParams().ToDebugString();
  else if (record == "VexaImageBuffer")
    *text = internal::VexaImageBuffer().ToDebugString();
  else
    return false;
  return true;
}

// A uint32 or "-".
bool ParseOptional(const std::string& text, mav_base::Optional<uint32_t>* out) {
  // Absent and zero are different inputs: "-" clears the optional, while "0" sets it to zero.
  if (text == "-") {
    *out = mav_base::nullopt;
    return true;
  }
  uint32_t v = 0;
  if (!mav_base::StringToUint(text, &v))
    return false;
  *out = v;
  return true;
}

// The inverse of ParseOptional, so an absent value prints in the same form as it was typed.
std::string OptionalText(const mav_base::Optional<uint32_t>& v) {
  return v.has_value() ? std::to_string(v.value()) : std::string("-");
}

// One answer line, or empty for a line it does not understand.
std::string Answer(const std::vector<std::string>& w) {
  // Needs at least one word, which the caller ensures by skipping blank lines. An empty result can
  // serve as the error signal because every successful answer begins with its op. The word counts
  // are strict: a known op with a word too many matches no branch and ends at the last return.
  const std::string& op = w[0];
  if (op == "size" && w.size() == 3) {
    int64_t code = 0;
    int64_t mode = 0;
    if (!ParseInt(w[1], &code) || !ParseInt(w[2], &mode))
      return std::string();
    // Both numbers are parsed as 64 bits and then cut to 32, so a code of 4294967296 asks about
    // code 0.
    internal::VexaVideoSize size = internal::VexaVideoResolutionToSize(
        static_cast<internal::VexaVideoResolution>(static_cast<int32_t>(code)),
        static_cast<internal::VexaVideoResolutionMode>(
            static_cast<int32_t>(mode)));
    // Echoes the words as typed, not the values after the cut, so an answer can be matched to its
    // question.
    return "size code=" + w[1] + " mode=" + w[2] +
           " width=" + std::to_string(size.width) +
           " height=" + std::to_string(size.height);
  }
  if (op == "conv" && w.size() == 3) {
    int64_t out = 0;
    if (!Convert(w[1], w[2], &out))
      return std::string();
    return "conv " + w[1] + " in=" + w[2] + " out=" + std::to_string(out);
  }
  if (op == "name" && w.size() == 3) {
    int64_t v = 0;
    std::string text;
    // The name is looked up only when the number has parsed.
    if (!ParseInt(w[2], &v) || !Name(w[1], static_cast<int32_t>(v), &text))
      return std::string();
    return "name " + w[1] + " value=" + w[2] + " text=" + text;
  }
  if (op == "valid" && w.size() == 2) {
    int64_t v = 0;
    if (!ParseInt(w[1], &v))
      return std::string();
    const bool ok = internal::IsValidStreamType(
        static_cast<internal::VexaVideoStreamType>(static_cast<int32_t>(v)));
    return "valid value=" + w[1] + " ok=" + (ok ? "1" : "0");
  }
  if (op == "defaults" && w.size() == 2) {
    std::string text;
    if (!Defaults(w[1], &text))
      return std::string();
    return "defaults " + w[1] + " " + text;
  }
  // The words are id, text, first, second and stream, with an optional ntp_us=N as the seventh.
  if (op == "report" && (w.size() == 6 || w.size() == 7)) {
    uint32_t id = 0;
    uint32_t stream = 0;
    mav_base::Optional<uint32_t> first;
    mav_base::Optional<uint32_t> second;
    // Cleared for every report, so a time given on one line does not carry over to the next.
    g_ntp_us = 0;
    if (w.size() == 7) {
      // The prefix is 7 characters long, so "ntp_us=1500000" parses "1500000". The time must be in
      // place before CreateEventReport is called below, as the clock function returns whatever is
      // stored at that moment.
      if (w[6].rfind("ntp_us=", 0) != 0 ||
          !mav_base::StringToInt64(w[6].substr(7), &g_ntp_us)) {
        return std::string();
      }
    }
    // The id and stream must be present as numbers, while the two middle parameters may be "-".
    // The text word is not parsed at all: a word of two quote marks stands for an empty text,
    // which splitting at whitespace could not produce, and for the same reason a text cannot
    // contain spaces.
    if (!mav_base::StringToUint(w[1], &id) || !ParseOptional(w[3], &first) ||
        !ParseOptional(w[4], &second) ||
        !mav_base::StringToUint(w[5], &stream)) {
      return std::string();
    }
    ::vexa::EventReport report = pipeline::CreateEventReport(
        id, w[2] == "\"\"" ? std::string() : w[2], first, second,
        static_cast<::vexa::StreamType>(stream));
    // Everything after "report" is read from the finished record rather than from the input words,
    // so the line shows what CreateEventReport did with them.
    return "report id=" + std::to_string(report.event_id) +
           " time_ms=" + std::to_string(report.time_ms) +
           " text=" + report.message + " first=" + OptionalText(report.param1) +
           " second=" + OptionalText(report.param2) +
           " stream=" + std::to_string(report.value);
  }
  return std::string();
}

}  // namespace

int RunPipelineValues(const std::vector<std::string>& args) {
  // Checked before the clock is replaced, so this early return has nothing to restore.
  if (!args.empty())
    return UsageError("pipeline-values");
  // The network time is the probe's own: none unless a line gives one.
  ::vexa::internal::SetNtpTimestampFunction(&ProbeNtpTimestamp);
  // One bad line turns the result to 1 for good, but the lines after it are still answered.
  int result = 0;
  // All input is read before the first answer is printed, so a caller must close its end of the
  // pipe before waiting for output.
  std::istringstream in(ReadStdin());
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> words;
    std::istringstream split(line);
    // Extraction skips runs of spaces and tabs, so no word is ever empty.
    for (std::string word; split >> word;)
      words.push_back(word);
    // Blank lines get no answer, so answers pair up with the non-blank lines only.
    if (words.empty())
      continue;
    std::string answer = Answer(words);
    if (answer.empty()) {
      // Repeats the raw line with its original spacing, not the split words.
      answer = "error " + line;
      result = 1;
    }
    printf("%s\n", answer.c_str());
  }
  ::vexa::internal::SetNtpTimestampFunction(nullptr);
  return result;
}

}  // namespace kora_probe
