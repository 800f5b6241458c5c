#include "engine/analysis/glottal/lf_glott_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "engine/analysis/glottal/brent_root.h"
#include "engine/core/trv_error.h"
#include "engine/util/numeric_constants.h"

namespace trv_2_99_115 {

namespace {

constexpr double kDblEps = 2.220446049250313e-16;
const char kConvergenceLocation[] = "getGlottPars()\n";
const char kReportRequest[] =
    "Please report this problem together with the parameter settings of the analysis.\n";

[[noreturn]] void throwNoConvergence(const char* what) {
  throw InternalError(kConvergenceLocation, std::string(what) + kReportRequest, -1);
}

// Bracket of a root of f near 0, whose value at 0 is f0: [-0.1, 0.1] when f0 is (nearly) 0,
// otherwise the first interval [lo, hi] or [-hi, -lo] of the doubling sequence hi = 0.1, 0.2,
// ... over which f changes sign. A function without a sign change would double hi without end;
// the search gives up once hi is no longer finite.
template <class F>
bool bracketRoot(F f, double f0, double& lo, double& hi) {
  if (std::fabs(f0) <= kDblEps) {
    lo = -0.1;
    hi = 0.1;
    return true;
  }
  double l = 0.0;
  double h = 0.1;
  while (std::isfinite(h)) {
    if (f(h) * f0 <= 0.0) {
      lo = l;
      hi = h;
      return true;
    }
    if (f(-h) * f0 < 0.0) {
      lo = -h;
      hi = -l;
      return true;
    }
    l = h;
    h = 2.0 * h;
  }
  return false;
}

}  // namespace

LFGlottModel::LFGlottModel() = default;

void lfTimingFromRd(float rd, float& asym, float& te, float& ta) {
  const double r = rd;
  float ra = static_cast<float>(std::max(0.0, (4.8 * r - 1.0) * 0.01));
  float rk = static_cast<float>((11.8 * r + 22.4) * 0.01);
  float rg;
  float q = 0.0f;
  // The branch points are compared in single precision, so that Rd 1.8476 takes the high-Rd
  // formula of Rg and Rd 2.7 keeps its Ra and Rk.
  if (rd >= 1.8476f) {
    q = static_cast<float>(1.0 - 0.4608294930875576 / r);
    rg = static_cast<float>(5.96 / (7.96 - 2.0 * static_cast<double>(q))) + 0.009355246f;
  } else {
    rg = static_cast<float>(
        0.25 * static_cast<double>(rk) /
        (0.11 * r / (0.5 + 1.2 * static_cast<double>(rk)) - static_cast<double>(ra)));
  }
  if (rd > 2.7f) {
    ra = static_cast<float>(0.32299999999999995 / r);
    rk = 2.0f * q * rg - 1.0f - 0.042752646f;
  }
  const float tp = 0.5f / rg;
  te = (1.0f + rk) * tp;
  asym = tp / te;
  ta = ra;
}

float LFGlottModel::getGlottParsRd(float rd, float& asymOut, float& teOut, float& taOut,
                                   float& eparOut) {
  lfTimingFromRd(rd, asymOut, teOut, taOut);
  return getGlottPars(asymOut, teOut, taOut, eparOut);
}

bool LFGlottModel::openInBounds(float te) {
  return te >= kTeMin && te < kUpper;
}

bool LFGlottModel::asymInBounds(float asym) {
  return static_cast<double>(asym) < static_cast<double>(kUpper) &&
         static_cast<double>(asym) > kAsymMin;
}

bool LFGlottModel::timingInBounds(float asym, float te, float ta) {
  return openInBounds(te) && ta < 1.0f - te && asymInBounds(asym);
}

float LFGlottModel::getGlottPars(float asymIn, float teIn, float taIn, float& eparOut) {
  if (asymIn == asym && teIn == te && taIn == ta) {
    eparOut = epar;
    return alpha;
  }
  if (!timingInBounds(asymIn, teIn, taIn)) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "the glottal pulse needs 0 < te < 1, ta < 1 - te and 0.5 < asymmetry < 1: te "
                  "%f, ta %f (1 - te %f), asymmetry %f\n",
                  static_cast<double>(teIn), static_cast<double>(taIn),
                  static_cast<double>(1.0f - teIn), static_cast<double>(asymIn));
    throw ParameterError(text, -1);
  }

  const double t = teIn;
  const double wg = kPi / (t * static_cast<double>(asymIn));
  const double angle = wg * t;
  const double sinA = std::sin(angle);
  const double cosA = std::cos(angle);
  float eparNew;
  double alphaNew;

  if (taIn > 0.0f) {
    // Return phase: eps*ta solves eps*ta = 1 - exp(-eps*(1 - te)).
    const double a = taIn;
    const double d = std::max(a, kDblEps);
    auto fe = [&](double x) { return std::exp(x * (t - 1.0) / d) - 1.0 + x; };
    double lower = 0.5;
    while (fe(lower) > 0.0) lower *= 0.5;
    const double upper = static_cast<double>(1.1f);
    double root;
    if (!brentRoot(fe, lower, upper, root) || root > 2.0) {
      throwNoConvergence("epar convergence problem.\n");
    }
    eparNew = static_cast<float>(root);

    // Area of the return phase relative to the excitation amplitude.
    const double x = eparNew;
    const double r = std::exp(x * (t - 1.0) / a);
    const double v = ((x * t - x - a) * r + a) / ((r - 1.0) * x);

    // Zero net flow over the period.
    auto g = [&](double al) {
      return (wg * cosA - al * sinA - wg * std::exp(-al * t)) / ((al * al + wg * wg) * sinA) + v;
    };
    const double g0 = (wg * cosA - wg) / (wg * wg * sinA) + v;
    double lo = 0.0;
    double hi = 0.0;
    if (!bracketRoot(g, g0, lo, hi)) throwNoConvergence("aneql estimate did not converge.\n");
    double root2;
    if (!brentRoot(g, lo, hi, root2)) root2 = std::numeric_limits<double>::infinity();
    if (root2 > std::max(lo, hi)) throwNoConvergence("aneql estimate did not converge.\n");
    alphaNew = root2;
  } else {
    // No return phase: zero net flow of the open phase alone, in single-precision steps.
    eparNew = 1.0f;
    auto h = [&](double al) {
      const double af = static_cast<float>(al);
      return static_cast<double>(
          static_cast<float>((wg * cosA - af * sinA) * std::exp(af * t) - wg));
    };
    const double h0 = static_cast<float>(wg * cosA - wg);
    double lo = 0.0;
    double hi = 0.0;
    if (!bracketRoot(h, h0, lo, hi)) throwNoConvergence("aneq estimate did not converge.\n");
    double root;
    if (!brentRoot(h, lo, hi, root)) root = std::numeric_limits<double>::infinity();
    if (std::isinf(root) || root > std::max(lo, hi)) {
      throwNoConvergence("aneq estimate did not converge.\n");
    }
    alphaNew = root;
  }

  asym = asymIn;
  te = teIn;
  ta = taIn;
  alpha = static_cast<float>(alphaNew);
  epar = eparNew;
  eparOut = epar;
  return alpha;
}

void fillHarmonicGrid(LFGlottModel& model, int n) {
  model.omega.resize(n);
  model.omegaInv.resize(n);
  model.omegaSq.resize(n);
  for (int k = 0; k < n; ++k) {
    const float w = static_cast<float>(6.283185307179586 * k);
    model.omega[k] = w;
    model.omegaInv[k] = static_cast<float>(1.0 / static_cast<double>(w));
    model.omegaSq[k] = w * w;
  }
}

}  // namespace trv_2_99_115
