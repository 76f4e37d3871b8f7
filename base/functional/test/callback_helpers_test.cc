/*
 * Checks that DoNothing converts to once and repeating callbacks of several signatures, which take
 * their arguments and have no effect.
 */
#include "base/functional/callback_helpers.h"

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

TEST(DoNothingTest, ConvertsToAnyVoidCallback) {
  OnceClosure closure = DoNothing();
  ASSERT_FALSE(closure.is_null());
  std::move(closure).Run();

  OnceCallback<void(std::unique_ptr<int>)> takes_move_only = DoNothing();
  std::move(takes_move_only).Run(std::make_unique<int>(1));

  RepeatingCallback<void(int, const std::string&)> repeating = DoNothing();
  repeating.Run(1, "a");
  repeating.Run(2, "b");
  EXPECT_FALSE(repeating.IsCancelled());

  // `auto` gives no callback type to convert to, so the argument types are spelled out.
  auto spelled = DoNothing::Once<int>();
  std::move(spelled).Run(3);
}

}  // namespace
}  // namespace mav_base
