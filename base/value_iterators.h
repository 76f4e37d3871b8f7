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
#include <utility>
#include <vector>

namespace mav_base {

class Value;

namespace detail {

// The vector under a dictionary: sorted by key, keys unique.
using DictStorageItems =
    std::vector<std::pair<std::string, std::unique_ptr<Value>>>;

class dict_iterator {
 public:
  using difference_type = std::ptrdiff_t;
  using value_type = std::pair<const std::string&, Value&>;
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

  dict_iterator() = default;
  explicit dict_iterator(DictStorageItems::iterator it) : it_(it) {}

  reference operator*() const { return {it_->first, *it_->second}; }
  pointer operator->() const { return pointer(operator*()); }

  dict_iterator& operator++() {
    ++it_;
    return *this;
  }
  dict_iterator operator++(int) {
    dict_iterator tmp(*this);
    ++it_;
    return tmp;
  }
  dict_iterator& operator--() {
    --it_;
    return *this;
  }
  dict_iterator operator--(int) {
    dict_iterator tmp(*this);
    --it_;
    return tmp;
  }

  friend bool operator==(const dict_iterator& a, const dict_iterator& b) {
    return a.it_ == b.it_;
  }
  friend bool operator!=(const dict_iterator& a, const dict_iterator& b) {
    return !(a == b);
  }

 private:
  DictStorageItems::iterator it_;
};

class const_dict_iterator {
 public:
  using difference_type = std::ptrdiff_t;
  using value_type = std::pair<const std::string&, const Value&>;
  using reference = value_type;
  using iterator_category = std::bidirectional_iterator_tag;

  class pointer {
   public:
    explicit pointer(const reference& ref) : ref_(ref) {}
    const reference* operator->() const { return &ref_; }

   private:
    reference ref_;
  };

  const_dict_iterator() = default;
  explicit const_dict_iterator(DictStorageItems::const_iterator it) : it_(it) {}

  reference operator*() const { return {it_->first, *it_->second}; }
  pointer operator->() const { return pointer(operator*()); }

  const_dict_iterator& operator++() {
    ++it_;
    return *this;
  }
  const_dict_iterator operator++(int) {
    const_dict_iterator tmp(*this);
    ++it_;
    return tmp;
  }
  const_dict_iterator& operator--() {
    --it_;
    return *this;
  }
  const_dict_iterator operator--(int) {
    const_dict_iterator tmp(*this);
    --it_;
    return tmp;
  }

  friend bool operator==(const const_dict_iterator& a,
                         const const_dict_iterator& b) {
    return a.it_ == b.it_;
  }
  friend bool operator!=(const const_dict_iterator& a,
                         const const_dict_iterator& b) {
    return !(a == b);
  }

 private:
  DictStorageItems::const_iterator it_;
};

// What DictItems() returns: a range for range-based for loops.
class dict_iterator_proxy {
 public:
  explicit dict_iterator_proxy(DictStorageItems* items) : items_(items) {}

  dict_iterator begin() { return dict_iterator(items_->begin()); }
  dict_iterator end() { return dict_iterator(items_->end()); }
  size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }

 private:
  DictStorageItems* items_;
};

class const_dict_iterator_proxy {
 public:
  explicit const_dict_iterator_proxy(const DictStorageItems* items)
      : items_(items) {}

  const_dict_iterator begin() const {
    return const_dict_iterator(items_->begin());
  }
  const_dict_iterator end() const { return const_dict_iterator(items_->end()); }
  size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }

 private:
  const DictStorageItems* items_;
};

}  // namespace detail

}  // namespace mav_base

#endif  // BASE_VALUE_ITERATORS_H_
