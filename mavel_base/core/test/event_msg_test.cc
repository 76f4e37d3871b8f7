/*
 * Checks EventMsg as a plain value: the text it gives for its two parts, and that copying, moving
 * and assigning carry both parts over.
 */
#include "mavel_base/core/event_msg.h"

#include <string>
#include <utility>

#include "gtest/gtest.h"

namespace mavel {
namespace {

TEST(EventMsgTest, ToStringJoinsWithoutSeparator) {
  struct Case {
    EventMsg msg;
    const char* expected;
  };
  const Case kCases[] = {
      {EventMsg("a", "b"), "ab"},
      {EventMsg("a", ""), "a"},
      {EventMsg("a"), "a"},
      {EventMsg("", "b"), "b"},
      {EventMsg("", ""), ""},
      {EventMsg("render failed", ", code 3"), "render failed, code 3"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, c.msg.ToString()) << c.expected;
}

TEST(EventMsgTest, CopiesAndMovesBothTexts) {
  // Texts this long don't fit the inline buffer of the usual std::string implementations, so copy
  // and move deal with heap storage here.
  const EventMsg original("message text long enough to leave the buffer",
                          "extra text long enough to leave the buffer");
  EventMsg copy(original);
  EXPECT_EQ(original.ToString(), copy.ToString());
  // From here on copy is left alone, as a moved-from string has an unspecified value; the checks
  // compare with original.
  EventMsg moved(std::move(copy));
  EXPECT_EQ(original.message, moved.message);
  EXPECT_EQ(original.extra, moved.extra);

  EventMsg assigned("x");
  assigned = original;
  EXPECT_EQ(original.ToString(), assigned.ToString());
  assigned = EventMsg("y", "z");
  EXPECT_EQ("yz", assigned.ToString());
}

}  // namespace
}  // namespace mavel
