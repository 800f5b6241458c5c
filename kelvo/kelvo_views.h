// Non-owning views onto container elements: contiguous (VectorRange), strided (VectorSlice) and
// picked by an index vector (VectorIndex).
#ifndef KELVO_KELVO_VIEWS_H
#define KELVO_KELVO_VIEWS_H

#include <cstddef>
#include <type_traits>

#include "kelvo/kelvo_allocator.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_meta.h"
#include "kelvo/kelvo_operand.h"
#include "kelvo/kelvo_tags.h"

namespace kelvo {
namespace Container {

template <class T, class Tag>
class KelvoVector;

namespace detail {

// Assignment into a view: the source must have exactly the view's element count (checked before
// anything is written, so a wrong size never reads or writes past either end); the view takes
// the source's flags and its elements are stored in increasing order.
template <class View, class Source>
void assign_into_view(View& view, const Source& source) {
  static_assert(meta_expression::is_kelvo<Source>::value,
                "only containers, views, index objects and expressions can be assigned");
  const int n = source.size();
  if (n != view.size()) {
    view.errout(kelvo::detail::count_mismatch_text("size mismatch in assignment (view, source)",
                                                   view.size(), n)
                    .c_str(),
                "\n");
  }
  view.take_flags(source.iscol(), source.ischar());
  view.try_to_adjust_size(n);
  kelvo::detail::fill_from(view.elbegin(), source, n);
}

}  // namespace detail

// A contiguous run of `length` elements starting at `data`.
template <class T, class Tag = kelvo_tag>
class VectorRange {
 public:
  using element_type = T;
  using value_type = std::remove_const_t<T>;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::vector_layout;
  using iterator = T*;
  using const_iterator = const value_type*;

  VectorRange() : data_(nullptr), length_(0), col_(true), chr_(false) {}
  // The third argument is accepted and ignored.
  VectorRange(T* data, int length, int, bool col, bool chr)
      : data_(data), length_(length), col_(col), chr_(chr) {}
  VectorRange(T* data, int length, bool col, bool chr)
      : data_(data), length_(length), col_(col), chr_(chr) {}
  VectorRange(const VectorRange&) = default;

  // Assignment writes the viewed elements; it never re-points the view (see reinit).
  VectorRange& operator=(const VectorRange& other) {
    if (this != &other) detail::assign_into_view(*this, other);
    return *this;
  }
  template <class Source, class = std::enable_if_t<meta_expression::is_kelvo<Source>::value &&
                                                   !std::is_same<Source, VectorRange>::value>>
  VectorRange& operator=(const Source& source) {
    detail::assign_into_view(*this, source);
    return *this;
  }

  // Re-points the view at another view's elements.
  VectorRange& reinit(const VectorRange<const value_type, Tag>& other) {
    data_ = other.data();
    length_ = other.size();
    col_ = other.iscol();
    chr_ = other.ischar();
    return *this;
  }
  VectorRange& reinit(const VectorRange<value_type, Tag>& other) {
    data_ = other.data();
    length_ = other.size();
    col_ = other.iscol();
    chr_ = other.ischar();
    return *this;
  }

  T* data() { return data_; }
  const value_type* data() const { return data_; }
  T* elbegin() { return data_; }
  T* elend() { return data_ + length_; }
  const value_type* elbegin() const { return data_; }
  const value_type* elend() const { return data_ + length_; }

  T& operator[](int i) { return data_[i]; }
  const value_type& operator[](int i) const { return data_[i]; }
  T& operator()(int i) { return data_[i]; }
  const value_type& operator()(int i) const { return data_[i]; }

  int offset() const { return 1; }
  int mulOffset(int i) const { return i * offset(); }
  bool check_vectorize() const { return allocator::detail::is_aligned(data_); }
  void try_to_adjust_size(int) {}

  int size() const { return length_; }
  bool iscol() const { return col_; }
  bool ischar() const { return chr_; }
  void take_flags(bool col, bool chr) {
    col_ = col;
    chr_ = chr;
  }

  [[noreturn]] void errout(const char* message, const char* detail) const {
    kelvo::detail::raise_prefixed("VectorRange:: ", message, detail);
  }

 private:
  T* data_;
  int length_;
  bool col_;
  bool chr_;
};

// Elements data[0], data[stride], data[2 * stride], ... (the stride may be negative).
template <class T, class Tag = kelvo_tag>
class VectorSlice {
 public:
  using element_type = T;
  using value_type = std::remove_const_t<T>;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::vector_layout;

  // C = 0: writable, C = 1: read-only. Holds the stride and the position; the element address is
  // formed only when the element is read, so the end position never makes an address outside
  // the viewed storage.
  template <int C>
  class elIterator {
    using pointer = std::conditional_t<C == 0, T*, const value_type*>;

   public:
    elIterator(std::ptrdiff_t stride, pointer base, std::ptrdiff_t pos = 0)
        : stride_(stride), base_(base), pos_(pos) {}
    template <int D, class = std::enable_if_t<(C == 1 && D == 0)>>
    elIterator(const elIterator<D>& other)  // NOLINT: writable converts to read-only
        : stride_(other.stride()), base_(other.base()), pos_(other.pos()) {}

    auto& operator*() const { return base_[pos_]; }
    elIterator& operator++() {
      pos_ += stride_;
      return *this;
    }
    bool operator==(const elIterator& o) const { return pos_ == o.pos_ && base_ == o.base_; }
    bool operator!=(const elIterator& o) const { return !(*this == o); }
    // Number of steps from `o` to this iterator.
    std::ptrdiff_t operator-(const elIterator& o) const { return (pos_ - o.pos_) / stride_; }

    std::ptrdiff_t stride() const { return stride_; }
    pointer base() const { return base_; }
    std::ptrdiff_t pos() const { return pos_; }

   private:
    std::ptrdiff_t stride_;
    pointer base_;
    std::ptrdiff_t pos_;
  };

  // `extent` is the span from the first to the last viewed element plus one (0 when empty),
  // not the element count. A non-empty view needs a stride other than 0.
  VectorSlice(T* data, int extent, int stride, bool col, bool chr)
      : data_(data), size_(0), stride_(stride), col_(col), chr_(chr) {
    if (extent > 0) {
      if (stride == 0) errout("stride of 0 is not allowed", "\n");
      const long long magnitude = stride < 0 ? -static_cast<long long>(stride) : stride;
      size_ = static_cast<int>((extent - 1) / magnitude + 1);
    }
  }
  VectorSlice(const VectorSlice&) = default;

  VectorSlice& operator=(const VectorSlice& other) {
    if (this != &other) detail::assign_into_view(*this, other);
    return *this;
  }
  template <class Source, class = std::enable_if_t<meta_expression::is_kelvo<Source>::value &&
                                                   !std::is_same<Source, VectorSlice>::value>>
  VectorSlice& operator=(const Source& source) {
    detail::assign_into_view(*this, source);
    return *this;
  }

  T* data() { return data_; }
  const value_type* data() const { return data_; }
  elIterator<0> elbegin() { return elIterator<0>(stride_, data_, 0); }
  elIterator<0> elend() {
    return elIterator<0>(stride_, data_, static_cast<std::ptrdiff_t>(stride_) * size_);
  }
  elIterator<1> elbegin() const { return elIterator<1>(stride_, data_, 0); }
  elIterator<1> elend() const {
    return elIterator<1>(stride_, data_, static_cast<std::ptrdiff_t>(stride_) * size_);
  }

  T& operator[](int i) { return data_[static_cast<std::ptrdiff_t>(i) * stride_]; }
  const value_type& operator[](int i) const {
    return data_[static_cast<std::ptrdiff_t>(i) * stride_];
  }
  T& operator()(int i) { return (*this)[i]; }
  const value_type& operator()(int i) const { return (*this)[i]; }

  int offset() const { return stride_; }
  bool check_vectorize() const { return stride_ == 1 && allocator::detail::is_aligned(data_); }
  void try_to_adjust_size(int) {}

  int size() const { return size_; }
  int stride() const { return stride_; }
  bool iscol() const { return col_; }
  bool ischar() const { return chr_; }
  void take_flags(bool col, bool chr) {
    col_ = col;
    chr_ = chr;
  }

  [[noreturn]] void errout(const char* message, const char* detail) const {
    kelvo::detail::raise_prefixed("VectorSlice:: ", message, detail);
  }

 private:
  T* data_;
  int size_;
  int stride_;
  bool col_;
  bool chr_;
};

// Elements data[index[k] * stride]. The view holds a share of the index vector's storage.
template <class T, class Tag = kelvo_tag>
class VectorIndex {
 public:
  using element_type = T;
  using value_type = std::remove_const_t<T>;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::vector_layout;
  using index_type = KelvoVector<int, Tag>;

  // C = 0: writable, C = 1: read-only. Iterators compare by position only.
  template <int C>
  class elIterator {
    using pointer = std::conditional_t<C == 0, T*, const value_type*>;

   public:
    elIterator(const int* index, pointer data, int pos, int stride)
        : index_(index), data_(data), pos_(pos), stride_(stride) {}

    auto& operator*() const { return data_[static_cast<std::ptrdiff_t>(index_[pos_]) * stride_]; }
    elIterator& operator++() {
      ++pos_;
      return *this;
    }
    bool operator==(const elIterator& o) const { return pos_ == o.pos_; }
    bool operator!=(const elIterator& o) const { return pos_ != o.pos_; }

   private:
    const int* index_;
    pointer data_;
    int pos_;
    int stride_;
  };

  VectorIndex(T* data, const index_type& index, int stride, bool col, bool chr)
      : data_(data), size_(index.size()), stride_(stride), index_(index), col_(col), chr_(chr) {}
  VectorIndex(const VectorIndex&) = default;

  VectorIndex& operator=(const VectorIndex& other) {
    if (this != &other) detail::assign_into_view(*this, other);
    return *this;
  }
  template <class Source, class = std::enable_if_t<meta_expression::is_kelvo<Source>::value &&
                                                   !std::is_same<Source, VectorIndex>::value>>
  VectorIndex& operator=(const Source& source) {
    detail::assign_into_view(*this, source);
    return *this;
  }

  T* data() { return data_; }
  const value_type* data() const { return data_; }
  elIterator<0> elbegin() { return elIterator<0>(index_.data(), data_, 0, stride_); }
  elIterator<0> elend() { return elIterator<0>(index_.data(), data_, size_, stride_); }
  elIterator<1> elbegin() const { return elIterator<1>(index_.data(), data_, 0, stride_); }
  elIterator<1> elend() const { return elIterator<1>(index_.data(), data_, size_, stride_); }

  T& operator[](int i) { return data_[static_cast<std::ptrdiff_t>(index_[i]) * stride_]; }
  const value_type& operator[](int i) const {
    return data_[static_cast<std::ptrdiff_t>(index_[i]) * stride_];
  }
  T& operator()(int i) { return (*this)[i]; }
  const value_type& operator()(int i) const { return (*this)[i]; }

  bool check_vectorize() const { return false; }
  void try_to_adjust_size(int) {}

  int size() const { return size_; }
  bool iscol() const { return col_; }
  bool ischar() const { return chr_; }
  const index_type& index() const { return index_; }
  void take_flags(bool col, bool chr) {
    col_ = col;
    chr_ = chr;
  }

  [[noreturn]] void errout(const char* message, const char* detail) const {
    kelvo::detail::raise_prefixed("VectorIndex:: ", message, detail);
  }

 private:
  T* data_;
  int size_;
  int stride_;
  index_type index_;
  bool col_;
  bool chr_;
};

}  // namespace Container
}  // namespace kelvo

#endif  // KELVO_KELVO_VIEWS_H
