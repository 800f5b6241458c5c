// The engine's dense vector: contiguous elements in a use-counted storage block, a size, an
// orientation (a new vector is a row) and a character flag. Two flavours share every operation
// and differ only in copy construction: KelvoVectorDC copies the elements, the engine's
// KelvoVector shares the storage block.
#ifndef KELVO_KELVO_DENSE_VECTOR_DC_H
#define KELVO_KELVO_DENSE_VECTOR_DC_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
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
#include "kelvo/kelvo_vec_options.h"
#include "kelvo/kelvo_views.h"

namespace kelvo {
namespace Container {

// Copy policies of EngineDenseVector. The prefix starts the text of the container's errout.
struct deep_copy {
  static constexpr bool deep = true;
  static const char* prefix() { return "KelvoVectorDC:: "; }
};
struct shared_copy {
  static constexpr bool deep = false;
  static const char* prefix() { return "KelvoVector:: "; }
};

namespace dense_vector_detail {

// The header path and line that the text of the two-dimensional resize error names.
constexpr const char* kHeaderPath = "kelvo/kelvo/kelvo_dense_vector";
constexpr int kTwoDimResizeLine = 1020;

constexpr const char* kResizeLengthError = "vector::_M_fill_insert";
constexpr const char* kReserveLengthError = "vector::reserve";
constexpr const char* kAppendLengthError = "vector::_M_insert_aux";

// Copies n elements; the ranges may coincide (a vector assigned from a sharer of its storage).
template <class T>
void copy_elements(T* dst, const T* src, int n) {
  if (n <= 0) return;
  if constexpr (std::is_trivially_copyable<T>::value) {
    std::memmove(static_cast<void*>(dst), static_cast<const void*>(src),
                 static_cast<std::size_t>(n) * sizeof(T));
  } else {
    for (int k = 0; k < n; ++k) dst[k] = src[k];
  }
}

}  // namespace dense_vector_detail

// Data pointer, size, column flag and char flag are caches and flags of the vector; the elements
// live in `storage_`, a standard vector whose buffer comes from the C heap, 16-byte aligned.
//
// Assignment copies elements into the target's own block; when the block is shared (the
// KelvoVector flavour), the other sharers see the new elements. A change that would move the
// buffer of a block other vectors still share, or destroy elements they still see, first gives
// the acting vector a block of its own, so no sharer is ever left with a dangling data pointer.
template <class T, class Tag, class Options, class Copy>
class EngineDenseVector {
 public:
  using value_type = T;
  using tag_type = Tag;
  using options_type = Options;
  using copy_policy = Copy;
  using storage_type = std::vector<T, allocator::aligned_allocator<T>>;
  using storage_ptr = refcnt_ptr<storage_type>;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::vector_layout;
  using iterator = T*;
  using const_iterator = const T*;

  // An empty row with an empty, owned storage block of use count 1.
  EngineDenseVector() : storage_(new_storage()) {}

  // KelvoVectorDC: a block of its own holding copies of the elements. KelvoVector: a further
  // share of the source's block (use count + 1), no element copied.
  EngineDenseVector(const EngineDenseVector& other)
      : EngineDenseVector(other, std::integral_constant<bool, Copy::deep>()) {}

  // A vector holding the value of a view, index object or expression (a block of its own).
  template <class Source, class = std::enable_if_t<meta_expression::is_kelvo<Source>::value &&
                                                   !std::is_same<Source, EngineDenseVector>::value>>
  EngineDenseVector(const Source& source)  // NOLINT: implicit, like assignment
      : EngineDenseVector() {
    *this = source;
  }

  ~EngineDenseVector() = default;  // the storage pointer releases this vector's share

  // Flags from the source, then the size of the source (growing or cutting the block), then the
  // elements. Equal sizes allocate nothing.
  EngineDenseVector& operator=(const EngineDenseVector& other) {
    assign_elements(other.data_, other.size_, other.col_, other.chr_);
    return *this;
  }

  // Assignment from a view, index object, another vector or an expression. A source with a
  // shape of its own (expression node, matrix) sets the orientation by its shape and is refused
  // when it has two dimensions; other sources pass their flags.
  template <class Source, class = std::enable_if_t<meta_expression::is_kelvo<Source>::value &&
                                                   !std::is_same<Source, EngineDenseVector>::value>>
  EngineDenseVector& operator=(const Source& source) {
    int n = source.size();
    bool col = source.iscol();
    bool chr = source.ischar();
    if constexpr (meta_expression::has_own_shape<Source>()) {
      const int rows = source.nrows();
      const int cols = source.ncols();
      if (rows >= 2 && cols >= 2) {
        errout("adjustment of orientation failed for 2d argument object Vector<>::operator=(OBJS)",
               "\n");
      }
      chr = false;
      if (rows != 1) {
        col = true;
      } else if (cols != 1) {
        col = false;
      } else {
        col = col_;
      }
      n = rows * cols;
    }
    evaluate(source, n, col, chr);
    return *this;
  }

  // The same assignment written source first.
  void assign_to(EngineDenseVector& target) const { target = *this; }

  // --- size ---------------------------------------------------------------------------------

  // n elements: the first min(n, size) kept, new elements zero. Nothing happens when n equals
  // the size. std::length_error "vector::_M_fill_insert" for a negative n or one beyond the
  // largest size; the vector is then unchanged.
  void resize(int n) {
    if (n == size_) return;
    change_count(n);
  }

  // n elements, new ones set to `value`, kept ones unchanged; always refreshes size and data
  // pointer.
  void resize(int n, const T& value) {
    const T fill(value);  // `value` may be an element of the block about to move
    change_count(n, fill);
  }

  // One-dimensional resize to rows x cols. rows > 1 makes a column, else cols > 1 a row;
  // otherwise the orientation stays. Two dimensions above 1 are refused before anything changes.
  // An int second argument selects this form, a value of the element type the fill form; on
  // vectors of int, where both forms take two ints, resize(n, value) is the fill form (this one
  // is a template, which loses that tie).
  template <class Rows, class = std::enable_if_t<std::is_same<Rows, int>::value>>
  void resize(Rows rows, int cols) {
    if (std::min(rows, cols) > 1) {
      KelvoErrorAt("2d resize of vector requested.", dense_vector_detail::kTwoDimResizeLine,
                   dense_vector_detail::kHeaderPath);
    }
    const long long n = static_cast<long long>(rows) * cols;
    if (n < 0 || n > INT_MAX) throw std::length_error(dense_vector_detail::kResizeLengthError);
    if (static_cast<int>(n) != size_) change_count(static_cast<int>(n));
    if (rows > 1) {
      col_ = true;
    } else if (cols > 1) {
      col_ = false;
    }
  }

  // The hook through which the library's assignments size their destination.
  void try_to_adjust_size(int n) { resize(n); }

  // Room for at least n elements (a buffer of exactly n when it has to grow); the size stays.
  // std::length_error "vector::reserve" for a negative n or one beyond the largest size.
  void reserve(int n) {
    const std::size_t count = checked_count(n, dense_vector_detail::kReserveLengthError);
    if (count > storage_->capacity()) {
      if (shared()) {
        detach(storage_->size(), count);
      } else {
        storage_->reserve(count);
      }
    }
    data_ = (size_ > 0 && !storage_->empty()) ? storage_->data() : nullptr;
  }

  // Appends one element; a full block doubles its capacity (an empty one gets room for one).
  void push_back(const T& value) {
    storage_type& s = *storage_;
    if (s.size() >= largest()) {
      throw std::length_error(dense_vector_detail::kAppendLengthError);
    }
    const T copy(value);  // `value` may be an element of the block about to move
    if (s.size() == s.capacity()) {
      const std::size_t wanted = grown_capacity(s.size(), 1, largest());
      if (shared()) {
        detach(s.size(), wanted);
      } else {
        s.reserve(wanted);
      }
    }
    storage_->push_back(copy);
    refresh();
  }

  // No elements (the capacity stays), char flag cleared, orientation kept.
  void clear() {
    if (shared() && !std::is_trivially_destructible<T>::value) {
      storage_ptr own(new_storage());
      storage_.swap(own);
    } else {
      storage_->clear();
    }
    refresh();
    chr_ = false;
  }

  // Exchanges data pointer, size, orientation and storage block in constant time; each char flag
  // stays with its vector and every use count stays as it was.
  void swap(EngineDenseVector& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(col_, other.col_);
    storage_.swap(other.storage_);
  }

  // --- queries and flags -----------------------------------------------------------------------

  T* data() { return data_; }
  const T* data() const { return data_; }
  T* elbegin() { return data_; }
  T* elend() { return data_ + size_; }
  const T* elbegin() const { return data_; }
  const T* elend() const { return data_ + size_; }

  int size() const { return size_; }
  bool iscol() const { return col_; }
  bool ischar() const { return chr_; }
  void setcol(bool col) { col_ = col; }
  void setchar(bool chr) { chr_ = chr; }
  int capacity() const { return static_cast<int>(storage_->capacity()); }
  int offset() const { return 1; }
  int mulOffset(int i) const { return i * offset(); }
  bool check_vectorize() const { return Options::vectorized; }
  const storage_ptr& storage() const { return storage_; }

  T& operator[](int i) { return data_[i]; }
  const T& operator[](int i) const { return data_[i]; }
  T& operator()(int i) { return data_[i]; }
  const T& operator()(int i) const { return data_[i]; }

  // Throws kelvo::error: "kelvo error: " + the flavour's prefix + message + detail.
  [[noreturn]] void errout(const char* message, const char* detail) const {
    kelvo::detail::raise_prefixed(Copy::prefix(), message, detail);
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

 private:
  EngineDenseVector(const EngineDenseVector& other, std::true_type /*deep*/)
      : storage_(new_copy(other.data_, other.size_)),
        size_(other.size_),
        col_(other.col_),
        chr_(other.chr_) {
    refresh();
  }

  EngineDenseVector(const EngineDenseVector& other, std::false_type /*shared*/) noexcept
      : storage_(other.storage_),
        data_(other.data_),
        size_(other.size_),
        col_(other.col_),
        chr_(other.chr_) {}

  static storage_ptr new_storage() { return storage_ptr(new storage_type(), true); }

  // A block holding copies of n elements. Elements that are containers are default-built and
  // then assigned, so they get blocks of their own whatever their copy flavour.
  static storage_ptr new_copy(const T* src, int n) {
    auto block = std::make_unique<storage_type>();
    if (n > 0) {
      if constexpr (std::is_trivially_copyable<T>::value) {
        block->assign(src, src + n);
      } else {
        block->resize(static_cast<std::size_t>(n));
        dense_vector_detail::copy_elements(block->data(), src, n);
      }
    }
    return storage_ptr(block.release(), true);
  }

  // Capacity after appending k elements to c: c + max(c, k), at most the largest size.
  static std::size_t grown_capacity(std::size_t c, std::size_t k, std::size_t largest) {
    const std::size_t step = std::max(c, k);
    return (largest - c < step) ? largest : c + step;
  }

  // The largest element count of a block (the byte size fits in 32 bits).
  static std::size_t largest() { return allocator::aligned_allocator<T>().max_size(); }

  static std::size_t checked_count(int n, const char* what) {
    if (n < 0 || static_cast<std::size_t>(n) > largest()) {
      throw std::length_error(what);
    }
    return static_cast<std::size_t>(n);
  }

  bool shared() const { return storage_.use_count() > 1; }

  // Sets the element count of the block to n (new elements zero, or `fill...`), growing the
  // capacity by the growth rule, then refreshes size and data pointer.
  template <class... Fill>
  void change_count(int n, const Fill&... fill) {
    const std::size_t count = checked_count(n, dense_vector_detail::kResizeLengthError);
    storage_type& s = *storage_;
    const std::size_t c = s.size();
    const bool moves = count > s.capacity();
    const bool destroys = count < c && !std::is_trivially_destructible<T>::value;
    if (shared() && (moves || destroys)) {
      detach(count, moves ? grown_capacity(c, count - c, largest()) : count, fill...);
    } else {
      if (moves) s.reserve(grown_capacity(c, count - c, largest()));
      s.resize(count, fill...);
    }
    refresh();
  }

  // Gives this vector a block of its own with its first min(count, current) elements, grown to
  // `count` (new elements zero or `fill...`) with room for `room`; the other sharers keep the
  // old block.
  template <class... Fill>
  void detach(std::size_t count, std::size_t room, const Fill&... fill) {
    const storage_type& old = *storage_;
    auto fresh = std::make_unique<storage_type>();
    fresh->reserve(std::max(count, room));
    const std::size_t keep = std::min(count, old.size());
    fresh->assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(keep));
    fresh->resize(count, fill...);
    storage_ptr own(fresh.release(), true);
    storage_.swap(own);
  }

  void assign_elements(const T* src, int n, bool col, bool chr) {
    col_ = col;
    chr_ = chr;
    if (n != size_) change_count(n);
    dense_vector_detail::copy_elements(data_, src, n);
  }

  // Stores the n elements of `source` with the given flags. A source larger than the block can
  // hold is evaluated into a new block before the old one is released, because it may read
  // this vector's own elements.
  template <class Source>
  void evaluate(const Source& source, int n, bool col, bool chr) {
    col_ = col;
    chr_ = chr;
    if (n != size_ && n >= 0 && static_cast<std::size_t>(n) > storage_->capacity()) {
      const std::size_t count = checked_count(n, dense_vector_detail::kResizeLengthError);
      const std::size_t c = storage_->size();
      auto fresh = std::make_unique<storage_type>();
      fresh->reserve(grown_capacity(c, count - c, largest()));
      fresh->resize(count);
      kelvo::detail::fill_from(fresh->data(), source, n);
      storage_ptr own(fresh.release(), true);
      storage_.swap(own);
      refresh();
    } else {
      if (n != size_) change_count(n);
      kelvo::detail::fill_from(data_, source, n);
    }
  }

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

  storage_ptr storage_;
  T* data_ = nullptr;
  int size_ = 0;
  bool col_ = false;
  bool chr_ = false;
};

// Assignment of a strided view to a vector, source first: element i comes from the view's data
// pointer plus i times its step; the vector takes the view's size and flags.
template <class S, class T, class Tag, class Options, class Copy>
void assign_to(const VectorSlice<S, Tag>& source,
               EngineDenseVector<T, Tag, Options, Copy>& target) {
  target = source;
}

template <class T, class Tag = kelvo_tag, class Options = options_vec_on>
using KelvoVectorDC = EngineDenseVector<T, Tag, Options, deep_copy>;

}  // namespace Container

using Container::KelvoVectorDC;

// The engine's names for its two flavours. The library's own KelvoVector (a column by default,
// kelvo/kelvo_dense_vector.h) keeps the name kelvo::KelvoVector; the engine's sharing flavour is
// kelvo::engine::KelvoVector.
namespace engine {
template <class T, class Tag = kelvo_tag, class Options = options_vec_on>
using KelvoVectorDC = Container::EngineDenseVector<T, Tag, Options, Container::deep_copy>;
template <class T, class Tag = kelvo_tag, class Options = options_vec_on>
using KelvoVector = Container::EngineDenseVector<T, Tag, Options, Container::shared_copy>;
}  // namespace engine

}  // namespace kelvo

#endif  // KELVO_KELVO_DENSE_VECTOR_DC_H
