/*
 * Turns scattered frame votes into a smooth density and a concentration at each whole sample of
 * the range they span. The votes are sorted by position, placed on a grid ten times finer than the
 * samples and spread by a Gaussian whose width follows the hop; every tenth cell gives one density
 * value. The concentrations, reordered along with the positions, are evaluated by evalbp_v at the
 * same samples.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "epochscan/evalbp.h"
#include "epochscan/marktemporel.h"
#include "epochscan/round_half.h"
#include "kelvo/kelvo_basic_ops.h"
#include "kelvo/kelvo_sort.h"
#include "kelvo/sig_proc/windows.h"

using kelvo::kelvo_cplx_class::cplx;

namespace {

constexpr double kSqrtTwoPi = 2.5066282746310002;

long floor_long(double x) {
  return epochscan::round_half(std::floor(x));
}
long ceil_long(double x) {
  return epochscan::round_half(std::ceil(x));
}

}  // namespace

int postmarktemporel(kelvo::KelvoVector<cplx<double>> const& z, double const& sr,
                     long const& winlen, long const& hop, kelvo::KelvoVector<int>& indices,
                     kelvo::KelvoVector<double>& density, kelvo::KelvoVector<double>& concentration,
                     double& density_base, double& window_concentration) {
  const int frames = z.size();
  kelvo::KelvoVector<double> re(frames, 0.0);
  for (int j = 0; j < frames; ++j) re[j] = z[j].real();
  kelvo::KelvoVector<double> P;
  kelvo::KelvoVector<int> order;
  kelvo::base_algo::sort(re, P, order);
  kelvo::KelvoVector<double> Q(frames, 0.0);
  // order[j] is the place in z of the j-th sorted position, which keeps each concentration with
  // its own vote.
  for (int j = 0; j < frames; ++j) Q[j] = z[order[j]].imag();

  // About the density that votes spaced evenly by one hop would give, so it serves as the level to
  // compare density with.
  density_base = static_cast<double>(hop) * kSqrtTwoPi / static_cast<double>(winlen);
  {
    const long Z = (winlen - 1) / 2;
    const kelvo::KelvoVector<double> h = kelvo::sig_proc::hanning(static_cast<int>(winlen), true);
    double num = 0.0, den = 0.0;
    for (long k = 0; k <= 2 * Z && k < winlen; ++k) {
      const double a = static_cast<double>(k - Z);
      const double hk = h[static_cast<int>(k)];
      num += a * a * (hk * hk);
      den += hk * hk;
    }
    // The same 1 - 2r/L as marktemporel computes for a segment, so the two can be compared.
    window_concentration = std::sqrt(num / den) / (winlen * -0.5) + 1;
  }

  // Positions are 1-based and indices 0-based: votes from 3.4 to 7.2 give lo = 2, hi = 7 and six
  // indices.
  const long lo = floor_long(kelvo::basic_ops::min(P)) - 1;
  const long hi = ceil_long(kelvo::basic_ops::max(P)) - 1;
  const long count = hi - lo + 1;
  indices.resize(static_cast<int>(count));
  for (long i = 0; i < count; ++i) indices[static_cast<int>(i)] = static_cast<int>(lo + i);

  // Votes on a grid of ten cells per sample, cells b0 .. b1 kept.
  const double g = 10 * sr;
  // Sample lo falls on cell 10 lo and hi on 10 hi: lo = 2 and hi = 7 keep cells 20 to 70, so Lh =
  // 51.
  const long b0 = floor_long(lo / sr * g + 1) - 1;
  const long cells = ceil_long(hi / sr * g + 1);
  const long b1 = cells - 1;
  const long Lh = b1 - b0 + 1;
  std::vector<long> votes;  // kept cells relative to b0, ascending
  votes.reserve(static_cast<std::size_t>(frames));
  for (int j = 0; j < frames; ++j) {
    if (P[j] == 1.7976931348623157e308) continue;
    const long k = epochscan::round_half((P[j] - 1) / sr * g + 1) - 1;
    if (k < b0 || k > b1) continue;
    votes.push_back(k - b0);
  }

  // Gaussian kernel of 6 sigma + 1 cells.
  const long sigma = epochscan::round_half((hop - 1) / sr * g + 1);
  // Three sigma on each side of the centre tap: a hop of 10 gives sigma = 91 and M = 547.
  const long M = 6 * sigma + 1;
  kelvo::KelvoVector<double> u(static_cast<int>(M), 0.0);
  for (long j = 0; j < M; ++j) u[static_cast<int>(j)] = static_cast<double>(j - 3 * sigma);
  double kernel_sum = 0.0;
  const kelvo::KelvoVector<double> kernel =
      epochscan::gaussian(u, static_cast<double>(sigma), kernel_sum);

  // The smoothed histogram is needed only at every tenth cell: value i is the kernel's delayed
  // convolution at cell 10 i, sum over the votes v with |10 i - v| <= 3 sigma of kernel[10 i +
  // 3 sigma - v]. Each vote adds its kernel taps to the outputs it reaches.
  const long D = epochscan::round_half(Lh / 10.0) + 1;
  std::vector<double> smooth(static_cast<std::size_t>(std::max(0L, D)), 0.0);
  const long last_output = std::min(D - 1, (Lh - 1) / 10);
  for (const long v : votes) {
    const long reach = v - 3 * sigma;  // the lowest cell whose output this vote reaches
    // Rounds up to the next output cell: a reach of 23 starts at i = 3, cell 30.
    const long first_i = reach <= 0 ? 0 : (reach + 9) / 10;
    for (long i = first_i; i <= last_output; ++i) {
      const long tap = 10 * i + 3 * sigma - v;
      if (tap < 0) continue;
      // The tap grows by 10 with each i, so no later output is within reach either.
      if (tap >= M) break;
      smooth[static_cast<std::size_t>(i)] += kernel[static_cast<int>(tap)];
    }
  }

  const long K = ceil_long(static_cast<double>(winlen) / static_cast<double>(hop));
  density.resize(static_cast<int>(count));
  for (long i = 0; i < count; ++i) {
    const double value = i < D ? smooth[static_cast<std::size_t>(i)] : 0.0;
    // Multiplying by sigma sqrt(2 pi) undoes the kernel's normalisation, so a vote exactly on an
    // output cell adds 1 / K there.
    density[static_cast<int>(i)] = ((value * kSqrtTwoPi) * static_cast<double>(sigma)) / K;
  }

  kelvo::KelvoMatrix<double> bp(frames, 2, 0.0);
  for (int j = 0; j < frames; ++j) {
    bp(j, 0) = P[j];
    bp(j, 1) = Q[j];
  }
  kelvo::KelvoVector<double> positions(static_cast<int>(count), 0.0);
  // Back to 1-based positions, the scale of the times in bp.
  for (long i = 0; i < count; ++i) positions[static_cast<int>(i)] = static_cast<double>(lo + i + 1);
  concentration = evalbp_v(bp, positions);
  return 0;
}
