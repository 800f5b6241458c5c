// QR factorisation, left division, polynomial fit and the storage-level matrix operations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_lapack_solve.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_matrix_ops.h"
#include "kelvo/kelvo_mldivide.h"
#include "kelvo/kelvo_qr.h"
#include "kelvo/polyfun/kelvo_polyfit.h"

namespace {

using Matrix = kelvo::KelvoMatrix<double>;
using Vec = kelvo::engine::KelvoVector<double>;

// A matrix from its rows.
Matrix fromRows(const std::vector<std::vector<double>>& rows) {
  const int r = static_cast<int>(rows.size());
  const int c = r == 0 ? 0 : static_cast<int>(rows[0].size());
  Matrix M(r, c, 0.0);
  for (int i = 0; i < r; ++i) {
    for (int j = 0; j < c; ++j)
      M(i, j) = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  }
  return M;
}

Vec vec(const std::vector<double>& v, bool col = true) {
  Vec x;
  x.resize(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) x[static_cast<int>(i)] = v[i];
  x.setcol(col);
  return x;
}

std::vector<double> values(const Vec& x) {
  return std::vector<double>(x.data(), x.data() + x.size());
}

std::vector<double> values(const Matrix& m) {
  return std::vector<double>(m.data(), m.data() + m.size());
}

// max |A - B|.
double distance(const Matrix& A, const Matrix& B) {
  double d = 0.0;
  for (int j = 0; j < A.ncols(); ++j) {
    for (int i = 0; i < A.nrows(); ++i) d = std::max(d, std::fabs(A(i, j) - B(i, j)));
  }
  return d;
}

Matrix product(const Matrix& A, const Matrix& B, bool transposeA = false) {
  const int r = transposeA ? A.ncols() : A.nrows();
  const int inner = transposeA ? A.nrows() : A.ncols();
  Matrix P(r, B.ncols(), 0.0);
  for (int i = 0; i < r; ++i) {
    for (int j = 0; j < B.ncols(); ++j) {
      long double s = 0.0L;
      for (int k = 0; k < inner; ++k)
        s += static_cast<long double>(transposeA ? A(k, i) : A(i, k)) * B(k, j);
      P(i, j) = static_cast<double>(s);
    }
  }
  return P;
}

Matrix identity(int n) {
  Matrix I(n, n, 0.0);
  for (int i = 0; i < n; ++i) I(i, i) = 1.0;
  return I;
}

template <class F>
std::string errorOf(F f) {
  try {
    f();
  } catch (const kelvo::error& e) {
    return e.what();
  }
  return "no error";
}

TEST(MatrixOps, FlatResizeReshapesAndTransposeFollowsTheCycles) {
  Matrix M = fromRows({{1, 4}, {2, 5}, {3, 6}});  // columns (1, 2, 3), (4, 5, 6)
  Matrix wide = M;
  wide = M;
  kelvo::flatResize(wide, 2, 3);
  EXPECT_EQ(values(wide), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(wide(0, 1), 3.0);
  Matrix square = M;
  square = M;
  kelvo::flatResize(square, 2, 2);
  EXPECT_EQ(values(square), (std::vector<double>{1, 2, 3, 4}));

  Matrix T = fromRows({{1, 3, 5}, {2, 4, 6}});
  kelvo::transposeInPlace(T);
  ASSERT_EQ(T.nrows(), 3);
  ASSERT_EQ(T.ncols(), 2);
  EXPECT_EQ(values(T), (std::vector<double>{1, 3, 5, 2, 4, 6}));
  Matrix row = fromRows({{1, 2, 3, 4, 5}});
  kelvo::transposeInPlace(row);
  EXPECT_EQ(row.nrows(), 5);
  EXPECT_EQ(values(row), (std::vector<double>{1, 2, 3, 4, 5}));
  // A larger rectangle against element-wise transposition.
  Matrix big(7, 12, 0.0);
  for (int j = 0; j < 12; ++j) {
    for (int i = 0; i < 7; ++i) big(i, j) = i * 100 + j;
  }
  kelvo::transposeInPlace(big);
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < 12; ++i) ASSERT_EQ(big(i, j), j * 100 + i);
  }

  kelvo::engine::KelvoVector<int> ints;
  std::vector<int> capacities;
  for (int v : {1, 2, 3}) {
    ints.push_back(v);
    capacities.push_back(ints.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(errorOf([] { kelvo::KelvoErrorAt("m", -7, "f.h"); }), "kelvo error: in file f.h -7\nm");
}

TEST(Qr, OwnLoopSignsAndShapes) {
  for (const auto& c : {std::pair<double, double>{3, -3}, std::pair<double, double>{-2, 2}}) {
    Matrix Q, R;
    kelvo::qr(fromRows({{c.first}}), Q, &R, false);
    EXPECT_EQ(values(Q), std::vector<double>{-1.0});
    EXPECT_EQ(values(R), std::vector<double>{c.second});
  }
  Matrix A(5, 3, 0.0);
  for (int i = 0; i < 5; ++i) {
    const double x = i - 2;
    A(i, 0) = x * x;
    A(i, 1) = x;
    A(i, 2) = 1;
  }
  Matrix Q, R;
  kelvo::qr(A, Q, &R, false);
  ASSERT_EQ(Q.nrows(), 5);
  ASSERT_EQ(Q.ncols(), 3);
  ASSERT_EQ(R.nrows(), 3);
  ASSERT_EQ(R.ncols(), 3);
  EXPECT_LT(distance(product(Q, Q, true), identity(3)), 1e-15);
  EXPECT_LT(distance(product(Q, R), A), 1e-14);
  EXPECT_EQ(R(1, 0), 0.0);
  EXPECT_EQ(R(2, 0), 0.0);
  EXPECT_EQ(R(2, 1), 0.0);
  EXPECT_NEAR(R(0, 0), -std::sqrt(34.0), 1e-14);

  // A zero column is not reflected: R(1, 1) is a negative zero.
  const Matrix Z = fromRows({{1, 0, 2}, {1, 0, 3}, {2, 0, 1}});
  kelvo::qr(Z, Q, &R, false);
  EXPECT_EQ(R(1, 1), 0.0);
  EXPECT_TRUE(std::signbit(R(1, 1)));
  EXPECT_LT(distance(product(Q, R), Z), 1e-14);

  const Matrix wide = fromRows({{1, 2, 3}, {4, 5, 6}});
  kelvo::qr(wide, Q, &R, false);
  EXPECT_EQ(Q.nrows(), 2);
  EXPECT_EQ(Q.ncols(), 2);
  EXPECT_EQ(R.nrows(), 2);
  EXPECT_EQ(R.ncols(), 3);
  EXPECT_LT(distance(product(Q, R), wide), 1e-14);
}

TEST(Qr, FullFormOfATallMatrixAndTheCompactForm) {
  const Matrix A = fromRows({{1, 2}, {3, 4}, {5, 6}, {7, 9}});
  Matrix Q, R;
  kelvo::qr(A, Q, &R, true);
  ASSERT_EQ(Q.nrows(), 4);
  ASSERT_EQ(Q.ncols(), 4);
  ASSERT_EQ(R.nrows(), 4);
  ASSERT_EQ(R.ncols(), 2);
  EXPECT_LT(distance(product(Q, Q, true), identity(4)), 1e-14);
  EXPECT_LT(distance(product(Q, R), A), 1e-13);
  for (int i = 2; i < 4; ++i) {
    EXPECT_EQ(R(i, 0), 0.0);
    EXPECT_EQ(R(i, 1), 0.0);
  }
  // Without R: dgeqrf_'s compact result.
  Matrix compact;
  kelvo::qr(A, compact, nullptr, false);
  Matrix W = fromRows({{1, 2}, {3, 4}, {5, 6}, {7, 9}});
  const int m = 4, n = 2, lwork = 4;
  std::vector<double> tau(2), work(4);
  int info = 0;
  dgeqrf_(&m, &n, W.data(), &m, tau.data(), work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  EXPECT_EQ(values(compact), values(W));
  EXPECT_EQ(R(0, 0), W(0, 0));  // the full form keeps LAPACK's signs
  Matrix empty;
  kelvo::qr(Matrix(0, 3, 0.0), empty, nullptr, false);
  EXPECT_EQ(empty.nrows(), 0);
  EXPECT_EQ(empty.ncols(), 3);
}

TEST(Mldivide, StatusForm) {
  const Matrix A = fromRows({{4, 1}, {2, 3}});
  const Matrix B = fromRows({{1}, {2}});
  Vec X;
  EXPECT_EQ(kelvo::mldivide(A, B, X), 0);
  ASSERT_EQ(X.size(), 2);
  EXPECT_TRUE(X.iscol());
  EXPECT_NEAR(X[0], 0.1, 1e-15);
  EXPECT_NEAR(X[1], 0.6, 1e-15);
  EXPECT_EQ(values(A), (std::vector<double>{4, 2, 1, 3}));  // inputs unchanged
  EXPECT_EQ(kelvo::mldivide(A, fromRows({{1}, {2}, {3}}), X), -100);
  const Matrix singular = fromRows({{1, 0}, {2, 0}});
  EXPECT_EQ(kelvo::mldivide(singular, B, X), 2);
  EXPECT_EQ(values(X), (std::vector<double>{1, 2}));  // B unsolved
  EXPECT_EQ(kelvo::mldivide(Matrix(0, 2, 0.0), Matrix(0, 1, 0.0), X), -5);
}

TEST(Mldivide, ThrowingVectorForm) {
  const Matrix A = fromRows({{4, 1}, {2, 3}});
  const Vec x = kelvo::mldivide(A, vec({1, 2}));
  EXPECT_NEAR(x[0], 0.1, 1e-15);
  EXPECT_NEAR(x[1], 0.6, 1e-15);
  EXPECT_EQ(errorOf([&] {
              kelvo::mldivide(A, vec({1, 2, 3}));
            }),
            "kelvo error: mldivide :: argument error in mldivide info = -100\n");
  EXPECT_EQ(errorOf([&] {
              kelvo::mldivide(fromRows({{1, 0}, {2, 0}}), vec({1, 2}));
            }),
            "kelvo error: mldivide :: solution is badly conditioned \n");
  // Least squares: the normal equations' solution of a full-rank 3 x 2 system.
  const Matrix tall = fromRows({{1, 1}, {1, 2}, {1, 3}});
  const Vec ls = kelvo::mldivide(tall, vec({1, 2, 2}));
  ASSERT_EQ(ls.size(), 2);
  EXPECT_NEAR(ls[0], 2.0 / 3.0, 1e-14);
  EXPECT_NEAR(ls[1], 0.5, 1e-14);
  const std::string twoD = errorOf([] { kelvo::mldivide(fromRows({{1, 2}}), vec({1, 2}, false)); });
  EXPECT_NE(twoD.find("2d resize of vector requested."), std::string::npos) << twoD;
}

TEST(Polyfit, ExactAndLeastSquaresFits) {
  Vec p;
  kelvo::polyfit(vec({0, 1, 2}), vec({1, 0, 3}), 2, p);
  ASSERT_EQ(p.size(), 3);
  EXPECT_FALSE(p.iscol());
  EXPECT_NEAR(p[0], 2, 1e-14);
  EXPECT_NEAR(p[1], -3, 1e-14);
  EXPECT_NEAR(p[2], 1, 1e-14);

  kelvo::polyfit(vec({3, 5, 9}), vec({1, 2, 6}), 0, p);
  ASSERT_EQ(p.size(), 1);
  EXPECT_NEAR(p[0], 3.0, 1e-15);

  // A parabola through five points around a peak at 0.3: the vertex -p1 / (2 p0).
  const std::vector<double> xs = {-2, -1, 0, 1, 2};
  std::vector<double> ys;
  for (double x : xs) ys.push_back(1.0 - (x - 0.3) * (x - 0.3));
  kelvo::polyfit(vec(xs), vec(ys), 2, p);
  EXPECT_LT(p[0], 0.0);
  EXPECT_NEAR(-p[1] / (2 * p[0]), 0.3, 1e-14);

  // Noisy data: the normal equations' solution, two degrees of freedom and the residual norm.
  const std::vector<double> y5 = {4.1, 0.8, 0.2, 1.1, 3.7};
  kelvo::PolyfitStats S;
  kelvo::polyfit(vec(xs), vec(y5), 2, p, &S);
  // Sums for x = -2..2: n 5, sx2 10, sx4 34.
  const double sy = 9.9, sxy = -8.2 + -0.8 + 1.1 + 7.4, sx2y = 16.4 + 0.8 + 1.1 + 14.8;
  const double a1 = sxy / 10.0;
  const double a0 = (5 * sx2y - 10 * sy) / (5 * 34 - 10 * 10);
  const double a2 = (sy - a0 * 10) / 5;
  EXPECT_NEAR(p[0], a0, 1e-14);
  EXPECT_NEAR(p[1], a1, 1e-14);
  EXPECT_NEAR(p[2], a2, 1e-14);
  EXPECT_EQ(S.df, 2);
  double squares = 0;
  for (int i = 0; i < 5; ++i) {
    const double r = y5[i] - (a0 * xs[i] * xs[i] + a1 * xs[i] + a2);
    squares += r * r;
  }
  EXPECT_NEAR(S.normr, std::sqrt(squares), 1e-14);
  EXPECT_EQ(S.R.nrows(), 3);

  Vec mu;
  kelvo::polyfit(vec({1, 2, 3}), vec({2, 4, 6}), 1, p, nullptr, &mu);
  EXPECT_EQ(values(mu), (std::vector<double>{2, 1}));
  EXPECT_TRUE(mu.iscol());
  EXPECT_NEAR(p[0], 2, 1e-14);
  EXPECT_NEAR(p[1], 4, 1e-14);
  kelvo::polyfit(vec({7}), vec({1}), 0, p, nullptr, &mu);
  EXPECT_EQ(values(mu), (std::vector<double>{7, 1}));
}

TEST(Polyfit, WarningsAndErrors) {
  Vec p = vec({9});
  const std::string size = errorOf([&] { kelvo::polyfit(vec({1, 2}), vec({1}), 1, p); });
  EXPECT_EQ(size.rfind("kelvo error: in file ", 0), 0u);
  EXPECT_NE(size.find("kelvo_polyfit.h 72\nkelvo::polyfit:XYSizeMismatch X and Y vectors must be "
                      "the same size."),
            std::string::npos)
      << size;
  EXPECT_EQ(values(p), std::vector<double>{9});

  testing::internal::CaptureStderr();
  kelvo::polyfit(vec({0, 1}), vec({1, 3}), 2, p);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "polyfit:: PolyNotUnique Polynomial is not unique; degree >= number of data points.");
  ASSERT_EQ(p.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], 1.0, 1e-14);  // the minimum-norm parabola

  testing::internal::CaptureStderr();
  kelvo::polyfit(vec({0, 0, 0}), vec({1, 2, 3}), 1, p);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "polyfit:RepeatedPointsOrRescale Polynomial is badly conditioned. Add points with "
            "distinct X\n"
            " values, reduce the degree of the polynomial, or try centering\n");
  // Centring repeated points divides by a zero standard deviation; nothing guards it.
  Vec mu;
  testing::internal::CaptureStderr();
  kelvo::polyfit(vec({0, 0, 0}), vec({1, 2, 3}), 1, p, nullptr, &mu);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(values(mu), (std::vector<double>{0, 0}));

  EXPECT_EQ(errorOf([&] { kelvo::polyfit(Vec(), Vec(), 2, p); }),
            "kelvo error: polyfit :: argument error in mldivide info = -5\n");
}

}  // namespace
