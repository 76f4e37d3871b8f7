#include "shims/foundation/ns_class_registry.h"

#include <gtest/gtest.h>

namespace zy_shim {
namespace {

class Greeter : public NSObject {};

TEST(NSClassRegistryTest, FindsRegisteredClassesByExactName) {
  const std::string name = "ZyShimTestGreeter";
  EXPECT_FALSE(NSClassFromString(name));
  NSRegisterClass(name, [] { return std::make_unique<Greeter>(); });
  NSClassFactory factory = NSClassFromString(name);
  ASSERT_TRUE(factory);
  EXPECT_NE(dynamic_cast<Greeter*>(factory().get()), nullptr);
  EXPECT_FALSE(NSClassFromString("zyshimtestgreeter"));
  NSRegisterClass(name, NSClassFactory());
  EXPECT_FALSE(NSClassFromString(name));
}

}  // namespace
}  // namespace zy_shim
