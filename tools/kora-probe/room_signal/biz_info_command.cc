// biz-info: runs the business-info parser over the business information on
// standard input with the given join parameters and prints the result and
// the rewritten parameters, one KEY=VALUE line each.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/internal/biz_info_parser.h"

namespace kora_probe {

namespace {

bool ParseU32(const std::string& text, uint32_t* out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  const unsigned long long v = strtoull(text.c_str(), &end, 10);
  if (*end || v > 0xFFFFFFFFull || text[0] == '-')
    return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

const char* Opt(const mav_base::Optional<std::string>& v) {
  return v ? v->c_str() : "none";
}

}  // namespace

int RunBizInfo(const std::vector<std::string>& args) {
  vexa::VexaInitParams params;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size())
      return UsageError("biz-info");
    const std::string& flag = args[i];
    const std::string& value = args[i + 1];
    bool ok = true;
    if (flag == "--push-mode")
      ok = ParseU32(value, &params.push_mode);
    else if (flag == "--main-id")
      params.user_define_main_stream_id = value;
    else if (flag == "--record-id")
      params.user_define_record_id = value;
    else if (flag == "--room-id")
      ok = ParseU32(value, &params.room_id);
    else if (flag == "--recv-mode")
      ok = ParseU32(value, &params.recv_mode);
    else
      ok = false;
    if (!ok)
      return UsageError("biz-info");
  }
  params.business_info = ReadStdin();
  const vexa::BizInfoParser parser("[biz-info]");
  const vexa::BizInfoParser::Result r = parser.CheckAndUpdateBussInfo(&params);
  printf(
      "code=%d\nmessage=%s\nserver_audio_mix=%d\nmain_stream_id=%s\n"
      "aux_stream_id=%s\nroom_id=%u\nstr_room_id=%s\nrecv_mode=%u\n"
      "buss_info=%s\n",
      r.code, r.message.c_str(), r.server_audio_mix ? 1 : 0,
      Opt(r.main_stream_id), Opt(r.aux_stream_id), params.room_id,
      params.str_room_id.c_str(), params.recv_mode,
      params.business_info.c_str());
  return 0;
}

}  // namespace kora_probe
