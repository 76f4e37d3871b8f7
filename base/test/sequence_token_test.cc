/*
 * Checks the identity rules of SequenceToken and TaskToken. Tokens are compared directly first,
 * then through ScopedSetSequenceTokenForCurrentThread, which gives the current thread a sequence
 * token and a fresh task token for as long as it lives. The last test shows that this state
 * belongs to one thread.
 */
#include "base/sequence_token.h"

#include <gtest/gtest.h>

#include <thread>

namespace mav_base {
namespace {

TEST(SequenceTokenTest, InvalidTokenEqualsNothing) {
  const SequenceToken invalid_a;
  const SequenceToken invalid_b;
  const SequenceToken valid = SequenceToken::Create();
  const SequenceToken other = SequenceToken::Create();
  const SequenceToken copy = valid;

  struct Case {
    const char* name;
    SequenceToken lhs;
    SequenceToken rhs;
    // An invalid token is unequal even to itself, much like NaN, so a missing token has to be
    // detected with IsValid and not by comparing with a default one.
    bool equal;
  } const kCases[] = {
      {"invalid vs itself", invalid_a, invalid_a, false},
      {"invalid vs invalid", invalid_a, invalid_b, false},
      {"invalid vs valid", invalid_a, valid, false},
      {"valid vs invalid", valid, invalid_a, false},
      {"valid vs copy", valid, copy, true},
      {"two created", valid, other, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.equal, c.lhs == c.rhs) << c.name;
    // Both operators are checked, since != has to stay the exact opposite of == for invalid tokens
    // too.
    EXPECT_EQ(!c.equal, c.lhs != c.rhs) << c.name;
  }
  EXPECT_FALSE(invalid_a.IsValid());
  EXPECT_TRUE(valid.IsValid());
}

TEST(SequenceTokenTest, ScopeSetsAndClearsTheThreadsTokens) {
  EXPECT_FALSE(SequenceToken::GetForCurrentThread().IsValid());
  EXPECT_FALSE(TaskToken::GetForCurrentThread().IsValid());

  const SequenceToken token = SequenceToken::Create();
  // Kept outside the scope so that it can be compared with the task token of the second scope.
  TaskToken first_task;
  {
    ScopedSetSequenceTokenForCurrentThread scope(token);
    EXPECT_EQ(token, SequenceToken::GetForCurrentThread());
    first_task = TaskToken::GetForCurrentThread();
    EXPECT_TRUE(first_task.IsValid());
    // Asking twice within one scope gives the same task token; a new one comes with a new scope,
    // not with a new call.
    EXPECT_EQ(first_task, TaskToken::GetForCurrentThread());
  }
  EXPECT_FALSE(SequenceToken::GetForCurrentThread().IsValid());
  EXPECT_FALSE(TaskToken::GetForCurrentThread().IsValid());

  // The same sequence again is a new task.
  {
    ScopedSetSequenceTokenForCurrentThread scope(token);
    EXPECT_EQ(token, SequenceToken::GetForCurrentThread());
    EXPECT_NE(first_task, TaskToken::GetForCurrentThread());
  }
}

TEST(SequenceTokenTest, TokensArePerThread) {
  const SequenceToken token = SequenceToken::Create();
  ScopedSetSequenceTokenForCurrentThread scope(token);

  // Starts as true, so the final check also proves that the other thread ran and wrote its answer;
  // the join makes the plain bool readable here.
  bool other_thread_had_token = true;
  std::thread other([&] {
    other_thread_had_token = SequenceToken::GetForCurrentThread().IsValid() ||
                             TaskToken::GetForCurrentThread().IsValid();
  });
  other.join();

  EXPECT_FALSE(other_thread_had_token);
  EXPECT_EQ(token, SequenceToken::GetForCurrentThread());
}

}  // namespace
}  // namespace mav_base
