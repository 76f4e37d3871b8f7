/*
 * Checks who closes a descriptor and when, as a ScopedFD is destroyed, reset, moved, released or
 * filled through a Receiver. Misuse must end the process, so those cases run as death tests, in a
 * child process.
 */
#include "base/files/scoped_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace mav_base {
namespace scoped_file_test {
namespace {

// F_GETFD changes nothing and fails for a number that is not open. Numbers are reused, so the
// answer is meaningful only if nothing was opened since the close.
bool IsOpenDescriptor(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

int OpenDevNull() {
  return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Returns a descriptor through an out-parameter, as C interfaces do.
void OpenThroughOutParameter(int* fd) {
  *fd = OpenDevNull();
}

TEST(ScopedFDTest, ClosesOnceWhenItGoesOutOfScope) {
  int fd = OpenDevNull();
  {
    ScopedFD scoped(fd);
    EXPECT_TRUE(scoped.is_valid());
    EXPECT_EQ(scoped.get(), fd);
  }
  EXPECT_FALSE(IsOpenDescriptor(fd));
}

TEST(ScopedFDTest, ReleaseResetAndMove) {
  const int first = OpenDevNull();
  const int second = OpenDevNull();
  ScopedFD scoped(first);
  // Taking the second descriptor closes the first, while the second stays open.
  scoped.reset(second);
  EXPECT_FALSE(IsOpenDescriptor(first));
  EXPECT_EQ(scoped.get(), second);

  ScopedFD moved(std::move(scoped));
  EXPECT_FALSE(scoped.is_valid());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.get(), second);

  // release gives up ownership without closing, so the test must close the descriptor itself.
  const int released = moved.release();
  EXPECT_EQ(released, second);
  EXPECT_FALSE(moved.is_valid());
  EXPECT_TRUE(IsOpenDescriptor(second));
  close(second);

  ScopedFD empty;
  // Resetting an empty holder closes nothing; -1 stands for no descriptor.
  empty.reset();
  EXPECT_EQ(empty.get(), -1);
}

TEST(ScopedFDTest, ReceiverTakesTheOutParameter) {
  ScopedFD scoped;
  {
    // The receiver hands its value to scoped when it is destroyed, so the checks wait until the
    // inner scope ends.
    ScopedFD::Receiver receiver(scoped);
    OpenThroughOutParameter(receiver.get());
  }
  EXPECT_TRUE(scoped.is_valid());
  EXPECT_TRUE(IsOpenDescriptor(scoped.get()));
}

TEST(ScopedFDDeathTest, ClosingADescriptorThatIsNotOpenIsFatal) {
  EXPECT_DEATH(
      {
        int fd = OpenDevNull();
        ScopedFD scoped(fd);
        close(fd);  // another owner closed it
      },
      "Check failed: 0 == ret. ");
}

// Resetting to the same descriptor would close it and then go on holding the closed number, so the
// process stops instead.
TEST(ScopedFDDeathTest, ResettingToTheHeldDescriptorStops) {
  EXPECT_DEATH(
      {
        ScopedFD scoped(OpenDevNull());
        scoped.reset(scoped.get());
      },
      "");
}

// An active receiver still refers to its owner and would later write into a destroyed object.
TEST(ScopedFDDeathTest, DestroyedWithActiveReceiverIsFatal) {
  EXPECT_DEATH(
      {
        auto* scoped = new ScopedFD();
        // Never destroyed: the process ends at the delete.
        new ScopedFD::Receiver(*scoped);
        delete scoped;
      },
      "ScopedGeneric destroyed with active receiver");
}

}  // namespace
}  // namespace scoped_file_test
}  // namespace mav_base
