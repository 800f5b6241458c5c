// getTrueEnv: set-up for the order and sizes, input preparation, the choice between the plain
// road (iteration at the spectrum's resolution) and the fast road (iteration on a reduced
// spectrum, envelope synthesised from its cepstrum), and the output of both.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/analysis/true_env_internal.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// The smallest normal float, used as the limit below which linear input counts as silence.
constexpr float kTrueEnvFltMin = 1.1754944e-38f;

// Carries the row/column and character marks along with the values, which a plain std::copy would
// lose.
void teCopy(kelvo::KelvoVectorDC<float>& to, const kelvo::KelvoVectorDC<float>& from) {
  if (to.size() != from.size()) to.resize(from.size());
  std::copy(from.data(), from.data() + from.size(), to.data());
  to.setcol(from.iscol());
  to.setchar(from.ischar());
}

void teResize(kelvo::KelvoVectorDC<float>& v, int n) {
  if (v.size() != n) v.resize(n);
}

bool tePowerOfTwo(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

// Raises each strict local maximum of x[1 .. size-3] to the vertex of the parabola through it
// and its neighbours.
void tePeakCorrection(float* x, int size) {
  // Fewer than four values leave no bin in the corrected range.
  if (size < 4) return;
  for (int k = 1; k <= size - 3; ++k) {
    if (x[k] > x[k - 1] && x[k + 1] < x[k]) {
      const float a = 0.5f * (x[k + 1] + x[k - 1] - 2.0f * x[k]);
      const float b = 0.5f * (x[k + 1] - x[k - 1]);
      // At a strict maximum a is negative, so the division is defined. For 1, 3, 2: a = -1.5, b =
      // 0.5, d = 0.167, and the 3 becomes about 3.04. Writing in place does not disturb the scan:
      // the bin after a maximum is lower, so it cannot be a maximum itself.
      const float d = b / (-2.0f * a);
      x[k] = x[k] + d * (b + a * d);
    }
  }
}

// The log spectrum S resampled uniformly on the warped axis, in place.
void teWarp(TrueEnvEstimator& e, kelvo::KelvoVectorDC<float>& S) {
  // Both axes must match the length of S before the interpolation uses them. The result goes
  // through mInterpOut because S is still the source while it is being resampled.
  e.setSpectrumSize(S.size(), true);
  teResize(e.mInterpOut, e.mLinAxis.size());
  interp1m(e.mWarpAxis.data(), e.mWarpAxis.size(), S.data(), S.size(), 1, e.mLinAxis, e.mInterpOut);
  teCopy(S, e.mInterpOut);
}

// `out` (count values) from y (read with `stride`) given on the uniform warped axis.
void teUnwarp(TrueEnvEstimator& e, const float* y, int count, int stride,
              kelvo::KelvoVectorDC<float>& out) {
  // The axes swap roles compared with teWarp: the uniform axis now gives the source positions and
  // the warped axis the points to evaluate. A stride of 2 picks the amplitudes or the phases out
  // of interleaved pairs.
  e.setSpectrumSize(count, true);
  teResize(out, count);
  interp1m(e.mLinAxis.data(), e.mLinAxis.size(), y, count, stride, e.mWarpAxis, out);
}

// The log spectrum of `input` into `dest`. Returns false when a linear input is silent: the
// output is then the call's result already.
bool tePrepareInput(TrueEnvEstimator& e, const kelvo::KelvoVectorDC<float>& input,
                    kelvo::KelvoVectorDC<float>& dest, kelvo::KelvoVectorDC<float>& output) {
  // Needs at least one value, since a[0] is read unconditionally; getTrueEnv has handled shorter
  // input before. Log input is passed on unchanged, without the silence test.
  const int n = input.size();
  if ((e.mFlags & TrueEnvEstimator::kLogInput) != 0) {
    teCopy(dest, input);
    return true;
  }
  const float* a = input.data();
  float mn = a[0];
  bool allTiny = true;
  for (int k = 0; k < n; ++k) {
    mn = std::min(mn, a[k]);
    if (a[k] > kTrueEnvFltMin) allTiny = false;
  }
  // Silence ends the whole call, so everything the caller may read is set here: output of 1.0, a
  // zero cepstrum of mOrder values and, if wanted, zero phases. The cepstrum was emptied at the
  // start of the call, which is why resizing with 0 clears all of it.
  if (mn < kTrueEnvFltMin && allTiny) {
    teResize(output, n);
    std::fill(output.data(), output.data() + n, 1.0f);
    e.mCepstrum.resize(std::max(e.mOrder, 0), 0.0f);
    if ((e.mFlags & TrueEnvEstimator::kKeepPhases) != 0) {
      e.mPhase.resize(n);
      std::fill(e.mPhase.data(), e.mPhase.data() + n, 0.0f);
      e.mPhaseView = FloatStrideView{e.mPhase.data(), n, 1, e.mPhase.iscol(), e.mPhase.ischar()};
    }
    return false;
  }
  teResize(dest, n);
  dest.setcol(input.iscol());
  dest.setchar(input.ischar());
  float* d = dest.data();
  // A minimum other than zero means no logarithm of zero can occur, so no bridging is needed.
  if (mn != 0.0f) {
    for (int k = 0; k < n; ++k) d[k] = std::log(a[k]);
    return true;
  }
  // Zeros are bridged in the log domain between their non-zero neighbours.
  int first = 0;
  while (first < n && a[first] == 0.0f) ++first;
  // The silence test has already returned for input without a value above the limit, so the search
  // for the first non-zero value ends inside the vector. Leading zeros take that value's
  // logarithm.
  const float p0 = std::log(a[first]);
  for (int k = 0; k <= first; ++k) d[k] = p0;
  float p = p0;
  int k = first + 1;
  while (k < n) {
    if (a[k] != 0.0f) {
      p = std::log(a[k]);
      d[k++] = p;
      continue;
    }
    int z = 0;
    while (k + z < n && a[k + z] == 0.0f) ++z;
    // Trailing zeros have no right neighbour and hold the last level.
    if (k + z >= n) {
      for (int j = k; j < n; ++j) d[j] = p;
      break;
    }
    const float q = std::log(a[k + z]);
    // The gap of z zeros is crossed in z + 1 equal steps. Log levels 0 and 3 around two zeros give
    // a step of 1 and the values 1, 2, 3.
    const float t = (q - p) / static_cast<float>(z + 1);
    float v = p;
    // The last step writes the right neighbour too, so that bin holds the accumulated sum and can
    // differ from its own logarithm by rounding.
    for (int j = 0; j <= z; ++j) {
      v += t;
      d[k + j] = v;
    }
    p = v;
    k += z + 1;
  }
  return true;
}

// The reduced or full-size starting spectrum of the fast road, in e.mWork.
void teFastPrepare(TrueEnvEstimator& e, kelvo::KelvoVectorDC<float>& output, int N) {
  const bool warp = (e.mFlags & TrueEnvEstimator::kMelLogWarping) != 0;
  // At this size no reduction takes place and mWork already holds the log spectrum. Peaks are
  // raised on the linear bins before warping; in the reducing branch warping comes first and peaks
  // are raised while blocks are read.
  if (e.mCepFftSize >= N) {
    if ((e.mFlags & TrueEnvEstimator::kPeakInterp) != 0) {
      tePeakCorrection(e.mWork.data(), e.mWork.size());
    }
    if (warp) teWarp(e, e.mWork);
  } else {
    if (warp) teWarp(e, output);
    const float* L = output.data();
    const int R = std::min(e.mFastFftSize, e.mCepFftSize);
    const int Mr = R / 2;
    // Each reduced bin i stands for D bins around i*D, with half blocks at both ends. For N = 32
    // and R = 8, D is 4 and H is 2: bins 0-2, 3-6, 7-10, 11-14 and 15-16 cover all 17 values once.
    const int D = N / R;
    const int H = D / 2;
    teResize(e.mWork, Mr + 1);
    teResize(e.mFastSpec, Mr + 1);
    float* w = e.mWork.data();
    // Taking the maximum keeps spectral peaks that plain decimation could step over.
    w[0] = *std::max_element(L, L + H + 1);
    int K = Mr;
    if ((e.mFlags & TrueEnvEstimator::kMeanAmpUnvoiced) != 0) {
      // Only the voiced part keeps maxima. With Mr = 64 and a fraction of 0.5, K is 33: bins 1 to
      // 32 take maxima and 33 to 63 take scaled means.
      K = std::min(Mr, static_cast<int>(std::nearbyint(Mr * e.mVoicedFrac)) + 1);
    }
    const bool interp = (e.mFlags & TrueEnvEstimator::kPeakInterp) != 0;
    for (int i = 1; i < K; ++i) {
      const float* block = L + (i - 1) * D + H + 1;
      if (!interp) {
        w[i] = *std::max_element(block, block + D);
        continue;
      }
      const int g = static_cast<int>(std::max_element(block, block + D) - L);
      // g indexes the whole spectrum, so its neighbours may lie in the adjoining blocks. A block
      // maximum on a slope that rises into the next block is no true peak and is taken as it
      // stands.
      if (L[g - 1] < L[g] && L[g] > L[g + 1]) {
        const float a = 0.5f * (L[g + 1] + L[g - 1] - 2.0f * L[g]);
        const float b = 0.5f * (L[g + 1] - L[g - 1]);
        const float d = b / (-2.0f * a);
        w[i] = L[g] + d * (b + a * d);
      } else {
        w[i] = L[g];
      }
    }
    const float F = static_cast<float>(std::exp(-0.058) * 1.2533141373155001);
    // Starting at 1 or later keeps the maximum already stored in bin 0, even if K came out
    // smaller.
    for (int i = std::max(K, 1); i < Mr; ++i) {
      const float* block = L + (i - 1) * D + H + 1;
      float sum = 0.0f;
      for (int j = 0; j < D; ++j) sum += block[j];
      w[i] = sum / static_cast<float>(D) * F;
    }
    // The closing half block ends exactly at bin N/2.
    const float* tail = L + N / 2 + 1 - H;
    w[Mr] = *std::max_element(tail, tail + H);
  }
  teResize(e.mFastWork, e.mFastFftSize / 2 + 1);
  teResize(e.mFastSpec, e.mFastFftSize / 2 + 1);
}

// The envelope of the fast road's cepstrum on the bins 0 .. Nc/2 of the cepstral grid, into
// e.mEnv: log amplitudes, or (log amplitude, phase) pairs with kKeepPhases.
void teFastSynthesis(TrueEnvEstimator& e, int Nr, lf_FFTPlan* plan) {
  // Scales the cepstrum by 2/Nr and evaluates it in one of four ways: with or without phases, in
  // one transform (r < 2) or in r interleaved ones of size Nr. An empty cepstrum gives p = -1, so
  // no coefficient is read.
  const int Nc = e.mCepFftSize;
  const int p = std::min(e.mOrder, e.mCepstrum.size() - 1);
  const float s = 2.0f / static_cast<float>(Nr);
  const int r = Nc / Nr;
  const bool phase = (e.mFlags & TrueEnvEstimator::kKeepPhases) != 0;
  float* C = e.mCepstrum.data();
  const int nc = e.mCepstrum.size();
  if (r < 2 && phase) {
    teResize(e.mFastWork, 2 * Nc);
    float* f = e.mFastWork.data();
    std::fill(f, f + 2 * Nc, 0.0f);
    // With phases, the scaling precedes the loading of the transform buffer; in both branches
    // without phases it follows. Moving these loops would change the envelope's level.
    for (int j = 0; j < nc; ++j) C[j] *= s;
    if (nc > 0) f[0] = C[0];
    // Doubling every coefficient but the first folds the symmetric cepstrum onto its causal half.
    // The transform's real part is then the log amplitude and its imaginary part the minimum
    // phase.
    for (int j = 1; j <= p; ++j) f[2 * j] = 2.0f * C[j];
    teResize(e.mEnv, 2 * Nc);
    if (!libfft::complexfft(f, e.mEnv.data(), Nc, 1, plan)) {
      kelvo::KelvoError("getTrueEnvL:: Error in complexfft");
    }
    // Only bins 0 to Nc/2 are kept, as pairs, hence Nc + 2 floats.
    e.mEnv.resize(Nc + 2);
  } else if (r < 2) {
    teResize(e.mEnv, Nc / 2 + 1);
    float* v = e.mEnv.data();
    std::fill(v, v + Nc / 2 + 1, 0.0f);
    for (int j = 0; j <= p; ++j) v[j] = C[j];
    trueEnvDct(v, Nc / 2, e.mTrigTable, true, plan);
    for (int j = 0; j < nc; ++j) C[j] *= s;
  } else if (!phase) {
    teResize(e.mEnv, Nc / 2 + 1);
    teResize(e.mFastWork, Nr);
    teResize(e.mFastSpec, Nr);
    float* f = e.mFastWork.data();
    std::fill(f, f + Nr, 0.0f);
    // Pairs up to index 2p + 1 are used in this buffer, so p has to stay below Nr/2.
    for (int j = 0; j <= p; ++j) f[2 * j] = 2.0f * C[j];
    for (int j = 0; j < nc; ++j) C[j] *= s;
    float* out = e.mFastSpec.data();
    float* env = e.mEnv.data();
    // Pass m yields every r-th bin starting at m. With Nc = 1024 and Nr = 256, r is 4 and pass 1
    // fills bins 1, 5, 9 and so on.
    for (int m = 0; m < r; ++m) {
      if (m > 0) {
        // The rotation accumulates in f: pass m works on coefficients turned m times, so the
        // passes must run in ascending order and f must survive each transform.
        for (int j = 1; j <= p; ++j) {
          const ComplexFloat& t = e.mRotTable[j];
          const float a = f[2 * j];
          const float b = f[2 * j + 1];
          f[2 * j] = a * t.re - b * t.im;
          f[2 * j + 1] = a * t.im + b * t.re;
        }
      }
      // The result buffer comes first here, whereas complexfft takes it second.
      if (!libfft::realfft(out, f, Nr, -1, plan)) {
        kelvo::KelvoError("getTrueEnvL:: Error in realfft");
      }
      for (int k = 0; m + k * r <= Nc / 2; ++k) env[m + k * r] = out[k];
    }
  } else {
    teResize(e.mEnv, Nc + 2);
    teResize(e.mFastWork, 2 * Nr);
    teResize(e.mFastSpec, 2 * Nr);
    float* f = e.mFastWork.data();
    std::fill(f, f + 2 * Nr, 0.0f);
    for (int j = 0; j < nc; ++j) C[j] *= s;
    if (nc > 0) f[0] = C[0];
    for (int j = 1; j <= p; ++j) f[2 * j] = 2.0f * C[j];
    float* out = e.mFastSpec.data();
    float* env = e.mEnv.data();
    for (int m = 0; m < r; ++m) {
      if (m > 0) {
        for (int j = 1; j <= p; ++j) {
          const ComplexFloat& t = e.mRotTable[j];
          const float a = f[2 * j];
          const float b = f[2 * j + 1];
          // Multiplies by the conjugate of the table entry, the opposite turn to the branch
          // without phases, whose transform is also called with the opposite direction.
          f[2 * j] = a * t.re + b * t.im;
          f[2 * j + 1] = b * t.re - a * t.im;
        }
      }
      if (!libfft::complexfft(f, out, Nr, 1, plan)) {
        kelvo::KelvoError("getTrueEnvL:: Error in complexfft");
      }
      // Pass 0 reaches bin Nc/2; later passes stop short of it. The upper, mirrored half is not
      // stored.
      for (int k = 0; k < Nr && m + k * r <= Nc / 2; ++k) {
        env[2 * (m + k * r)] = out[2 * k];
        env[2 * (m + k * r) + 1] = out[2 * k + 1];
      }
    }
  }
}

// The fast road's envelope in e.mEnv onto the input's bins and linear axis.
void teFastOutput(TrueEnvEstimator& e, kelvo::KelvoVectorDC<float>& output, int N) {
  // Handles two cases: a cepstral grid that already matches the input's bins, and a coarser one
  // that must first be interpolated. mEnv is read with stride 2 if it holds amplitude and phase
  // pairs, otherwise with stride 1.
  const int Nc = e.mCepFftSize;
  const bool phase = (e.mFlags & TrueEnvEstimator::kKeepPhases) != 0;
  const bool unwarp = (e.mFlags & TrueEnvEstimator::kMelLogWarping) != 0 &&
                      (e.mFlags & TrueEnvEstimator::kKeepWarped) == 0;
  const int stride = phase ? 2 : 1;
  const float* env = e.mEnv.data();
  if (Nc >= N) {
    const int cnt = Nc / 2 + 1;
    if (!unwarp) {
      teResize(output, cnt);
      output.setcol(e.mEnv.iscol());
      output.setchar(e.mEnv.ischar());
      for (int k = 0; k < cnt; ++k) output[k] = env[k * stride];
      if (phase) {
        teResize(e.mPhase, cnt);
        e.mPhase.setcol(e.mEnv.iscol());
        e.mPhase.setchar(e.mEnv.ischar());
        for (int k = 0; k < cnt; ++k) e.mPhase[k] = env[2 * k + 1];
      } else if (e.mPhase.size() != 0) {
        // Drops phases left over from an earlier call.
        e.mPhase.resize(0);
      }
    } else {
      teUnwarp(e, env, cnt, stride, output);
      if (phase) {
        teUnwarp(e, env + 1, cnt, 2, e.mPhase);
      } else if (e.mPhase.size() != 0) {
        e.mPhase.resize(0);
      }
    }
  } else {
    const int full = e.mFullPos.size();
    teResize(output, std::max(output.size(), full));
    // Interpolation precedes unwarping because the reduced bins are uniform on the warped axis,
    // and teUnwarp expects the full set of bins there.
    interp1m(e.mReducedPos.data(), e.mReducedPos.size(), env, e.mReducedPos.size(), stride,
             e.mFullPos, output);
    if (phase) {
      teResize(e.mPhase, full);
      interp1m(e.mReducedPos.data(), e.mReducedPos.size(), env + 1, e.mReducedPos.size(), 2,
               e.mFullPos, e.mPhase);
    } else if (e.mPhase.size() != 0) {
      e.mPhase.resize(0);
    }
    if (unwarp) {
      // teUnwarp cannot write into the vector it reads, so both results take the way through
      // mInterpOut.
      teUnwarp(e, output.data(), output.size(), 1, e.mInterpOut);
      teCopy(output, e.mInterpOut);
      if (phase) {
        teUnwarp(e, e.mPhase.data(), e.mPhase.size(), 1, e.mInterpOut);
        teCopy(e.mPhase, e.mInterpOut);
      }
    }
  }
  if (phase) {
    // Set last, because the view holds a raw pointer that an earlier resize of mPhase could leave
    // dangling.
    e.mPhaseView =
        FloatStrideView{e.mPhase.data(), e.mPhase.size(), 1, e.mPhase.iscol(), e.mPhase.ischar()};
  }
}

// The plain road's output: cepstrum scaled, envelope (and minimum phase) on the linear axis.
void tePlainOutput(TrueEnvEstimator& e, kelvo::KelvoVectorDC<float>& output, int N,
                   lf_FFTPlan* plan) {
  const float s = 2.0f / static_cast<float>(N);
  // The scaling has to come before the phase branch, which builds its transform from these
  // coefficients.
  for (int j = 0; j < e.mCepstrum.size(); ++j) e.mCepstrum[j] *= s;
  const int p = e.mCepstrum.size() - 1;
  const int cnt = N / 2 + 1;
  const bool unwarp = (e.mFlags & TrueEnvEstimator::kMelLogWarping) != 0 &&
                      (e.mFlags & TrueEnvEstimator::kKeepWarped) == 0;
  if ((e.mFlags & TrueEnvEstimator::kKeepPhases) != 0) {
    // Room for N/2 + 1 pairs, two floats more than the real transform of size N needs.
    teResize(e.mWork, N + 2);
    float* w = e.mWork.data();
    std::fill(w, w + N + 2, 0.0f);
    if (p >= 0) w[0] = e.mCepstrum[0];
    for (int q = 1; q <= p && q < N; ++q) w[q] = 2.0f * e.mCepstrum[q];
    if (!libfft::realfft(w, w, N, 1, plan)) kelvo::KelvoError("realfft_vec:: Error in realfft");
    // The transform packs the real value of bin N/2 into the second slot. It moves to its own pair
    // at the end, and both edge bins get phase 0. For N = 8 it goes from w[1] to w[8].
    w[N] = w[1];
    w[1] = 0.0f;
    w[N + 1] = 0.0f;
    if (unwarp) {
      teUnwarp(e, w, cnt, 2, output);
      teUnwarp(e, w + 1, cnt, 2, e.mPhase);
    } else {
      teResize(output, cnt);
      output.setcol(e.mWork.iscol());
      output.setchar(e.mWork.ischar());
      teResize(e.mPhase, cnt);
      e.mPhase.setcol(e.mWork.iscol());
      e.mPhase.setchar(e.mWork.ischar());
      for (int k = 0; k < cnt; ++k) {
        output[k] = w[2 * k];
        e.mPhase[k] = w[2 * k + 1];
      }
    }
  } else if (!unwarp) {
    // Without any iteration step the envelope may not cover the bins yet.
    if (e.mEnv.size() < cnt) e.mEnv.resize(cnt, 0.0f);
    teResize(output, cnt);
    output.setcol(e.mEnv.iscol());
    output.setchar(e.mEnv.ischar());
    std::copy(e.mEnv.data(), e.mEnv.data() + cnt, output.data());
  } else {
    if (e.mEnv.size() < cnt) e.mEnv.resize(cnt, 0.0f);
    teUnwarp(e, e.mEnv.data(), cnt, 1, output);
  }
  e.mPhaseView =
      FloatStrideView{e.mPhase.data(), e.mPhase.size(), 1, e.mPhase.iscol(), e.mPhase.ischar()};
}

}  // namespace

// Sets up sizes and tables, brings the input to the log domain, runs one of the two roads and
// returns mOrder, which can differ from the requested order. Later steps rely on members set by
// earlier ones: sizes before tables, input before iteration, cepstrum before output.
int getTrueEnv(TrueEnvEstimator& e, const kelvo::KelvoVectorDC<float>& input,
               kelvo::KelvoVectorDC<float>& output, double maxDevDb, int order, lf_FFTPlan* plan) {
  // Per-call reset.
  e.mCepstrum.resize(0);
  e.mCepstrum.setchar(false);
  e.mCepView = FloatStrideView{};
  e.mPhaseView = FloatStrideView{};

  const int n = input.size();
  // Empty and one-bin input return before any set-up, so the order returned is the one from an
  // earlier configuration.
  if (n == 0) {
    output.resize(0);
    e.mCepstrum.resize(std::max(e.mOrder, 0), 0.0f);
    return e.mOrder;
  }
  if (n == 1) {
    teCopy(output, input);
    e.mCepstrum.resize(std::max(e.mOrder, 0), 0.0f);
    if (e.mCepstrum.size() > 0) e.mCepstrum[0] = std::log(input[0]);
    return e.mOrder;
  }
  if (!tePowerOfTwo(n - 1)) {
    kelvo::KelvoError("getTrueEnv error:: input vector has to have length 2^N+1 !");
  }
  // 513 bins give a transform size N of 1024 and M of 512.
  const int N = 2 * (n - 1);
  const int M = N / 2;

  // Effective order: widened by a tapering window, shrunk by warping.
  const bool warp = (e.mFlags & TrueEnvEstimator::kMelLogWarping) != 0;
  const auto warpRatio = [&](int size) {
    const int h = size / 2;
    const double fb = std::min(size * e.mWarpSettings[1], static_cast<double>(h));
    // The ratio is at most 1, reached when the break frequency is at half the size. With size 1024
    // and a setting of 0.125, fb is 128 and the ratio is 0.25 * (ln 4 + 1), about 0.597.
    return fb > 0.0 ? fb * (std::log(h / fb) + 1.0) / h : 1.0;
  };
  const double r = warpRatio(N);
  const double windowFactor = e.mCepWinType != 0 ? e.mOrderScale : 1.0;
  int ord = order;
  if (e.mCepWinType == 0 && warp) {
    // Only order - 1 is scaled, so coefficient 0 stays outside and order 1 remains 1. At a ratio
    // of 0.597, order 41 becomes 25.
    ord = static_cast<int>(std::round(r * (order - 1) + 1));
  } else if (e.mCepWinType != 0 && !warp) {
    ord = static_cast<int>(std::round((order - 1) * windowFactor + 1));
  } else if (e.mCepWinType != 0) {
    ord = static_cast<int>(std::round(r * windowFactor * (order - 1) + 1));
  }

  // Cepstral FFT size.
  const int lim = e.mAnalysisWindowSize > 0 ? std::min(e.mAnalysisWindowSize, N) : N;
  // The size must hold twice the order and at least half the analysis window. For N = 1024, a
  // window of 600 and order 40, m is 300 and F becomes 512. Since m does not exceed N, a power of
  // two, neither does F.
  const int m = std::max(std::min(2 * ord, N), lim / 2);
  int F = 2;
  while (F < m) F *= 2;
  // Keeps the order below half the transform. F = 2 forces order 0, which leads to the plain road.
  ord = std::min(ord, F / 2 - 1);

  // Tables, rebuilt only when a size or an option changed.
  const bool windowFits =
      e.mCepWinType == 0 ? e.mCepWindow.size() == 0
                         : e.mCepWinType == e.mBuiltWinType && e.mCepWindow.size() == e.mOrder + 1;
  // Compares the effective order, not the requested one, with the state of the last call.
  const bool unchanged = windowFits && ord == e.mOrder && N == e.mSpecFftSize &&
                         F == e.mCepFftSize && e.mFlags == e.mBuiltFlags &&
                         (!warp || warpRatio(e.mSpecFftSize) == e.mWarpRatio);
  if (!unchanged) {
    e.mSpecFftSize = N;
    e.mCepFftSize = F;
    e.mOrder = ord;
    if (e.mEnv.size() != F) e.mEnv.resize(F, 0.0f);
    if (F < N) {
      const int s = N / F;
      e.mReducedPos.resize(F / 2 + 1);
      // Reduced bin i lies at i*s on the full grid, so N/F = 2 gives positions 0, 2, 4 and so on
      // for the interpolation in teFastOutput.
      for (int i = 0; i <= F / 2; ++i) e.mReducedPos[i] = static_cast<float>(i * s);
      e.mFullPos.resize(M + 1);
      for (int i = 0; i <= M; ++i) e.mFullPos[i] = static_cast<float>(i);
      e.mReducedPos.setcol(false);
      e.mReducedPos.setchar(false);
      e.mFullPos.setcol(false);
      e.mFullPos.setchar(false);
    }
    // Receives the requested order, not ord; sizes and mOrder are stored before it runs.
    if (order > 0) e.setOrder(order);
  }
  e.growTrigTable(N);

  // The fast road needs a positive order (its edge zones and reduction depend on it); other
  // orders take the plain road.
  const bool fast = (e.mFlags & TrueEnvEstimator::kNoFastPath) == 0 && e.mIterationLimit >= 2 &&
                    e.mOrder >= 1 && order > 0;
  // If the fast road needs no reduction, the log spectrum goes straight into mWork. Otherwise
  // output holds it, to be reduced by teFastPrepare or used by the plain iteration.
  kelvo::KelvoVectorDC<float>& dest = fast && N <= e.mCepFftSize ? e.mWork : output;
  if (!tePrepareInput(e, input, dest, output)) return e.mOrder;

  // Converts decibels to natural log units with ln(10)/20, so 6 dB becomes about 0.69.
  const float thr = static_cast<float>(maxDevDb * 0.11512925464970224);
  if (!fast) {
    // Peaks are raised on the original bins, before warping resamples them.
    if ((e.mFlags & TrueEnvEstimator::kPeakInterp) != 0) {
      tePeakCorrection(output.data(), output.size());
    }
    if (warp) teWarp(e, output);
    trueEnvPlainIteration(e, output, thr, N, plan);
    tePlainOutput(e, output, N, plan);
    return e.mOrder;
  }
  // The four steps communicate through the estimator: mWork holds the starting spectrum, and
  // synthesis turns mCepstrum into mEnv, which the output step reads.
  teFastPrepare(e, output, N);
  trueEnvFastIteration(e, thr, plan);
  // The iteration ran on a spectrum of mWork.size() bins, i.e. at that transform size.
  teFastSynthesis(e, 2 * (e.mWork.size() - 1), plan);
  teFastOutput(e, output, N);
  return e.mOrder;
}

}  // namespace trv_2_99_115
