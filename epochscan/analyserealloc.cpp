/*
 * Turns a sampled sound into a density curve and a concentration curve. The signal is high-passed
 * and cut into overlapping windowed frames, and marktemporel reduces each frame to a pair of
 * numbers kept as one complex value in z. postmarktemporel then works on the whole of z, and its
 * indexed results are spread over vectors that start at 0. The window length V fixes the hop, the
 * margins and the shortest sound accepted.
 */
#include "epochscan/analyserealloc.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

#include "epochscan/fir1.h"
#include "epochscan/interrupt.h"
#include "epochscan/marktemporel.h"
#include "epochscan/process_end.h"
#include "epochscan/round_half.h"
#include "kelvo/sig_proc/filter.h"
#include "kelvo/sig_proc/windows.h"

using kelvo::kelvo_cplx_class::cplx;

int analyserealloc(kelvo::KelvoVector<double> const& signal, double const& sr,
                   kelvo::KelvoMatrix<double> const&, long flag,
                   kelvo::KelvoVector<double>& density, kelvo::KelvoVector<double>& concentration,
                   double& density_base, double& window_concentration) {
  const long n = signal.size();
  // 1.25 periods of 100 Hz for the epochs, 5 for the transients; an odd window.
  const double periods = flag != 0 ? 5.0 : 1.25;
  long V = epochscan::round_half(periods * sr / 100.0);
  // V is even exactly when half of it is whole: 600 (flag 0 at 48000 Hz) becomes 601, so that each
  // frame has a middle sample.
  if (V * 0.5 == std::round(V * 0.5)) V = V + 1;
  const long hop = epochscan::round_half(V * 0.03125);
  // A V of 15 or less ends up here (15 * 0.03125 = 0.47 rounds to 0); a hop of 0 would keep the
  // frame loop on the same centre for ever.
  if (hop < 1) {
    epochscan::fail_analysis(epochscan::error_text(
        "the sampling rate is too low for the reallocation analysis: its hop would be 0 samples"));
  }
  const long half = (V - 1) / 2;
  const long H = half;
  // At 44100 Hz with flag 0, V is 551, half is 275 and Y is 650, so the sound must hold at least
  // 1301 samples.
  const long Y = 2 * H + 100;

  // High-pass at 600 Hz, its delay of 50 samples removed.
  const kelvo::KelvoVector<double> b =
      fir1(100, kelvo::KelvoVector<double>(1, 600 / (0.5 * sr)), 0);
  const int L = b.size();
  kelvo::KelvoVector<double> padded(static_cast<int>(n) + L - 1, 0.0);
  for (long i = 0; i < n; ++i) padded[static_cast<int>(i)] = signal[static_cast<int>(i)];
  const kelvo::KelvoVector<double> a(1, 1.0);
  const kelvo::KelvoVector<double> filtered = kelvo::sig_proc::filter(b, a, padded);
  const int delay = (L - 1) / 2;

  // Frames centred on the 1-based positions Y + 1, Y + 1 + hop, ... up to n - Y.
  std::vector<kelvo::KelvoVector<double>> windows(static_cast<std::size_t>(V + 2));
  kelvo::KelvoVector<cplx<double>> z;
  if (n - Y >= Y + 1) z.reserve(static_cast<int>((n - 2 * Y - 1) / hop + 1));
  const long last_centre = std::min(n - Y, n - 1);
  for (long c = Y + 1; c <= last_centre; c += hop) {
    epochscan::interrupt_point();
    long t = epochscan::round_half(V / 1.0);
    if (t % 2 == 0) t = t + 1;
    const long a_half = (t - 1) / 2;
    kelvo::KelvoVector<double>& w = windows[static_cast<std::size_t>(t)];
    // t is the same in each pass, so the window is computed for the first frame and then reused
    // from its slot.
    if (w.size() == 0) w = kelvo::sig_proc::hanning(static_cast<int>(t), true);
    kelvo::KelvoVector<double> segment(static_cast<int>(t), 0.0);
    for (long k = 0; k < t; ++k) {
      segment[static_cast<int>(k)] =
          filtered[static_cast<int>(c - a_half - 1 + k + delay)] * w[static_cast<int>(k)];
    }
    double p = 0.0, q = 0.0;
    marktemporel(segment, p, q);
    // p is an offset from the centre, so the real part is a position in samples on the 1-based
    // scale of c.
    z.push_back(cplx<double>(static_cast<double>(c) + p, q));
  }

  if (z.size() == 0) {
    // Fewer samples than one frame with its margins of Y on both sides.
    const long needed = 2 * Y + 1;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "the sound is too short for the " << (flag != 0 ? "transient" : "epoch")
         << " analysis: it holds " << n << " samples, the analysis needs at least " << needed
         << " (" << needed / sr << " s at " << sr << " Hz)";
    epochscan::fail_analysis(epochscan::error_text(text.str()));
  }
  kelvo::KelvoVector<int> indices;
  kelvo::KelvoVector<double> d, conc;
  postmarktemporel(z, sr, epochscan::round_half(V / 1.0), hop, indices, d, conc, density_base,
                   window_concentration);
  const int count = indices.size();
  // The length assumes consecutive indices: 3, 4, 5 give N = 6, with zeros at 0 to 2. No index at
  // all gives empty outputs.
  const int N = count > 0 ? indices[0] + count : 0;
  // The row or column shape of the caller's vectors is read before they are overwritten below, so
  // that the results keep it.
  const bool col = density.iscol();
  const bool ccol = concentration.iscol();
  kelvo::KelvoVector<double> out_d(N, 0.0, !col), out_c(N, 0.0, !ccol);
  for (int i = 0; i < count; ++i) {
    const int at = indices[i];
    if (at < 0 || at >= N) continue;
    out_d[at] = d[i];
    out_c[at] = conc[i];
  }
  density = out_d;
  concentration = out_c;
  return 1;
}
