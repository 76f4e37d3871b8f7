/*
 * Runs the dumper against a temporary sandbox and reads back what it wrote. The first frame with
 * encoded data is written and closes the file; a frame without bytes leaves it open. The frame's
 * completion runs in both cases, and also after closing.
 */
#include "video/mac/Utils/Node/zyc_video_dumper.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "shims/foundation/document_directory.h"
#include "shims/foundation/ns_path_utilities.h"
#include "video/common/video_frame.h"
#include "video/mac/Utils/Frame/zyc_video_frame.h"

namespace mavel {
namespace zyc_video_dumper_test {
namespace {

// A file that cannot be opened gives the same empty result as an empty one.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return out;
  // An int, so that the byte 0xFF stays distinct from EOF.
  int c;
  while ((c = fgetc(f)) != EOF)
    out.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return out;
}

class ZyCVideoDumperTest : public ::testing::Test {
 protected:
  // The sandbox must be in place before a dumper is made, since a new dumper already has its file
  // open.
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/dumper_testXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    root_ = dir;
    zy_shim::SetSandboxRoot(root_);
  }
  void TearDown() override {
    system(("rm -rf " + root_).c_str());
    zy_shim::SetSandboxRoot("");
  }
  std::string Documents() { return zy_shim::getDocumentDirectory(); }
  std::string root_;
};

TEST_F(ZyCVideoDumperTest, WritesTheFirstEncodedFrameThenCloses) {
  auto dumper = std::make_shared<ZyCVideoDumper>("dump.h264");
  ASSERT_TRUE(dumper->isOpen());
  auto encoded = std::make_unique<video::VideoFrame>();
  const uint8_t payload[] = {0, 0, 0, 1, 0x65, 0x88};
  encoded->data.SetData(payload, sizeof(payload));
  auto frame = ZyCVideoFrame::initWithEncodedData(std::move(encoded));
  int completions = 0;
  auto count = [&](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) {
    ++completions;
  };
  dumper->processVideoFrame(frame, count);
  EXPECT_FALSE(dumper->isOpen());
  // Nothing more is written once closed.
  dumper->processVideoFrame(frame, count);
  dumper->writeBytes(payload, sizeof(payload));
  // The second frame is not written but still completes, so the chain behind a closed dumper goes
  // on.
  EXPECT_EQ(completions, 2);
  // Exactly one copy of the payload: neither the second frame nor the direct write added to it.
  EXPECT_EQ(ReadAll(Documents() + "/dump.h264"),
            std::vector<uint8_t>(payload, payload + sizeof(payload)));
}

TEST_F(ZyCVideoDumperTest, FramesWithoutBytesPassAndKeepTheFileOpen) {
  auto dumper = std::make_shared<ZyCVideoDumper>("empty.bin");
  int completions = 0;
  dumper->processVideoFrame(
      std::make_shared<ZyCVideoFrame>(),
      [&](std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) { ++completions; });
  // A null pointer with a length and a pointer with no length are both ignored.
  dumper->writeBytes(nullptr, 4);
  dumper->writeBytes("x", 0);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(dumper->isOpen());
  EXPECT_FALSE(ZyCVideoDumper::dataFromFile("no-such-resource"));
}

}  // namespace
}  // namespace zyc_video_dumper_test
}  // namespace mavel
