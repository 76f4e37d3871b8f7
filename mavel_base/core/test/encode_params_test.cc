/*
 * Checks the text, equality and enumeration names that go with an EncodeParams record. Its fields
 * start out unset, and an unset field is left out of the text and counts as different from one set
 * to 0 or false. The text and name tests walk tables of cases, while the equality test changes two
 * records step by step, so the order of its statements matters.
 */
#include "mavel_base/core/encode_params.h"

#include <string>

#include <gtest/gtest.h>

namespace mavel {
namespace video {
namespace {

TEST(EncodeParamsTest, ToStringPrintsSetFieldsInOrder) {
  // Each case fills a record through a plain function pointer, to which a lambda without captures
  // converts. The wanted text keeps the space that follows each printed field, the last one
  // included.
  struct Case {
    const char* name;
    void (*fill)(EncodeParams*);
    std::string want;
  } const kCases[] = {
      {"nothing set", [](EncodeParams*) {}, "EncodeParams: "},
      {"size and realtime",
       [](EncodeParams* p) {
         // Assigned in reverse on purpose of the check: the text still gives width, height,
         // realtime, so the order comes from ToString and not from the assignments.
         p->realtime = true;
         p->height = 720;
         p->width = 1280;
       },
       "EncodeParams: width=1280 height=720 realtime=1 "},
      {"negative rps", [](EncodeParams* p) { p->rps_nearest_mode = -1; },
       "EncodeParams: rps_nearest_mode=-1 "},
      {"bool false", [](EncodeParams* p) { p->annexb = false; },
       "EncodeParams: annexb=0 "},
      {"64-bit unsigned",
       [](EncodeParams* p) {
         // This is the largest 64-bit value, 2^64 - 1. The next one is 2^32, which would print as
         // 0 if it were cut to 32 bits.
         p->base_frame_index = 18446744073709551615ull;
         p->base_gop_index = 4294967296ull;
       },
       "EncodeParams: base_frame_index=18446744073709551615 "
       "base_gop_index=4294967296 "},
      {"enumerations as numbers",
       [](EncodeParams* p) {
         // Enumerations print as their numbers, not as the names tested further down: kRcMethodVBR
         // gives 1 and kReferenceStrategySvc gives 2.
         p->encoder_strategy = kEncoderStrategyForceSoftware;
         p->rc_method = kRcMethodVBR;
         p->resolution_mode = static_cast<ResolutionMode>(2);
         p->profile = static_cast<VideoProfile>(100);
         p->reference_strategy = kReferenceStrategySvc;
       },
       "EncodeParams: resolution_mode=2 profile=100 rc_method=1 "
       "reference_strategy=2 encoder_strategy=3 "},
      {"every field",
       [](EncodeParams* p) {
         // Numeric values equal the field's place in the text, from width=1 to
         // rps_nearest_mode=25, so a swapped or missing field shows at once. Neighbouring booleans
         // from realtime to annexb alternate between 1 and 0 for the same reason.
         p->width = 1;
         p->height = 2;
         p->framerate = 3;
         p->bitrate = 4;
         p->resolution_mode = static_cast<ResolutionMode>(5);
         p->gop = 6;
         p->min_qp = 7;
         p->max_qp = 8;
         p->profile = static_cast<VideoProfile>(9);
         p->rc_method = kRcMethodCQ;
         p->realtime = true;
         p->enables_hevc = false;
         p->enables_b_frame = true;
         p->full_iframe = false;
         p->annexb = true;
         p->reference_strategy = kReferenceStrategyUnlimitedGop;
         p->is_transcoding_mode = true;
         p->base_frame_index = 18;
         p->base_gop_index = 19;
         p->thread_number = 20;
         p->complexity = 21;
         p->enable_adjust_resolution = false;
         p->encoder_strategy = kEncoderStrategyPreferSoftware;
         p->min_video_bitrate = 24;
         p->rps_nearest_mode = 25;
       },
       "EncodeParams: width=1 height=2 framerate=3 bitrate=4 "
       "resolution_mode=5 gop=6 min_qp=7 max_qp=8 profile=9 rc_method=2 "
       "realtime=1 enables_hevc=0 enables_b_frame=1 full_iframe=0 annexb=1 "
       "reference_strategy=3 is_transcoding_mode=1 base_frame_index=18 "
       "base_gop_index=19 thread_number=20 complexity=21 "
       "enable_adjust_resolution=0 encoder_strategy=1 min_video_bitrate=24 "
       "rps_nearest_mode=25 "},
      {"unsigned 32 max", [](EncodeParams* p) { p->gop = 4294967295u; },
       "EncodeParams: gop=4294967295 "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new record for each case keeps fields set by an earlier case out of the text.
    EncodeParams params;
    c.fill(&params);
    EXPECT_EQ(params.ToString(), c.want);
  }
}

TEST(EncodeParamsTest, EqualityNeedsSameSetFieldsAndValues) {
  EncodeParams a;
  EncodeParams b;
  EXPECT_TRUE(a.isEqual(b));
  // Zero is a value like any other: b now has gop set and a does not, so they differ in both
  // directions.
  b.gop = 0;
  EXPECT_FALSE(a.isEqual(b));
  EXPECT_FALSE(b.isEqual(a));
  a.gop = 0;
  EXPECT_TRUE(a.isEqual(b));
  a.rps_nearest_mode = -1;
  b.rps_nearest_mode = 1;
  EXPECT_FALSE(a.isEqual(b));
  b.rps_nearest_mode = -1;
  // The rps_nearest_mode values agree again by now, so the difference comes from realtime alone,
  // set to false in b and unset in a.
  b.realtime = false;
  EXPECT_FALSE(a.isEqual(b));

  // A copy is the whole record.
  EncodeParams copy(b);
  EXPECT_TRUE(copy.isEqual(b));
  EncodeParams assigned;
  assigned = b;
  EXPECT_TRUE(assigned.isEqual(b));
  EXPECT_EQ(assigned.ToString(), b.ToString());
}

TEST(EncodeParamsTest, EnumerationNames) {
  // Holding the result as a std::string makes the comparison with the literal one of characters,
  // not of pointers.
  struct Case {
    std::string got;
    const char* want;
  } const kCases[] = {
      {VideoStreamTypeToString(kVideoStreamTypeHigh), "High"},
      {VideoStreamTypeToString(kVideoStreamTypeLow), "Low"},
      {VideoStreamTypeToString(kVideoStreamTypeSub), "Sub"},
      {VideoStreamTypeToString(kVideoStreamTypeCustom), "Custom"},
      {VideoStreamTypeToString(static_cast<VideoStreamType>(4)), "Unknown"},
      {EncoderStrategyToString(kEncoderStrategyPreferHardware),
       "PreferHardware"},
      {EncoderStrategyToString(kEncoderStrategyPreferSoftware),
       "PreferSoftware"},
      {EncoderStrategyToString(kEncoderStrategyForceHardware), "ForceHardware"},
      {EncoderStrategyToString(kEncoderStrategyForceSoftware), "ForceSoftware"},
      {EncoderStrategyToString(static_cast<EncoderStrategy>(4)), "Unknown"},
      {EncoderStrategyToString(static_cast<EncoderStrategy>(-1)), "Unknown"},
      {RcMethodToString(kRcMethodCBR), "CBR"},
      {RcMethodToString(kRcMethodVBR), "VBR"},
      {RcMethodToString(kRcMethodCQ), "CQ"},
      {RcMethodToString(static_cast<RcMethod>(3)), "Unknown"},
      {ReferenceStrategyToString(kReferenceStrategyGop), "Gop"},
      {ReferenceStrategyToString(kReferenceStrategyRps), "Rps"},
      {ReferenceStrategyToString(kReferenceStrategySvc), "Svc"},
      {ReferenceStrategyToString(kReferenceStrategyUnlimitedGop),
       "UnlimitedGop"},
      {ReferenceStrategyToString(static_cast<ReferenceStrategy>(7)), "Unknown"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace video
}  // namespace mavel
