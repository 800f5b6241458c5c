// epochscan on 60 s of a generated voice (pulses through formant resonators, a slow f0 glide
// and a stretch of noise, 44.1 kHz), with f0 given by -I: seconds per analysis step, then whole
// runs with each epoch method and a second run that reads every step file back.
//
//   epochscan_speed [seconds] [rate]
//
// The directory script is placed beside this program by the build, as beside epochscan.
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "epochscan/analyserealloc.h"
#include "epochscan/analysevoise.h"
#include "epochscan/ener.h"
#include "epochscan/fir1.h"
#include "epochscan/frob.h"
#include "epochscan/fthreshold.h"
#include "epochscan/markpositioning.h"
#include "epochscan/run.h"
#include "epochscan/tooclose.h"
#include "kelvo/sig_proc/filter.h"
#include "sdif/entity.h"
#include "sdif/frame.h"
#include "sdif/matrix.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelvo::kelvo_cplx_class::cplx;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The signal, and its f0 curve as rows of time in seconds and frequency in Hz.
struct Voice {
  std::vector<double> samples;
  std::vector<std::pair<double, double>> f0;
};

// f0 gliding between 100 and 200 Hz every 4 s; noise instead of pulses for 0.3 s every 5 s.
Voice make_voice(double sr, double duration) {
  Voice v;
  const int n = static_cast<int>(duration * sr);
  // The sine has a period of 8 s, so f0 climbs from 100 Hz at t = 6 to 200 Hz at t = 10, one glide
  // in 4 s.
  const auto f0_at = [](double t) { return 150 + 50 * std::sin(2 * M_PI * t / 8); };
  const double formants[3][2] = {{700, 130}, {1220, 170}, {2600, 250}};
  double a1[3], a2[3], y1[3] = {0, 0, 0}, y2[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    // Each row of formants is a centre frequency and a bandwidth in Hz, turned into a two-pole
    // resonator of radius r. A bandwidth of 130 Hz at 44.1 kHz gives r = 0.991; r stays below 1
    // for a positive bandwidth, which keeps the recursion stable.
    const double r = std::exp(-M_PI * formants[k][1] / sr);
    a1[k] = 2 * r * std::cos(2 * M_PI * formants[k][0] / sr);
    a2[k] = -r * r;
  }
  const double g = std::exp(-2 * M_PI * 800 / sr);
  double s1 = 0, s2 = 0, prev = 0, phase = 0;
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0, 0.02);
  v.samples.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = i / sr;
    const bool noisy = std::fmod(t, 5.0) > 4.7;
    // phase counts cycles: at 150 Hz and 44.1 kHz a pulse falls every 294 samples. Subtracting 1
    // instead of clearing keeps the fraction, so rounding to whole samples does not build up. It
    // also runs on through the noise, where only the pulse is withheld.
    phase += f0_at(t) / sr;
    double x = 0;
    if (phase >= 1) {
      phase -= 1;
      x = noisy ? 0 : 1;
    }
    // Each pulse passes two one-pole low-passes in a row, the second reading the s1 just updated,
    // and is then differenced with the previous sample.
    s1 = (1 - g) * x + g * s1;
    s2 = (1 - g) * s1 + g * s2;
    double y = s2 - prev;
    prev = s2;
    for (int k = 0; k < 3; ++k) {
      // The resonators are in cascade: y leaves one as the input of the next. y2 must take the old
      // y1 before y1 is overwritten.
      const double out = y + a1[k] * y1[k] + a2[k] * y2[k];
      y2[k] = y1[k];
      y1[k] = out;
      y = out;
    }
    v.samples[static_cast<std::size_t>(i)] = 0.02 * y + (noisy ? noise(gen) : 0.0);
  }
  double peak = 0;
  for (double s : v.samples) peak = std::max(peak, std::fabs(s));
  // Scales the loudest sample to 0.5, half of full scale, so the 16-bit file does not clip.
  for (double& s : v.samples) s *= 0.5 / peak;
  // One row every 5.8 ms, about 10,345 for 60 s. The noisy stretches get f0 values too.
  for (double t = 0; t <= duration; t += 0.0058) v.f0.push_back({t, f0_at(t)});
  return v;
}

void write_aiff(const std::string& path, const std::vector<double>& samples, int sr) {
  SF_INFO info{};
  info.samplerate = sr;
  info.channels = 1;
  info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  sf_writef_double(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

void write_f0(const std::string& path, const std::vector<std::pair<double, double>>& rows) {
  Dorsa::SDIFEntity file;
  if (!file.OpenWrite(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  for (const auto& [time, f0] : rows) {
    Dorsa::SDIFFrame frame;
    frame.SetHeader("1FQ0", 0, time);
    Dorsa::SDIFMatrix matrix("1FQ0", 1, 1, eFloat4);
    matrix.Set(0, 0, f0);
    frame.AddMatrix(matrix);
    frame.Write(file);
  }
  file.Close();
}

// One run of the program; its standard output goes to the log.
double run(const std::vector<std::string>& words) {
  std::vector<std::string> all = {"epochscan"};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // The pointers refer to the strings held by all, which must not grow from here on. The closing
  // null is not counted in argc, as for a real main.
  for (std::string& w : all) argv.push_back(w.data());
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const int status = epochscan::epochscan_main(static_cast<int>(all.size()), argv.data());
  const double elapsed = seconds_since(start);
  if (status != 0) {
    std::fprintf(stderr, "epochscan ended with status %d\n", status);
    std::exit(1);
  }
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const double duration = argc > 1 ? std::atof(argv[1]) : 60.0;
  const int sr = argc > 2 ? std::atoi(argv[2]) : 44100;
  // The process id keeps the folders of runs going on at the same time apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("epochscan_speed_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string sound = (dir / "voice.aiff").string();
  const std::string f0_file = (dir / "f0.sdif").string();
  const Voice voice = make_voice(sr, duration);
  write_aiff(sound, voice.samples, sr);
  write_f0(f0_file, voice.f0);

  // The analyses one by one, with the arguments the steps give them.
  kelvo::KelvoVector<double> x(static_cast<int>(voice.samples.size()), 0.0);
  for (int i = 0; i < x.size(); ++i) x[i] = voice.samples[static_cast<std::size_t>(i)];
  kelvo::KelvoMatrix<double> f0(static_cast<int>(voice.f0.size()), 2, 0.0);
  for (int r = 0; r < f0.nrows(); ++r) {
    f0(r, 0) = voice.f0[static_cast<std::size_t>(r)].first;
    f0(r, 1) = voice.f0[static_cast<std::size_t>(r)].second;
  }
  const double median_f0 = 150;
  std::printf("%.0f s of sound at %d Hz (%d samples)\n\n", duration, sr, x.size());
  std::printf("%-34s %9s\n", "step", "seconds");

  Clock::time_point t = Clock::now();
  // With 150 Hz the window is 1/450 s = 2.22 ms and the hop 0.56 ms, about 98 and 24.5 samples at
  // 44.1 kHz.
  double window = 1.0 / (3.0 * median_f0), hop = window / 4.0;
  const kelvo::KelvoVector<double> energy = ener(x, sr, window, hop);
  // The cutoff is a quarter of the hop rate, as a fraction of half the sample rate: 1800 * 0.25 /
  // 22050 = 0.0204 at 44.1 kHz.
  const kelvo::KelvoVector<double> b =
      fir1(100, kelvo::KelvoVector<double>(1, (1.0 / hop) * 0.25 / (0.5 * sr)), 1);
  // The trailing zeros let the filter run past the end of the energy, which the shifted read below
  // needs.
  kelvo::KelvoVector<double> padded(energy.size() + b.size() - 1, 0.0);
  for (int i = 0; i < energy.size(); ++i) padded[i] = energy[i];
  kelvo::KelvoVector<double> state(b.size() - 1, 0.0), smoothed(padded.size(), 0.0);
  kelvo::sig_proc::filter_vec(b, kelvo::KelvoVector<double>(1, 1.0), padded, state, smoothed);
  kelvo::KelvoVector<double> epochs(x.size(), 0.0);
  // A symmetric filter of order 100 delays its input by 50 samples; reading 50 ahead lines the
  // curve up with the sound again. This curve, not the result of frob or realloc, feeds the marks
  // step.
  for (int i = 0; i < x.size(); ++i) epochs[i] = smoothed[i + 50];
  std::printf("%-34s %9.3f\n", "epochs, ener (with the low-pass)", seconds_since(t));

  t = Clock::now();
  long first = 0, last = x.size() - 1;
  int order = -1;
  frob(x, sr, first, last, kelvo::KelvoVector<double>(1, median_f0), order);
  std::printf("%-34s %9.3f\n", "epochs, frob", seconds_since(t));

  kelvo::KelvoVector<double> density, concentration;
  double base = 0, wc = 0;
  t = Clock::now();
  // The fourth argument is 0 here and 1 in the transients step. That call reuses concentration,
  // base and wc but has its own first result, which the zones step reads.
  analyserealloc(x, sr, f0, 0, density, concentration, base, wc);
  std::printf("%-34s %9.3f\n", "epochs, realloc", seconds_since(t));

  t = Clock::now();
  kelvo::KelvoMatrix<double> voicing, cutoff;
  // The upper limit stays within half the sample rate: 6000 Hz at 44.1 kHz, but 4000 Hz at 8 kHz.
  double fcmax = std::min(0.5 * sr, 6000.0);
  analysevoise(x, sr, f0, voicing, cutoff, fcmax);
  std::printf("%-34s %9.3f\n", "voicing", seconds_since(t));

  t = Clock::now();
  kelvo::KelvoVector<double> transients;
  analyserealloc(x, sr, f0, 1, transients, concentration, base, wc);
  std::printf("%-34s %9.3f\n", "transients", seconds_since(t));

  t = Clock::now();
  kelvo::KelvoVector<cplx<double>> track(voicing.nrows(), cplx<double>());
  for (int i = 0; i < voicing.nrows(); ++i) {
    // The complex number serves as a pair: position in samples as the real part, voicing value as
    // the imaginary part.
    track[i] = cplx<double>(voicing(i, 0) * sr - 1, voicing(i, 1));
  }
  kelvo::KelvoVector<double> bounds = fthreshold(track, 0.6, 2, 1);
  // Bounds are read two by two as start and end. An odd count means the last zone is still open,
  // so the last sample closes it; the same is done after tooclose, whose result can be odd again.
  if (bounds.size() % 2 != 0) bounds.push_back(x.size() - 1);
  kelvo::KelvoVector<double> kept;
  kelvo::KelvoVector<int> indices;
  tooclose(bounds, 0.02 * sr, kept, indices);
  if (kept.size() % 2 != 0) kept.push_back(x.size() - 1);
  // Two kept bounds make one row, converted from samples to seconds; no bounds give no rows.
  kelvo::KelvoMatrix<double> zones(kept.size() / 2, 2, 0.0);
  for (int k = 0; k < zones.nrows(); ++k) {
    zones(k, 0) = kept[2 * k] / sr;
    zones(k, 1) = kept[2 * k + 1] / sr;
  }
  kelvo::KelvoVector<cplx<double>> ttrack(transients.size(), cplx<double>());
  for (int k = 0; k < transients.size(); ++k) ttrack[k] = cplx<double>(k, transients[k]);
  // Run for its time only; the result is dropped.
  fthreshold(ttrack, 0.2, 2, 0);
  std::printf("%-34s %9.3f\n", "zones", seconds_since(t));

  t = Clock::now();
  // gaps has one row more than there are zones, enough for the stretches before, between and after
  // them.
  kelvo::KelvoMatrix<double> extent(zones.nrows(), 2, 0.0), gaps(zones.nrows() + 1, 2, 0.0);
  // Depends on the earlier steps: epochs from the energy, zones and track from the voicing, with
  // the same 0.6 that cut the zones.
  const auto marks = markpositioning(epochs, sr, f0, zones, kelvo::KelvoMatrix<double>(0, 2, 0.0),
                                     median_f0, 4, 0.05, 5, track, 0.6, extent, gaps);
  std::printf("%-34s %9.3f   (%d marks in %d voiced zones)\n", "marks", seconds_since(t),
              marks.size(), zones.nrows());

  // Whole runs through the program's entry (-S: every step and the 1PSO file).
  std::printf("\n%-34s %9s\n", "whole run", "seconds");
  std::fflush(stdout);
  // The runs' own output goes to a log; the table to the terminal.
  const std::string log = (dir / "runs.log").string();
  // Keeps a second descriptor on the original output, since freopen closes the first; without it
  // the table could not return there.
  const int terminal = dup(fileno(stdout));
  if (std::freopen(log.c_str(), "w", stdout) == nullptr) return 1;
  std::vector<std::pair<std::string, double>> runs;
  for (const char* method : {"ener", "frob", "realloc"}) {
    // The order matters: the first run leaves the step files that the second, with --force, reads
    // back. Times are collected and printed later because standard output is the log at this
    // point.
    runs.push_back({std::string("-e ") + method + ", computed",
                    run({"-i", sound, "-I", f0_file, "-S", "-e", method})});
    runs.push_back({std::string("-e ") + method + ", all reused",
                    run({"-i", sound, "-I", f0_file, "-S", "-e", method, "--force"})});
  }
  // Empties the buffer into the log before the descriptor is switched back; otherwise leftover
  // output of the runs would land in the table.
  std::fflush(stdout);
  dup2(terminal, fileno(stdout));
  close(terminal);
  for (const auto& [name, seconds] : runs) std::printf("%-34s %9.3f\n", name.c_str(), seconds);
  std::filesystem::remove_all(dir);
  return 0;
}
