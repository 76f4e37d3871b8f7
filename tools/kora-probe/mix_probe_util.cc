#include "tools/kora-probe/mix_probe_util.h"

#include <fstream>
#include <sstream>

namespace kora_probe {

bool ReadTextFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return true;
}

uint32_t MixU32(const mav_base::Value& dict, const char* key, uint32_t dflt) {
  if (!dict.is_dict())
    return dflt;
  const mav_base::Value* v = dict.FindKey(key);
  if (!v)
    return dflt;
  if (v->is_int())
    return static_cast<uint32_t>(v->GetInt());
  if (v->is_double())
    return static_cast<uint32_t>(static_cast<int64_t>(v->GetDouble()));
  if (v->is_bool())
    return v->GetBool() ? 1 : 0;
  return dflt;
}

std::string MixString(const mav_base::Value& dict, const char* key) {
  if (!dict.is_dict())
    return std::string();
  const std::string* s = dict.FindStringKey(key);
  return s ? *s : std::string();
}

vexa::MixedTranscodingUserInfo MixIdentityFromJson(const mav_base::Value& v) {
  vexa::MixedTranscodingUserInfo id;
  id.app_id = MixU32(v, "app_id", 0);
  id.room_id = MixString(v, "room_id");
  id.user_id = MixString(v, "user_id");
  id.user_sig = MixString(v, "user_sig");
  id.private_map_key = MixString(v, "private_map_key");
  return id;
}

vexa::MixedTranscodingConfig MixConfigFromJson(const mav_base::Value& v) {
  vexa::MixedTranscodingConfig c;
  c.mixed_mode = MixU32(v, "mixed_mode", c.mixed_mode);
  c.app_id = MixU32(v, "app_id", 0);
  c.biz_id = MixU32(v, "biz_id", 0);
  c.width = MixU32(v, "width", 0);
  c.height = MixU32(v, "height", 0);
  c.video_bitrate = MixU32(v, "video_bitrate", 0);
  c.framerate = MixU32(v, "framerate", 0);
  c.gop = MixU32(v, "gop", 0);
  c.color = MixU32(v, "color", 0);
  c.background_image = MixString(v, "background_image");
  c.sample_rate = MixU32(v, "sample_rate", 0);
  c.audio_bitrate = MixU32(v, "audio_bitrate", 0);
  c.channels = MixU32(v, "channels", 0);
  c.audio_codec = MixU32(v, "audio_codec", 0);
  c.stream_id = MixString(v, "stream_id");
  c.background_url = MixString(v, "background_url");
  c.extra = MixString(v, "extra");
  const mav_base::Value* users = v.is_dict() ? v.FindListKey("users") : nullptr;
  if (users) {
    for (const mav_base::Value& u : users->GetList()) {
      vexa::MixedUserConfig m;
      m.room_id = MixString(u, "room_id");
      m.user_id = MixString(u, "user_id");
      m.user_type = MixU32(u, "user_type", m.user_type);
      m.layer = MixU32(u, "layer", m.layer);
      m.is_pure_audio = MixU32(u, "is_pure_audio", 0) != 0;
      m.input_type = MixU32(u, "input_type", m.input_type);
      m.stream_type = MixU32(u, "stream_type", m.stream_type);
      m.x = MixU32(u, "x", 0);
      m.y = MixU32(u, "y", 0);
      m.width = MixU32(u, "width", 0);
      m.height = MixU32(u, "height", 0);
      m.input_stream = MixString(u, "input_stream");
      m.render_mode = MixU32(u, "render_mode", 0);
      m.sound_level = MixU32(u, "sound_level", m.sound_level);
      m.image = MixString(u, "image");
      c.users.push_back(m);
    }
  }
  return c;
}

std::vector<vexa::UserInfo> MixRemoteUsersFromJson(const mav_base::Value* v) {
  std::vector<vexa::UserInfo> out;
  if (!v || !v->is_list())
    return out;
  for (const mav_base::Value& u : v->GetList()) {
    vexa::UserInfo info;
    info.tinyid = MixU32(u, "tinyid", 0);
    info.user_id = MixString(u, "user_id");
    info.media_state = MixU32(u, "media_state", 0);
    out.push_back(info);
  }
  return out;
}

}  // namespace kora_probe
