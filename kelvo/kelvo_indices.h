// Index objects: Range (first:last), Slice (first:step:last) and RangeToEnd (first:end).
#ifndef KELVO_KELVO_INDICES_H
#define KELVO_KELVO_INDICES_H

#include <climits>

#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_meta.h"
#include "kelvo/kelvo_tags.h"

namespace kelvo {
namespace kelvo_indices {

namespace detail {
inline int clamp_count(long long n) {
  if (n <= 0) return 0;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}
}  // namespace detail

// The indices start, start + 1, ..., end (the last one inclusive). Also a read-only integer
// sequence that can be assigned to a vector or used in expressions.
template <class I = int, class Tag = kelvo_tag>
class Range {
 public:
  using value_type = I;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::vector_layout;

  template <int C>
  class Iterator {
    static_assert(C == 1, "index objects are read-only");

   public:
    explicit Iterator(long long value) : value_(value) {}
    I operator*() const { return static_cast<I>(value_); }
    Iterator& operator++() {
      ++value_;
      return *this;
    }
    bool operator==(const Iterator& o) const { return value_ == o.value_; }
    bool operator!=(const Iterator& o) const { return value_ != o.value_; }

   private:
    long long value_;
  };

  Range(const I& start, const I& end, bool col = true) : start_(start), end_(end), col_(col) {}

  I cstart() const { return start_; }
  I cend() const { return end_; }
  bool iscol() const { return col_; }
  bool ischar() const { return false; }
  bool check_vectorize() const { return false; }
  int size() const {
    return detail::clamp_count(static_cast<long long>(end_) - static_cast<long long>(start_) + 1);
  }
  Iterator<1> elbegin() const { return Iterator<1>(start_); }
  Iterator<1> elend() const { return Iterator<1>(static_cast<long long>(end_) + 1); }

 protected:
  I start_;
  I end_;
  bool col_;
};

// The indices start, start + step, ... up to end. The constructor moves end onto the last index
// the step reaches; a step leading away from end makes the slice empty (end = start - step).
template <class I = int, class Tag = kelvo_tag>
class Slice : public Range<I, Tag> {
  using base = Range<I, Tag>;

 public:
  template <int C>
  class Iterator {
    static_assert(C == 1, "index objects are read-only");

   public:
    Iterator(long long value, long long step) : value_(value), step_(step) {}
    I operator*() const { return static_cast<I>(value_); }
    Iterator& operator++() {
      value_ += step_;
      return *this;
    }
    bool operator==(const Iterator& o) const { return value_ == o.value_; }
    bool operator!=(const Iterator& o) const { return value_ != o.value_; }

   private:
    long long value_;
    long long step_;
  };

  // Note the argument order: start, step, end. A step of 0 reaches no end and is refused.
  Slice(const I& start, I step, const I& end, bool col = true)
      : base(start, end, col), step_(step) {
    if (step == 0) KelvoError("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
    const long long s = start;
    const long long e = end;
    const long long d = step;
    if ((e >= s && d >= 0) || (e <= s && d <= 0)) {
      this->end_ = static_cast<I>(s + d * ((e - s) / d));
    } else {
      this->end_ = static_cast<I>(s - d);
    }
  }

  I offset() const { return step_; }
  // The smallest and the largest index the slice covers (start and end swap roles for a
  // negative step).
  I lowestIndex() const { return step_ > 0 ? this->start_ : this->end_; }
  I highestIndex() const { return step_ > 0 ? this->end_ : this->start_; }
  int size() const {
    const long long n =
        (static_cast<long long>(this->end_) - static_cast<long long>(this->start_)) /
            static_cast<long long>(step_) +
        1;
    return detail::clamp_count(n);
  }
  bool check_vectorize() const { return false; }
  Iterator<1> elbegin() const { return Iterator<1>(this->start_, step_); }
  Iterator<1> elend() const {
    return Iterator<1>(static_cast<long long>(this->end_) + step_, step_);
  }

 private:
  I step_;
};

// The indices from start to the last element of whatever container it indexes.
template <class I = int>
class RangeToEnd {
 public:
  explicit RangeToEnd(const I& start) : start_(start) {}
  I cstart() const { return start_; }

 private:
  I start_;
};

// The int that element access uses for an index value.
inline int getcindex(const int& i) {
  return i;
}
inline int getcindex(const long& i) {
  return static_cast<int>(i);
}

}  // namespace kelvo_indices

using kelvo_indices::Range;
using kelvo_indices::RangeToEnd;
using kelvo_indices::Slice;

}  // namespace kelvo

#endif  // KELVO_KELVO_INDICES_H
