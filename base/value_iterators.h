// Iterators over the entries of a dictionary Value, yielding (key, value)
// pairs in ascending byte-wise key order. They hide that the storage holds
// each value behind an owning pointer. Plain values; used on the sequence
// that owns the Value.
#ifndef BASE_VALUE_ITERATORS_H_
#define BASE_VALUE_ITERATORS_H_

#include <stddef.h>

#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace mav_base {

class Value;

namespace detail {

// The vector under a dictionary: sorted by key, keys unique.
using DictStorageItems =
    std::vector<std::pair<std::string, std::unique_ptr<Value>>>;

// One iterator for both constness: `Items` is DictStorageItems for
// dict_iterator and const DictStorageItems for const_dict_iterator.
template <typename Items>
class basic_dict_iterator {
  using ValueType =
      std::conditional_t<std::is_const_v<Items>, const Value, Value>;
  using StorageIterator = decltype(std::declval<Items&>().begin());

 public:
  using difference_type = std::ptrdiff_t;
  using value_type = std::pair<const std::string&, ValueType&>;
  using reference = value_type;
  using iterator_category = std::bidirectional_iterator_tag;

  // operator-> has to hand out a pointer to a pair that lives long enough.
  class pointer {
   public:
    explicit pointer(const reference& ref) : ref_(ref) {}
    const reference* operator->() const { return &ref_; }

   private:
    reference ref_;
  };

  basic_dict_iterator() = default;
  explicit basic_dict_iterator(StorageIterator it) : it_(it) {}

  reference operator*() const { return {it_->first, *it_->second}; }
  pointer operator->() const { return pointer(operator*()); }

  basic_dict_iterator& operator++() {
    ++it_;
    return *this;
  }
  basic_dict_iterator operator++(int) {
    basic_dict_iterator tmp(*this);
    ++it_;
    return tmp;
  }
  basic_dict_iterator& operator--() {
    --it_;
    return *this;
  }
  basic_dict_iterator operator--(int) {
    basic_dict_iterator tmp(*this);
    --it_;
    return tmp;
  }

  friend bool operator==(const basic_dict_iterator& a,
                         const basic_dict_iterator& b) {
    return a.it_ == b.it_;
  }

 private:
  StorageIterator it_;
};

using dict_iterator = basic_dict_iterator<DictStorageItems>;
using const_dict_iterator = basic_dict_iterator<const DictStorageItems>;

// What DictItems() returns: a range for range-based for loops.
template <typename Items>
class basic_dict_iterator_proxy {
 public:
  using iterator = basic_dict_iterator<Items>;

  explicit basic_dict_iterator_proxy(Items* items) : items_(items) {}

  iterator begin() const { return iterator(items_->begin()); }
  iterator end() const { return iterator(items_->end()); }
  size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }

 private:
  Items* items_;
};

using dict_iterator_proxy = basic_dict_iterator_proxy<DictStorageItems>;
using const_dict_iterator_proxy =
    basic_dict_iterator_proxy<const DictStorageItems>;

}  // namespace detail

}  // namespace mav_base

#endif  // BASE_VALUE_ITERATORS_H_
