// TaskTraits: what a task posted by traits asks for (priority, shutdown
// behaviour, thread policy, blocking) and where it should go (the thread
// pool, the current thread, or an executor registered for an extension id).
// A plain 16-byte value, built at compile time from a list of tags and
// values; copy it freely, on any thread.
//
//   PostTask(FROM_HERE, {ThreadPool(), TaskPriority::BEST_EFFORT}, task);
//   PostTask(FROM_HERE, {CurrentThread()}, task);
#ifndef BASE_TASK_TASK_TRAITS_H_
#define BASE_TASK_TASK_TRAITS_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <type_traits>

namespace mav_base {

// Told by number: 0 is the least urgent.
enum class TaskPriority : uint8_t {
  LOWEST = 0,
  BEST_EFFORT = 0,
  USER_VISIBLE = 1,
  USER_BLOCKING = 2,
  HIGHEST = 2,
};

enum class TaskShutdownBehavior : uint8_t {
  CONTINUE_ON_SHUTDOWN = 0,
  SKIP_ON_SHUTDOWN = 1,
  BLOCK_SHUTDOWN = 2,
};

enum class ThreadPolicy : uint8_t {
  PREFER_BACKGROUND = 0,
  MUST_USE_FOREGROUND = 1,
};

// Tags. Their presence in the list is what counts.
struct MayBlock {};
struct WithBaseSyncPrimitives {};
struct ThreadPool {};
struct CurrentThread {};

// Bytes 0-8 of the traits: which registered executor the traits are meant
// for (0 = none) and data of its own.
struct TaskTraitsExtensionStorage {
  static constexpr uint8_t kInvalidExtensionId = 0;
  // Ids 1 to kMaxExtensionId name the entries of the registered table.
  static constexpr uint8_t kMaxExtensionId = 4;
  static constexpr size_t kStorageSize = 8;

  constexpr TaskTraitsExtensionStorage() = default;
  constexpr TaskTraitsExtensionStorage(
      uint8_t extension_id,
      const std::array<uint8_t, kStorageSize>& data)
      : extension_id(extension_id), data(data) {}

  friend constexpr bool operator==(const TaskTraitsExtensionStorage&,
                                   const TaskTraitsExtensionStorage&) = default;

  uint8_t extension_id = kInvalidExtensionId;
  std::array<uint8_t, kStorageSize> data{};
};

namespace internal {

template <typename T>
inline constexpr bool kIsTaskTrait =
    std::is_same_v<T, TaskPriority> ||
    std::is_same_v<T, TaskShutdownBehavior> ||
    std::is_same_v<T, ThreadPolicy> || std::is_same_v<T, MayBlock> ||
    std::is_same_v<T, WithBaseSyncPrimitives> ||
    std::is_same_v<T, ThreadPool> || std::is_same_v<T, CurrentThread> ||
    std::is_same_v<T, TaskTraitsExtensionStorage>;

template <typename T, typename... Args>
inline constexpr int kTraitCount = (0 + ... +
                                    (std::is_same_v<T, Args> ? 1 : 0));

}  // namespace internal

class TaskTraits {
 public:
  // Bit 7 of the priority and policy bytes: given explicitly.
  static constexpr uint8_t kExplicitBit = 0x80;

  // Any mix of the enums, the tags and an extension, each at most once.
  // Unnamed fields take their defaults: priority USER_BLOCKING (not
  // explicit), SKIP_ON_SHUTDOWN, PREFER_BACKGROUND (not explicit).
  template <typename... Args,
            typename = std::enable_if_t<
                (internal::kIsTaskTrait<std::decay_t<Args>> && ...)>>
  constexpr TaskTraits(Args... args) {  // NOLINT(runtime/explicit)
    static_assert(
        internal::kTraitCount<TaskPriority, std::decay_t<Args>...> <= 1 &&
            internal::kTraitCount<TaskShutdownBehavior,
                                  std::decay_t<Args>...> <= 1 &&
            internal::kTraitCount<ThreadPolicy, std::decay_t<Args>...> <= 1 &&
            internal::kTraitCount<MayBlock, std::decay_t<Args>...> <= 1 &&
            internal::kTraitCount<WithBaseSyncPrimitives,
                                  std::decay_t<Args>...> <= 1 &&
            internal::kTraitCount<ThreadPool, std::decay_t<Args>...> <= 1 &&
            internal::kTraitCount<CurrentThread, std::decay_t<Args>...> <= 1 &&
            internal::kTraitCount<TaskTraitsExtensionStorage,
                                  std::decay_t<Args>...> <= 1,
        "each trait may be given once");
    (Apply(args), ...);
  }

  constexpr TaskTraits(const TaskTraits& other) = default;
  constexpr TaskTraits& operator=(const TaskTraits& other) = default;

  friend constexpr bool operator==(const TaskTraits&,
                                   const TaskTraits&) = default;

  // Takes `priority` unless one was given explicitly; stays not explicit.
  constexpr void InheritPriority(TaskPriority priority) {
    if (!priority_set_explicitly())
      priority_ = static_cast<uint8_t>(priority);
  }

  constexpr TaskPriority priority() const {
    return static_cast<TaskPriority>(priority_ & ~kExplicitBit);
  }
  constexpr bool priority_set_explicitly() const {
    return (priority_ & kExplicitBit) != 0;
  }
  constexpr TaskShutdownBehavior shutdown_behavior() const {
    return static_cast<TaskShutdownBehavior>(shutdown_behavior_);
  }
  constexpr ThreadPolicy thread_policy() const {
    return static_cast<ThreadPolicy>(thread_policy_ & ~kExplicitBit);
  }
  constexpr bool thread_policy_set_explicitly() const {
    return (thread_policy_ & kExplicitBit) != 0;
  }
  constexpr bool may_block() const { return may_block_; }
  constexpr bool with_base_sync_primitives() const {
    return with_base_sync_primitives_;
  }
  constexpr bool use_thread_pool() const { return use_thread_pool_; }
  constexpr bool use_current_thread() const { return use_current_thread_; }
  constexpr uint8_t extension_id() const { return extension_.extension_id; }
  constexpr const TaskTraitsExtensionStorage& extension() const {
    return extension_;
  }

 private:
  constexpr void Apply(TaskPriority priority) {
    priority_ = static_cast<uint8_t>(priority) | kExplicitBit;
  }
  constexpr void Apply(TaskShutdownBehavior behavior) {
    shutdown_behavior_ = static_cast<uint8_t>(behavior);
  }
  constexpr void Apply(ThreadPolicy policy) {
    thread_policy_ = static_cast<uint8_t>(policy) | kExplicitBit;
  }
  constexpr void Apply(MayBlock) { may_block_ = true; }
  constexpr void Apply(WithBaseSyncPrimitives) {
    with_base_sync_primitives_ = true;
  }
  constexpr void Apply(ThreadPool) { use_thread_pool_ = true; }
  constexpr void Apply(CurrentThread) { use_current_thread_ = true; }
  constexpr void Apply(const TaskTraitsExtensionStorage& extension) {
    extension_ = extension;
  }

  // The byte layout is the contract: keep the order.
  TaskTraitsExtensionStorage extension_;
  uint8_t priority_ = static_cast<uint8_t>(TaskPriority::USER_BLOCKING);
  uint8_t shutdown_behavior_ =
      static_cast<uint8_t>(TaskShutdownBehavior::SKIP_ON_SHUTDOWN);
  uint8_t thread_policy_ =
      static_cast<uint8_t>(ThreadPolicy::PREFER_BACKGROUND);
  bool may_block_ = false;
  bool with_base_sync_primitives_ = false;
  bool use_thread_pool_ = false;
  bool use_current_thread_ = false;
};

static_assert(sizeof(TaskTraits) == 16, "TaskTraits are 16 bytes");
static_assert(std::is_trivially_copyable_v<TaskTraits>,
              "TaskTraits are copied as bytes");

}  // namespace mav_base

#endif  // BASE_TASK_TASK_TRAITS_H_
