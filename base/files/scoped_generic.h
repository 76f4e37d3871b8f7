// ScopedGeneric: owns one value of a plain handle type (a descriptor, a
// stream) and frees it through Traits::Free when it goes out of scope or is
// replaced. Traits provides `static T InvalidValue()` and `static void
// Free(T)`. Move-only; an instance belongs to one thread at a time.
#ifndef BASE_FILES_SCOPED_GENERIC_H_
#define BASE_FILES_SCOPED_GENERIC_H_

#include <stdlib.h>

#include <utility>

#include "base/logging.h"

namespace mav_base {

template <typename T, typename Traits>
class ScopedGeneric {
 public:
  using element_type = T;
  using traits_type = Traits;

  // Hands out a T* for a function that returns a handle through an
  // out-parameter; the handle is taken over when the receiver ends.
  class Receiver {
   public:
    explicit Receiver(ScopedGeneric& parent) : scoped_(&parent) {
      CHECK(!scoped_->receiving_);
      scoped_->receiving_ = true;
    }
    ~Receiver() {
      if (scoped_) {
        scoped_->reset(value_);
        scoped_->receiving_ = false;
      }
    }
    Receiver(Receiver&& other)
        : value_(other.value_),
          scoped_(std::exchange(other.scoped_, nullptr)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver& operator=(Receiver&&) = delete;

    T* get() { return &value_; }

   private:
    T value_ = Traits::InvalidValue();
    ScopedGeneric* scoped_;
  };

  ScopedGeneric() = default;
  explicit ScopedGeneric(const T& value) : value_(value) {}
  ScopedGeneric(ScopedGeneric&& other) : value_(other.release()) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;

  ~ScopedGeneric() {
    CHECK(!receiving_) << "ScopedGeneric destroyed with active receiver";
    FreeIfNecessary();
  }

  // Frees the held value and takes `value`. Taking the very value already
  // held would free it while it is still owned: that stops the process.
  void reset(const T& value = Traits::InvalidValue()) {
    if (value_ != Traits::InvalidValue() && value_ == value)
      abort();
    FreeIfNecessary();
    value_ = value;
  }

  // Gives up ownership without freeing.
  [[nodiscard]] T release() {
    return std::exchange(value_, Traits::InvalidValue());
  }

  const T& get() const { return value_; }
  bool is_valid() const { return value_ != Traits::InvalidValue(); }

 private:
  void FreeIfNecessary() {
    if (value_ != Traits::InvalidValue()) {
      Traits::Free(value_);
      value_ = Traits::InvalidValue();
    }
  }

  T value_ = Traits::InvalidValue();
  bool receiving_ = false;
};

}  // namespace mav_base

#endif  // BASE_FILES_SCOPED_GENERIC_H_
