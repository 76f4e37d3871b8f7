#include "tools/kora-probe/room_signal/mix_probe_util.h"

#include <fstream>
#include <sstream>

#include "tools/kora-probe/json_probe_util.h"

namespace kora_probe {

namespace {

// Reads the numbers of one record until the first refusal, which it keeps.
class NumberReader {
 public:
  NumberReader(const mav_base::Value& dict, std::string* error)
      : dict_(dict), error_(error) {}

  template <typename T>
  NumberReader& Read(const char* key, T* out) {
    if (!error_->empty() || !dict_.is_dict())
      return *this;
    const mav_base::Value* v = dict_.FindKey(key);
    if (!v)
      return *this;
    if (v->is_bool()) {
      *out = v->GetBool() ? 1 : 0;
      return *this;
    }
    T value{};
    if (!GetJsonNumber(*v, &value)) {
      *error_ = std::string("\"") + key + "\" is not a number that fits";
      return *this;
    }
    *out = value;
    return *this;
  }
  NumberReader& Read(const char* key, bool* out) {
    uint32_t flag = *out ? 1 : 0;
    Read(key, &flag);
    *out = flag != 0;
    return *this;
  }
  bool ok() const { return error_->empty(); }

 private:
  const mav_base::Value& dict_;
  std::string* const error_;
};

}  // namespace

bool ReadTextFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return true;
}

bool MixU32(const mav_base::Value& dict,
            const char* key,
            uint32_t* out,
            std::string* error) {
  return NumberReader(dict, error).Read(key, out).ok();
}

std::string MixString(const mav_base::Value& dict, const char* key) {
  if (!dict.is_dict())
    return std::string();
  const std::string* s = dict.FindStringKey(key);
  return s ? *s : std::string();
}

bool MixIdentityFromJson(const mav_base::Value& v,
                         vexa::MixedTranscodingUserInfo* out,
                         std::string* error) {
  vexa::MixedTranscodingUserInfo id;
  if (!NumberReader(v, error).Read("app_id", &id.app_id).ok())
    return false;
  id.room_id = MixString(v, "room_id");
  id.user_id = MixString(v, "user_id");
  id.user_sig = MixString(v, "user_sig");
  id.private_map_key = MixString(v, "private_map_key");
  *out = id;
  return true;
}

bool MixConfigFromJson(const mav_base::Value& v,
                       vexa::MixedTranscodingConfig* out,
                       std::string* error) {
  vexa::MixedTranscodingConfig c;
  NumberReader numbers(v, error);
  numbers.Read("mixed_mode", &c.mixed_mode)
      .Read("app_id", &c.app_id)
      .Read("biz_id", &c.biz_id)
      .Read("width", &c.width)
      .Read("height", &c.height)
      .Read("video_bitrate", &c.video_bitrate)
      .Read("framerate", &c.framerate)
      .Read("gop", &c.gop)
      .Read("color", &c.color)
      .Read("sample_rate", &c.sample_rate)
      .Read("audio_bitrate", &c.audio_bitrate)
      .Read("channels", &c.channels)
      .Read("audio_codec", &c.audio_codec);
  c.background_image = MixString(v, "background_image");
  c.stream_id = MixString(v, "stream_id");
  c.background_url = MixString(v, "background_url");
  c.extra = MixString(v, "extra");
  const mav_base::Value* users = v.is_dict() ? v.FindListKey("users") : nullptr;
  if (users) {
    for (const mav_base::Value& u : users->GetList()) {
      vexa::MixedUserConfig m;
      m.room_id = MixString(u, "room_id");
      m.user_id = MixString(u, "user_id");
      NumberReader(u, error)
          .Read("user_type", &m.user_type)
          .Read("layer", &m.layer)
          .Read("is_pure_audio", &m.is_pure_audio)
          .Read("input_type", &m.input_type)
          .Read("stream_type", &m.stream_type)
          .Read("x", &m.x)
          .Read("y", &m.y)
          .Read("width", &m.width)
          .Read("height", &m.height)
          .Read("render_mode", &m.render_mode)
          .Read("sound_level", &m.sound_level);
      m.input_stream = MixString(u, "input_stream");
      m.image = MixString(u, "image");
      c.users.push_back(m);
    }
  }
  if (!numbers.ok())
    return false;
  *out = c;
  return true;
}

bool MixRemoteUsersFromJson(const mav_base::Value* v,
                            std::vector<vexa::UserInfo>* out,
                            std::string* error) {
  std::vector<vexa::UserInfo> users;
  if (v && v->is_list()) {
    for (const mav_base::Value& u : v->GetList()) {
      vexa::UserInfo info;
      NumberReader(u, error)
          .Read("tinyid", &info.tinyid)
          .Read("media_state", &info.media_state);
      info.user_id = MixString(u, "user_id");
      users.push_back(info);
    }
  }
  if (!error->empty())
    return false;
  *out = std::move(users);
  return true;
}

}  // namespace kora_probe
