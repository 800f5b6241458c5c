// The epoch step: the epoch curve by energy, Frobenius norm or reallocation, or read back.
#include <cmath>
#include <iostream>

#include "epochscan/analyserealloc.h"
#include "epochscan/ener.h"
#include "epochscan/fir1.h"
#include "epochscan/frob.h"
#include "epochscan/readers.h"
#include "epochscan/reuse.h"
#include "epochscan/run.h"
#include "kelvo/sig_proc/filter.h"

namespace epochscan {

namespace {

// Shared by the computing and the read-back branch; an order of -1 is shown as None.
void print_frob_title(int order) {
  std::cout << "\nCalculating epochs with the norm of frobenius." << std::endl;
  if (order == -1) {
    std::cout << " -> LPC order : None ";
  } else {
    std::cout << " -> LPC order : " << order;
  }
  std::cout << std::endl;
}

}  // namespace

// Leaves the curve in epochs, computed and written to paths.ecs or read back from it. The f0 step
// has to come first, since frob and ener use median_f0 and realloc uses f0.
void Run::step_epochs() {
  const bool verbose = settings.verbose;
  RequestFlags& r = settings.request;
  // The reuse test runs only when the step was not requested. Its failure sets the flag in the
  // shared settings, so the branches and the error text below treat the curve as computed.
  if (!r.epochs && !reuse_step(entity, {paths.ecs}, {paths.ecs}, args, StepKeys{})) {
    r.epochs = true;
  }
  const int n_samples = signal.size();
  if (r.epochs) {
    switch (settings.method) {
      case EpochMethod::frob: {
        if (verbose) print_frob_title(settings.frob_order);
        int order = settings.frob_order;
        long first = 0;
        long last = n_samples - 1;
        const kelvo::KelvoVector<double> f0_values(1, median_f0);
        const auto z = frob(signal, sr, first, last, f0_values, order);
        // The writers of this and later steps store the order frob used.
        args.orderLPC_arg = order;
        const int n = z.size();
        epochs.resize(0);
        if (n > 0) {
          // The real part of z is a time in seconds, the imaginary part the curve's value. Zeros
          // fill the samples before the first value, so that an index is a sample position: a
          // first time of 0.01 s at 16000 Hz gives k = 159. The clamp keeps a time near zero from
          // giving a negative size.
          long k = std::lround(z[0].real() * sr) - 1;
          if (k < 0) k = 0;
          epochs.resize(static_cast<int>(k) + n);
          for (int i = 0; i < static_cast<int>(k); ++i) epochs[i] = 0.0;
          for (int i = 0; i < n; ++i) epochs[static_cast<int>(k) + i] = z[i].imag();
        }
        break;
      }
      case EpochMethod::ener: {
        if (verbose) std::cout << "\nCalculating epochs with the energy method." << std::endl;
        // The window is a third of the median period. For 100 Hz it lasts 3.33 ms and the hop 0.83
        // ms, so there are 1200 energy values a second; a quarter of that, 300 Hz, over half of a
        // 16000 Hz rate gives a cutoff of 0.0375.
        double window = 1.0 / (3.0 * median_f0);
        double hop = window / 4.0;
        const double cutoff = (1.0 / hop) * 0.25 / (0.5 * sr);
        const kelvo::KelvoVector<double> energy = ener(signal, sr, window, hop);
        const kelvo::KelvoVector<double> b = fir1(100, kelvo::KelvoVector<double>(1, cutoff), 1);
        const int L = b.size();
        // The L - 1 zeros at the end let the filter's tail come out; without them the last energy
        // values would be cut off once the delay is removed.
        kelvo::KelvoVector<double> extended(energy.size() + L - 1, 0.0);
        for (int i = 0; i < energy.size(); ++i) extended[i] = energy[i];
        const kelvo::KelvoVector<double> a(1, 1.0);
        kelvo::KelvoVector<double> state(L - 1 > 0 ? L - 1 : 0, 0.0);
        kelvo::KelvoVector<double> y(extended.size(), 0.0);
        kelvo::sig_proc::filter_vec(b, a, extended, state, y);
        // Drops the filter's delay and keeps as many values as energy has. With L = 101 and 500
        // energy values, y has 600, first is 50 and last is 549.
        const long first = std::lround(0.5 * L) - 1;
        const long last = y.size() - static_cast<long>(std::floor(0.5 * L)) - 1;
        epochs.resize(0);
        // Without energy values last falls below first, and the curve stays empty for the check at
        // the end.
        if (last >= first && first >= 0) {
          epochs.resize(static_cast<int>(last - first + 1));
          for (long j = first; j <= last; ++j)
            epochs[static_cast<int>(j - first)] = y[static_cast<int>(j)];
        }
        break;
      }
      case EpochMethod::realloc: {
        if (verbose) std::cout << "\nCalculating epochs with the reallocation method." << std::endl;
        kelvo::KelvoVector<double> concentration;
        double base = 0.0, window_concentration = 0.0;
        // Takes the whole f0 track, not the median; of what the call is given to fill, only epochs
        // is used afterwards.
        analyserealloc(signal, sr, f0, 0, epochs, concentration, base, window_concentration);
        break;
      }
    }
    if (datato1EPC(epochs, sig("1ECS"), out(paths.ecs), args) != 0) finish(1);
    if (verbose) std::cout << " Writing : " << paths.ecs << "\n" << std::endl;
    // Only the steps that follow this one are tested; with none of them requested, the written
    // file is the result.
    if (!r.voicing && !r.transients && !r.vu_zones && !r.tr_zones && !r.marks && !r.pso) {
      finish(0);
    }
  } else {
    if (verbose) {
      switch (settings.method) {
        case EpochMethod::frob:
          print_frob_title(settings.frob_order);
          break;
        case EpochMethod::ener:
          std::cout << "\nCalculating epochs with the energy method." << std::endl;
          break;
        case EpochMethod::realloc:
          std::cout << "\nCalculating epochs with the reallocation methods." << std::endl;
          break;
      }
      std::cout << reading_prefix() << paths.ecs << " to extract data...\n" << std::endl;
    }
    if (EPCtovector(paths.ecs, epochs, ":1EPC/1ECS") != 0) cannot_open(paths.ecs);
  }
  if (epochs.size() == 0) {
    fail(error_text(r.epochs
                        ? "the epoch curve of " + input_path + " is empty: the sound (" +
                              std::to_string(n_samples) +
                              " samples) is too short for the epoch method " + args.method_epocs_arg
                        : "the epoch file " + paths.ecs + " holds no value"));
  }
}

}  // namespace epochscan
