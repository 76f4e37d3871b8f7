// objc-room-convert CLASS key=value...: builds a fresh object of the class,
// sets the given properties (texts as given, "nil" for nil; numbers;
// rect=x,y,w,h; a text list as a,b; a user as userId,intRoomId,strRoomId),
// converts it with its category and prints the engine record, one
// "field=value" line per field in the record's order (texts quoted, absent
// optionals as "field=unset", nested lists as their sizes).
#import <Foundation/Foundation.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#import "sdk/vexa/objc/vexa_cloud_def.h"
#import "sdk/vexa/objc/vexa_cloud_def_convert.h"
#import "tools/kora-probe/room_objc/objc_room_properties.h"
#include "tools/kora-probe/room_objc/room_objc_commands.h"

namespace kora_probe {

namespace {

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(',', start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos)
      return parts;
    start = end + 1;
  }
}

NSString* Text(const std::string& text) {
  return text == "nil" ? nil : [NSString stringWithUTF8String:text.c_str()];
}

// False when the value does not fit the property.
bool SetProperty(id object,
                 const RoomProperty& property,
                 const std::string& value) {
  NSString* key = [NSString stringWithUTF8String:property.name];
  switch (property.kind) {
    case kText:
      [object setValue:Text(value) forKey:key];
      return true;
    case kNumber:
      [object setValue:(value == "nil" ? nil : @(atoll(value.c_str())))
                forKey:key];
      return true;
    case kFloat:
      [object setValue:@(atof(value.c_str())) forKey:key];
      return true;
    case kU32:
    case kInt:
    case kInteger:
    case kUInteger:
    case kU64:
    case kBool:
      [object setValue:@(atoll(value.c_str())) forKey:key];
      return true;
    case kRect: {
      const std::vector<std::string> parts = SplitList(value);
      if (parts.size() != 4)
        return false;
      [static_cast<VexaWatermark*>(object)
          setRect:zy_shim::CGRectMake(
                      atof(parts[0].c_str()), atof(parts[1].c_str()),
                      atof(parts[2].c_str()), atof(parts[3].c_str()))];
      return true;
    }
    case kArray: {
      NSMutableArray* list = [NSMutableArray array];
      if (!value.empty()) {
        for (const std::string& part : SplitList(value))
          [list addObject:Text(part)];
      }
      [object setValue:list forKey:key];
      return true;
    }
    case kUser: {
      const std::vector<std::string> parts = SplitList(value);
      if (parts.size() != 3)
        return false;
      VexaUser* user = [[[VexaUser alloc] init] autorelease];
      user.userId = Text(parts[0]);
      user.intRoomId = static_cast<UInt32>(atoll(parts[1].c_str()));
      user.strRoomId = Text(parts[2]);
      [object setValue:user forKey:key];
      return true;
    }
    default:
      return false;
  }
}

std::string Q(const std::string& text) {
  return "\"" + text + "\"";
}

template <typename T>
std::string Opt(const mav_base::Optional<T>& value) {
  return value.has_value() ? std::to_string(static_cast<long long>(*value))
                           : "unset";
}

using Fields = std::vector<std::pair<std::string, std::string>>;

void AddUser(Fields* fields,
             const std::string& prefix,
             const vexa::VexaUser& u) {
  fields->push_back({prefix + "user_id", Q(u.user_id)});
  fields->push_back({prefix + "int_room_id", std::to_string(u.int_room_id)});
  fields->push_back({prefix + "str_room_id", Q(u.str_room_id)});
}

void AddCoordinate(Fields* fields, const vexa::MixCoordinate& c) {
  fields->push_back({"x", std::to_string(c.x)});
  fields->push_back({"y", std::to_string(c.y)});
  fields->push_back({"width", std::to_string(c.width)});
  fields->push_back({"height", std::to_string(c.height)});
  fields->push_back({"layer", std::to_string(c.layer)});
}

Fields MixUserFields(const vexa::MixedUserConfig& u) {
  return {{"room_id", Q(u.room_id)},
          {"user_id", Q(u.user_id)},
          {"user_type", std::to_string(u.user_type)},
          {"layer", std::to_string(u.layer)},
          {"is_pure_audio", std::to_string(u.is_pure_audio)},
          {"input_type", std::to_string(u.input_type)},
          {"stream_type", std::to_string(u.stream_type)},
          {"x", std::to_string(u.x)},
          {"y", std::to_string(u.y)},
          {"width", std::to_string(u.width)},
          {"height", std::to_string(u.height)},
          {"input_stream", Q(u.input_stream)},
          {"render_mode", std::to_string(u.render_mode)},
          {"sound_level", std::to_string(u.sound_level)},
          {"image", Q(u.image)}};
}

// The record of each convertible class, as fields.
Fields Convert(const std::string& name, id object) {
  if (name == "VexaVideoEncParam") {
    const auto p = [static_cast<VexaVideoEncParam*>(object) convertToCppParams];
    return {{"video_resolution", Opt(p.video_resolution)},
            {"res_mode", Opt(p.res_mode)},
            {"video_fps", Opt(p.video_fps)},
            {"video_bitrate", Opt(p.video_bitrate)},
            {"min_video_bitrate", Opt(p.min_video_bitrate)},
            {"enable_adjust_resolution", Opt(p.enable_adjust_resolution)},
            {"video_width", Opt(p.video_width)},
            {"video_height", Opt(p.video_height)},
            {"rc_method", Opt(p.rc_method)},
            {"gop", Opt(p.gop)},
            {"min_qp", Opt(p.min_qp)},
            {"max_qp", Opt(p.max_qp)},
            {"strategy", Opt(p.strategy)},
            {"thread_number", Opt(p.thread_number)},
            {"complexity", Opt(p.complexity)}};
  }
  if (name == "VexaRenderParams") {
    const auto p = [static_cast<VexaRenderParams*>(object) convertToCppParams];
    return {{"render_mode", Opt(p.render_mode)},
            {"mirror_mode", Opt(p.mirror_mode)},
            {"rotation", Opt(p.rotation)},
            {"background_color", Opt(p.background_color)}};
  }
  if (name == "VexaNetworkQosParam") {
    const auto p =
        [static_cast<VexaNetworkQosParam*>(object) convertToCppParams];
    return {{"preference", std::to_string(p.preference)},
            {"control_mode", std::to_string(p.control_mode)}};
  }
  if (name == "VexaPublishCDNParam") {
    const auto p =
        [static_cast<VexaPublishCDNParam*>(object) convertToCppParams];
    return {{"app_id", std::to_string(p.app_id)},
            {"biz_id", std::to_string(p.biz_id)},
            {"stream_type", std::to_string(p.stream_type)},
            {"url", Q(p.url)},
            {"stream_id", Q(p.stream_id)}};
  }
  if (name == "VexaMixUser")
    return MixUserFields(
        [static_cast<VexaMixUser*>(object) convertToCppParams]);
  if (name == "VexaTranscodingConfig") {
    const auto p =
        [static_cast<VexaTranscodingConfig*>(object) convertToCppParams];
    return {{"mixed_mode", std::to_string(p.mixed_mode)},
            {"app_id", std::to_string(p.app_id)},
            {"biz_id", std::to_string(p.biz_id)},
            {"width", std::to_string(p.width)},
            {"height", std::to_string(p.height)},
            {"video_bitrate", std::to_string(p.video_bitrate)},
            {"framerate", std::to_string(p.framerate)},
            {"gop", std::to_string(p.gop)},
            {"color", std::to_string(p.color)},
            {"background_image", Q(p.background_image)},
            {"sample_rate", std::to_string(p.sample_rate)},
            {"audio_bitrate", std::to_string(p.audio_bitrate)},
            {"channels", std::to_string(p.channels)},
            {"audio_codec", std::to_string(p.audio_codec)},
            {"stream_id", Q(p.stream_id)},
            {"background_url", Q(p.background_url)},
            {"extra", Q(p.extra)},
            {"users", std::to_string(p.users.size())}};
  }
  if (name == "VexaAudioParallelParams") {
    const auto p =
        [static_cast<VexaAudioParallelParams*>(object) convertToCppParams];
    std::string users;
    for (const std::string& u : p.default_selected_users)
      users += (users.empty() ? "" : ",") + u;
    return {{"max_count", std::to_string(p.max_count)},
            {"default_selected_users", users},
            {"ignore_server_config", std::to_string(p.ignore_server_config)}};
  }
  if (name == "VexaSpeedTestParams") {
    const auto p =
        [static_cast<VexaSpeedTestParams*>(object) convertToCppParams];
    return {
        {"sdk_app_id", std::to_string(p.sdk_app_id)},
        {"user_id", Q(p.user_id)},
        {"user_sig", Q(p.user_sig)},
        {"has_expected_bandwidth", std::to_string(p.has_expected_bandwidth)},
        {"expected_up_bandwidth", std::to_string(p.expected_up_bandwidth)},
        {"expected_down_bandwidth", std::to_string(p.expected_down_bandwidth)}};
  }
  if (name == "VexaPublishCdnUrl") {
    const auto p = [static_cast<VexaPublishCdnUrl*>(object) convertToCppParams];
    return {{"url", Q(p.url)},
            {"is_internal_line", std::to_string(p.is_internal_line)}};
  }
  if (name == "VexaUser") {
    Fields fields;
    AddUser(&fields, "", [static_cast<VexaUser*>(object) convertToCppParams]);
    return fields;
  }
  if (name == "VexaVideoLayout") {
    const auto p = [static_cast<VexaVideoLayout*>(object) convertToCppParams];
    Fields fields;
    AddCoordinate(&fields, p.coordinate);
    fields.push_back({"render_mode", std::to_string(p.render_mode)});
    fields.push_back({"background_color", std::to_string(p.background_color)});
    fields.push_back({"background_url", Q(p.background_url)});
    AddUser(&fields, "fixed_user.", p.fixed_user);
    fields.push_back(
        {"fixed_stream_type", std::to_string(p.fixed_stream_type)});
    return fields;
  }
  if (name == "VexaWatermark") {
    const auto p = [static_cast<VexaWatermark*>(object) convertToCppParams];
    Fields fields = {{"url", Q(p.url)}};
    AddCoordinate(&fields, p.coordinate);
    return fields;
  }
  if (name == "VexaPublishTarget") {
    const auto p = [static_cast<VexaPublishTarget*>(object) convertToCppParams];
    Fields fields = {{"mode", std::to_string(p.mode)},
                     {"cdn_urls", std::to_string(p.cdn_urls.size())}};
    AddUser(&fields, "mix_stream_identity.", p.mix_stream_identity);
    return fields;
  }
  if (name == "VexaStreamEncoderParam") {
    const auto p =
        [static_cast<VexaStreamEncoderParam*>(object) convertToCppParams];
    return {{"width", std::to_string(p->width)},
            {"height", std::to_string(p->height)},
            {"fps", std::to_string(p->fps)},
            {"gop", std::to_string(p->gop)},
            {"video_kbps", std::to_string(p->video_kbps)},
            {"sample_rate", std::to_string(p->sample_rate)},
            {"channels", std::to_string(p->channels)},
            {"audio_kbps", std::to_string(p->audio_kbps)},
            {"audio_codec", std::to_string(p->audio_codec)}};
  }
  if (name == "VexaStreamMixingConfig") {
    const auto p =
        [static_cast<VexaStreamMixingConfig*>(object) convertToCppParams];
    return {{"background_color", std::to_string(p->background_color)},
            {"background_url", Q(p->background_url)},
            {"video_layouts", std::to_string(p->video_layouts.size())},
            {"audio_users", std::to_string(p->audio_users.size())},
            {"watermarks", std::to_string(p->watermarks.size())}};
  }
  return {};
}

}  // namespace

int RunObjcRoomConvert(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("objc-room-convert");
  const RoomClass* cls = FindRoomClass(args[0]);
  if (!cls) {
    fprintf(stderr, "unknown class %s\n", args[0].c_str());
    return 2;
  }
  @autoreleasepool {
    id object = [[[NSClassFromString([NSString stringWithUTF8String:cls->name])
        alloc] init] autorelease];
    for (size_t i = 1; i < args.size(); ++i) {
      const size_t eq = args[i].find('=');
      const RoomProperty* property = nullptr;
      if (eq != std::string::npos) {
        for (const RoomProperty& p : cls->properties) {
          if (args[i].compare(0, eq, p.name) == 0 && strlen(p.name) == eq)
            property = &p;
        }
      }
      if (!property ||
          !SetProperty(object, *property, args[i].substr(eq + 1))) {
        fprintf(stderr, "bad property %s\n", args[i].c_str());
        return UsageError("objc-room-convert");
      }
    }
    const Fields fields = Convert(cls->name, object);
    if (fields.empty()) {
      fprintf(stderr, "%s has no conversion\n", cls->name);
      return 2;
    }
    for (const auto& field : fields)
      printf("%s=%s\n", field.first.c_str(), field.second.c_str());
  }
  return 0;
}

}  // namespace kora_probe
