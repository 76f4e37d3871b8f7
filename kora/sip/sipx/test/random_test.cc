#include "kora/sip/sipx/random.h"

#include <set>

#include "gtest/gtest.h"

namespace kora {
namespace sipx {
namespace {

TEST(RandomTest, HexHasTwoLowerCaseDigitsPerByteAndDiffers) {
  for (size_t count : {0u, 8u, 16u}) {
    SCOPED_TRACE(count);
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
      const std::string hex = Random::getCryptoRandomHex(count);
      ASSERT_EQ(hex.size(), 2 * count);
      EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
      seen.insert(hex);
    }
    EXPECT_EQ(seen.size(), count == 0 ? 1u : 64u);
  }
  EXPECT_EQ(Random::getCryptoRandom(5).size(), 5u);
}

}  // namespace
}  // namespace sipx
}  // namespace kora
