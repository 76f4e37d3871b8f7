/*
 * Checks how BizInfoParser validates the business information JSON and rewrites it inside
 * VexaInitParams. A table drives the first test: each row fills fresh parameters, runs one call,
 * and compares both the returned result and the parameters changed in place. The second test
 * applies the id setters and the removal in sequence to one parameter object, so each step there
 * depends on the text the previous one left. JSON is compared as plain text, which makes key order
 * and spacing part of the expectation.
 */
#include "vexa/internal/biz_info_parser.h"

#include <string>

#include "gtest/gtest.h"

namespace vexa {
namespace {

// The table fills this by position, so reordering members would shift the values of the rows.
// Trailing members a row omits keep these defaults, for example no numeric room and automatic
// receiving.
struct Input {
  std::string business_info;
  uint32_t push_mode = 1;
  std::string main_id;
  std::string record_id;
  uint32_t room_id = kInvalidRoomId;
  uint32_t recv_mode = kStreamRecvModeAuto;
};

// The defaults describe a successful call that finds nothing. The business information defaults to
// empty, not to "same as the input", so a row whose text must survive has to repeat it.
struct Expected {
  int code = 0;
  std::string message;
  bool server_audio_mix = false;
  // Null means that the result holds no id, which differs from an empty one.
  const char* main_stream_id = nullptr;
  const char* aux_stream_id = nullptr;
  std::string business_info;
  uint32_t room_id = kInvalidRoomId;
  std::string str_room_id;
  uint32_t recv_mode = kStreamRecvModeAuto;
};

// Both overloads give the same form, so an optional id and a literal can be compared directly. The
// quotes keep an absent id ("none") apart from an empty one ("''").
std::string Text(const mav_base::Optional<std::string>& id) {
  return id ? "'" + *id + "'" : "none";
}
std::string Text(const char* id) {
  return id ? "'" + std::string(id) + "'" : "none";
}

TEST(BizInfoParserTest, ChecksAndRewritesTheBusinessInformation) {
  // A refused id gives -3301 yet is still written to the JSON and, for stream ids, returned. The
  // expected keys are in byte order, so "Str_uc_params" comes before "a" whatever order the input
  // had. Push mode 2 appears as "pure_audio_push_mod":1, but only where a "Str_uc_params" object
  // exists or an id creates it.
  struct Case {
    const char* name;
    Input in;
    Expected out;
  } const kCases[] = {
      {"empty stays empty", {}, {}},
      {"pure audio and main id",
       {"", 2, "main-1_a"},
       {0, "", false, "main-1_a", nullptr,
        R"({"Str_uc_params":{"pure_audio_push_mod":1,)"
        R"("userdefine_streamid_main":"main-1_a"}})"}},
      {"main id with a dot refused",
       {"", 1, "a.b"},
       {-3301, "user define main stream id is invalid", false, "a.b", nullptr,
        R"({"Str_uc_params":{"userdefine_streamid_main":"a.b"}})"}},
      {"record id may hold a dot",
       {"", 1, "", "r.1"},
       {0, "", false, nullptr, nullptr,
        R"({"Str_uc_params":{"userdefine_record_id":"r.1"}})"}},
      {"record id with a space refused",
       {"", 1, "", "r 1"},
       {-3301, "user define record id is invalid", false, nullptr, nullptr,
        R"({"Str_uc_params":{"userdefine_record_id":"r 1"}})"}},
      {"group id names the room",
       {R"({"strGroupId":"g1","Role":"x"})"},
       {0, "", false, nullptr, nullptr, "", 0, "g1"}},
      {"group id leaves a numeric room alone",
       {R"({"strGroupId":"g1","k":1})", 1, "", "", 7},
       {0, "", false, nullptr, nullptr, R"({"k":1})", 7, ""}},
      {"not JSON: unchanged, no id check",
       {"{oops", 1, "a.b"},
       {0, "", false, nullptr, nullptr, "{oops"}},
      {"not an object: unchanged",
       {"[1]", 1, ""},
       {0, "", false, nullptr, nullptr, "[1]"}},
      {"ids read back, mix forces audio on",
       {R"({"Str_uc_params":{"userdefine_streamid_main":"m",)"
        R"("userdefine_streamid_aux":"x","enable_server_audio_mix":1}})",
        1, "", "", kInvalidRoomId, kStreamRecvModeVideoOnly},
       {0, "", true, "m", "x",
        R"({"Str_uc_params":{"enable_server_audio_mix":1,)"
        R"("userdefine_streamid_aux":"x","userdefine_streamid_main":"m"}})",
        kInvalidRoomId, "", kStreamRecvModeAuto}},
      {"mix keeps audio only",
       {R"({"Str_uc_params":{"enable_server_audio_mix":1}})", 1, "", "",
        kInvalidRoomId, kStreamRecvModeAudioOnly},
       {0, "", true, nullptr, nullptr,
        R"({"Str_uc_params":{"enable_server_audio_mix":1}})", kInvalidRoomId,
        "", kStreamRecvModeAudioOnly}},
      {"mix off and none becomes audio only only when on",
       {R"({"Str_uc_params":{"enable_server_audio_mix":0}})", 1, "", "",
        kInvalidRoomId, kStreamRecvModeNone},
       {0, "", false, nullptr, nullptr,
        R"({"Str_uc_params":{"enable_server_audio_mix":0}})", kInvalidRoomId,
        "", kStreamRecvModeNone}},
      {"given main id replaces the stored one; aux refused",
       {R"({"Str_uc_params":{"userdefine_streamid_main":"old",)"
        R"("userdefine_streamid_aux":"a/b"}})",
        2, "new"},
       {-3301, "user define aux stream id is invalid", false, "new", "a/b",
        R"({"Str_uc_params":{"pure_audio_push_mod":1,)"
        R"("userdefine_streamid_aux":"a/b","userdefine_streamid_main":"new"}})"}},
      {"no uc object but a record id creates it",
       {R"({"a":"b"})", 1, "", "rec"},
       {0, "", false, nullptr, nullptr,
        R"({"Str_uc_params":{"userdefine_record_id":"rec"},"a":"b"})"}},
      {"no uc object and nothing to add: pure audio not added",
       {R"({"a":"b"})", 2},
       {0, "", false, nullptr, nullptr, R"({"a":"b"})"}},
  };
  for (const Case& c : kCases) {
    // Adds the row's name to a failure message, since the expectations below are shared by all
    // rows.
    SCOPED_TRACE(c.name);
    // Built anew for each row because the parser edits it in place; a reused object would carry a
    // rewritten room or text into the next row.
    VexaInitParams params;
    params.business_info = c.in.business_info;
    params.push_mode = c.in.push_mode;
    params.user_define_main_stream_id = c.in.main_id;
    params.user_define_record_id = c.in.record_id;
    params.room_id = c.in.room_id;
    params.recv_mode = c.in.recv_mode;
    const BizInfoParser parser("[test]");
    const BizInfoParser::Result r = parser.CheckAndUpdateBussInfo(&params);
    EXPECT_EQ(r.code, c.out.code);
    EXPECT_EQ(r.message, c.out.message);
    EXPECT_EQ(r.server_audio_mix, c.out.server_audio_mix);
    EXPECT_EQ(Text(r.main_stream_id), Text(c.out.main_stream_id));
    EXPECT_EQ(Text(r.aux_stream_id), Text(c.out.aux_stream_id));
    // Consumed keys disappear: "strGroupId" and "Role" alone leave an empty string rather than
    // "{}", while an extra "k" survives as {"k":1}.
    EXPECT_EQ(params.business_info, c.out.business_info);
    // A group id turns an invalid room id into 0 and fills the string room id. With numeric room 7
    // the number stays and the string remains empty.
    EXPECT_EQ(params.room_id, c.out.room_id);
    EXPECT_EQ(params.str_room_id, c.out.str_room_id);
    // Server audio mixing turns video-only receiving into automatic, as the mixed audio must be
    // received; audio-only already fits and stays. With the mix value 0 the mode is left alone.
    EXPECT_EQ(params.recv_mode, c.out.recv_mode);
  }
}

TEST(BizInfoParserTest, SetsAndRemovesStreamIds) {
  const BizInfoParser parser("[test]");
  VexaInitParams params;
  // Starting from empty text, the setter creates the "Str_uc_params" object itself, unlike the
  // non-empty texts without one further down.
  parser.SetOrUpdateMainStreamId(&params, "m");
  EXPECT_EQ(params.business_info,
            R"({"Str_uc_params":{"userdefine_streamid_main":"m"}})");
  // The second id joins the first instead of replacing it, and sorts ahead of it in the text.
  parser.SetOrUpdateAuxStreamId(&params, "x");
  EXPECT_EQ(params.business_info,
            R"({"Str_uc_params":{"userdefine_streamid_aux":"x",)"
            R"("userdefine_streamid_main":"m"}})");
  // Removal takes out both ids but leaves the emptied object in place.
  parser.RemoveAllStreamId(&params);
  EXPECT_EQ(params.business_info, R"({"Str_uc_params":{}})");

  // Without a "Str_uc_params" object nothing changes.
  for (const char* text :
       {R"({"a":1})", "not json", R"({"Str_uc_params":1})"}) {
    // The texts cover a missing object, input that does not parse, and a "Str_uc_params" that is a
    // number.
    params.business_info = text;
    parser.SetOrUpdateBussinfo(&params, "k", "v");
    parser.RemoveAllStreamId(&params);
    EXPECT_EQ(params.business_info, text);
  }
  // Removing from empty text must not create an object.
  params.business_info.clear();
  parser.RemoveAllStreamId(&params);
  EXPECT_EQ(params.business_info, "");
  EXPECT_EQ(parser.ToString(), "[test]");
}

}  // namespace
}  // namespace vexa
