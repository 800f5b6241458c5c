// The f0 step: f0 from hv7, from the f0 step file or from an external file; cleaned, and its
// median.
#include <sys/stat.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>

#include "epochscan/input_copy.h"
#include "epochscan/interrupt.h"
#include "epochscan/level_floor.h"
#include "epochscan/mono_mix_file.h"
#include "epochscan/outside_program.h"
#include "epochscan/readers.h"
#include "epochscan/reuse.h"
#include "epochscan/round_half.h"
#include "epochscan/run.h"
#include "kelvo/kelvo_basic_ops.h"
#include "sdif/c_functions.h"

namespace epochscan {

namespace {

// The largest external f0 file read from a FIFO or a device: one frame of 64 bytes (headers and
// four 64-bit columns) for every sample of the longest sound epochscan reads (4194304 frames).
// hv7 writes at most one frame of 48 bytes every 2.5 ms, 2.5 samples apart even at the lowest
// rate: the bound leaves every real track room and only stops an input without end from filling
// the disk.
constexpr std::uint64_t kLargestF0File = std::uint64_t{4194304} * 64;

}  // namespace

void Run::step_f0() {
  const bool verbose = settings.verbose;
  const bool external = args.f0_file_given != 0;
  RequestFlags& r = settings.request;
  // hv7 runs unless the f0 comes from an external file or a matching step file is read back.
  const bool compute = !external && (r.f0 || !reuse_f0(entity, paths.f0, args));
  // hv7 analyses every channel of the file it reads: for several channels it is given the mix
  // the other steps analyse, in a file of its own beside the step files. An input that is no
  // regular file (a FIFO, a device) has been read once already and cannot be read again: hv7
  // gets the same file of what was read.
  std::optional<MonoMixFile> mix;
  std::string sound = input_path;
  if (compute && (channels > 1 || !input_regular)) {
    mix.emplace(paths.f0 + ".mix.", signal, static_cast<int>(sr));
    if (!mix->error().empty()) {
      fail("\n *** Error ***\n -> " + mix->error() + "\n *** Exiting program ***\n");
    }
    sound = mix->path();
  }
  const Hv7Command command = hv7_command(sound, paths.f0, args.fmin_arg, args.fmax_arg, sr);
  if (verbose) {
    std::cout << "\n\nCalculating f0 " << std::endl;
    if (external) {
      std::cout << " -> using external file..." << std::endl;
    } else {
      std::cout << command.text << std::endl;
      std::cout << " -> f0min : " << args.fmin_arg << std::endl;
      std::cout << " -> f0max : " << args.fmax_arg << std::endl;
    }
  }
  auto end_if_last = [&] {
    if (!r.epochs && !r.voicing && !r.transients && !r.vu_zones && !r.tr_zones && !r.marks &&
        !r.pso) {
      finish(0);
    }
  };

  if (external) {
    if (verbose) {
      std::cout << " Reading : " << settings.f0_file_path << " to extract data...\n" << std::endl;
    }
    // A FIFO or a device gives its bytes once: they are read whole into a file of their own
    // beside the step files, which the checks and the reader read.
    std::optional<InputCopy> copy;
    std::string source = settings.f0_file_path;
    struct stat status {};
    if (stat(source.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      copy.emplace(paths.f0 + ".in.", source, settings.f0_file_path, kLargestF0File);
      interrupt_point();
      if (!copy->error().empty()) {
        fail("\n *** Error ***\n -> " + copy->error() + "\n *** Exiting program ***\n");
      }
      source = copy->path();
      if (!SdifCheckFileFormat(source.c_str())) {
        fail("\n *** Error *** \n -> file : " + args.f0_file_arg +
             " doesn't exist or is not a sdif file. \n *** Exiting from the program\n ");
      }
    }
    F0FileCheck check;
    check.highest = 0.5 * sr;
    check.name = settings.f0_file_path;
    const int read = FQ0tomatrix(source, f0, ":1FQ0/1FQ0", duration, &check);
    copy.reset();
    if (read == 1) cannot_open(settings.f0_file_path);
    if (read != 0) fail("\n *** Error ***\n -> " + check.problem + "\n *** Exiting program ***\n");
    end_if_last();
  } else if (!compute) {
    if (verbose) std::cout << " Reading : " << paths.f0 << " to extract data...\n" << std::endl;
    if (sdiftomatrix(paths.f0, f0, ":1FQ0/1FQ0") != 0) cannot_open(paths.f0);
  } else {
    // hv7 searches f0 below half the sampling rate only: a higher --fmax would fail inside hv7
    // and be reported as its bad execution.
    if (!(args.fmax_arg < 0.5 * sr)) {
      std::ostringstream text;
      text << "\n *** f0 range error. Must have 0 < fmin < fmax.\n -> --fmax (-F) is "
           << (args.fmax_orig.empty() ? std::to_string(args.fmax_arg) : args.fmax_orig)
           << ": fmax lies below half the sampling rate of " << input_path << " (" << 0.5 * sr
           << " Hz)\n *** Exiting program ***\n";
      fail(text.str());
    }
    r.f0 = true;
    Hv7Command started = command;
    started.program = find_program("hv7");
    // hv7 finds an f0 in any noise, however faint, since it weighs each spectrum against its own
    // peak: a frame whose window is below the level floor is silence and has no f0.
    const long window = round_half(command.window);
    const auto silent_at = [&](double t) {
      return below_level_floor(signal, round_half(t * sr) - window / 2, window);
    };
    const int result = f0tosdif(started, out(paths.f0), args, silent_at);
    mix.reset();
    if (result == -1)
      fail("\n *** Error ***\n -> bad execution of hv7 \n *** Exiting program ***\n");
    if (result == 1) finish(1);
    if (verbose) std::cout << " Writing : " << paths.f0 << "\n" << std::endl;
    if (sdiftomatrix(out(paths.f0), f0, ":1FQ0/1FQ0") != 0) cannot_open(paths.f0);
    end_if_last();
  }

  if (f0.nrows() == 0) {
    fail("\n *** Error *** \n -> size of f0 data null ! \n *** Exiting from the program ***\n");
  }
  // Implausible values become 150 Hz; values that are no numbers pass both tests unchanged.
  kelvo::KelvoVector<double> values(f0.nrows(), 0.0);
  for (int i = 0; i < f0.nrows(); ++i) {
    if (f0(i, 1) > 2000.0) f0(i, 1) = 150.0;
    if (f0(i, 1) < 20.0) f0(i, 1) = 150.0;
    values[i] = f0(i, 1);
  }
  median_f0 = kelvo::basic_ops::median(values);
}

}  // namespace epochscan
