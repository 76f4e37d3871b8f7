/*
 * Checks how the suffixless-URL loader turns loading requests into byte ranges, chooses an audio
 * type and reads the total length from a response header. Those pure functions run on tables of
 * cases, while the fixture starts a local nginx and sends real loads through it. The server's
 * request log is compared as well as the results, so a change in the ranges that go out on the
 * wire fails even when the returned bytes stay right.
 */
#include "audio/bgm/zyc_fix_no_suffix_url_loader.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "audio/bgm/test/music_test_util.h"
#include "base/files/test/temp_tree.h"

namespace mavel {
namespace audio {
namespace {

using Loader = ZyCFixNoSuffixUrlLoader;

TEST(ZyCFixNoSuffixUrlLoaderTest, RangeHeaders) {
  struct Case {
    int64_t offset, length;
    bool info;
    const char* range;
  };
  // A content-information request asks for at least 16 bytes: offset 100 with length 1 gives 100 +
  // 16 - 1 = 115 as the last byte. Plain data requests keep their exact length.
  const Case kCases[] = {
      {0, 2, true, "bytes=0-15"},  {0, 16, true, "bytes=0-15"},
      {0, 17, true, "bytes=0-16"}, {100, 1, true, "bytes=100-115"},
      {0, 2, false, "bytes=0-1"},  {65536, 65536, false, "bytes=65536-131071"},
  };
  for (const Case& c : kCases) {
    Loader::LoadingRequest request;
    request.offset = c.offset;
    request.length = c.length;
    request.wants_content_information = c.info;
    EXPECT_EQ(Loader::RangeHeaderFor(request), c.range);
  }
}

TEST(ZyCFixNoSuffixUrlLoaderTest, ProbesTypeFromMimeThenHeadBytes) {
  // The explicit length of 16 keeps the zero bytes, which would otherwise end the string at once.
  const std::string m4a_head(
      "\0\0\0\x20"
      "ftypM4A \0\0\0\0",
      16);
  struct Case {
    std::string head;
    const char* mime;
    const char* type;
  };
  // A known MIME type decides alone; for an unknown one the head bytes do, and mp3 is the
  // fallback.
  const Case kCases[] = {
      {"", "audio/mpeg", "mp3"},
      {"", "audio/x-m4a", "m4a"},
      {"", "video/mp4; charset=x", "m4a"},
      {"", "audio/wav", "wav"},
      {m4a_head, "application/octet-stream", "m4a"},
      {m4a_head, "audio/unknown-kind", "m4a"},
      {"ID3\x04", "application/octet-stream", "mp3"},
      {std::string("\xff\xfe"
                   "M4A",
                   5),
       "", "mp3"},  // Not UTF-8 text.
      {"", "", "mp3"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(Loader::ProbeAudioTypeWithHeadData(c.head, c.mime), c.type)
        << c.mime;
}

TEST(ZyCFixNoSuffixUrlLoaderTest, ContentLengthFromContentRange) {
  struct Case {
    const char* value;
    int64_t length;
  };
  // An unknown, absent or malformed total gives -1.
  const Case kCases[] = {
      {"bytes 0-15/123456", 123456}, {"bytes 0-1/7", 7},  {"bytes */99", 99},
      {"bytes 0-15/*", -1},          {"bytes 0-15/", -1}, {"garbage", -1},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(Loader::ContentLengthFromContentRange(c.value), c.length)
        << c.value;
}

TEST(ZyCFixNoSuffixUrlLoaderTest, EmptyUrlRefusesRequests) {
  Loader loader("");
  Loader::LoadingRequest request;
  // The refusal must come from the return value; a callback that runs fails the test.
  request.length = 2;
  EXPECT_FALSE(loader.ShouldWaitForLoadingOfRequestedResource(
      request, [](Loader::LoadingResult) { ADD_FAILURE(); }));
}

class ZyCFixNoSuffixUrlLoaderNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(tree_.Path("www").value().c_str(), 0755);
    mkdir(tree_.Path("nginx").value().c_str(), 0755);
    std::string body;
    // Byte i is the letter at i % 26, so offset 990 holds 'c' (990 - 38 * 26 = 2).
    for (int i = 0; i < 1000; ++i)
      body += static_cast<char>('a' + i % 26);
    tree_.WriteFile("www/blob", body);
    nginx_ = std::make_unique<music_test::NginxPeer>(
        tree_.Path("www").value(), tree_.Path("nginx").value());
    if (!nginx_->ok())
      GTEST_SKIP() << "nginx could not be started";
  }
  mav_base::test::TempTree tree_;
  std::unique_ptr<music_test::NginxPeer> nginx_;
};

TEST_F(ZyCFixNoSuffixUrlLoaderNginxTest, ServesRangesAndContentInformation) {
  Loader loader(nginx_->Url("blob"));
  Loader::LoadingRequest info;
  info.length = 2;
  info.wants_content_information = true;
  Loader::LoadingResult head = loader.Load(info);
  EXPECT_EQ(head.error, 0);
  EXPECT_EQ(head.content_length, 1000);
  EXPECT_TRUE(head.byte_range_access_supported);
  EXPECT_EQ(head.content_type, "mp3");
  // Sixteen bytes came, the two asked for are handed on.
  EXPECT_EQ(head.data, "ab");

  Loader::LoadingRequest data;
  data.offset = 990;
  data.length = 10;
  Loader::LoadingResult tail = loader.Load(data);
  EXPECT_EQ(tail.error, 0);
  EXPECT_EQ(tail.data, "cdefghijkl");
  EXPECT_EQ(tail.content_length, -1);

  // The log shows the widened range 0-15 for the two-byte request.
  const std::vector<std::string> requests = nginx_->Requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "/blob|bytes=0-15|206");
  EXPECT_EQ(requests[1], "/blob|bytes=990-999|206");

  Loader::LoadingResult missing = Loader(nginx_->Url("none")).Load(info);
  EXPECT_EQ(missing.error, 404);
}

}  // namespace
}  // namespace audio
}  // namespace mavel
