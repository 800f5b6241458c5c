// The gain model of the voiced/unvoiced amplitude compensation: per window length a polynomial
// curve of the gain over the randomisation degree alpha, evaluated into a table of 101 rows, and
// the full compensation gain of every power-of-two window length up to the FFT size.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <mutex>

#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/synthesis/synthese.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_literal_list.h"

namespace trv_2_99_115 {

namespace {

constexpr double kVufMuCentre = 0.5826446180624;
constexpr double kVufMuScale = 0.3260694395169;
constexpr int kVufPolyRows = 10;
constexpr int kVufPolyCols = 5;
constexpr int kVufLongestTabulated = 32;

// Fills the 10 x 5 matrix with the coefficients of the Hann window's gain curves, one column per
// length 2, 4, 8, 16, 32, highest power of x = (alpha - centre) / scale first.
void fillVufHannPoly(kelvo::KelvoMatrixDC<double>& m) {
  using kelvo::lit;
  auto column = [&m](int j) {
    return kelvo::Container::VectorRange<double>(m.data() + j * kVufPolyRows, kVufPolyRows, 0, true,
                                                 false);
  };
  auto c0 = column(0);
  kelvo::assignList(c0, (lit(-0.0004462351119251), -0.000717361916296, 0.002213934090363,
                         0.00318937161872, -0.004714355971355, -0.007850598443962,
                         -0.0004894018439167, 0.04941447135402, 0.1643307769632, 1.144001673621));
  auto c1 = column(1);
  kelvo::assignList(c1, (lit(0.0009531105631739), 0.003040326505364, 0.0008517085666907,
                         -0.003139288793161, -0.0006259439695132, -0.0156731184157,
                         -0.0569187895988, 0.02738948007453, 0.3103152782487, 1.303256342827));
  auto c2 = column(2);
  kelvo::assignList(c2, (lit(-0.001333795062757), -0.001551122422946, 0.0134048494734,
                         0.0255809693434, -0.02778564260676, -0.1172027732531, -0.103727514306,
                         0.179114428712, 0.6310084546189, 1.513301146813));
  auto c3 = column(3);
  kelvo::assignList(c3, (lit(0.00723436947438), 0.03108972156946, 0.02278536289782,
                         -0.08043248725362, -0.1765985644987, -0.1216163795095, 0.07759037498448,
                         0.483069871203, 0.9430274156625, 1.663576367331));
  auto c4 = column(4);
  kelvo::assignList(c4, (lit(0.02122987679791), 0.06432221087156, -0.04319236719956,
                         -0.3107147865754, -0.256952923888, 0.154658256249, 0.4547641489946,
                         0.7968670290156, 1.183242582217, 1.763902770834));
}

// Whether coefficients are stored for a window type. Only the Hann curves are held in full; they
// are the ones in use, since the model window keeps the Hann type.
bool vufHasStoredPoly(int type) {
  return type == 2;
}

void printVufMatrix(std::ostream& os, const kelvo::KelvoMatrixDC<double>& m) {
  os << m.nrows() << "x" << m.ncols() << "\n[";
  for (int i = 0; i < m.nrows(); ++i) {
    for (int j = 0; j < m.ncols(); ++j) os << (j > 0 ? ", " : "") << m(i, j);
    if (i + 1 < m.nrows()) os << ";\n";
  }
  os << "]\n";
}

void printVufVector(std::ostream& os, const kelvo::KelvoVectorDC<double>& v) {
  os << v.size() << "x1\n[";
  for (int i = 0; i < v.size(); ++i) os << (i > 0 ? ";\n" : "") << v[i];
  os << "]\n";
}

}  // namespace

float vufFullGain(SWindow& window, int length, kelvo::KelvoVectorDC<float>& work) {
  window.init(length + 2, 0.0f);
  if (work.size() != length) work.resize(length);
  float e2 = 0.0f;
  float e4 = 0.0f;
  for (int i = 0; i < length; ++i) {
    const float w = window.win[i + 1];
    work[i] = w * w;
    e2 += work[i];
    e4 += work[i] * work[i];
  }
  return e2 / std::sqrt(e4);
}

void polyval(Module_Synthese& m, int column, const kelvo::KelvoMatrixDC<double>& poly,
             const kelvo::KelvoVectorDC<double>& mu) {
  const int n = poly.nrows();
  if (n == 0) kelvo::KelvoError("polyval:InvalidP -- P  must be a vector.\n");
  kelvo::KelvoMatrixDC<float>& table = m.mHandle->vufCompModel.table;
  const int rows = m.mVUFCompAlphaIndexMax + 1;
  if (column < 0 || column >= table.ncols() || table.nrows() < rows || column >= poly.ncols()) {
    throw InternalError("polyval", "column outside the compensation table\n", -1);
  }
  auto& x = m.mvSynthWork;
  if (x.size() != rows) x.resize(rows);
  for (int i = 0; i < rows; ++i) {
    const float a = static_cast<float>(i) * m.mVUFCompAlphaStep;
    x[i] = static_cast<float>((static_cast<double>(a) - mu[0]) / mu[1]);
  }
  for (int i = 0; i < rows; ++i) {
    float y = static_cast<float>(poly(0, column));
    for (int k = 1; k < n; ++k) {
      y = static_cast<float>(static_cast<double>(x[i] * y) + poly(k, column));
    }
    table(i, column) = y;
  }
}

void Module_Synthese::initVUFCompensationNum() {
  fatalMessage(
      "-rnd_calcpoly: the computed voiced/unvoiced amplitude compensation is not part of this "
      "build; leave -rnd_calcpoly out\n");
}

void Module_Synthese::initVUFCompensation(const char* windowName, int fftSize) {
  VufCompensationModel& model = mHandle->vufCompModel;
  std::lock_guard<std::mutex> lock(model.mutex);
  mvVUFCompMu.resize(2);
  mvVUFCompMu[0] = kVufMuCentre;
  mvVUFCompMu[1] = kVufMuScale;

  if (vufHasStoredPoly(mVUFCompWindow.type)) {
    if (mVUFCompPoly.nrows() != kVufPolyRows || mVUFCompPoly.ncols() != kVufPolyCols) {
      mVUFCompPoly.resize(kVufPolyRows, kVufPolyCols);
    }
    fillVufHannPoly(mVUFCompPoly);
  } else {
    printMessageLocked("running initVUFCompensation for %s window\n",
                       windowName != nullptr ? windowName : "");
  }

  bool refit = false;
  if (mHandle->synthesis.rndCalcPoly != 0) {
    mVUFCompPolyRef = mVUFCompPoly;
    mvVUFCompMuRef = mvVUFCompMu;
    refit = true;
  } else if (mvVUFCompMu.size() == 0 || mVUFCompPoly.size() == 0) {
    refit = true;
  }

  // The table keeps its values where the old and the new shapes overlap.
  const int rows = mVUFCompAlphaIndexMax + 1;
  if (model.table.nrows() != rows || model.table.ncols() != kVufPolyCols) {
    kelvo::KelvoMatrixDC<float> old = model.table;
    model.table.resize(rows, kVufPolyCols);
    for (int j = 0; j < std::min(old.ncols(), kVufPolyCols); ++j) {
      for (int i = 0; i < std::min(old.nrows(), rows); ++i) model.table(i, j) = old(i, j);
    }
  }
  // Each build restates the lengths from the start: the model is rebuilt for every frame that
  // carries a voiced/unvoiced frequency, and keeping the earlier entries would grow the two
  // vectors without bound while the readers only ever use the first run.
  model.lengths.resize(0);
  model.fullGain.resize(0);
  if (fftSize > 1) {
    model.lengths.reserve(fftSize + 2);
    model.fullGain.reserve(fftSize + 2);
  }

  int column = 0;
  for (long long len = 2; fftSize > 1 && len <= fftSize; len *= 2) {
    const int L = static_cast<int>(len);
    const float gain = vufFullGain(mVUFCompWindow, L, mvVUFCompWork);
    model.lengths.push_back(static_cast<float>(L));
    model.fullGain.push_back(gain);
    if (L <= kVufLongestTabulated) {
      if (refit) initVUFCompensationNum();
      polyval(*this, column, mVUFCompPoly, mvVUFCompMu);
      ++column;
    }
  }

  if (mvVUFCompMuRef.size() > 0) {
    std::ostream& os = std::cerr;
    const std::ios_base::fmtflags flags = os.flags();
    const std::streamsize precision = os.precision();
    os << std::scientific << std::setprecision(12);
    kelvo::KelvoVectorDC<double> muErr = mvVUFCompMu;
    for (int i = 0; i < muErr.size() && i < mvVUFCompMuRef.size(); ++i) {
      muErr[i] -= mvVUFCompMuRef[i];
    }
    kelvo::KelvoMatrixDC<double> polyErr = mVUFCompPoly;
    double maxErr = 0.0;
    for (int i = 0; i < polyErr.nrows(); ++i) {
      for (int j = 0; j < polyErr.ncols(); ++j) {
        if (i < mVUFCompPolyRef.nrows() && j < mVUFCompPolyRef.ncols()) {
          polyErr(i, j) -= mVUFCompPolyRef(i, j);
        }
        maxErr = std::max(maxErr, std::fabs(polyErr(i, j)));
      }
    }
    os << "muerr ";
    printVufVector(os, muErr);
    os << "\npolyerr ";
    printVufMatrix(os, polyErr);
    os << "\nmaxerr " << maxErr << "\n";
    os << "== new polynomial parameters for " << (windowName != nullptr ? windowName : "")
       << " window\n";
    os << "mu ";
    printVufVector(os, mvVUFCompMu);
    os << "\npoly ";
    printVufMatrix(os, mVUFCompPoly);
    os << "\n";
    os.flags(flags);
    os.precision(precision);
  }
}

}  // namespace trv_2_99_115
