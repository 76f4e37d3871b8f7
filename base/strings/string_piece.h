// BasicStringPiece: a non-owning view of bytes (a pointer and a length), the
// string parameter type of the base layer. The viewed bytes belong to the
// caller and must outlive the view. A view is a plain value, safe to use on
// any thread as long as the bytes do not change underneath it.
#ifndef BASE_STRINGS_STRING_PIECE_H_
#define BASE_STRINGS_STRING_PIECE_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <iosfwd>
#include <string>

#include "base/logging.h"

namespace mav_base {

template <typename STRING_TYPE>
class BasicStringPiece;
using StringPiece = BasicStringPiece<std::string>;

// The searches behind the view's members. A position past the end finds
// nothing; sets of more than one byte are looked up in a 256-entry table.
namespace internal {

size_t find(const StringPiece& self, const StringPiece& s, size_t pos);
size_t find(const StringPiece& self, char c, size_t pos);
size_t rfind(const StringPiece& self, char c, size_t pos);
size_t find_first_of(const StringPiece& self, const StringPiece& s, size_t pos);
size_t find_first_not_of(const StringPiece& self,
                         const StringPiece& s,
                         size_t pos);
size_t find_last_of(const StringPiece& self, const StringPiece& s, size_t pos);
size_t find_last_not_of(const StringPiece& self,
                        const StringPiece& s,
                        size_t pos);

}  // namespace internal

template <typename STRING_TYPE>
class BasicStringPiece {
 public:
  using size_type = size_t;
  using value_type = typename STRING_TYPE::value_type;
  using pointer = const value_type*;
  using reference = const value_type&;
  using const_reference = const value_type&;
  using const_iterator = const value_type*;
  using difference_type = ptrdiff_t;

  static constexpr size_type npos = static_cast<size_type>(-1);

  constexpr BasicStringPiece() = default;
  // A null pointer gives an empty view.
  BasicStringPiece(const value_type* str)  // NOLINT: implicit by design
      : ptr_(str), length_(str == nullptr ? 0 : strlen(str)) {}
  BasicStringPiece(const STRING_TYPE& str)  // NOLINT: implicit by design
      : ptr_(str.data()), length_(str.size()) {}
  constexpr BasicStringPiece(const value_type* offset, size_type len)
      : ptr_(offset), length_(len) {}

  constexpr const value_type* data() const { return ptr_; }
  constexpr size_type size() const { return length_; }
  constexpr size_type length() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }

  void clear() {
    ptr_ = nullptr;
    length_ = 0;
  }
  void set(const value_type* data, size_type len) {
    ptr_ = data;
    length_ = len;
  }

  value_type operator[](size_type i) const {
    CHECK(i < length_);
    return ptr_[i];
  }

  void remove_prefix(size_type n) {
    CHECK(n <= length_);
    ptr_ += n;
    length_ -= n;
  }
  void remove_suffix(size_type n) {
    CHECK(n <= length_);
    length_ -= n;
  }

  int compare(const BasicStringPiece& x) const {
    const size_type common = length_ < x.length_ ? length_ : x.length_;
    if (common != 0) {
      const int r = memcmp(ptr_, x.ptr_, common);
      if (r != 0)
        return r;
    }
    if (length_ < x.length_)
      return -1;
    if (length_ > x.length_)
      return 1;
    return 0;
  }

  STRING_TYPE as_string() const {
    return empty() ? STRING_TYPE() : STRING_TYPE(ptr_, length_);
  }
  void CopyToString(STRING_TYPE* target) const {
    if (empty())
      target->clear();
    else
      target->assign(ptr_, length_);
  }
  void AppendToString(STRING_TYPE* target) const {
    if (!empty())
      target->append(ptr_, length_);
  }

  bool ends_with(const BasicStringPiece& x) const {
    return length_ >= x.length_ &&
           (x.length_ == 0 ||
            memcmp(ptr_ + (length_ - x.length_), x.ptr_, x.length_) == 0);
  }

  const_iterator begin() const { return ptr_; }
  const_iterator end() const { return ptr_ + length_; }

  size_type find(const BasicStringPiece& s, size_type pos = 0) const {
    return internal::find(*this, s, pos);
  }
  size_type find(value_type c, size_type pos = 0) const {
    return internal::find(*this, c, pos);
  }
  size_type rfind(value_type c, size_type pos = npos) const {
    return internal::rfind(*this, c, pos);
  }
  size_type find_first_of(const BasicStringPiece& s, size_type pos = 0) const {
    return internal::find_first_of(*this, s, pos);
  }
  size_type find_first_not_of(const BasicStringPiece& s,
                              size_type pos = 0) const {
    return internal::find_first_not_of(*this, s, pos);
  }
  size_type find_last_of(const BasicStringPiece& s,
                         size_type pos = npos) const {
    return internal::find_last_of(*this, s, pos);
  }
  size_type find_last_not_of(const BasicStringPiece& s,
                             size_type pos = npos) const {
    return internal::find_last_not_of(*this, s, pos);
  }

  // pos is clamped to the length, n to what remains after pos.
  BasicStringPiece substr(size_type pos, size_type n = npos) const {
    if (pos > length_)
      pos = length_;
    if (n > length_ - pos)
      n = length_ - pos;
    return BasicStringPiece(ptr_ + pos, n);
  }

  // Hidden friends, so that a std::string or C string on either side
  // converts to a view.
  friend bool operator==(const BasicStringPiece& x, const BasicStringPiece& y) {
    return x.size() == y.size() &&
           (x.size() == 0 || memcmp(x.data(), y.data(), x.size()) == 0);
  }
  friend bool operator!=(const BasicStringPiece& x, const BasicStringPiece& y) {
    return !(x == y);
  }
  friend bool operator<(const BasicStringPiece& x, const BasicStringPiece& y) {
    return x.compare(y) < 0;
  }
  friend bool operator>(const BasicStringPiece& x, const BasicStringPiece& y) {
    return y < x;
  }
  friend bool operator<=(const BasicStringPiece& x, const BasicStringPiece& y) {
    return !(y < x);
  }
  friend bool operator>=(const BasicStringPiece& x, const BasicStringPiece& y) {
    return !(x < y);
  }

 private:
  const value_type* ptr_ = nullptr;
  size_type length_ = 0;
};

// Writes the bytes unchanged.
std::ostream& operator<<(std::ostream& o, const StringPiece& piece);

// The hash of a view in unordered containers: h = h * 131 + byte, the byte
// taken as signed, in unsigned 64-bit arithmetic.
template <typename StringPieceType>
struct StringPieceHashImpl {
  size_t operator()(const StringPieceType& sp) const {
    uint64_t result = 0;
    for (auto c : sp) {
      result = result * 131 + static_cast<uint64_t>(static_cast<int64_t>(
                                  static_cast<signed char>(c)));
    }
    return static_cast<size_t>(result);
  }
};
using StringPieceHash = StringPieceHashImpl<StringPiece>;

}  // namespace mav_base

#endif  // BASE_STRINGS_STRING_PIECE_H_
