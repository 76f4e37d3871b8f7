#include "shims/foundation/ns_log.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"

namespace zy_shim {
namespace {

// Standard error goes to a temporary file for the fixture's life.
class NSLogTest : public testing::Test {
 protected:
  void SetUp() override {
    file_ = tmpfile();
    ASSERT_NE(file_, nullptr);
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    ASSERT_GE(saved_, 0);
    ASSERT_GE(dup2(fileno(file_), STDERR_FILENO), 0);
  }
  void TearDown() override { Restore(); }

  // Everything written to standard error so far.
  std::string Written() {
    Restore();
    std::string text;
    rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0)
      text.append(buf, n);
    return text;
  }

 private:
  void Restore() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }
  FILE* file_ = nullptr;
  int saved_ = -1;
};

// Each message is one line, whether or not its text brings the line end.
TEST_F(NSLogTest, EachMessageEndsItsLine) {
  const std::string long_text(5000, 'x');
  NSLog("ipc tunnel peer refused uid=%d", 65534);
  NSLog("already ended\n");
  NSLog("%s", "");
  NSLog("%s", long_text.c_str());
  NSLog("%s", (std::string(2047, 'y')).c_str());
  NSLog("after");
  EXPECT_EQ(Written(),
            "ipc tunnel peer refused uid=65534\n"
            "already ended\n"
            "\n" +
                long_text + "\n" + std::string(2047, 'y') +
                "\n"
                "after\n");
}

}  // namespace
}  // namespace zy_shim
