// SequenceLocalStorageMap: values that belong to a sequence rather than to a
// thread, each under a slot id with the function that destroys it. The
// thread controller owns one and installs it for its thread with
// ScopedSetSequenceLocalStorageMapForCurrentThread; used only on that thread.
#ifndef BASE_THREADING_SEQUENCE_LOCAL_STORAGE_MAP_H_
#define BASE_THREADING_SEQUENCE_LOCAL_STORAGE_MAP_H_

#include <stdint.h>

#include <vector>

namespace mav_base {
namespace internal {

class SequenceLocalStorageMap {
 public:
  using DestructorFunc = void (*)(void* value);

  SequenceLocalStorageMap();
  // Destroys the non-null values, the last one stored first.
  ~SequenceLocalStorageMap();
  SequenceLocalStorageMap(const SequenceLocalStorageMap&) = delete;
  SequenceLocalStorageMap& operator=(const SequenceLocalStorageMap&) = delete;

  // The map installed for the calling thread; without one the process ends.
  static SequenceLocalStorageMap& GetForCurrentThread();
  static bool IsSetForCurrentThread();

  // The value stored under `slot_id`, or null.
  void* Get(int32_t slot_id);
  // Stores `value` under `slot_id`, destroying a value stored there before.
  // `destructor` may be null for values that need no destruction.
  void Set(int32_t slot_id, void* value, DestructorFunc destructor);

 private:
  struct Entry {
    int32_t slot_id;
    void* value;
    DestructorFunc destructor;
  };

  static void DestroyValue(const Entry& entry);

  std::vector<Entry> entries_;
};

// Installs `map` for the calling thread for the scope's lifetime. Lives on
// the stack (or in the controller) of that thread.
class ScopedSetSequenceLocalStorageMapForCurrentThread {
 public:
  explicit ScopedSetSequenceLocalStorageMapForCurrentThread(
      SequenceLocalStorageMap* sequence_local_storage);
  ~ScopedSetSequenceLocalStorageMapForCurrentThread();
  ScopedSetSequenceLocalStorageMapForCurrentThread(
      const ScopedSetSequenceLocalStorageMapForCurrentThread&) = delete;
  ScopedSetSequenceLocalStorageMapForCurrentThread& operator=(
      const ScopedSetSequenceLocalStorageMapForCurrentThread&) = delete;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_THREADING_SEQUENCE_LOCAL_STORAGE_MAP_H_
