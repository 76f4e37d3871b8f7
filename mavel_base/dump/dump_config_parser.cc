#include "mavel_base/dump/dump_config_parser.h"

#include <math.h>

#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/optional.h"
#include "base/values.h"
#include "mavel_base/cipher/cipher_utils.h"
#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {

namespace {

constexpr int kJsonAllowTrailingCommas = 1;
constexpr int kJsonMaxDepth = 200;

void SetError(std::string* error, std::string text) {
  if (error)
    *error = std::move(text);
}

// A limit: used when it is an integer above 0, capped at `cap`.
void ReadLimit(const mav_base::Value& dict,
               const char* key,
               int32_t cap,
               int32_t* out) {
  const mav_base::Optional<int> value = dict.FindIntKey(key);
  if (value && *value > 0)
    *out = *value > cap ? cap : *value;
}

// "timestamp" as whole seconds, whichever number type the reader chose:
// past 32 bits it is a 64-bit integer, and a double is truncated.
mav_base::Optional<int64_t> ReadTimestamp(const mav_base::Value& dict) {
  const mav_base::Value* value = dict.FindKey("timestamp");
  if (!value)
    return mav_base::nullopt;
  if (value->is_int())
    return static_cast<int64_t>(value->GetInt());
  if (value->is_uint32())
    return static_cast<int64_t>(value->GetUint32());
  if (value->is_int64())
    return value->GetInt64();
  if (value->is_uint64()) {
    // Out of range stands for "far away": expired either way.
    const uint64_t u = value->GetUint64();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                : static_cast<int64_t>(u);
  }
  if (!value->is_double())
    return mav_base::nullopt;
  const double d = value->GetDouble();
  if (!isfinite(d) || d >= 9.2e18)
    return INT64_MAX;
  if (d <= -9.2e18)
    return INT64_MIN;
  return static_cast<int64_t>(d);
}

}  // namespace

// static
const std::vector<std::string>& DumpConfigParser::AllPoints() {
  static const std::vector<std::string>* const points =
      new std::vector<std::string>{
          "video_local_encoded",
          "video_remote_encoded",
          "audio_raw_capture",
          "audio_before_dsp_processed",
          "audio_dsp_processed",
          "audio_user_capture_processed",
          "audio_effects_processed",
          "audio_resampled_for_send",
          "audio_mixed_bgm",
          "audio_mixed_custom_track",
          "audio_mixed_loopback",
          "audio_user_send_stream_processed",
          "audio_loopback_raw_capture",
          "audio_loopback_resampled",
          "audio_loopback_dsp_processed",
          "audio_remote_tracks",
          "audio_user_playout_processed",
          "audio_ear_monitoring",
          "audio_dsp_command",
          "vexa_local_audio_packet",
          "vexa_local_video_packet",
          "vexa_remote_audio_packet",
          "vexa_remote_video_packet",
      };
  return *points;
}

// static
const std::vector<std::string>& DumpConfigParser::LocalAudioDefaults() {
  static const std::vector<std::string>* const points =
      new std::vector<std::string>{"audio_raw_capture",
                                   "audio_before_dsp_processed",
                                   "audio_dsp_processed"};
  return *points;
}

// static
const std::vector<std::string>& DumpConfigParser::RemoteAudioDefaults() {
  static const std::vector<std::string>* const points =
      new std::vector<std::string>{"audio_remote_tracks",
                                   "audio_user_playout_processed"};
  return *points;
}

// static
bool DumpConfigParser::ParseDumpConfig(const std::string& text,
                                       mav_base::Time now,
                                       ConfigInfo* info,
                                       std::string* error) {
  if (text.empty()) {
    SetError(error, "empty content.");
    return false;
  }
  mav_base::Optional<mav_base::Value> root =
      mav_base::JSONReader::Read(text, kJsonAllowTrailingCommas, kJsonMaxDepth);
  if (!root || !root->is_dict()) {
    SetError(error, "invalid content format.");
    return false;
  }
  const mav_base::Optional<int64_t> timestamp = ReadTimestamp(*root);
  if (!timestamp) {
    SetError(error, "timestamp not found in DEBUG file.");
    return false;
  }
  const int64_t now_s = (now - mav_base::Time::UnixEpoch()).InSeconds();
  const int64_t ts = *timestamp;
  // Compared without overflow for timestamps anywhere in 64 bits.
  const bool in_window =
      ts > 0 && ts <= now_s + kMaxTimeS && ts >= now_s - kMaxTimeS;
  if (!in_window) {
    SetError(error, "DEBUG file expired. ts=" + std::to_string(ts));
    return false;
  }

  ReadLimit(*root, "valid_time_s", kMaxTimeS, &info->valid_time_s);
  ReadLimit(*root, "clean_time_s", kMaxTimeS, &info->clean_time_s);
  ReadLimit(*root, "max_storage_kb", kMaxSizeKb, &info->max_storage_kb);
  ReadLimit(*root, "max_single_file_size_kb", kMaxSizeKb,
            &info->max_single_file_size_kb);
  if (info->max_single_file_size_kb > info->max_storage_kb)
    info->max_single_file_size_kb = info->max_storage_kb;

  for (const std::string& point : AllPoints()) {
    if (root->FindBoolKey(point).value_or(false))
      info->points.insert(point);
  }
  const bool audio = root->FindBoolKey("audio").value_or(false);
  if (audio || root->FindBoolKey("local_audio").value_or(false))
    info->points.insert(LocalAudioDefaults().begin(),
                        LocalAudioDefaults().end());
  if (audio || root->FindBoolKey("remote_audio").value_or(false))
    info->points.insert(RemoteAudioDefaults().begin(),
                        RemoteAudioDefaults().end());
  return true;
}

// static
std::string DumpConfigParser::ReadConfigFile(const mav_base::FilePath& path,
                                             const std::string& key_text,
                                             std::string* error) {
  int64_t size = 0;
  if (!mav_base::GetFileSize(path, &size))
    return std::string();
  if (size > kMaxConfigFileSize) {
    SetError(error, "Invalid file size " + std::to_string(size));
    return std::string();
  }
  std::string data;
  if (!mav_base::ReadFileToStringWithMaxSize(
          path, &data, static_cast<size_t>(kMaxConfigFileSize))) {
    data.clear();
  }
  const CopyOnWriteBuffer plain = CipherUtils::RsaPublicDecrypt(
      CopyOnWriteBuffer(data.data(), data.size()), key_text);
  if (plain.size() == 0) {
    SetError(error, "DEBUG file decrypt failed.");
    return std::string();
  }
  return std::string(plain.cdata<char>(), plain.size());
}

}  // namespace mavel
