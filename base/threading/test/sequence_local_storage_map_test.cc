/*
 * Tests how SequenceLocalStorageMap owns its values and how a scope object makes one map current
 * for a thread. Each stored value comes with a destructor function, here one that logs the value's
 * name before deleting it, so the log shows which values died and in what order. Lookups for a
 * missing key give null, while asking for the current map with none installed ends the process.
 */
#include "base/threading/sequence_local_storage_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mav_base {
namespace internal {
namespace {

// Destroyed values append their text to a shared log.
struct LoggedValue {
  // Not owned; the log has to outlive the map holding the value.
  std::vector<std::string>* log;
  std::string name;
};

void DestroyLoggedValue(void* value) {
  auto* logged = static_cast<LoggedValue*>(value);
  logged->log->push_back(logged->name);
  delete logged;
}

TEST(SequenceLocalStorageMapTest, DestroysValuesLastStoredFirst) {
  std::vector<std::string> log;
  {
    SequenceLocalStorageMap map;
    map.Set(1, new LoggedValue{&log, "one"}, &DestroyLoggedValue);
    map.Set(2, new LoggedValue{&log, "two"}, &DestroyLoggedValue);
    map.Set(3, nullptr, &DestroyLoggedValue);  // skipped: null
    map.Set(4, new LoggedValue{&log, "four"}, &DestroyLoggedValue);
    EXPECT_TRUE(log.empty());
  }
  // The reverse of storing 1, 2, 4; key 3 held null, so its destructor function was not called,
  // which would have dereferenced null.
  EXPECT_EQ((std::vector<std::string>{"four", "two", "one"}), log);
}

TEST(SequenceLocalStorageMapTest, GetReturnsStoredValueAndSetReplaces) {
  // Declared before the map, and so destroyed after it: the map's destructor still logs "second"
  // here.
  std::vector<std::string> log;
  SequenceLocalStorageMap map;
  EXPECT_EQ(nullptr, map.Get(5));

  auto* first = new LoggedValue{&log, "first"};
  map.Set(5, first, &DestroyLoggedValue);
  EXPECT_EQ(first, map.Get(5));
  EXPECT_EQ(nullptr, map.Get(6));

  auto* second = new LoggedValue{&log, "second"};
  map.Set(5, second, &DestroyLoggedValue);
  EXPECT_EQ(second, map.Get(5));
  // The replaced value is destroyed at once.
  EXPECT_EQ((std::vector<std::string>{"first"}), log);
}

TEST(SequenceLocalStorageMapTest, ScopeInstallsTheMapForTheThread) {
  SequenceLocalStorageMap map;
  EXPECT_FALSE(SequenceLocalStorageMap::IsSetForCurrentThread());
  {
    ScopedSetSequenceLocalStorageMapForCurrentThread scope(&map);
    EXPECT_TRUE(SequenceLocalStorageMap::IsSetForCurrentThread());
    EXPECT_EQ(&map, &SequenceLocalStorageMap::GetForCurrentThread());
  }
  EXPECT_FALSE(SequenceLocalStorageMap::IsSetForCurrentThread());
}

TEST(SequenceLocalStorageMapDeathTest, GetWithoutMapIsFatal) {
  EXPECT_DEATH(SequenceLocalStorageMap::GetForCurrentThread(),
               "Check failed: current");
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
