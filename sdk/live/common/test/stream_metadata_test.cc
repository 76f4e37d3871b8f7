/*
 * Builds AMF objects by hand and compares the whole flattened map, then checks the text of the
 * five states. Prop makes a zeroed property, and the Number and String helpers fill in its value.
 */
#include "sdk/live/common/stream_metadata.h"

#include <string.h>

#include <string>

#include "gtest/gtest.h"

namespace mavel {
namespace live {
namespace {

AMFObjectProperty Prop(const char* name, AMFDataType type) {
  AMFObjectProperty prop;
  memset(&prop, 0, sizeof(prop));
  // A null name gets length 0, which the parser treats as unnamed.
  prop.p_name = {name, name ? static_cast<int32_t>(strlen(name)) : 0};
  prop.p_type = type;
  return prop;
}

AMFObjectProperty Number(const char* name, double value) {
  AMFObjectProperty prop = Prop(name, AMF_NUMBER);
  prop.p_vu.p_number = value;
  return prop;
}

AMFObjectProperty String(const char* name, const char* value) {
  AMFObjectProperty prop = Prop(name, AMF_STRING);
  prop.p_vu.p_aval = {value, static_cast<int32_t>(strlen(value))};
  return prop;
}

TEST(ParseAMFObjectTest, FlattensNamesNumbersAndStrings) {
  AMFObject inner = {0, nullptr};
  AMFObjectProperty p = Number("width", 1920);
  ZyC_AMF_AddProp(&inner, &p);
  p = Number("height", 1080);
  ZyC_AMF_AddProp(&inner, &p);
  p = Number("framerate", 29.97);
  ZyC_AMF_AddProp(&inner, &p);
  // Six significant digits turn this into "1.5e+06".
  p = Number("bitrate", 1500000);
  ZyC_AMF_AddProp(&inner, &p);
  // Expected to be absent from the map, as booleans are skipped whatever their value.
  p = Prop("stereo", AMF_BOOLEAN);
  p.p_vu.p_number = 1;
  ZyC_AMF_AddProp(&inner, &p);
  // The name has 21 characters and is cut to "a_name_of_22_lette".
  p = Number("a_name_of_22_letters_", 1);
  ZyC_AMF_AddProp(&inner, &p);

  AMFObject outer = {0, nullptr};
  p = String(nullptr, "first");
  ZyC_AMF_AddProp(&outer, &p);
  // Overwrites "first", as both are unnamed and share a key.
  p = String(nullptr, "onMetaData");
  ZyC_AMF_AddProp(&outer, &p);
  p = Prop("ignored", AMF_OBJECT);
  // The struct copy shares inner's property array, so inner must be complete by now, and only
  // outer is reset at the end.
  p.p_vu.p_object = inner;
  ZyC_AMF_AddProp(&outer, &p);

  std::map<std::string, std::string> map;
  ParseAMFObject(&map, &outer);
  const std::map<std::string, std::string> expected = {
      {"no-name.", "onMetaData"}, {"width", "1920"},
      {"height", "1080"},         {"framerate", "29.97"},
      {"bitrate", "1.5e+06"},     {"a_name_of_22_lette", "1"},
  };
  EXPECT_EQ(expected, map);
  ZyC_AMF_Reset(&outer);
}

TEST(StateToStringTest, NamesEveryState) {
  struct Case {
    State state;
    const char* text;
  } const kCases[] = {
      {kStateNone, "none"},
      {kStateConnecting, "connecting"},
      {kStateConnected, "connected"},
      {kStateReconnecting, "reconnecting"},
      {kStateDisconnected, "disconnected"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.text, StateToString(c.state));
}

}  // namespace
}  // namespace live
}  // namespace mavel
