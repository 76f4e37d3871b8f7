#include "sdk/live/player/player.h"

namespace mavel {
namespace live {

std::string CacheParams::ToString() const {
  return "force:" + std::to_string(force ? 1 : 0) +
         " min:" + std::to_string(min) + " max:" + std::to_string(max) +
         " target:" + std::to_string(target);
}

std::string Config::ToString() const {
  std::string s =
      "[url:" + url +
      " enable_realtime:" + std::to_string(enable_realtime ? 1 : 0) +
      "][enable_mete_data:" + std::to_string(enable_meta_data ? 1 : 0) +
      "][audio_decoder_type:" + std::to_string(audio_decoder_type) +
      "][connect_timeout_ms:" + std::to_string(connect_timeout_ms) +
      "][read_timeout_ms:" + std::to_string(read_timeout_ms) +
      "][write_timeout_ms:" + std::to_string(write_timeout_ms) +
      "][retry_limits:" + std::to_string(retry_limits) +
      "][retry_intervals_ms:" + std::to_string(retry_intervals_ms) +
      "][flv_session_key:" + flv_session_key + "][quor_domain:" + quor_domain +
      "][prefer_ip_stack:" + std::to_string(prefer_ip_stack) + "][header:";
  for (const auto& [key, value] : header)
    s += " key:" + key + " value:" + value;
  return s + "]";
}

}  // namespace live
}  // namespace mavel
