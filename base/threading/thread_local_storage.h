// Thread-local storage of the runtime: every per-thread value lives in one of
// 256 slots kept behind a single platform key. A Slot is usually held in a
// never-destroyed function-local static; Get and Set act on the calling
// thread's value and may be used from any thread without a lock.
#ifndef BASE_THREADING_THREAD_LOCAL_STORAGE_H_
#define BASE_THREADING_THREAD_LOCAL_STORAGE_H_

#include <pthread.h>
#include <stdint.h>

namespace mav_base {

namespace internal {

// The platform's thread-specific key: one is made for the whole process.
// Static functions only; any thread.
class PlatformThreadLocalStorage {
 public:
  using TLSKey = pthread_key_t;
  // Marks "no key made yet"; a key with this value is never kept.
  static constexpr TLSKey TLS_KEY_OUT_OF_INDEXES = 0x7FFFFFFF;

  // Makes a key whose destructor is OnThreadExit; true on success.
  static bool AllocTLS(TLSKey* key);
  static void FreeTLS(TLSKey key);
  static void SetTLSValue(TLSKey key, void* value);
  static void* GetTLSValue(TLSKey key) { return pthread_getspecific(key); }

  // Runs the slot destructors of an ending thread; `value` is the key's
  // value on that thread.
  static void OnThreadExit(void* value);
};

// Whether the calling thread has made its slot vector. For tests.
bool ThreadHasTlsVectorForTesting();

}  // namespace internal

class ThreadLocalStorage {
 public:
  // Called at thread end with the thread's non-null value of a slot.
  using TLSDestructorFunc = void (*)(void* value);

  // True once the calling thread has begun tearing its slots down, that is
  // inside slot destructors and after them.
  static bool HasBeenDestroyed();

  // One slot number, with an optional destructor for each thread's value.
  // Owned by its user; Get and Set only touch the calling thread's value.
  class Slot final {
   public:
    explicit Slot(TLSDestructorFunc destructor = nullptr);
    // Gives the number back; values that threads still hold under it are
    // never seen again and their destructors no longer run.
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The calling thread's value, null when it stored none.
    void* Get() const;
    void Set(void* value);

    int slot_number_for_testing() const { return slot_; }

   private:
    static constexpr int kInvalidSlotValue = -1;

    void Initialize(TLSDestructorFunc destructor);
    void Free();

    int32_t slot_ = kInvalidSlotValue;
    uint32_t version_ = 0;
  };

  ThreadLocalStorage() = delete;
};

}  // namespace mav_base

#endif  // BASE_THREADING_THREAD_LOCAL_STORAGE_H_
