// The dense column-major matrix in shared, use-counted storage.
#ifndef KELVO_KELVO_MATRIX_H
#define KELVO_KELVO_MATRIX_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "kelvo/kelvo_allocator.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_indices.h"
#include "kelvo/kelvo_meta.h"
#include "kelvo/kelvo_operand.h"
#include "kelvo/kelvo_refcnt_ptr.h"
#include "kelvo/kelvo_tags.h"
#include "kelvo/kelvo_views.h"

namespace kelvo {
namespace Container {

// Element (i, j) lives at data[i + j * ld], the leading dimension ld always being the row count
// (the `ld` pointer refers to this matrix's own rows field). Copies share storage; assignment
// copies elements. Like the vector, a reshape that has to reallocate storage shared with another
// container first gives this matrix storage of its own.
template <class T, class Tag = kelvo_tag>
class KelvoMatrix {
 public:
  using value_type = T;
  using tag_type = Tag;
  using storage_type = std::vector<T, allocator::aligned_allocator<T>>;
  using is_kelvo_t = meta_expression::kelvo_t;
  using layout = meta_expression::matrix_layout;
  struct assign_op {};

  // Walks the elements column by column.
  template <class P>
  class basic_iterator {
   public:
    basic_iterator(P pos, P col_start, P col_end, const int* ld)
        : pos_(pos), col_start_(col_start), col_end_(col_end), ld_(ld) {}
    auto& operator*() const { return *pos_; }
    basic_iterator& operator++() {
      ++pos_;
      if (pos_ == col_end_) {
        col_start_ += *ld_;
        col_end_ += *ld_;
        pos_ = col_start_;
      }
      return *this;
    }
    bool operator==(const basic_iterator& o) const { return pos_ == o.pos_; }
    bool operator!=(const basic_iterator& o) const { return pos_ != o.pos_; }

   private:
    P pos_;
    P col_start_;
    P col_end_;
    const int* ld_;
  };
  using iterator = basic_iterator<T*>;
  using const_iterator = basic_iterator<const T*>;

  // 0 rows and 1 column, no elements.
  KelvoMatrix() : storage_(new_storage()), rows_(0), cols_(1) {}

  // rows x cols copies of `fill`. A negative or oversized shape is an allocation failure.
  KelvoMatrix(int rows, int cols, const T& fill)
      : storage_(new_storage(checked_count(rows, cols), fill)), rows_(rows), cols_(cols) {
    refresh();
  }

  // Shares the storage; the leading dimension refers to this matrix's own rows.
  KelvoMatrix(const KelvoMatrix& other) noexcept
      : storage_(other.storage_),
        data_(other.data_),
        rows_(other.rows_),
        cols_(other.cols_),
        ld_(&rows_),
        chr_(other.chr_) {}

  // A matrix holding the value of an expression (storage of its own).
  template <class Source, class = std::enable_if_t<meta_expression::is_kelvo<Source>::value &&
                                                   !std::is_same<Source, KelvoMatrix>::value>>
  KelvoMatrix(const Source& source)  // NOLINT: implicit, like assignment
      : KelvoMatrix() {
    assign(source, assign_op());
  }

  ~KelvoMatrix() = default;

  // Copies the shape and the elements (storage order) into this matrix's own storage.
  KelvoMatrix& operator=(const KelvoMatrix& other) {
    if (this == &other) return *this;
    if (other.rows_ != rows_ || other.cols_ != cols_) {
      set_count(static_cast<std::size_t>(other.rows_) * static_cast<std::size_t>(other.cols_));
      rows_ = other.rows_;
      cols_ = other.cols_;
    }
    kelvo::detail::copy_forward(data_, other.data_, rows_ * cols_);
    return *this;
  }

  // Evaluates an expression (or copies a vector or view) into this matrix: reshaped to the
  // source's rows and columns as resize does, then filled in storage order.
  template <class Source, class = std::enable_if_t<meta_expression::is_kelvo<Source>::value &&
                                                   !std::is_same<Source, KelvoMatrix>::value>>
  KelvoMatrix& operator=(const Source& source) {
    return assign(source, assign_op());
  }

  // A source larger than the storage can hold is evaluated into new storage before the old one
  // is released, because it may read this matrix's own elements.
  template <class Source>
  KelvoMatrix& assign(const Source& source, assign_op) {
    using op = meta_expression::operand<Source>;
    const int R = op::rows(source);
    const int C = op::cols(source);
    const std::size_t n = checked_length(R, C);
    if (n > storage_->capacity()) {
      auto fresh = std::make_unique<storage_type>(n);
      kelvo::detail::fill_from(fresh->data(), source, static_cast<int>(n));
      refcnt_ptr<storage_type> own(fresh.release(), true);
      storage_.swap(own);
      rows_ = R;
      cols_ = C;
      refresh();
      return *this;
    }
    resize(R, C);
    kelvo::detail::fill_from(data_, source, rows_ * cols_);
    return *this;
  }

  int nrows() const { return rows_; }
  int ncols() const { return cols_; }
  int cendC() const { return rows_ - 1; }
  int rendC() const { return cols_ - 1; }
  int size() const { return rows_ * cols_; }
  bool iscol() const { return cols_ == 1; }
  bool ischar() const { return false; }
  int ld() const { return *ld_; }

  T* data() { return data_; }
  const T* data() const { return data_; }

  iterator begin() { return iterator(data_, data_, data_ + rows_, ld_); }
  const_iterator begin() const { return const_iterator(data_, data_, data_ + rows_, ld_); }
  const_iterator end() const {
    const T* past = data_ + static_cast<std::ptrdiff_t>(*ld_) * cols_;
    return const_iterator(past, past, past + rows_, ld_);
  }

  // Element (i, j); no bounds check.
  T& operator()(const int& i, const int& j) { return data_[offset(i, j)]; }
  const T& operator()(const int& i, const int& j) const { return data_[offset(i, j)]; }
  T& operator()(const long& i, const long& j) {
    return data_[offset(kelvo_indices::getcindex(i), kelvo_indices::getcindex(j))];
  }
  const T& operator()(const long& i, const long& j) const {
    return data_[offset(kelvo_indices::getcindex(i), kelvo_indices::getcindex(j))];
  }

  // Column j.
  VectorRange<T, Tag> operator()(int j) {
    return VectorRange<T, Tag>(data_ + offset(0, j), rows_, 0, true, false);
  }
  VectorRange<const T, Tag> operator()(int j) const {
    return VectorRange<const T, Tag>(data_ + offset(0, j), rows_, 0, true, false);
  }

  // Rows r.start .. r.end of column j.
  VectorRange<T, Tag> operator()(const kelvo_indices::Range<int, Tag>& r, int j) {
    return column_part<T>(data_, r, j);
  }
  VectorRange<const T, Tag> operator()(const kelvo_indices::Range<int, Tag>& r, int j) const {
    return column_part<const T>(data_, r, j);
  }

  // Rows s.start, s.start + s.step, ... of column j.
  VectorSlice<T, Tag> operator()(const kelvo_indices::Slice<int, Tag>& s, int j) {
    return column_slice<T>(data_, s, j);
  }
  VectorSlice<const T, Tag> operator()(const kelvo_indices::Slice<int, Tag>& s, int j) const {
    return column_slice<const T>(data_, s, j);
  }

  // Columns c.start .. c.end of row i, a row vector with the leading dimension as stride.
  VectorSlice<T, Tag> operator()(int i, const kelvo_indices::Range<int, Tag>& c) {
    return row_part<T>(data_, i, c);
  }
  VectorSlice<const T, Tag> operator()(int i, const kelvo_indices::Range<int, Tag>& c) const {
    return row_part<const T>(data_, i, c);
  }

  // Reshapes in place: element (i, j) keeps its value for i < min(R, r) and j < min(C, c), every
  // other element is 0. The moves are ordered so that no element is overwritten before it has
  // been moved. Throws std::length_error for a negative shape or more elements than the storage
  // can hold, before anything changes.
  void resize(int R, int C) {
    const int r = rows_;
    const int c = cols_;
    if (R == r && C == c) return;
    const std::size_t n = checked_length(R, C);
    storage_type& s = *storage_;
    if (s.size() < n) {
      grow_storage(n);
    }
    T* d = data_;
    const T zero = T();
    const int cmin = std::min(C, c);
    if (R > r) {
      if (R > 0) {
        for (int j = C - 1; j >= c; --j) {
          for (int i = R - 1; i >= 0; --i) d[at(i, j, R)] = zero;
        }
      }
      for (int j = cmin - 1; j >= 0; --j) {
        for (int i = R - 1; i >= r; --i) d[at(i, j, R)] = zero;
        for (int i = std::min(R, r) - 1; i >= 0; --i) d[at(i, j, R)] = d[at(i, j, r)];
      }
    } else if (R < r) {
      for (int k = 1; k < cmin; ++k) {
        for (int i = 0; i < R; ++i) d[at(i, k, R)] = d[at(i, k, r)];
      }
      for (int k = std::max(1, cmin); k < C; ++k) {
        for (int i = 0; i < R; ++i) d[at(i, k, R)] = zero;
      }
    }
    if (storage_->size() > n) storage_->resize(n);
    rows_ = R;
    cols_ = C;
    refresh();
  }

  // The product M x this, accumulated column by column in axpy order. M's column count must
  // equal this matrix's row count.
  template <class U>
  KelvoMatrix<typename meta_expression::RETURN_TYPE_from_cplx<U, T>::type, Tag> mat_lmult(
      const KelvoMatrix<U, Tag>& M) const {
    using R = typename meta_expression::RETURN_TYPE_from_cplx<U, T>::type;
    if (M.ncols() != rows_) {
      KelvoError(
          kelvo::detail::count_mismatch_text(
              "mat_lmult:: inner dimensions differ (columns of M, rows of B)", M.ncols(), rows_) +
          "\n");
    }
    const int rm = M.nrows();
    const int cm = M.ncols();
    KelvoMatrix<R, Tag> P(rm, cols_, R());
    if (P.size() == 0) return P;
    const T* t = data_;
    const U* m = M.data();
    R* p = P.data();
    for (int j = 0; j < cols_; ++j) {
      R* pj = p + static_cast<std::ptrdiff_t>(j) * rm;
      for (int k = 0; k < cm; ++k) {
        const T x = *t++;
        const U* mk = m + static_cast<std::ptrdiff_t>(k) * rm;
        for (int i = 0; i < rm; ++i)
          pj[i] = vec_fun::arith::add(vec_fun::arith::mul(x, mk[i]), pj[i]);
      }
    }
    return P;
  }

 private:
  static std::size_t at(int i, int j, int rows) {
    return static_cast<std::size_t>(i) +
           static_cast<std::size_t>(j) * static_cast<std::size_t>(rows);
  }
  std::ptrdiff_t offset(int i, int j) const {
    return static_cast<std::ptrdiff_t>(i) + static_cast<std::ptrdiff_t>(j) * *ld_;
  }

  static bool shape_fits(int rows, int cols) {
    if (rows < 0 || cols < 0) return false;
    const unsigned long long n =
        static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(cols);
    return n <= allocator::max_elements<T>();
  }
  static std::size_t checked_count(int rows, int cols) {
    if (!shape_fits(rows, cols)) throw std::bad_alloc();
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  }
  static std::size_t checked_length(int rows, int cols) {
    if (!shape_fits(rows, cols)) throw std::length_error("KelvoMatrix::resize");
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  }

  static refcnt_ptr<storage_type> new_storage() {
    return refcnt_ptr<storage_type>(new storage_type(), true);
  }
  static refcnt_ptr<storage_type> new_storage(std::size_t n, const T& value) {
    return refcnt_ptr<storage_type>(new storage_type(n, value), true);
  }

  // Extends the storage with zeros to n elements; storage shared with another container is
  // copied first when it has to be reallocated, so the other container keeps its elements.
  void grow_storage(std::size_t n) {
    storage_type& s = *storage_;
    if (storage_.use_count() > 1 && n > s.capacity()) {
      auto fresh = std::make_unique<storage_type>();
      fresh->reserve(n);
      fresh->assign(s.begin(), s.end());
      fresh->resize(n);
      refcnt_ptr<storage_type> own(fresh.release(), true);
      storage_.swap(own);
    } else {
      s.resize(n);
    }
    refresh();
  }

  // Sets the element count without moving elements (copy assignment).
  void set_count(std::size_t n) {
    if (n > storage_->size()) {
      grow_storage(n);
    } else {
      storage_->resize(n);
      refresh();
    }
  }

  void refresh() {
    storage_type& s = *storage_;
    data_ = s.empty() ? nullptr : s.data();
  }

  template <class E, class P>
  VectorRange<E, Tag> column_part(P* data, const kelvo_indices::Range<int, Tag>& r, int j) const {
    E* first = data + offset(r.cstart(), j);
    if (r.cend() >= r.cstart()) {
      const long long length = static_cast<long long>(r.cend()) - r.cstart() + 1;
      return VectorRange<E, Tag>(first, static_cast<int>(length), 0, true, chr_);
    }
    return VectorRange<E, Tag>(first, 0, 0, true, chr_);
  }

  template <class E, class P>
  VectorSlice<E, Tag> column_slice(P* data, const kelvo_indices::Slice<int, Tag>& s, int j) const {
    E* first = data + offset(s.cstart(), j);
    const long long step = static_cast<long long>(s.offset()) * row_step_;
    const long long span = static_cast<long long>(s.cend()) - s.cstart();
    if (step * span < 0) return VectorSlice<E, Tag>(first, 0, static_cast<int>(step), true, chr_);
    const long long extent = (span < 0 ? -span : span) * row_step_ + 1;
    return VectorSlice<E, Tag>(first, static_cast<int>(extent), static_cast<int>(step), true, chr_);
  }

  template <class E, class P>
  VectorSlice<E, Tag> row_part(P* data, int i, const kelvo_indices::Range<int, Tag>& c) const {
    E* first = data + offset(i, c.cstart());
    if (c.cend() < c.cstart()) return VectorSlice<E, Tag>(first, 0, *ld_, false, chr_);
    const long long extent =
        static_cast<long long>(*ld_) * (static_cast<long long>(c.cend()) - c.cstart()) + 1;
    return VectorSlice<E, Tag>(first, static_cast<int>(extent), *ld_, false, chr_);
  }

  refcnt_ptr<storage_type> storage_;
  T* data_ = nullptr;
  int rows_ = 0;
  int cols_ = 0;
  int* ld_ = &rows_;
  int row_step_ = 1;
  bool chr_ = false;
};

}  // namespace Container

using Container::KelvoMatrix;

}  // namespace kelvo

#endif  // KELVO_KELVO_MATRIX_H
