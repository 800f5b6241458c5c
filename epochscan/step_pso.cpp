// The 1PSO step: the values a PSOLA resynthesis needs at every mark, written as the .1PSO file.
#include <algorithm>
#include <iostream>

#include "epochscan/interrupt.h"
#include "epochscan/run.h"

namespace epochscan {

void Run::step_pso() {
  const int n = mark_times.size();
  kelvo::KelvoVector<double> position(n, 0.0), f0_values(n, 0.0), voicing_flag(n, 0.0),
      coefficient(n, 0.0), cut(n, 0.0), periods(n, 0.0), mod(n, 0.0), transient_flag(n, 0.0);
  const kelvo::KelvoVector<double>& t = mark_times;
  const bool f0_ascends = times_ascend(f0);
  const bool voicing_ascends = times_ascend(voicing);
  const bool cutoff_ascends = times_ascend(cutoff);
  for (int i = 0; i < n; ++i) {
    interrupt_point();
    position[i] = sr * t[i];
    f0_values[i] = breakpoint_value(f0, t[i], f0_ascends);
    voicing_flag[i] = mark_flags[i] == 2 ? 0.0 : mark_flags[i];
    coefficient[i] = breakpoint_value(voicing, t[i], voicing_ascends);
    cut[i] = breakpoint_value(cutoff, t[i], cutoff_ascends);
    // A single mark has no neighbour to measure a period from: its period is 0.
    if (n < 2) {
      periods[i] = 0.0;
    } else if (i == 0) {
      periods[i] = (t[1] - t[0]) * sr;
    } else if (i == n - 1) {
      periods[i] = (t[n - 1] - t[n - 2]) * sr;
    } else {
      periods[i] = std::min(t[i] - t[i - 1], t[i + 1] - t[i]) * sr;
    }
    mod[i] = f0_values[i] / median_f0 - 1;
    transient_flag[i] = mark_flags[i] == 2 ? 1.0 : 0.0;
  }
  if (datato1PSO(out(paths.pso), sr, mark_times, position, f0_values, voicing_flag, coefficient,
                 cut, periods, mod, transient_flag, args) != 0) {
    finish(1);
  }
  if (settings.verbose) std::cout << "\n Writing 1PSO sdiff file.\n" << std::endl;
}

}  // namespace epochscan
