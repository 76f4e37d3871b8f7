#include "sdk/common/irisel_config/irisel_config_parser.h"

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"

namespace mavel {

// static
std::string IriselConfigParser::DefaultConfig(
    const std::vector<std::string>& whitelist) {
  mav_base::Value config(mav_base::Value::Type::DICTIONARY);
  config.SetIntKey(kBasicUpdateFrequency, 60);
  config.SetBoolKey(kDatareportEnable, true);
  mav_base::Value list(mav_base::Value::Type::LIST);
  for (const std::string& keyword : whitelist)
    list.Append(mav_base::Value(keyword));
  config.SetKey(kDatareportDnsWhitelist, std::move(list));
  config.SetKey(kTarnAudioJitterbufferNormalAccelerateFactor,
                mav_base::Value(1.02));
  config.SetKey(kTarnAudioJitterbufferFastAccelerateFactor,
                mav_base::Value(1.1));
  config.SetIntKey(kTarnAudioJitterbufferMinCacheTime, 1000);
  config.SetBoolKey(kTarnAudioJitterbufferForceUpdateCacheTime, false);
  config.SetIntKey(kTarnAudioJitterbufferMaxCacheTime, 5000);
  config.SetIntKey(kTarnAudioJitterbufferBlockThreshold, 800);
  config.SetIntKey(kQuorAudioJitterbufferMinCacheTime, 500);
  config.SetIntKey(kQuorAudioJitterbufferMaxCacheTime, 1500);
  config.SetIntKey(kQuorAudioJitterbufferBlockThreshold, 800);
  config.SetIntKey(kLiveVideoMediaCodecReusing, 0);
  config.SetIntKey(kLiveAudioHardwareDecoderPlayThreadCostThreshold, 1700);
  std::string text;
  mav_base::JSONWriter::Write(config, &text);
  return text;
}

bool IriselConfigParser::Parser(const std::string& text) {
  value_ = mav_base::JSONReader::Read(text, mav_base::JSON_PARSE_RFC, 200);
  if (value_ && value_->is_dict())
    return true;
  value_.reset();
  return false;
}

const mav_base::Value* IriselConfigParser::Find(const std::string& key) const {
  return value_ ? value_->FindKey(key) : nullptr;
}

mav_base::Optional<uint32_t> IriselConfigParser::GetUint32(
    const std::string& key) const {
  const mav_base::Value* v = Find(key);
  if (!v || !v->is_int())
    return mav_base::nullopt;
  return static_cast<uint32_t>(v->GetInt());
}

mav_base::Optional<bool> IriselConfigParser::GetBool(
    const std::string& key) const {
  const mav_base::Value* v = Find(key);
  if (!v)
    return mav_base::nullopt;
  if (v->is_bool())
    return v->GetBool();
  if (v->is_int() && (v->GetInt() == 0 || v->GetInt() == 1))
    return v->GetInt() == 1;
  return mav_base::nullopt;
}

mav_base::Optional<double> IriselConfigParser::GetDouble(
    const std::string& key) const {
  const mav_base::Value* v = Find(key);
  if (!v)
    return mav_base::nullopt;
  if (v->is_int() || v->is_double())
    return v->GetDouble();
  if (v->is_uint32())
    return static_cast<double>(v->GetUint32());
  if (v->is_int64())
    return static_cast<double>(v->GetInt64());
  if (v->is_uint64())
    return static_cast<double>(v->GetUint64());
  return mav_base::nullopt;
}

mav_base::Optional<std::vector<std::string>>
IriselConfigParser::GetStringInfolist(const std::string& key) const {
  if (key.empty())
    return mav_base::nullopt;
  const mav_base::Value* v = Find(key);
  if (!v || !v->is_list())
    return mav_base::nullopt;
  std::vector<std::string> out;
  for (const mav_base::Value& item : v->GetList()) {
    if (item.is_string())
      out.push_back(item.GetString());
  }
  return out;
}

}  // namespace mavel
