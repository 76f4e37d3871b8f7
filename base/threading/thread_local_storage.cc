#include "base/threading/thread_local_storage.h"

#include <string.h>

#include <atomic>

#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace mav_base {

namespace {

using internal::PlatformThreadLocalStorage;
using TLSKey = PlatformThreadLocalStorage::TLSKey;

constexpr int kThreadLocalStorageSize = 256;

// The two low bits of the key's value on each thread.
enum class TlsVectorState : uintptr_t {
  kUninitialized = 0,
  // Slot destructors are running; the vector is a stack copy.
  kDestroying = 1,
  kDestroyed = 2,
  kInUse = 3,
};
constexpr uintptr_t kVectorStateBitMask = 3;

enum class TlsStatus : int32_t { FREE = 0, IN_USE = 1 };

struct TlsMetadata {
  TlsStatus status;
  ThreadLocalStorage::TLSDestructorFunc destructor;
  // Bumped when a slot is given back, so that values stored under its old
  // owner are not seen by the next one.
  uint32_t version;
};

struct TlsVectorEntry {
  void* data;
  uint32_t version;
};

static_assert(sizeof(TlsVectorEntry) * kThreadLocalStorageSize == 4096);
static_assert(alignof(TlsVectorEntry) > kVectorStateBitMask);

std::atomic<TLSKey> g_native_tls_key{
    PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES};

// Guarded by the metadata lock.
int g_last_assigned_slot = 0;
TlsMetadata g_tls_metadata[kThreadLocalStorageSize];

// Made on first use and never freed: threads may end, and run slot
// destructors, while the process is being torn down.
Lock* GetTLSMetadataLock() {
  static Lock* const lock = new Lock();
  return lock;
}

TlsVectorState GetTlsVectorStateAndValue(void* tls_value,
                                         TlsVectorEntry** entry = nullptr) {
  const uintptr_t bits = reinterpret_cast<uintptr_t>(tls_value);
  if (entry)
    *entry = reinterpret_cast<TlsVectorEntry*>(bits & ~kVectorStateBitMask);
  return static_cast<TlsVectorState>(bits & kVectorStateBitMask);
}

TlsVectorState GetTlsVectorStateAndValue(TLSKey key,
                                         TlsVectorEntry** entry = nullptr) {
  return GetTlsVectorStateAndValue(PlatformThreadLocalStorage::GetTLSValue(key),
                                   entry);
}

void SetTlsVectorValue(TLSKey key,
                       TlsVectorEntry* tls_data,
                       TlsVectorState state) {
  DCHECK(tls_data || state == TlsVectorState::kDestroyed);
  PlatformThreadLocalStorage::SetTLSValue(
      key, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(tls_data) |
                                   static_cast<uintptr_t>(state)));
}

TLSKey LoadKey() {
  return g_native_tls_key.load(std::memory_order_acquire);
}

// Makes the calling thread's vector, and the process's key when there is
// none yet.
TlsVectorEntry* ConstructTlsVector() {
  TLSKey key = LoadKey();
  if (key == PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES) {
    CHECK(PlatformThreadLocalStorage::AllocTLS(&key));
    // The "no key" value can't be published; take another key instead.
    if (key == PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES) {
      TLSKey tmp = key;
      CHECK(PlatformThreadLocalStorage::AllocTLS(&key) &&
            key != PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES);
      PlatformThreadLocalStorage::FreeTLS(tmp);
    }
    TLSKey expected = PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES;
    if (!g_native_tls_key.compare_exchange_strong(expected, key,
                                                  std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
      // Another thread published its key first.
      PlatformThreadLocalStorage::FreeTLS(key);
      key = expected;
    }
  }
  CHECK_EQ(GetTlsVectorStateAndValue(key), TlsVectorState::kUninitialized);

  // The heap allocation may itself store a slot value (an allocator that
  // keeps per-thread state here); it lands in the stack vector and is copied.
  TlsVectorEntry stack_tls_data[kThreadLocalStorageSize];
  memset(stack_tls_data, 0, sizeof(stack_tls_data));
  SetTlsVectorValue(key, stack_tls_data, TlsVectorState::kInUse);
  TlsVectorEntry* tls_data = new TlsVectorEntry[kThreadLocalStorageSize];
  memcpy(tls_data, stack_tls_data, sizeof(stack_tls_data));
  SetTlsVectorValue(key, tls_data, TlsVectorState::kInUse);
  return tls_data;
}

}  // namespace

namespace internal {

void PlatformThreadLocalStorage::OnThreadExit(void* value) {
  const TLSKey key = LoadKey();
  TlsVectorEntry* tls_data = nullptr;
  // The system has already cleared the key's value: read the state from the
  // value it passed.
  const TlsVectorState state = GetTlsVectorStateAndValue(value, &tls_data);
  if (state == TlsVectorState::kDestroyed) {
    // A later round of key destructors: there is nothing left to do.
    PlatformThreadLocalStorage::SetTLSValue(key, nullptr);
    return;
  }
  DCHECK(tls_data);

  // Destructors may read and set slots: they see a stack copy, so that the
  // heap vector can go first.
  TlsVectorEntry stack_tls_data[kThreadLocalStorageSize];
  memcpy(stack_tls_data, tls_data, sizeof(stack_tls_data));
  SetTlsVectorValue(key, stack_tls_data, TlsVectorState::kDestroying);
  delete[] tls_data;

  TlsMetadata tls_metadata[kThreadLocalStorageSize];
  {
    AutoLock auto_lock(*GetTLSMetadataLock());
    memcpy(tls_metadata, g_tls_metadata, sizeof(tls_metadata));
  }

  // A destructor may store into a slot whose destructor already ran; run
  // passes until one runs nothing, with a bound against endless refills.
  for (int pass = 0; pass < kThreadLocalStorageSize; ++pass) {
    bool ran_destructor = false;
    for (int slot = 0; slot < kThreadLocalStorageSize; ++slot) {
      void* tls_value = stack_tls_data[slot].data;
      if (!tls_value || tls_metadata[slot].status == TlsStatus::FREE ||
          stack_tls_data[slot].version != tls_metadata[slot].version) {
        continue;
      }
      ThreadLocalStorage::TLSDestructorFunc destructor =
          tls_metadata[slot].destructor;
      if (!destructor)
        continue;
      stack_tls_data[slot].data = nullptr;
      destructor(tls_value);
      ran_destructor = true;
    }
    if (!ran_destructor)
      break;
  }

  SetTlsVectorValue(key, nullptr, TlsVectorState::kDestroyed);
}

bool ThreadHasTlsVectorForTesting() {
  const TLSKey key = LoadKey();
  if (key == PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES)
    return false;
  TlsVectorEntry* tls_data = nullptr;
  GetTlsVectorStateAndValue(key, &tls_data);
  return tls_data != nullptr;
}

}  // namespace internal

bool ThreadLocalStorage::HasBeenDestroyed() {
  const TLSKey key = LoadKey();
  if (key == PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES)
    return false;
  const TlsVectorState state = GetTlsVectorStateAndValue(key);
  return state == TlsVectorState::kDestroying ||
         state == TlsVectorState::kDestroyed;
}

ThreadLocalStorage::Slot::Slot(TLSDestructorFunc destructor) {
  Initialize(destructor);
}

ThreadLocalStorage::Slot::~Slot() {
  Free();
}

void ThreadLocalStorage::Slot::Initialize(TLSDestructorFunc destructor) {
  const TLSKey key = LoadKey();
  if (key == PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES ||
      GetTlsVectorStateAndValue(key) == TlsVectorState::kUninitialized) {
    ConstructTlsVector();
  }

  {
    AutoLock auto_lock(*GetTLSMetadataLock());
    for (int i = 0; i < kThreadLocalStorageSize; ++i) {
      // Search from the one after the last given out, so that a number
      // just given back is the last to be reused.
      const int slot_candidate =
          (g_last_assigned_slot + 1 + i) % kThreadLocalStorageSize;
      TlsMetadata& metadata = g_tls_metadata[slot_candidate];
      if (metadata.status == TlsStatus::FREE) {
        metadata.status = TlsStatus::IN_USE;
        metadata.destructor = destructor;
        g_last_assigned_slot = slot_candidate;
        slot_ = slot_candidate;
        version_ = metadata.version;
        break;
      }
    }
  }
  CHECK(slot_ != kInvalidSlotValue);
  CHECK(slot_ < kThreadLocalStorageSize);
}

void ThreadLocalStorage::Slot::Free() {
  DCHECK_NE(slot_, kInvalidSlotValue);
  DCHECK_LT(slot_, kThreadLocalStorageSize);
  {
    AutoLock auto_lock(*GetTLSMetadataLock());
    g_tls_metadata[slot_].status = TlsStatus::FREE;
    g_tls_metadata[slot_].destructor = nullptr;
    ++g_tls_metadata[slot_].version;
  }
  slot_ = kInvalidSlotValue;
}

void* ThreadLocalStorage::Slot::Get() const {
  const TLSKey key = LoadKey();
  if (key == PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES)
    return nullptr;
  TlsVectorEntry* tls_data = nullptr;
  GetTlsVectorStateAndValue(key, &tls_data);
  if (!tls_data)
    return nullptr;
  DCHECK_NE(slot_, kInvalidSlotValue);
  DCHECK_LT(slot_, kThreadLocalStorageSize);
  if (tls_data[slot_].version != version_)
    return nullptr;
  return tls_data[slot_].data;
}

void ThreadLocalStorage::Slot::Set(void* value) {
  const TLSKey key = LoadKey();
  TlsVectorEntry* tls_data = nullptr;
  if (key != PlatformThreadLocalStorage::TLS_KEY_OUT_OF_INDEXES)
    GetTlsVectorStateAndValue(key, &tls_data);
  if (!tls_data) {
    // Storing nothing on a thread without a vector changes nothing.
    if (!value)
      return;
    tls_data = ConstructTlsVector();
  }
  DCHECK_NE(slot_, kInvalidSlotValue);
  DCHECK_LT(slot_, kThreadLocalStorageSize);
  tls_data[slot_].data = value;
  tls_data[slot_].version = version_;
}

}  // namespace mav_base
