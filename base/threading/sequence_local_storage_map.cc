#include "base/threading/sequence_local_storage_map.h"

#include "base/logging.h"

namespace mav_base {
namespace internal {

namespace {

// Set around every pool task: a plain thread-local rather than a slot.
constinit thread_local SequenceLocalStorageMap* t_current_map = nullptr;

}  // namespace

SequenceLocalStorageMap::SequenceLocalStorageMap() = default;

SequenceLocalStorageMap::~SequenceLocalStorageMap() {
  // Later values may depend on earlier ones, so they go first.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    DestroyValue(*it);
}

// static
SequenceLocalStorageMap& SequenceLocalStorageMap::GetForCurrentThread() {
  SequenceLocalStorageMap* current = t_current_map;
  CHECK(current) << "No sequence-local storage map is installed on this "
                    "thread: sequence-local values need a task running on a "
                    "sequence.";
  return *current;
}

// static
bool SequenceLocalStorageMap::IsSetForCurrentThread() {
  return t_current_map != nullptr;
}

void* SequenceLocalStorageMap::Get(int32_t slot_id) {
  for (const Entry& entry : entries_) {
    if (entry.slot_id == slot_id)
      return entry.value;
  }
  return nullptr;
}

void SequenceLocalStorageMap::Set(int32_t slot_id,
                                  void* value,
                                  DestructorFunc destructor) {
  for (Entry& entry : entries_) {
    if (entry.slot_id == slot_id) {
      const Entry old_entry = entry;
      entry.value = value;
      entry.destructor = destructor;
      // After the entry is updated, so that a destructor that reads the slot
      // sees the new value.
      DestroyValue(old_entry);
      return;
    }
  }
  entries_.push_back(Entry{slot_id, value, destructor});
}

// static
void SequenceLocalStorageMap::DestroyValue(const Entry& entry) {
  if (entry.value && entry.destructor)
    entry.destructor(entry.value);
}

ScopedSetSequenceLocalStorageMapForCurrentThread::
    ScopedSetSequenceLocalStorageMapForCurrentThread(
        SequenceLocalStorageMap* sequence_local_storage) {
  t_current_map = sequence_local_storage;
}

ScopedSetSequenceLocalStorageMapForCurrentThread::
    ~ScopedSetSequenceLocalStorageMapForCurrentThread() {
  t_current_map = nullptr;
}

}  // namespace internal
}  // namespace mav_base
