// The f0 step: f0 from hv7, from the f0 step file or from an external file; cleaned, and its
// median.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <locale>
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
#include "epochscan/text_format.h"
#include "epochscan/unnamed_file.h"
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
// The lowest f0 of a voice or an instrument, in Hz.
constexpr int kLowestPitch = 20;
// The shortest stretch at the end of the sound without an f0 of the external file that is said.
constexpr double kHeldF0Gap = 0.05;

}  // namespace

void Run::warn_low_fmin() const {
  // hv7's window holds four periods of --fmin: below the lowest f0 of a voice or an instrument
  // (about 20 Hz) it lasts longer than a voice holds its pitch, and the partials of an f0 that
  // moves within it fit a subharmonic better (an f0 of a few Hz).
  if (!(args.fmin_arg < kLowestPitch)) return;
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "--fmin (-f) is " << args.fmin_orig << ", below " << kLowestPitch
       << " Hz, where no voice or instrument has its f0: hv7's window of four periods of it ("
       << std::fixed << std::setprecision(3) << 4.0 / args.fmin_arg
       << " s) is longer than a voice holds its pitch, and an f0 that moves within it may read "
          "a fraction of itself (a few Hz); give --fmin "
       << kLowestPitch << " or more";
  report_warning(text.str());
}

void Run::note_early_f0_end() const {
  // The later steps hold the last f0 of the file to the end of the sound: a file that ends a
  // good while before it (more than two of its frame steps, and 50 ms) gives its last f0 to
  // what follows, which is said.
  const int n = f0.nrows();
  if (n == 0 || !(f0(n - 1, 1) > 0.0)) return;
  const double last = f0(n - 1, 0);
  const double step = n > 1 ? (last - f0(0, 0)) / (n - 1) : 0.0;
  if (!(duration - last > std::max(kHeldF0Gap, 2.0 * step))) return;
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(3);
  text << "the f0 file " << args.f0_file_arg << " (-I) ends at " << last << " s, before the end of "
       << input_path << " (" << duration << " s): its last f0, " << std::setprecision(1)
       << f0(n - 1, 1) << " Hz, is held to the end";
  report_notice(text.str());
}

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
    mix.emplace(pso_dir, signal, static_cast<int>(sr),
                (channels > 1 ? "the mix of the channels of " : "a copy of ") + input_path);
    if (!mix->error().empty()) fail(error_text(mix->error()));
    sound = mix->path();
  }
  // hv7's f0 of the input, which becomes the f0 step file: the command a read-back shows.
  const Hv7Command command = hv7_command(input_path, paths.f0, args.fmin_arg, args.fmax_arg, sr);
  const auto show_command = [&](const Hv7Command& shown) {
    std::cout << shown.text << std::endl;
    std::cout << " -> f0min : " << args.fmin_arg << std::endl;
    std::cout << " -> f0max : " << args.fmax_arg << std::endl;
  };
  if (verbose) {
    std::cout << "\n\nCalculating f0 " << std::endl;
    if (external) std::cout << " -> using external file..." << std::endl;
    if (!external && !compute) show_command(command);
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
      if (!copy->error().empty()) fail(error_text(copy->error()));
      source = copy->path();
      if (!SdifCheckFileFormat(source.c_str())) {
        fail(error_text("the f0 file " + args.f0_file_arg + " (-I) is not an SDIF file"));
      }
    }
    F0FileCheck check;
    check.highest = 0.5 * sr;
    const int read = FQ0tomatrix(source, f0, ":1FQ0/1FQ0", duration, &check);
    copy.reset();
    if (read == 1) cannot_open(settings.f0_file_path);
    if (read != 0) fail(error_text(check.problem));
    note_early_f0_end();
    end_if_last();
  } else if (!compute) {
    if (verbose) std::cout << " Reading : " << paths.f0 << " to extract data...\n" << std::endl;
    if (steptomatrix(paths.f0, f0, ":1FQ0/1FQ0", step_check("the f0", 0.0, 0.5 * sr)) != 0) {
      cannot_open(paths.f0);
    }
  } else {
    // hv7 searches f0 below half the sampling rate only: a higher --fmax would fail inside hv7
    // and be reported as its bad execution.
    if (!(args.fmax_arg < 0.5 * sr)) {
      std::ostringstream text;
      text.imbue(std::locale::classic());
      text << "--fmax (-F) is " << (args.fmax_given ? args.fmax_orig : "1000 (the default)")
           << ": the f0 is searched below half the sampling rate of " << input_path << ", "
           << 0.5 * sr << " Hz; give a lower --fmax";
      fail(error_text(text.str()));
    }
    r.f0 = true;
    warn_low_fmin();
    // hv7 writes into a file of the run's own without a name, beside the step file: runs at once
    // never share it, and nothing of it stays, however the run or hv7 ends.
    const UnnamedFile analysis(pso_dir);
    if (analysis.path().empty()) {
      fail(error_text("cannot write " + paths.f0 + ": " + std::strerror(errno)));
    }
    show_as(analysis.path(), "hv7's f0 analysis of " + input_path);
    Hv7Command started = hv7_command(sound, analysis.path(), args.fmin_arg, args.fmax_arg, sr);
    started.program = find_program("hv7");
    started.descriptors.push_back(analysis.descriptor());
    if (mix) started.descriptors.push_back(mix->descriptor());
    // The command as hv7 gets it, and what the files without a name among its words hold.
    if (verbose) {
      show_command(started);
      if (mix)
        std::cout << " -> " << mix->path() << " : " << in_user_terms(mix->path()) << std::endl;
      std::cout << " -> " << analysis.path() << " : " << in_user_terms(analysis.path())
                << ", copied into " << paths.f0 << std::endl;
    }
    // hv7 finds an f0 in any noise, however faint, since it weighs each spectrum against its own
    // peak: a frame whose window is below the level floor is silence and has no f0.
    const long window = round_half(command.window);
    const auto silent_at = [&](double t) {
      return below_level_floor(signal, round_half(t * sr) - window / 2, window);
    };
    const int result = f0tosdif(started, out(paths.f0), args, silent_at);
    mix.reset();
    if (result >= kEndedBySignal) {
      // Killed from outside (or out of memory, SIGKILL): the settings are not the cause.
      const int signal = result - kEndedBySignal;
      const char* name = strsignal(signal);
      std::ostringstream text;
      text.imbue(std::locale::classic());
      text << "hv7, the f0 analysis of " << input_path << ", was ended by signal " << signal
           << " (" << (name != nullptr ? name : "unknown") << ") before it was done";
      fail(error_text(text.str()));
    }
    if (result == -1) {
      // hv7 names its own settings (fm, fM); the user gave epochscan's.
      std::ostringstream text;
      text.imbue(std::locale::classic());
      text << "hv7 could not analyse the f0 of " << input_path << " with --fmin (-f) "
           << args.fmin_arg << " Hz and --fmax (-F) " << args.fmax_arg << " Hz";
      // Windows longer than hv7's estimator takes at its usual settings (65536 samples) are
      // the likely cause of a low --fmin's failure: named with what shortens them.
      if (command.window > 65536.0) {
        text << ", in windows of " << round_half(command.window) << " samples ("
             << command.window / sr
             << " s: 4 times the sampling rate over --fmin, at least 0.02 s); a higher --fmin "
                "gives shorter ones";
      }
      fail(error_text(text.str()));
    }
    if (result == 1) finish(1);
    if (verbose) std::cout << " Writing : " << paths.f0 << "\n" << std::endl;
    if (steptomatrix(out(paths.f0), f0, ":1FQ0/1FQ0", step_check("the f0", 0.0, 0.5 * sr)) != 0) {
      cannot_open(paths.f0);
    }
    end_if_last();
  }

  if (f0.nrows() == 0) {
    fail(error_text(external ? "the f0 file " + settings.f0_file_path +
                                   " holds no frame within the sound's " +
                                   format_default(duration) + " s"
                    : compute ? "hv7 wrote no f0 frame for " + input_path
                              : "the f0 step file " + paths.f0 + " holds no frame"));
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
