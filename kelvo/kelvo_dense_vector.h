// The dense vector: contiguous elements in shared, use-counted storage, with a size, an
// orientation (column or row) and a character flag.
#ifndef KELVO_KELVO_DENSE_VECTOR_H
#define KELVO_KELVO_DENSE_VECTOR_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "kelvo/kelvo_allocator.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_indices.h"
#include "kelvo/kelvo_meta.h"
#include "kelvo/kelvo_operand.h"
#include "kelvo/kelvo_refcnt_ptr.h"
#include "kelvo/kelvo_tags.h"
#include "kelvo/kelvo_views.h"

namespace kelvo {
namespace Container {

// Copies share the element array (constant time, one increment); assignment copies elements into
// the destination's own array, so every sharer of the destination sees them. A size change that
// has to reallocate an array that other vectors still share first gives this vector an array of
// its own, so the other sharers keep a valid array (their cached size and data pointer describe
// it as before).
template <class T, class Tag = kelvo_tag>
class KelvoVector {
 public:
  using value_type = T;
  using tag_type = Tag;
  using storage_type = std::vector<T, allocator::aligned_allocator<T>>;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::vector_layout;
  using sum_return_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  // An empty column vector with storage of its own.
  KelvoVector() : storage_(new_storage()) {}

  // n copies of `value`; the array holds exactly n elements. A negative count, or one beyond the
  // array's largest size, is an allocation failure.
  explicit KelvoVector(int n, const T& value = T(), bool col = true, bool chr = false)
      : storage_(new_storage(checked_count(n), value)), col_(col), chr_(chr) {
    refresh();
  }

  KelvoVector(const KelvoVector& other) noexcept
      : storage_(other.storage_),
        data_(other.data_),
        size_(other.size_),
        col_(other.col_),
        chr_(other.chr_) {}

  // A vector holding the elements of a view, index object or expression (storage of its own).
  template <class Source, class = std::enable_if_t<meta_expression::is_kelvo<Source>::value &&
                                                   !std::is_same<Source, KelvoVector>::value>>
  KelvoVector(const Source& source)  // NOLINT: implicit, like assignment
      : KelvoVector() {
    *this = source;
  }

  ~KelvoVector() = default;

  // Element copy: flags from the source, resize when the sizes differ, elements in index order.
  KelvoVector& operator=(const KelvoVector& other) {
    if (this == &other) return *this;
    col_ = other.col_;
    chr_ = other.chr_;
    if (other.size_ != size_) resize(other.size_);
    kelvo::detail::copy_forward(data_, other.data_, size_);
    return *this;
  }

  // Assignment from a view, index object or expression: flags from the source, the size of the
  // source, then the source's elements one by one. When the source is larger than the array can
  // hold, it is evaluated into the new array before the old one is released, because it may read
  // this vector's own elements (an index view with repeated indices can be longer than the
  // vector it views).
  template <class Source, class = std::enable_if_t<meta_expression::is_kelvo<Source>::value &&
                                                   !std::is_same<Source, KelvoVector>::value>>
  KelvoVector& operator=(const Source& source) {
    const int n = source.size();
    const bool col = source.iscol();
    const bool chr = source.ischar();
    if (n != size_ && n >= 0 && static_cast<std::size_t>(n) > storage_->capacity()) {
      const std::size_t count = checked_length(n, "KelvoVector::operator=");
      auto fresh = std::make_unique<storage_type>(count);
      kelvo::detail::fill_from(fresh->data(), source, n);
      refcnt_ptr<storage_type> own(fresh.release(), true);
      storage_.swap(own);
      refresh();
    } else {
      try_to_adjust_size(n);
      kelvo::detail::fill_from(data_, source, n);
    }
    col_ = col;
    chr_ = chr;
    return *this;
  }

  // --- size ---------------------------------------------------------------------------------

  // Sets the element count, keeping the leading elements; new elements are the element type's
  // zero. Throws std::length_error for a negative count or one beyond the array's largest size,
  // and leaves the vector unchanged then.
  void resize(int n) {
    if (n == size_) return;
    const std::size_t count = checked_length(n, "KelvoVector::resize");
    storage_type& s = *storage_;
    const bool destroys = !std::is_trivially_destructible<T>::value && count < s.size();
    if (storage_.use_count() > 1 && (count > s.capacity() || destroys)) {
      detach(count, count);
    } else {
      s.resize(count);
    }
    refresh();
  }

  // The hook through which the library's assignments size their destination.
  void try_to_adjust_size(int n) { resize(n); }

  // Two-dimensional resize: one of the dimensions must be at most 1. The vector becomes a column
  // exactly when cols is 1.
  void resize(int rows, int cols) {
    if (rows > 1 && cols > 1) KelvoErrorAt("2d resize of vector requested.", __LINE__, __FILE__);
    if (rows < 0 || cols < 0) throw std::length_error("KelvoVector::resize: negative dimension");
    resize(rows * cols);
    col_ = (cols == 1);
  }

  // Capacity for n elements: reallocates to exactly n when n exceeds the capacity.
  void reserve(int n) {
    const std::size_t count = checked_length(n, "KelvoVector::reserve");
    storage_type& s = *storage_;
    if (count > s.capacity()) {
      if (storage_.use_count() > 1) {
        detach(s.size(), count);
      } else {
        s.reserve(count);
      }
    }
    refresh();
  }

  void push_back(const T& value) {
    storage_type& s = *storage_;
    if (s.size() >= s.max_size()) throw std::length_error("KelvoVector::push_back");
    if (storage_.use_count() > 1 && s.size() == s.capacity()) {
      const T copy(value);  // `value` may be an element of the shared array
      detach(s.size(), std::max<std::size_t>(2 * s.size(), 1));
      storage_->push_back(copy);
    } else {
      s.push_back(value);
    }
    refresh();
  }

  // --- queries ------------------------------------------------------------------------------

  T* data() { return data_; }
  const T* data() const { return data_; }
  T* elbegin() { return data_; }
  T* elend() { return data_ + size_; }
  const T* elbegin() const { return data_; }
  const T* elend() const { return data_ + size_; }

  int size() const { return size_; }
  bool iscol() const { return col_; }
  bool ischar() const { return chr_; }
  int offset() const { return 1; }
  int mulOffset(int i) const { return i * offset(); }
  bool check_vectorize() const { return true; }
  int capacity() const { return static_cast<int>(storage_->capacity()); }

  T& operator[](int i) { return data_[i]; }
  const T& operator[](int i) const { return data_[i]; }
  T& operator()(int i) { return data_[i]; }
  const T& operator()(int i) const { return data_[i]; }
  T& operator()(long i) { return data_[kelvo_indices::getcindex(i)]; }
  const T& operator()(long i) const { return data_[kelvo_indices::getcindex(i)]; }

  [[noreturn]] void errout(const char* message, const char* detail) const {
    kelvo::detail::raise_prefixed("KelvoVector:: ", message, detail);
  }

  // --- views (they take this vector's flags) -------------------------------------------------

  VectorRange<T, Tag> operator()(const kelvo_indices::Range<int, Tag>& r) {
    return range_view<T>(data_, r);
  }
  VectorRange<const T, Tag> operator()(const kelvo_indices::Range<int, Tag>& r) const {
    return range_view<const T>(data_, r);
  }
  VectorSlice<T, Tag> operator()(const kelvo_indices::Slice<int, Tag>& s) {
    return slice_view<T>(data_, s);
  }
  VectorSlice<const T, Tag> operator()(const kelvo_indices::Slice<int, Tag>& s) const {
    return slice_view<const T>(data_, s);
  }
  VectorRange<T, Tag> operator()(const kelvo_indices::RangeToEnd<int>& t) {
    return to_end_view<T>(data_, t);
  }
  VectorRange<const T, Tag> operator()(const kelvo_indices::RangeToEnd<int>& t) const {
    return to_end_view<const T>(data_, t);
  }
  VectorIndex<T, Tag> operator()(const KelvoVector<int, Tag>& index) {
    return VectorIndex<T, Tag>(data_, index, offset(), col_, chr_);
  }
  VectorIndex<const T, Tag> operator()(const KelvoVector<int, Tag>& index) const {
    return VectorIndex<const T, Tag>(data_, index, offset(), col_, chr_);
  }

 private:
  static std::size_t checked_count(int n) {
    if (n < 0 || static_cast<std::size_t>(n) > allocator::max_elements<T>()) {
      throw std::bad_alloc();
    }
    return static_cast<std::size_t>(n);
  }

  static std::size_t checked_length(int n, const char* what) {
    if (n < 0 || static_cast<std::size_t>(n) > allocator::max_elements<T>()) {
      throw std::length_error(what);
    }
    return static_cast<std::size_t>(n);
  }

  static refcnt_ptr<storage_type> new_storage() {
    return refcnt_ptr<storage_type>(new storage_type(), true);
  }
  static refcnt_ptr<storage_type> new_storage(std::size_t n, const T& value) {
    return refcnt_ptr<storage_type>(new storage_type(n, value), true);
  }

  // Gives this vector an array of its own holding its first min(count, current) elements, grown
  // to `count` and with room for `capacity`; the other sharers keep the old array.
  void detach(std::size_t count, std::size_t capacity) {
    const storage_type& old = *storage_;
    auto fresh = std::make_unique<storage_type>();
    fresh->reserve(std::max(count, capacity));
    const std::size_t keep = std::min(count, old.size());
    fresh->assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(keep));
    fresh->resize(count);
    refcnt_ptr<storage_type> own(fresh.release(), true);
    storage_.swap(own);
  }

  // The data pointer and size are caches of the array's first element and element count.
  void refresh() {
    storage_type& s = *storage_;
    size_ = static_cast<int>(s.size());
    data_ = s.empty() ? nullptr : s.data();
  }

  template <class E, class P>
  VectorRange<E, Tag> range_view(P* data, const kelvo_indices::Range<int, Tag>& r) const {
    if (r.cend() >= r.cstart()) {
      const long long length = static_cast<long long>(r.cend()) - r.cstart() + 1;
      return VectorRange<E, Tag>(data + r.cstart(), static_cast<int>(length), 0, col_, chr_);
    }
    return VectorRange<E, Tag>(data, 0, 0, col_, chr_);
  }

  template <class E, class P>
  VectorSlice<E, Tag> slice_view(P* data, const kelvo_indices::Slice<int, Tag>& s) const {
    const long long step = s.offset();
    const long long span = static_cast<long long>(s.cend()) - s.cstart();
    if (step * span < 0) return VectorSlice<E, Tag>(data, 0, s.offset(), col_, chr_);
    const long long extent = (span < 0 ? -span : span) + 1;
    return VectorSlice<E, Tag>(data + s.cstart(), static_cast<int>(extent), s.offset(), col_, chr_);
  }

  template <class E, class P>
  VectorRange<E, Tag> to_end_view(P* data, const kelvo_indices::RangeToEnd<int>& t) const {
    if (t.cstart() < size_) {
      return VectorRange<E, Tag>(data + t.cstart(), size_ - t.cstart(), 0, col_, chr_);
    }
    return VectorRange<E, Tag>(data + size_, 0, 0, col_, chr_);
  }

  refcnt_ptr<storage_type> storage_;
  T* data_ = nullptr;
  int size_ = 0;
  bool col_ = true;
  bool chr_ = false;
};

}  // namespace Container

using Container::KelvoVector;

}  // namespace kelvo

#endif  // KELVO_KELVO_DENSE_VECTOR_H
