// Optional<T>: a value that may be absent, stored in place (a has-value flag
// followed by room for one T). Reading an empty optional through value(),
// operator* or operator-> is a programming error and ends the process; use
// value_or() or test has_value() first. A plain value type: one sequence uses
// an object at a time, like the T it holds.
#ifndef BASE_OPTIONAL_H_
#define BASE_OPTIONAL_H_

#include <string.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "base/logging.h"

namespace mav_base {

// The empty state, for construction, assignment and comparison.
struct nullopt_t {
  constexpr explicit nullopt_t(int) {}
};
inline constexpr nullopt_t nullopt(0);

namespace internal {

// The flag and the storage. The union keeps T unconstructed until a value
// is emplaced.
template <typename T>
struct OptionalStorage {
  // The bytes of the absent value are zeroed: GCC cannot tie reads of the
  // value to the flag and would otherwise report them as uninitialised.
  OptionalStorage() {
    memset(static_cast<void*>(std::addressof(value_)), 0, sizeof(T));
  }
  ~OptionalStorage() { Reset(); }
  OptionalStorage(const OptionalStorage&) = delete;
  OptionalStorage& operator=(const OptionalStorage&) = delete;

  template <typename... Args>
  void Init(Args&&... args) {
    ::new (static_cast<void*>(std::addressof(value_)))
        T(std::forward<Args>(args)...);
    is_populated_ = true;
  }

  void Reset() {
    if (is_populated_) {
      is_populated_ = false;
      value_.~T();
    }
  }

  bool is_populated_ = false;
  union {
    T value_;
  };
};

}  // namespace internal

template <typename T>
class Optional {
 public:
  static_assert(!std::is_reference_v<T>, "Optional holds values only");
  static_assert(!std::is_same_v<std::remove_cv_t<T>, nullopt_t>,
                "an Optional of nullopt_t is meaningless");

  using value_type = T;

  Optional() = default;
  Optional(nullopt_t) {}

  Optional(const Optional& other) requires std::is_copy_constructible_v<T> {
    if (other.storage_.is_populated_)
      storage_.Init(other.storage_.value_);
  }

  Optional(Optional&& other) noexcept(
      std::is_nothrow_move_constructible_v<T>) requires
      std::is_move_constructible_v<T> {
    if (other.storage_.is_populated_)
      storage_.Init(std::move(other.storage_.value_));
  }

  template <typename... Args>
  explicit Optional(std::in_place_t, Args&&... args) {
    storage_.Init(std::forward<Args>(args)...);
  }

  // From anything a T can be made of.
  template <typename U = T>
  requires(std::is_constructible_v<T, U&&> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> &&
           !std::is_same_v<std::remove_cvref_t<U>, Optional> &&
           !std::is_same_v<std::remove_cvref_t<U>,
                           nullopt_t>) explicit(!std::is_convertible_v<U&&, T>)
      Optional(U&& value) {
    storage_.Init(std::forward<U>(value));
  }

  ~Optional() = default;

  Optional& operator=(nullopt_t) {
    reset();
    return *this;
  }

  // Value to value when both hold one; built in place when only the source
  // does; destroyed when only the target does.
  Optional& operator=(const Optional& other) requires(
      std::is_copy_constructible_v<T>&& std::is_copy_assignable_v<T>) {
    AssignFrom(other);
    return *this;
  }

  Optional& operator=(Optional&& other) noexcept(
      std::is_nothrow_move_assignable_v<T>&&
          std::is_nothrow_move_constructible_v<
              T>) requires(std::is_move_constructible_v<T>&&
                               std::is_move_assignable_v<T>) {
    AssignFrom(std::move(other));
    return *this;
  }

  template <typename U = T>
  requires(std::is_constructible_v<T, U&&>&& std::is_assignable_v<T&, U&&> &&
           !std::is_same_v<std::remove_cvref_t<U>, Optional> &&
           !std::is_same_v<std::remove_cvref_t<U>, nullopt_t>) Optional&
  operator=(U&& value) {
    if (storage_.is_populated_)
      storage_.value_ = std::forward<U>(value);
    else
      storage_.Init(std::forward<U>(value));
    return *this;
  }

  const T* operator->() const {
    CheckPopulated();
    return std::addressof(storage_.value_);
  }
  T* operator->() {
    CheckPopulated();
    return std::addressof(storage_.value_);
  }

  const T& operator*() const& {
    CheckPopulated();
    return storage_.value_;
  }
  T& operator*() & {
    CheckPopulated();
    return storage_.value_;
  }
  T&& operator*() && {
    CheckPopulated();
    return std::move(storage_.value_);
  }

  const T& value() const& {
    CheckPopulated();
    return storage_.value_;
  }
  T& value() & {
    CheckPopulated();
    return storage_.value_;
  }
  T&& value() && {
    CheckPopulated();
    return std::move(storage_.value_);
  }

  constexpr explicit operator bool() const { return storage_.is_populated_; }
  constexpr bool has_value() const { return storage_.is_populated_; }

  // A copy of the value, or of `default_value` when empty.
  template <typename U>
  T value_or(U&& default_value) const& {
    static_assert(std::is_convertible_v<U, T>,
                  "the default must convert to the value type");
    if (storage_.is_populated_)
      return storage_.value_;
    return static_cast<T>(std::forward<U>(default_value));
  }
  template <typename U>
  T value_or(U&& default_value) && {
    static_assert(std::is_convertible_v<U, T>,
                  "the default must convert to the value type");
    if (storage_.is_populated_)
      return std::move(storage_.value_);
    return static_cast<T>(std::forward<U>(default_value));
  }

  void swap(Optional& other) {
    if (!storage_.is_populated_ && !other.storage_.is_populated_)
      return;
    if (storage_.is_populated_ && other.storage_.is_populated_) {
      using std::swap;
      swap(storage_.value_, other.storage_.value_);
      return;
    }
    Optional& full = storage_.is_populated_ ? *this : other;
    Optional& empty = storage_.is_populated_ ? other : *this;
    empty.storage_.Init(std::move(full.storage_.value_));
    full.storage_.Reset();
  }

  void reset() { storage_.Reset(); }

  // Destroys any value first, then builds the new one in place.
  template <typename... Args>
  T& emplace(Args&&... args) {
    storage_.Reset();
    storage_.Init(std::forward<Args>(args)...);
    return storage_.value_;
  }

 private:
  // The failed check ends the process; saying so lets the compiler see that
  // the value is never read from an empty optional.
  void CheckPopulated() const {
    if (!storage_.is_populated_) [[unlikely]] {
      CHECK(storage_.is_populated_);
      __builtin_unreachable();
    }
  }

  template <typename Other>
  void AssignFrom(Other&& other) {
    if (!other.storage_.is_populated_) {
      storage_.Reset();
      return;
    }
    if (storage_.is_populated_)
      storage_.value_ = std::forward<Other>(other).storage_.value_;
    else
      storage_.Init(std::forward<Other>(other).storage_.value_);
  }

  internal::OptionalStorage<T> storage_;
};

// Comparisons: an empty optional equals only another empty one (or nullopt)
// and orders before every value.
template <typename T, typename U>
bool operator==(const Optional<T>& lhs, const Optional<U>& rhs) {
  if (lhs.has_value() != rhs.has_value())
    return false;
  return !lhs.has_value() || *lhs == *rhs;
}

template <typename T, typename U>
bool operator<(const Optional<T>& lhs, const Optional<U>& rhs) {
  if (!rhs.has_value())
    return false;
  return !lhs.has_value() || *lhs < *rhs;
}

template <typename T, typename U>
bool operator>(const Optional<T>& lhs, const Optional<U>& rhs) {
  return rhs < lhs;
}

template <typename T, typename U>
bool operator<=(const Optional<T>& lhs, const Optional<U>& rhs) {
  return !(rhs < lhs);
}

template <typename T, typename U>
bool operator>=(const Optional<T>& lhs, const Optional<U>& rhs) {
  return !(lhs < rhs);
}

template <typename T>
bool operator==(const Optional<T>& opt, nullopt_t) {
  return !opt.has_value();
}

template <typename T, typename U>
requires(!std::is_same_v<std::remove_cvref_t<U>, nullopt_t>) bool operator==(
    const Optional<T>& opt,
    const U& value) {
  return opt.has_value() && *opt == value;
}

template <typename T, typename U>
requires(!std::is_same_v<std::remove_cvref_t<U>, nullopt_t>) bool operator<(
    const Optional<T>& opt,
    const U& value) {
  return !opt.has_value() || *opt < value;
}

template <typename T, typename U>
requires(!std::is_same_v<std::remove_cvref_t<U>, nullopt_t>) bool operator<(
    const U& value,
    const Optional<T>& opt) {
  return opt.has_value() && value < *opt;
}

template <typename T>
void swap(Optional<T>& lhs, Optional<T>& rhs) {
  lhs.swap(rhs);
}

}  // namespace mav_base

#endif  // BASE_OPTIONAL_H_
