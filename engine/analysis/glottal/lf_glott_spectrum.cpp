// The closed-form spectrum of one period of the LF flow derivative (or flow).
#include <cmath>

#include "engine/analysis/glottal/lf_glott_model.h"

namespace trv_2_99_115 {

namespace {
constexpr float kFltEps = 1.1920929e-7f;
}

void LFGlottModel::getGlottSpectrum(float teIn, float asymIn, float taIn, float ee, float alphaIn,
                                    float eparIn, bool flow, GlottComplexVector& out) const {
  const int n = omega.size();
  out.resize(n);
  ComplexFloat* x = out.data();
  const float* w = omega.data();
  const float* wInv = omegaInv.data();

  // Open phase: E0 e^(alpha t) sin(wg t) over 0 <= t <= te, E0 = -Ee / (sin(wg te) e^(alpha te)).
  const float wg = static_cast<float>(3.141592653589793 / static_cast<double>(asymIn * teIn));
  const float e = std::exp(alphaIn * teIn);
  const float s = std::sin(wg * teIn) * e;
  const float h = static_cast<float>(-0.5 * static_cast<double>(ee) / static_cast<double>(s));
  const float b = std::exp(alphaIn * teIn + std::log(h));
  const float alphaSq = alphaIn * alphaIn;
  for (int k = 0; k < n; ++k) {
    const float om = w[k];
    const float p = wg + om;
    const float m = om - wg;
    const float th1 = -(wg + om) * teIn;
    const float th2 = (wg - om) * teIn;
    const float c1 = std::cos(th1);
    const float s1 = std::sin(th1);
    const float c2 = std::cos(th2);
    const float s2 = std::sin(th2);
    const float n1 = c1 * b - h;
    const float n2 = c2 * b - h;
    const float r1 = 1.0f / (p * p + alphaSq);
    const float r2 = 1.0f / (m * m + alphaSq);
    x[k].re = (n2 * m + alphaIn * s2 * b) * r2 - (p * n1 + alphaIn * s1 * b) * r1;
    x[k].im = (s2 * b * m - n2 * alphaIn) * r2 - (s1 * b * p - n1 * alphaIn) * r1;
  }

  // Return phase: -(Ee / (eps ta)) (e^(-eps (t - te)) - Q) over te < t <= 1.
  if (taIn > kFltEps && n > 0) {
    const float q = std::exp((teIn - 1.0f) * eparIn / taIn);
    const float a = (1.0f - q) * taIn * ee;
    const float c = ee * q * eparIn;
    const float d = eparIn * (q - 1.0f);
    x[0].re += (a - (1.0f - teIn) * c) / d;
    for (int k = 1; k < n; ++k) {
      const float om = w[k];
      const float c1 = std::cos(-om * teIn);
      const float s1 = std::sin(-om * teIn);
      const float c2 = std::cos(-om);
      const float s2 = std::sin(-om);
      const float xi = wInv[k];
      const float f = om * (q - 1.0f) * taIn;
      const float u = (c1 - c2) * c * xi + s1 * a;
      const float v = -(s1 - s2) * c * xi + c1 * a;
      const float den = f * f + d * d;
      x[k].re += (u * f + v * d) / den;
      x[k].im += (u * d - v * f) / den;
    }
  }

  if (!flow) {
    if (n > 0 && w[0] == 0.0f) x[0] = ComplexFloat(0.0f, 0.0f);
    return;
  }

  // Flow: divide by j omega; the zero frequency takes the mean flow over the period.
  for (int k = 1; k < n; ++k) {
    const float xi = wInv[k];
    const float re = x[k].re;
    x[k].re = xi * x[k].im;
    x[k].im = -xi * re;
  }
  if (n > 0 && w[0] == 0.0f) {
    // Open phase: the integral over 0 <= t <= te of the flow accumulated from t = 0.
    const double al = alphaIn;
    const double g = wg;
    const double t = teIn;
    const double sd = s;
    const double cosWt = std::cos(static_cast<double>(wg * teIn));
    const double sumSq = g * g + al * al;
    const double cterm =
        ((al * al - g * g) * sd + g * g * g * t - 2.0 * al * g * static_cast<double>(e) * cosWt +
         2.0 * al * g + g * t * al * al) /
        sumSq;
    const double e0 = -static_cast<double>(ee) / sd;
    const double open = e0 * cterm / sumSq;
    // Return phase.
    double ret = 0.0;
    if (taIn > 0.0f) {
      const double eps = static_cast<double>(eparIn) / taIn;
      const double r = 1.0 - t;
      const double tt = eps * eps * r * r + 2.0 * eps * r + 2.0;
      const double ep = eparIn;
      ret = -0.5 * static_cast<double>(ee) * static_cast<double>(taIn) * static_cast<double>(taIn) *
            (tt * std::exp(eps * (t - 1.0)) - 2.0) / (ep * ep * ep);
    }
    x[0] = ComplexFloat(static_cast<float>(open + ret), 0.0f);
  }
}

}  // namespace trv_2_99_115
