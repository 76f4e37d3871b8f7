#include "mavel_base/dump/dump_config_parser.h"

#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/stringprintf.h"
#include "mavel_base/cipher/test/openssl_test_keys.h"
#include "mavel_base/dump/test/dump_test_util.h"

namespace mavel {
namespace dump_config_parser_test {
namespace {

using ConfigInfo = DumpConfigParser::ConfigInfo;

const mav_base::Time kNow = mav_base::Time::FromTimeT(1767225600);
constexpr int64_t kNowS = 1767225600;

std::string WithTs(int64_t ts, const std::string& rest) {
  return mav_base::StringPrintf("{\"timestamp\":%lld%s}",
                                static_cast<long long>(ts), rest.c_str());
}

TEST(DumpConfigParserTest, RefusedConfigurationsEnableNothing) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "empty content."},
      {"not json", "invalid content format."},
      {"[1,2]", "invalid content format."},
      {"{\"audio\":true}", "timestamp not found in DEBUG file."},
      {"{\"timestamp\":\"1767225600\",\"audio\":true}",
       "timestamp not found in DEBUG file."},
      {WithTs(kNowS - 90000, ",\"audio\":true"),
       "DEBUG file expired. ts=1767135600"},
      {WithTs(kNowS + 90000, ",\"audio\":true"),
       "DEBUG file expired. ts=1767315600"},
      {WithTs(0, ",\"audio\":true"), "DEBUG file expired. ts=0"},
      {WithTs(-5, ",\"audio\":true"), "DEBUG file expired. ts=-5"},
      // Past 32 bits the reader gives a double, read as a 64-bit integer.
      {"{\"timestamp\":17672256000000,\"audio\":true}",
       "DEBUG file expired. ts=17672256000000"},
      {"{\"timestamp\":18446744073709551615,\"audio\":true}",
       "DEBUG file expired. ts=9223372036854775807"},
      {"{\"timestamp\":1e300,\"audio\":true}",
       "DEBUG file expired. ts=9223372036854775807"},
      {"{\"timestamp\":true,\"audio\":true}",
       "timestamp not found in DEBUG file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConfigInfo info;
    std::string error;
    EXPECT_FALSE(
        DumpConfigParser::ParseDumpConfig(c.text, kNow, &info, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(info.points.empty());
  }
}

TEST(DumpConfigParserTest, LimitsAreCappedDefaultedAndLowered) {
  struct Case {
    std::string rest;
    int32_t valid, clean, storage, file;
  } cases[] = {
      {"", 3600, 3600, 204800, 10240},
      {",\"valid_time_s\":100000,\"clean_time_s\":86401", 86400, 86400, 204800,
       10240},
      {",\"valid_time_s\":0,\"clean_time_s\":-7", 3600, 3600, 204800, 10240},
      {",\"valid_time_s\":\"50\",\"clean_time_s\":1.5", 3600, 3600, 204800,
       10240},
      {",\"max_single_file_size_kb\":500000,\"max_storage_kb\":100000", 3600,
       3600, 100000, 100000},
      {",\"max_storage_kb\":2000000,\"max_single_file_size_kb\":2000000", 3600,
       3600, 1048576, 1048576},
      {",\"valid_time_s\":60,\"max_storage_kb\":100,", 60, 3600, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    ConfigInfo info;
    ASSERT_TRUE(
        DumpConfigParser::ParseDumpConfig(WithTs(kNowS, c.rest), kNow, &info));
    EXPECT_EQ(info.valid_time_s, c.valid);
    EXPECT_EQ(info.clean_time_s, c.clean);
    EXPECT_EQ(info.max_storage_kb, c.storage);
    EXPECT_EQ(info.max_single_file_size_kb, c.file);
  }
}

TEST(DumpConfigParserTest, PointsAndGroups) {
  struct Case {
    std::string rest;
    std::set<std::string> points;
  } cases[] = {
      {",\"audio\":true",
       {"audio_raw_capture", "audio_before_dsp_processed",
        "audio_dsp_processed", "audio_remote_tracks",
        "audio_user_playout_processed"}},
      {",\"local_audio\":true",
       {"audio_raw_capture", "audio_before_dsp_processed",
        "audio_dsp_processed"}},
      {",\"remote_audio\":true,\"audio\":false",
       {"audio_remote_tracks", "audio_user_playout_processed"}},
      {",\"video_remote_encoded\":true,\"vexa_local_audio_packet\":false,"
       "\"no_such_point\":true,\"audio_mixed_bgm\":1",
       {"video_remote_encoded"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    ConfigInfo info;
    // Within the window on either side.
    for (int64_t ts : {kNowS, kNowS - 86400, kNowS + 86400}) {
      info.points.clear();
      ASSERT_TRUE(
          DumpConfigParser::ParseDumpConfig(WithTs(ts, c.rest), kNow, &info));
      EXPECT_EQ(info.points, c.points);
    }
  }
  EXPECT_EQ(DumpConfigParser::AllPoints().size(), 23u);
  // A fractional timestamp counts by its whole seconds.
  ConfigInfo info;
  EXPECT_TRUE(DumpConfigParser::ParseDumpConfig(
      "{\"timestamp\":1767225600.75,\"audio\":true,}", kNow, &info));
  EXPECT_EQ(info.points.size(), 5u);
}

class DumpConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys_.ok());
    ASSERT_TRUE(keys_.MakeRsaKey("k1024", 1024));
    ASSERT_TRUE(keys_.MakeRsaKey("k2048", 2048));
    ASSERT_TRUE(keys_.MakeRsaKey("other", 1024));
    char dir[] = "/tmp/dump_config_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = mav_base::FilePath(dir);
  }
  void TearDown() override { mav_base::DeleteFileRecursively(dir_); }

  std::string Read(const std::string& data,
                   const std::string& key,
                   std::string* error) {
    const mav_base::FilePath path = dir_.Append("DEBUG");
    mav_base::WriteFile(path, data.data(), static_cast<int>(data.size()));
    error->clear();
    return DumpConfigParser::ReadConfigFile(path, key, error);
  }

  test::OpensslTestKeys keys_;
  mav_base::FilePath dir_;
};

TEST_F(DumpConfigFileTest, OpensWithEitherKeySizeAndRefusesBadFiles) {
  const std::string text =
      "{\"timestamp\":1767225600,\"audio\":true,\"valid_time_s\":600,"
      "\"clean_time_s\":600}";
  const std::string signed1024 = test::SignConfig(&keys_, "k1024", text);
  const std::string signed2048 = test::SignConfig(&keys_, "k2048", text);
  ASSERT_EQ(signed1024.size(), 2u * 128);
  ASSERT_EQ(signed2048.size(), 2u * 256);
  const std::string pem = keys_.PublicPem("k1024");
  std::string error;
  EXPECT_EQ(Read(signed1024, pem, &error), text);
  EXPECT_EQ(error, "");
  EXPECT_EQ(Read(signed2048, keys_.PublicPem("k2048"), &error), text);

  // The Base64 body of the PEM works as well.
  std::string body;
  for (const std::string& line : {pem}) {
    size_t start = line.find('\n') + 1;
    size_t end = line.find("-----END");
    body = line.substr(start, end - start);
  }
  EXPECT_EQ(Read(signed1024, body, &error), text);

  const std::string unpadded = keys_.SignRaw("k1024", std::string(128, 'x'));
  ASSERT_EQ(unpadded.size(), 128u);
  struct Case {
    const char* name;
    std::string data;
    std::string key;
    std::string error;
  } cases[] = {
      {"empty", "", pem, "DEBUG file decrypt failed."},
      {"partial block", signed1024.substr(0, 200), pem,
       "DEBUG file decrypt failed."},
      {"other key", test::SignConfig(&keys_, "other", text), pem,
       "DEBUG file decrypt failed."},
      {"bad padding", unpadded, pem, "DEBUG file decrypt failed."},
      {"2048 under 1024", signed2048, pem, "DEBUG file decrypt failed."},
      {"no key", signed1024, "", "DEBUG file decrypt failed."},
      {"over 1 MiB", std::string(1048577, 'a'), pem,
       "Invalid file size 1048577"},
      {"plain text", text, pem, "DEBUG file decrypt failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.data, c.key, &error), "");
    EXPECT_EQ(error, c.error);
  }
  // Exactly 1 MiB is read (and then fails to open).
  EXPECT_EQ(Read(std::string(1048576, 'a'), pem, &error), "");
  EXPECT_EQ(error, "DEBUG file decrypt failed.");
}

}  // namespace
}  // namespace dump_config_parser_test
}  // namespace mavel
