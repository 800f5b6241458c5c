// Every trv option that reads a file besides the sound, run on one file per kind: well formed
// (the sound measured: length, pitch, level), empty, comments only, values that are not numbers
// or lie beyond their range, counts beyond what the file holds, a damaged SDIF file, a folder,
// the file named as the output and as the log. A refusal names the file (and the line, the value
// or the damage), writes nothing and leaves the file as it was. Each row has a time and a memory
// limit. Pipes get a test of their own: each option reads one whole or refuses it at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "engine/filters/tests/binary_template.h"
#include "engine/filters/tests/vconv_model_writer.h"
#include "tests/support/fifo_writer.h"
#include "tests/support/option_table.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_writer.h"

// A namespace of its own: the table is built in one unit with the malformed-file table.
namespace side_file_table {

using option_table::Row;

constexpr int kRate = 22050;
constexpr int kFrames = 8820;  // 0.4 s
constexpr double kF0 = 220.0;

trv_test::Sound tone() {
  trv_test::Sound s;
  s.sampleRate = kRate;
  s.samples.resize(kFrames);
  for (int i = 0; i < kFrames; ++i) s.samples[i] = 0.3 * std::sin(2.0 * M_PI * kF0 * i / kRate);
  return s;
}

// A template of kind 1 (amplitudes) at the tone's rate: one frame of 513 bins of `value`, bin 3
// set to `odd`.
std::string gabarit(float value, float odd) {
  std::vector<float> bins(513, value);
  bins[3] = odd;
  return filter_test::BinaryTemplate(1, static_cast<float>(kRate)).frame(0.0f, 513, bins).bytes();
}

// An SDIF f0 file as the public format lays it out (big-endian): the file header, then one 1FQ0
// frame per time, each with one 1FQ0 matrix of one float64, the frequency; with `foreign`, the
// frame's first matrix is one of another type, of one float64 7.
std::string sdifF0(const std::vector<double>& times, double f0, bool foreign = false,
                   bool text = false, unsigned streams = 1) {
  std::string b;
  const auto u32 = [&b](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xff));
  };
  const auto f64 = [&b](double v) {
    std::uint64_t u = 0;
    std::memcpy(&u, &v, 8);
    for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<char>((u >> s) & 0xff));
  };
  b += "SDIF";
  u32(8);
  u32(3);
  u32(1);
  for (std::size_t k = 0; k < times.size() * streams; ++k) {
    const double t = times[k / streams];
    b += "1FQ0";
    // The frame's bytes after its size: time, stream, count, matrices of 24 bytes.
    u32(foreign ? 64 : 40);
    f64(t);
    u32(static_cast<std::uint32_t>(k % streams));
    u32(foreign ? 2 : 1);
    if (foreign) {
      b += "XINF";
      u32(8);
      u32(1);
      u32(1);
      f64(7.0);
    }
    b += "1FQ0";
    u32(text ? 0x0301 : 8);  // text or float64; both fill 8 bytes
    u32(1);
    u32(1);
    f64(f0);
  }
  return b;
}

// `sdif` with every frame and matrix signature 1FQ0 made `signature`: a file of other data.
std::string otherFrames(std::string sdif, const std::string& signature) {
  for (std::size_t at = sdif.find("1FQ0"); at != std::string::npos; at = sdif.find("1FQ0", at))
    sdif.replace(at, 4, signature);
  return sdif;
}

// A noise template as trv -OM1 writes one, laid out from the public format (big-endian): the
// header frame IAVS (sample rate, one channel), then one 1AVS frame at `time` with its IGBF
// matrix and 513 bins of mean 0.001 and deviation 0.0005, the mean of bin 3 set to `odd`.
std::string noiseTemplate(double time, float odd) {
  std::string b;
  const auto u32 = [&b](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xff));
  };
  const auto f32 = [&u32](float v) {
    std::uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    u32(u);
  };
  const auto f64 = [&b](double v) {
    std::uint64_t u = 0;
    std::memcpy(&u, &v, 8);
    for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<char>((u >> s) & 0xff));
  };
  const auto matrixHead = [&](const char* signature, std::uint32_t rows, std::uint32_t cols) {
    b += signature;
    u32(4);  // float32
    u32(rows);
    u32(cols);
  };
  b += "SDIF";
  u32(8);
  u32(3);
  u32(1);
  b += "IAVS";
  u32(16 + 16 + 8);  // time, stream, count; one matrix of two floats
  f64(-1.0);
  u32(0);
  u32(1);
  matrixHead("IAVS", 1, 2);
  f32(static_cast<float>(kRate));
  f32(1.0f);
  b += "1AVS";
  u32(16 + 16 + 8 + 16 + 513 * 8);
  f64(time);
  u32(0);
  u32(2);
  matrixHead("IGBF", 1, 2);
  f32(0.0f);
  f32(0.0f);
  matrixHead("1AVS", 513, 2);
  for (int k = 0; k < 513; ++k) {
    f32(k == 3 ? odd : 0.001f);
    f32(0.0005f);
  }
  return b;
}

// A compressed template: `frames` frames of the int16 run lengths `runs` (the machine's order).
std::string comgab(const std::vector<std::int16_t>& runs, int frames) {
  std::string b;
  for (int f = 0; f < frames; ++f) {
    for (const std::int16_t n : runs) b.append(reinterpret_cast<const char*>(&n), sizeof n);
  }
  return b;
}

// An option that reads a file: its command line ({F} the file) and its well-formed file.
struct SideOption {
  std::string option;
  std::string line;
  std::string good;
  // A text file, so that empty and comment-only files are refused and every text parameter
  // file's words are tried on it (see words()).
  bool textFile = true;
  // Rows for the output, the log, a folder, an empty and a comment-only file; an option whose
  // file goes through the same reader as another's takes only its own rows.
  bool commonRows = true;
  int dataLine = 1;          // the line of the good file whose words words() changes
  bool hashComment = false;  // '#' after the numbers starts a comment, as its help says
};

std::vector<SideOption> sideOptions(const std::string& tonePath) {
  return {
      {"-D", "-S{tone} -A -D{F} -Z {out}", "0 1\n0.2 2\n"},
      {"-trans", "-S{tone} -A -trans {F} -Z {out}", "0 1200\n1 1200\n"},
      {"-transke", "-S{tone} -A -transke {F} -Z {out}", "0 1200\n1 1200\n", true, false},
      {"-transenv", "-S{tone} -A -transenv {F} -Z {out}", "0 1200\n1 1200\n", true, false},
      {"-M", "-S{tone} -A -M{F} -Z {out}", "0 0.05\n1 0.05\n", true, false},
      {"-sh_rand", "-S{tone} -A -sh_rand {F} -Z {out}", "0 0.5\n1 0.5\n", true, false},
      {"-F0", "-S{tone} -A -Mauto -F0 {F} -Z {out}", "# f0\n0 220\n1 220\n", true, true, 2},
      {"-Vuf", "-S{tone} -A -shape 1 -Vuf {F} -Z {out}", "0 3000\n1 3000\n", true, false},
      {"-td_beatpos", "-S{tone} -A -P1 -td_beatpos {F} -Z {out}", "0.1 0.2\n0.3\n", true, false},
      {"-mixlist", "-S{tone} -mixlist {F} -A -Z {out}", "\"" + tonePath + "\"\n[1 /0.2,1,0.5]\n",
       true, true, 2, true},
      {"-Fgabarit", "-S{tone} -A -Fgabarit {F} -Z {out}", gabarit(0.5f, 0.5f), false},
      {"-Fsub", "-S{tone} -A -Fsub {F} -Z {out}", noiseTemplate(0.2, 0.001f), false, false},
      {"-Fcomgab", "-S{tone} -A -Fcomgab {F} -Z {out}", comgab({0, 513}, 40), false},
      {"-Fbreakpt", "-S{tone} -A -Fbreakpt {F} -Z {out}", "0 0 2 0 -6 11025 -6\n", true, true, 1,
       true},
      {"-Fbande", "-S{tone} -A -Fbande {F} -Z {out}", "0 2 0 2500 3500\n"},
      {"-Ffof", "-S{tone} -A -Ffof {F} -Z {out}", "0 1\n220 0 100\n", true, true, 2},
      {"-Ffifof", "-S{tone} -A -Ffifof {F} -Z {out}", "0 1\n220 0 100\n", true, false, 2},
      {"-envwarp", "-S{tone} -Afft -envwarp {F} -Z {out}", "3\n0 0 0 1000 1200 11025 11025\n", true,
       true, 2},
      {"-gtremolo", "-S{tone} -A -gtremolo sinus {F} -Z {out}", "0 5 0.5\n1 5 0.5\n"},
      {"-ggain", "-S{tone} -A -ggain {F} -Z {out}", "0 0.5\n1 0.5\n"},
      {"-Ipos", "-S{tone} -A -Ipos {F} -Z {out}", "c 0\nu 8000\n"},
      {"-Ffshift", "-S{tone} -A -Ffshift {F} -Z {out}", "0 100\n1 100\n"},
      {"-Fvconv", "-S{tone} -A -Fvconv {F} -Z {out}", vconv_model::shiftModel(10, 0.0).bytes(),
       false},
      {"-envscal", "-S{tone} -A -envscal {F} -Z {out}", "0 2\n1 2\n"},
      {"-Anewfreeze", "-S{tone} -Anewfreeze {F} -Z {out}", "0.1 0.2 0.05\n0.3 0.1 0.05\n"},
      {"-avseg", "-S{tone} -A -avseg {F} -OS1 {out}", "0.05 0.15\n0.2 0.3\n"},
      {"-Fsurface", "-S{tone} -A -Fsurface {F} -Z {out}",
       "J 4 -20 0.05 2000 0.05 4000 0.25 4000 0.25 2000\n"},
      // A region from 0 to 0.3 s, 20 dB down, between 100 and 2000 Hz.
      {"-Fdenoise", "-S{tone} -A -Fdenoise {F} -Z {out}", "0 1 0.3 -20\n0.1 100 2000\n"},
      // Regions of a low and a high level and a start and an end time, here over two lines.
      {"-Fclip", "-S{tone} -A -Fclip {F} -Z {out}", "-40 -30\n0 100\n"},
      {"-genvelop", "-S{tone} -A -genvelop {F} -Z {out}", "0 0.5\n1 0.5\n", true, false},
      {"-gfilter", "-S{tone} -A -gfilter {F} -Z {out}", "1 0.5 0.5;\n1 1 0\n", true, false},
      {"-Gcross", "-S{tone} -s{tone} -A -a -Gcross {F} -Z {out}", "0 1 0 1 0 0\n1 1 0 1 0 0\n",
       true, false},
  };
}

// The option's command line reading `file` and writing `out`.
std::string lineOf(const SideOption& o, const std::string& file, const std::string& out = "{out}") {
  std::string line = o.line;
  line.replace(line.find("{F}"), 3, file);
  line.replace(line.find("{out}"), 5, out);
  return line;
}

// A damaged file for one option and the text its refusal must print right after the file's
// name.
struct Damage {
  std::string option;
  std::string name;
  std::string bytes;
  std::string says;
  long limitMb = 400;
  bool beforeProcessing = false;  // refused before "Processing..."
};

std::vector<Damage> damages() {
  std::string longLine = "\"x.wav\"\n";
  longLine += std::string((1 << 20) + 8, ' ') + "[1 /0,1]\n";
  return {
      {"-D", "nan", "0 1\n0.1 nan\n", ", line 2: no valid finite number in <0.1 nan>"},
      {"-D", "huge", "0 1\n# a comment\n0.1 1e300\n",
       ", line 3: the stretch factor 1e+300 lies outside the range above 0 to 1000"},
      {"-D", "million", "0 1e6\n", ", line 1: the stretch factor 1e+06 lies outside"},
      {"-D", "zero", "0 0\n", ", line 1: the stretch factor 0 lies outside"},
      {"-trans", "huge", "0 0\n0.1 1e300\n",
       ", line 2: the transposition in cents 1e+300 lies outside the range -4800 to 4800"},
      {"-trans", "inf", "0 inf\n", ", line 1: no valid finite number in <0 inf>"},
      {"-transke", "huge", "0 0\n0.1 1e39\n",
       ", line 2: the transposition in cents 1e+39 lies outside the range -4800 to 4800"},
      {"-M", "huge", "0 0.05\n0.1 1e39\n",
       ", line 2: the window size in seconds 1e+39 lies outside the range 0 to 20"},
      {"-F0", "nan", "0 220\n0.1 nan\n", ", line 2: no valid finite number"},
      {"-F0", "huge", "0 220\n0.1 1e30\n",
       ", line 2: the f0 1e+30 lies outside the range 0 to 1e+06"},
      // An f0 whose periods (four, by default) -Mauto would make into a window of less than a
      // sample: named with the file, not as the window tables' size.
      {"-F0", "above-half-rate", "0 220\n0.1 100000\n",
       " holds an f0 of 100000 Hz (at 0.1 s), above half the sample rate of the sound (11025 Hz)",
       400, true},
      // An f0 no window size can follow is named with its time.
      {"-F0", "far-below", "0 220\n0.1 1e-40\n0.2 220\n",
       " holds an f0 of 1e-40 Hz (at 0.1 s), too low for any window", 400, true},
      {"-F0", "sdif-inf", sdifF0({0.0, 0.1, 0.2}, INFINITY),
       ", frame at 0 s: the f0 inf lies outside the range 0 to 1e+06"},
      // An f0 below 0 is no frequency (-140 Hz gave -Mauto windows for 55.8 Hz between frames).
      {"-F0", "negative", "0 220\n0.1 -140\n", ", line 2: the f0 -140 lies outside the range 0 to"},
      {"-F0", "sdif-negative", sdifF0({0.0, 0.1, 0.2}, -140.0),
       ", frame at 0 s: the f0 -140 lies outside the range 0 to 1e+06"},
      {"-F0", "sdif-magic-only", "SDIF", " is damaged"},
      // An f0 that is no number is refused, as epochscan refuses it (it was read as unvoiced); so
      // are frames of one stream at one time (601 frames at 0 s read as one f0 for the sound)
      // and a file of other frames (transient marks read as f0s of 3 to 24 Hz).
      {"-F0", "sdif-nan", sdifF0({0.0, 0.1, 0.2}, NAN),
       ", frame at 0 s: the f0 is no number (nan)"},
      {"-F0", "sdif-same-time", sdifF0({0.0, 0.0, 0.0, 0.0}, kF0),
       " is damaged: two frames of one stream at 0 s"},
      {"-F0", "sdif-repeated-time", sdifF0({0.0, 0.1, 0.1, 0.2}, kF0),
       " is damaged: two frames of one stream at 0.1 s"},
      {"-F0", "sdif-markers", otherFrames(sdifF0({0.0, 0.1, 0.2}, 3.0), "1MRK"),
       " holds no f0 frame (1FQ0, as -Af0, hv7 and epochscan write them): its first frame is of "
       "the type 1MRK"},
      // A frame whose signature is overwritten is damage, not a frame of another type: the f0
      // held at the first frame's value for the whole sound, status 0. A first time beyond all
      // the others answered every lookup, and characters read as numbers gave 67 Hz.
      {"-F0", "sdif-signature-zero",
       sdifF0({0.0, 0.1, 0.2}, kF0).replace(16, 4, std::string(4, '\0')),
       " is damaged: the frame signature holds the byte 0"},
      {"-F0", "sdif-time-1e308", sdifF0({1e308, 0.1, 0.2}, kF0),
       " is damaged: the frame times decrease: 0.1 follows 1e+308"},
      {"-F0", "sdif-text", sdifF0({0.0, 0.1, 0.2}, kF0, false, true),
       " is damaged: the matrix 1FQ0 of the frame at 0 s holds text, not numbers"},
      {"-F0", "sdif-time-nan", sdifF0({0.0, NAN, 0.2}, kF0), " is damaged: a frame time is nan"},
      {"-F0", "sdif-time-backwards", sdifF0({0.0, 0.2, 0.1}, kF0),
       " is damaged: the frame times decrease: 0.1 follows 0.2"},
      {"-F0", "sdif-cut-short", sdifF0({0.0, 0.1, 0.2}, kF0).substr(0, 16 + 40 + 8 + 10),
       " is damaged: frame of 40 bytes runs past the end of the file"},
      {"-F0", "sdif-size", std::string("SDIF\x7f\xff\xff\xf0", 8) + std::string(8, '\0'),
       " is damaged"},
      {"-Vuf", "huge", "0 3000\n0.1 1e39\n",
       ", line 2: the voiced/unvoiced frequency 1e+39 lies outside the range -3.40282e+38 to "
       "3.40282e+38"},
      {"-td_beatpos", "nan", "0.1\n0.2 nan\n", ", line 2: no valid finite number in <0.2 nan>"},
      {"-td_beatpos", "huge", "0.1\n1e39\n",
       ", line 2: the beat time 1e+39 lies outside the range -3.40282e+38 to 3.40282e+38"},
      {"-sh_rand", "nan", "0 0.5\n0.1 nan\n", ", line 2: no valid finite number in <0.1 nan>"},
      // Float pairs (0, 0.5), then a time alone and a byte of its value.
      {"-sh_rand", "binary-cut", std::string("\0\0\0\0\0\0\0\x3f\0\0\x80\x3f\0", 13),
       " of binary float pairs ends inside a pair: its 13 bytes are no multiple of 8"},
      {"-sh_rand", "inf-time", "0 0.5\n-inf 0.5\n",
       ", line 2: no valid finite number in <-inf 0.5>"},
      {"-mixlist", "gain-1e39", "\"x.wav\"\n[1 /1.0,1,1e39]\n",
       ", line 2: malformed line: [1 /1.0,1,1e39]"},
      {"-mixlist", "gain-3.5e38", "\"x.wav\"\n\n[1 /0,1,-3.5e38]\n", ", line 3: malformed line"},
      {"-mixlist", "line-beyond", longLine, ", line 2: the line is longer than 1048576 characters"},
      {"-Fgabarit", "nan-bin", gabarit(0.5f, NAN), ", frame at 0 s, bin 3: the value nan"},
      {"-Fgabarit", "inf-bin", gabarit(0.5f, INFINITY), ", frame at 0 s, bin 3: the value inf"},
      {"-Fgabarit", "negative", gabarit(-1.0f, -1.0f), ", frame at 0 s, bin 0: the value -1"},
      {"-Fgabarit", "time-nan",
       filter_test::BinaryTemplate(1, static_cast<float>(kRate))
           .frame(std::nanf(""), 513, std::vector<float>(513, 0.5f))
           .bytes(),
       " holds a frame whose time, nan, is not a finite number"},
      // A noise template's mean or deviation that is no number, infinite or negative would take
      // away all of its bins or none; one cut short is damaged, not a fault of the engine.
      {"-Fsub", "nan-bin", noiseTemplate(0.2, std::nanf("")),
       ", frame at 0.2 s, bin 3: the value nan is not a finite number, or is negative"},
      {"-Fsub", "negative", noiseTemplate(0.2, -1.0f), ", frame at 0.2 s, bin 3: the value -1"},
      {"-Fsub", "cut-short", noiseTemplate(0.2, 0.001f).substr(0, 2000),
       " is damaged: frame of 4160 bytes runs past the end of the file"},
      // The 8-bit levels of kind 0 (what -Og0 writes) read as floats are no numbers: the kind is
      // refused first.
      {"-Fgabarit", "kind-0",
       filter_test::BinaryTemplate(0, static_cast<float>(kRate))
           .frame(0.0f, 513, std::vector<float>(513, std::nanf("")))
           .bytes(),
       " holds templates of kind 0, which this filter does not read"},
      // A compressed template holds whole frames of run lengths over the analysis' 513 bins.
      {"-Fcomgab", "empty", "", " holds no frame of run lengths"},
      {"-Fcomgab", "text", "100 413\n", " is a text"},
      {"-Fcomgab", "negative", comgab({0, 513, -5, 518}, 1), ", frame 2: the run length -5"},
      {"-Fcomgab", "past-bins", comgab({100, 900}, 1),
       ", frame 1: its runs cover 1000 bins, more than the 513 bins"},
      {"-Fcomgab", "cut-short", comgab({0, 513}, 3) + comgab({100, 200}, 1),
       " ends inside its frame 4, whose runs cover 300 of the 513 bins"},
      {"-Fbreakpt", "level-1e30", "0 0 2 0 1e30 11025 1e30\n", ": the level 1e+30 dB at 0 Hz"},
      {"-Fbreakpt", "cut-short", "0 0 2\n", ", line 1: a frame is cut short"},
      {"-Fbreakpt", "count-beyond", "0 0 2000000000 0 -6\n", ", line 1: a frame is cut short"},
      {"-Ffof", "bandwidth-0", "0 1\n500 0 0\n",
       ", frame at 0 s: the formant at 500 Hz, 0 dB, bandwidth 0 Hz"},
      {"-Ffof", "bandwidth-negative", "0 1\n500 0 -100\n",
       ", frame at 0 s: the formant at 500 Hz, 0 dB, bandwidth -100 Hz"},
      {"-Ffof", "count-beyond", "0 100000000\n500 0 100\n", ", line 2: a frame is cut short"},
      {"-Ffof", "count-changes", "0 1\n500 0 100\n0.2 2\n500 0 100\n800 0 100\n",
       " changes its number of formants at the frame of 0.2 s, from 1 to 2"},
      {"-Fbande", "count-changes", "0 2 0 2500 3500\n0.2 4 0 2500 3500 4000 5000\n",
       ": the number of band edges of the band file changes from one line to another"},
      {"-envwarp", "count-1e8", "100000000\n0 0 0 11025 11025\n",
       ", line 1: the entry count 100000000 lies outside the range 1 to 131072", 200},
      {"-envwarp", "count-1e9", "1000000000\n0 0 0 11025 11025\n",
       ", line 1: the entry count 1000000000 lies outside", 200},
      {"-envwarp", "count-0", "0\n0 0 0 11025 11025\n", ", line 1: the entry count 0 lies outside"},
      {"-envwarp", "count-negative", "-3\n0 0 0\n", ", line 1: the entry count -3 lies outside"},
      {"-envwarp", "incomplete", "2\n# pairs\n0 0 0 11025\n", ", line 3, holds an incomplete"},
      // Target frequencies that leave part of the axis without a source, or go down: the entry
      // is named, a later one too, before any frame runs.
      {"-envwarp", "short-of-nyquist", "2\n0 0 0 1000 1300\n",
       ", line 2: the target frequencies of -envwarp run from 0 Hz to 1300 Hz; they must cover the "
       "whole frequency axis, from 0 Hz to the Nyquist frequency, 11025 Hz (half the sample "
       "rate)",
       400, true},
      {"-envwarp", "above-zero", "2\n0 100 100 11025 11025\n",
       ", line 2: the target frequencies of -envwarp run from 100 Hz to 11025 Hz", 400, true},
      {"-envwarp", "later-entry-down",
       "3\n0 0 0 1000 1000 11025 11025\n0.1 0 0 1000 1200 11025 11025\n"
       "0.3 0 0 1000 12000 11025 11025\n",
       ", line 4: the target frequencies of -envwarp go down, from 12000 Hz to 11025 Hz", 400,
       true},
      {"-gtremolo", "nan", "0 5 0.5\n1 nan 0.5\n", ", line 2: no valid finite number"},
      {"-gtremolo", "depth-1e39", "0 5 1e39\n",
       " holds the value 1e+39, beyond the range of a float"},
      {"-ggain", "gain-1e39", "0 1\n0.1 -1e39\n",
       " holds the value -1e+39, beyond the range of a float"},
      {"-ggain", "nan", "0 1\n0.1 nan\n", ", line 2: the value nan is not a finite number"},
      {"-ggain", "inf", "0 1\n\n0.1 -Inf 0.2 1\n",
       ", line 3: the value -Inf is not a finite number"},
      {"-Fbande", "nan", "0 2 0 nan 3500\n", ", line 1: no valid finite number"},
      {"-Fdenoise", "word", "0 1 0.3 -20\n0.1 100 2x00\n",
       ", line 2: <2x00> stands where a number is due"},
      {"-Ffshift", "shift-1e300", "0 100\n0.1 1e300\n",
       ", line 2: no valid finite number in <0.1 1e300>"},
      {"-Ipos", "jump-far", "0\n1e300\n",
       ", line 2: the position 1e+300 lies beyond the sound, outside -17640 to 17640 samples"},
      {"-Ipos", "glide-far", "c 1000\nu -1e300\n", ", line 2: the position -1e+300 lies beyond"},
      {"-Ipos", "nan", "c nan\n", ", line 1: <c nan> is no command"},
      // Numbers are read whole, by every reader: a decimal comma or letters after the digits are
      // refused naming the line, as are a zero byte (no text holds one), a line longer than the
      // reader takes, and a line short of its numbers.
      {"-D", "comma", "0 1\n0,2 2\n", ", line 2: no valid finite number in <0,2 2>"},
      {"-D", "letters", "0 1\n0.2 2x\n", ", line 2: no valid finite number in <0.2 2x>"},
      {"-D", "zero-byte", std::string("0 1\n0.2 \0 2\n", 11), ", line 2 holds a zero byte"},
      {"-D", "long-line", "0 1\n" + std::string(3000, '1') + "\n",
       ", line 2: the line is longer than 2047 characters"},
      {"-trans", "comma", "0 1200\n0,5 1200\n", ", line 2: no valid finite number in <0,5 1200>"},
      {"-trans", "value-missing", "0 1200\n2\n",
       ", line 2: the line ends before all its numbers were read: <2>"},
      {"-ggain", "comma", "0 1\n0,1 0.5\n", ", line 2: <0,1> is not a number"},
      {"-ggain", "letters", "0 1\n0.1 0.5db\n", ", line 2: <0.5db> is not a number"},
      {"-ggain", "zero-byte", std::string("0 1\n0.1\0 0.5\n", 13), ", line 2 holds a zero byte"},
      {"-ggain", "no-value", "0 1\n0.1\n", ", line 2: the time 0.1 has no value after it"},
      {"-envwarp", "comma", "2\n0 0 0 11025 11025,5\n", ", line 2: no valid finite number"},
      {"-mixlist", "zero-byte", std::string("\"x.wav\"\n[1 /0,1]\0\n", 18),
       ", line 2 holds a zero byte"},
      {"-mixlist", "missing-source", "\"missing.wav\"\n[1 /0,1]\n",
       ", line 1 names the sound <missing.wav>, which cannot be opened", 400, true},
      {"-Fbande", "comma", "0 2 0 2500 3500,5\n", ", line 1: no valid finite number"},
      {"-Fbreakpt", "comma", "0 0 2 0 -6\n11025 -6,5\n", ", line 2: a frame is cut short"},
      {"-Ffof", "comma", "0 1\n220 0 100,5\n", ", line 2: a frame is cut short"},
      {"-td_beatpos", "comma", "0.1\n0,2\n", ", line 2: no valid finite number in <0,2>"},
      {"-td_beatpos", "zero-byte", std::string("0.1\n\0\n", 6), ", line 2 holds a zero byte"},
      {"-Ffshift", "comma", "0 100\n0,1 100\n", ", line 2: no valid finite number in <0,1 100>"},
      // A text with a control byte is no file of float pairs, whatever its length: 16 bytes
      // (two pairs' worth) and 15.
      {"-Ffshift", "control-16", "0 100\n0.5 50\001\n\n\n",
       ", line 2 holds the control character of byte 1"},
      {"-Ffshift", "control-15", "0 100\n0.5 50\001\n\n",
       ", line 2 holds the control character of byte 1"},
      {"-envscal", "control-16", "0 2\n0.5 2\001\n\n\n\n\n\n",
       ", line 2 holds the control character of byte 1"},
      {"-gtremolo", "letters", "0 5 0.5\n1 5x 0.5\n", ", line 2: no valid finite number"},
      {"-gtremolo", "rate-0", "0 5 0.5\n1 0 0.5\n",
       ", line 2: the tremolo rate in Hz 0 lies outside"},
      // A value that a float holds as the lowest of its range is that lowest.
      {"-D", "subnormal", "0 1\n0.1 1e-320\n",
       ", line 2: the stretch factor 9.99989e-321 lies outside the range above 0 to 1000"},
      // A window curve the rate turns into windows of less than 2 samples or more than the largest.
      {"-M", "one-sample", "0 0.00005\n", " of -M asks for windows of 1 samples at 22050 Hz"},
      {"-M", "beyond-largest", "0 11.9\n", " of -M asks for windows of 262395 samples at 22050 Hz"},
      // A curve file's line holds a time and a value alone.
      {"-Ffshift", "third-number", "0 100\n2.0 100 7\n",
       ", line 2: <7> follows the numbers of the line <2.0 100 7>"},
      {"-envscal", "junk", "0 2\n2.0 2 junk\n", ", line 2: <junk> follows the numbers of the line"},
      // Every segment is read: a malformed number is refused, not the end of the file.
      {"-avseg", "malformed", "0.1 0.9x / 1.1 1.9\n",
       ", line 1: no valid finite number in <0.1 0.9x / 1.1 1.9>"},
      {"-avseg", "odd", "0.1 0.2\n0.3\n", ", line 2: the file ends inside a begin/end pair"},
      // Points are numbers separated by blanks, not commas; the end marker e is the last word.
      {"-Anewfreeze", "commas", "1.0,1.5,0.2\n",
       ", line 1: no valid finite number in <1.0,1.5,0.2>"},
      {"-Anewfreeze", "end-not-last", "0.1 0.2 0.05\ne\n0.3 0.1 0.05\n",
       ", line 3: a word follows the end marker e of line 2"},
      {"-Anewfreeze", "hold-beyond", "0 3600.001 0.1\n", " last 3600.001 s in all"},
  };
}

// `text` with its line `line` (from 1) changed.
std::string onLine(const std::string& text, int line,
                   const std::function<std::string(std::string)>& change) {
  std::string out;
  int number = 1;
  for (std::size_t at = 0;; ++number) {
    const std::size_t end = text.find('\n', at);
    const std::string l = text.substr(at, end == std::string::npos ? end : end - at);
    out += number == line ? change(l) : l;
    if (end == std::string::npos) return out;
    out += '\n';
    at = end + 1;
  }
}

// A line whose last word is `word` (a closing bracket kept).
std::string lastWordAs(const std::string& line, const std::string& word) {
  const std::size_t at = line.rfind(' ');
  const bool bracket = !line.empty() && line.back() == ']';
  return line.substr(0, at == std::string::npos ? 0 : at + 1) + word + (bracket ? "]" : "");
}

// A word tried on every text parameter file: how it changes the well-formed file (at its data
// line) and what the file must then give.
struct Word {
  std::string name;
  std::function<std::string(const std::string& good, int line)> change;
  enum Outcome {
    kRefused,    // refused naming the data line
    kFirstLine,  // refused naming line 1
    kRead,       // read as the well-formed file
    kComment     // read where '#' starts a comment, refused elsewhere
  } outcome;
};

std::vector<Word> words() {
  const auto atLine = [](std::function<std::string(std::string)> change) {
    return [change](const std::string& good, int line) { return onLine(good, line, change); };
  };
  const auto last = [&](const std::string& word) {
    return atLine([word](const std::string& l) { return lastWordAs(l, word); });
  };
  return {
      {"comment", atLine([](const std::string& l) { return l + " # a note"; }), Word::kComment},
      {"e", last("e"), Word::kRefused},
      {"doubled-sign", last("--100"), Word::kRefused},
      {"hexadecimal", last("0x64"), Word::kRefused},
      {"sign-alone", last("-"), Word::kRefused},
      {"zero-byte",
       atLine([](std::string l) { return l.replace(l.find(' '), 1, std::string(" \0", 2)); }),
       Word::kRefused},
      {"byte-order-mark", [](const std::string& good, int) { return "\xEF\xBB\xBF" + good; },
       Word::kFirstLine},
      // A minus sign U+2212 (as a word processor writes it) or a plus before a minus is no sign.
      {"unicode-minus",
       last("\xE2\x88\x92"
            "100"),
       Word::kRefused},
      {"plus-minus", last("+-100"), Word::kRefused},
      {"vertical-tab", atLine([](const std::string& l) { return l + "\v"; }), Word::kRefused},
      {"form-feed", atLine([](std::string l) { return l.replace(l.find(' '), 1, "\f"); }),
       Word::kRefused},
      // Any other control byte: a text, not float pairs, whatever the file's length.
      {"control-byte", atLine([](const std::string& l) { return l + "\001"; }), Word::kRefused},
      {"escape", atLine([](const std::string& l) { return l + "\033[0m"; }), Word::kRefused},
      // A comment line says nothing, whatever its bytes: Latin-1 here, which is no UTF-8.
      {"latin1-comment", [](const std::string& good, int) { return "# caf\xE9\n" + good; },
       Word::kRead},
      {"returns",
       [](std::string good, int) {
         std::replace(good.begin(), good.end(), '\n', '\r');
         return good;
       },
       Word::kRead},
      {"blank-runs",
       [](const std::string& good, int line) {
         return onLine(good, line,
                       [](std::string l) {
                         return l.replace(l.find(' '), 1, std::string(1500, ' '));
                       }) +
                std::string(3000, ' ') + "\n";
       },
       Word::kRead},
  };
}

std::string fileName(const std::string& option, const std::string& kind) {
  return option.substr(1) + "-" + kind + ".txt";
}

TEST(SideFileTable, EveryOptionThatReadsAFileReadsItOrRefusesItByName) {
  trv_test::TempDirectory dir;
  option_table::Fixtures fixtures;
  fixtures.dir = dir.path();
  fixtures.programs = {{"trv", TRV_PROGRAM}};
  const trv_test::Sound t = tone();
  fixtures.sounds["tone"] = t;
  fixtures.paths["tone"] = dir.write("tone.wav", "");
  sound_writer::writeSound(fixtures.paths["tone"], SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1,
                           t.samples);
  std::filesystem::create_directory(dir.path() + "/folder");
  fixtures.paths["folder"] = dir.path() + "/folder";
  const auto file = [&](const std::string& option, const std::string& kind,
                        const std::string& bytes) {
    const std::string name = fileName(option, kind);
    fixtures.paths[name] = dir.write(name, bytes);
    return name;
  };

  std::vector<Row> rows;
  const std::vector<SideOption> options = sideOptions(fixtures.paths["tone"]);
  for (const SideOption& o : options) {
    const std::string good = file(o.option, "good", o.good);
    if (!o.commonRows) continue;
    // The file named as the run's output, and as its log: refused before anything is written.
    const std::string copy = "{copy:" + good + "}";
    rows.push_back(Row(o.option + " output", lineOf(o, copy, copy))
                       .fails("is the same file as the input")
                       .keepsInputs()
                       .limit(20));
    rows.push_back(Row(o.option + " log", "-logfile " + copy + " " + lineOf(o, copy))
                       .fails("/" + good + "> is the same file as the input")
                       .keepsInputs()
                       .limit(20));
    rows.push_back(Row(o.option + " folder", lineOf(o, "{folder}")).fails("folder").limit(20));
    if (o.textFile) {
      for (const auto& [kind, bytes] : {std::pair<std::string, std::string>{"empty", ""},
                                        {"comments", "# only a comment\n\n# and another\n"}}) {
        const std::string name = file(o.option, kind, bytes);
        rows.push_back(Row(o.option + " " + kind, lineOf(o, "{copy:" + name + "}"))
                           .fails(name)
                           .keepsInputs()
                           .limit(20));
      }
    }
  }
  // The well-formed files, each with the sound it must give (and so every text that reads as
  // the well-formed one, below).
  using Expect = std::function<Row(Row)>;
  const auto plain = [](Row r) { return r.sound("tone").pitchOf(kF0); };
  const std::map<std::string, Expect> expected = {
      // Stretched by 1 rising to 2 over 0.2 s, then by 2: 0.3 s and 0.4 s of output.
      {"-D", [](Row r) { return r.sound("tone", 1.75, 0.03).pitchOf(kF0); }},
      {"-trans", [](Row r) { return r.sound("tone").pitchOf(2 * kF0); }},
      {"-transke", [](Row r) { return r.sound("tone"); }},
      // The envelope moves an octave up; the pitch stays.
      {"-transenv", plain},
      // A window of 50 ms all along.
      {"-M", plain},
      {"-sh_rand", plain},
      {"-F0", plain},
      {"-Vuf", plain},
      {"-td_beatpos", plain},
      // The tone itself at half its level from 0.2 s on: 0.6 s of sound, whose mean power is 7/6
      // of the tone's (amplitudes 1, 1.5 and 0.5 over 0.2 s each).
      {"-mixlist", [](Row r) { return r.sound("tone", 1.5).pitchOf(kF0).level(-13.3, -12.3); }},
      {"-Fgabarit", [](Row r) { return r.sound("tone").pitchOf(kF0).level(-21.5, -17.5); }},
      // Every bin kept.
      {"-Fcomgab", plain},
      {"-Fbreakpt", [](Row r) { return r.sound("tone").pitchOf(kF0).level(-21.5, -17.5); }},
      // A noise 60 dB under the tone: the tone passes.
      {"-Fsub", [](Row r) { return r.sound("tone").pitchOf(kF0).level(-14.5, -13.0); }},
      // Bands from 2500 to 3500 Hz taken out: the tone passes at its level (-13.5 dB).
      {"-Fbande", [](Row r) { return r.sound("tone").pitchOf(kF0).level(-14.0, -13.0); }},
      {"-Ffof", plain},
      {"-Ffifof", plain},
      {"-envwarp", plain},
      {"-gtremolo", plain},
      // Half the amplitude: 6 dB below the tone's -13.5 dB.
      {"-ggain", [](Row r) { return r.sound("tone").pitchOf(kF0).level(-20.0, -19.0); }},
      {"-genvelop", plain},
      {"-Fvconv", [](Row r) { return r.sound("tone").level(-60, 0); }},
      // Every frequency 100 Hz up.
      {"-Ffshift", [](Row r) { return r.sound("tone").pitchOf(kF0 + 100.0); }},
      {"-Fdenoise", plain},
      // The tone's bins clipped at -30 dB all along: its level falls from -13.5 dB to -30 dB.
      {"-Fclip", [](Row r) { return r.sound("tone").pitchOf(kF0).level(-31.5, -28.5); }},
      // A glide from 0 to sample 8000: 8000 samples of the tone.
      {"-Ipos", [](Row r) { return r.sound("tone", 8000.0 / kFrames).pitchOf(kF0); }},
      // The envelope scaled about its mean: the tone a little louder.
      {"-envscal", [](Row r) { return r.sound("tone").pitchOf(kF0).level(-20, 0); }},
      // Holds of 0.2 s and 0.1 s: 0.7 s of sound.
      {"-Anewfreeze", [](Row r) { return r.sound("tone", 1.75, 0.02).pitchOf(kF0); }},
      // The spectrum averaged over each of the two segments.
      {"-avseg", [](Row r) { return r.sdif("1GB1").in("{out}"); }},
      // 2 to 4 kHz attenuated from 0.05 to 0.25 s: the tone passes.
      {"-Fsurface", plain},
      {"-gfilter", plain},
      {"-Gcross", plain},
  };
  const auto readAs = [&](const SideOption& o, const std::string& name, const std::string& covers) {
    return expected.at(o.option)(
        Row(covers, lineOf(o, "{copy:" + name + "}")).keepsInputs().limit(30));
  };
  for (const SideOption& o : options)
    rows.push_back(readAs(o, fileName(o.option, "good"), o.option));
  // A comment line within a frame that spans lines says nothing.
  const std::string fofComment = file("-Ffof", "comment-within", "0 1\n# one formant\n220 0 100\n");
  const auto fof = std::find_if(options.begin(), options.end(),
                                [](const SideOption& o) { return o.option == "-Ffof"; });
  rows.push_back(readAs(*fof, fofComment, "-Ffof comment-within"));
  // A sign before a number is read, as on the command line.
  const std::string plus = file("-trans", "plus", "+0 +1200\n+1 +1.2e3\n");
  rows.push_back(Row("-trans plus", "-S{tone} -A -trans {copy:" + plus + "} -Z {out}")
                     .sound("tone")
                     .pitchOf(2 * kF0)
                     .keepsInputs()
                     .limit(30));
  const std::string sdif = file("-F0", "sdif", sdifF0({0.0, 0.1, 0.2, 0.3}, kF0));
  rows.push_back(Row("-F0 sdif", "-S{tone} -A -Mauto -F0 {copy:" + sdif + "} -Z {out}")
                     .sound("tone")
                     .pitchOf(kF0)
                     .keepsInputs()
                     .limit(30));
  // A file of two streams (as -Af0 writes for a stereo sound) read for a mono sound: the stream
  // the channel reads is said, and the one left unused.
  const std::string twoStreams =
      file("-F0", "sdif-two-streams", sdifF0({0.0, 0.1, 0.2, 0.3}, kF0, false, false, 2));
  rows.push_back(Row("-F0 sdif", "-S{tone} -A -Mauto -F0 {copy:" + twoStreams + "} -Z {out}")
                     .sound("tone")
                     .pitchOf(kF0)
                     .saying("/" + twoStreams +
                             "> holds 2 streams; each channel reads the stream "
                             "of its number, or the first: channel 1 stream 0\n")
                     .keepsInputs()
                     .limit(30));
  // The f0 is the frame's 1FQ0 matrix, not a matrix of another type before it.
  const std::string foreign = file("-F0", "sdif-foreign", sdifF0({0.0, 0.1, 0.2, 0.3}, kF0, true));
  rows.push_back(Row("-F0 sdif", "-S{tone} -A -Mauto -F0 {copy:" + foreign + "} -Z {out}")
                     .sound("tone")
                     .pitchOf(kF0)
                     .saying("held between 220.00 and 220.00 Hz")
                     .alsoSaying("hold more than one matrix; the matrix 1FQ0 is read")
                     .limit(30));
  // Every text parameter file reads its words by one rule: a word where a number is due that is
  // none (a letter, a doubled sign, a hexadecimal number, a sign alone), a comment after the
  // numbers (but where the help says # starts one), a byte-order mark, a zero byte and any other
  // control byte are refused naming the file and the line; comment lines say nothing, carriage
  // returns alone end lines, and a run of blanks of any length, a line of them too, separates
  // words as one blank does.
  for (const SideOption& o : options) {
    if (!o.textFile) continue;
    for (const Word& w : words()) {
      const std::string name = file(o.option, "word-" + w.name, w.change(o.good, o.dataLine));
      const bool read = w.outcome == Word::kRead || (w.outcome == Word::kComment && o.hashComment);
      if (read) {
        rows.push_back(readAs(o, name, o.option + " " + w.name));
        continue;
      }
      const int line = w.outcome == Word::kFirstLine ? 1 : o.dataLine;
      Row row = Row(o.option + " " + w.name, lineOf(o, "{copy:" + name + "}"))
                    .fails("/" + name + ">, line " + std::to_string(line))
                    .keepsInputs()
                    .limit(20);
      // What the line holds is named where the text cannot show it.
      if (w.name == "byte-order-mark") row.alsoSaying("byte-order mark");
      if (w.name == "vertical-tab") row.alsoSaying("a vertical tab (byte 11)");
      if (w.name == "form-feed") row.alsoSaying("a form feed (byte 12)");
      if (w.name == "control-byte") row.alsoSaying("the control character of byte 1");
      if (w.name == "escape") row.alsoSaying("the control character of byte 27");
      rows.push_back(row);
    }
  }
  // The model's loading text stays off standard output, which holds the samples alone: 32-bit
  // floats, finite, as many as the tone's.
  rows.push_back(
      Row("-Fvconv stdout", "-S{tone} -A -Fvconv {" + fileName("-Fvconv", "good") + "} -Z")
          .prints([](const std::string& out) {
            if (out.size() != 4u * kFrames)
              return std::to_string(out.size()) + " bytes on standard output";
            for (std::size_t i = 0; i < out.size(); i += 4) {
              float v = 0.0f;
              std::memcpy(&v, out.data() + i, 4);
              if (!std::isfinite(v)) return std::string("a sample that is not finite");
            }
            return std::string();
          })
          .limit(30));
  // A model of one voice as its own source and target: the default coefficient 0.95 stretches
  // the converted envelopes 4.5 times, which is said; a coefficient near 0 gives the tone back.
  const std::string sameVoice =
      file("-Fvconv", "same-voice", vconv_model::shiftModel(10, 0.0, 1.0).bytes());
  rows.push_back(Row("-Fvconv", "-S{tone} -A -Fvconv {copy:" + sameVoice + "} -Z {out}")
                     .saying("the global normalisation coefficient 0.95 stretches the converted "
                             "envelopes' deviations from the target's mean up to 4.5 times")
                     .sound("tone")
                     .level(-60, 60)
                     .keepsInputs()
                     .limit(30));
  rows.push_back(Row("-Fvconv", "-S{tone} -A -Fvconv {copy:" + sameVoice + "},1e-9 -Z {out}")
                     .notSaying("stretches")
                     .sound("tone")
                     .pitchOf(kF0)
                     .level(-15.5, -11.5)
                     .keepsInputs()
                     .limit(30));
  // A sound given where a template or a model is due is named as one.
  const std::string riff =
      std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20) + std::string(40, '\0');
  for (const auto& [option, says] :
       {std::pair<std::string, std::string>{"-Fgabarit",
                                            "is a WAV sound file, not a spectral template"},
        {"-Fvconv", "is a WAV sound file, not a conversion model"}}) {
    const std::string wav = file(option, "sound", riff);
    rows.push_back(Row(option + " sound", "-S{tone} -A " + option + " {copy:" + wav + "} -Z {out}")
                       .fails("/" + wav + "> given to ")
                       .alsoSaying(says)
                       .keepsInputs()
                       .limit(20));
  }
  // A mix-list line of 200 groups (4.6 KB) is read like a short one.
  std::string groups = "\"" + fixtures.paths["tone"] + "\"\n";
  for (int i = 0; i < 200; ++i) groups += "[1 /0,1,0.0001]";
  const std::string wide = file("-mixlist", "wide", groups + "\n");
  rows.push_back(Row("-mixlist wide", "-S{tone} -mixlist {copy:" + wide + "} -A -Z {out}")
                     .sound("tone")
                     .pitchOf(kF0)
                     .keepsInputs()
                     .limit(30));
  for (const Damage& d : damages()) {
    const std::string name = file(d.option, d.name, d.bytes);
    for (const SideOption& o : options) {
      if (o.option != d.option) continue;
      Row row = Row(d.option + " " + d.name, lineOf(o, "{copy:" + name + "}"))
                    .fails("/" + name + ">" + d.says)
                    .keepsInputs()
                    .limit(20)
                    .memory(d.limitMb);
      if (d.beforeProcessing) row.notSaying("Processing...");
      rows.push_back(row);
    }
  }
  // Times that go back, found mid-run: the refusal starts a line of its own.
  const std::string back = file("-ggain", "backwards", "0 1\n0.2 1\n0.1 1\n");
  rows.push_back(Row("-ggain backwards", "-S{tone} -A -ggain {copy:" + back + "} -Z {out}")
                     .fails("\n*** ERROR: the times in the parameter file <")
                     .keepsInputs()
                     .limit(20));
  // A mix source at another rate is refused, naming both rates.
  trv_test::Sound slow = tone();
  slow.sampleRate = 8000;
  const std::string slowPath = dir.write("tone8k.wav", "");
  sound_writer::writeSound(slowPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, slow.samples);
  const std::string rate = file("-mixlist", "rate", "\"" + slowPath + "\"\n[1 /0,1]\n");
  rows.push_back(Row("-mixlist rate", "-S{tone} -mixlist {copy:" + rate + "} -A -Z {out}")
                     .fails("/tone8k.wav> has a sample rate of 8000 Hz, the input one of 22050 Hz")
                     .keepsInputs()
                     .limit(20));
  // The segment of the command line is a begin and an end, each read whole.
  for (const char* segment : {"0.5-1", "0,0.1,0.2"}) {
    rows.push_back(Row("-avseg", std::string("-S{tone} -A -avseg ") + segment + " -OS1 {out}")
                       .fails(std::string("<") + segment + "> ")
                       .limit(20));
  }
  // The end marker e after the last point stops the sound after the last hold.
  const std::string simpleEnd = file("-Anewfreeze", "simple-end", "0.1 0.2 0.05\ne\n");
  rows.push_back(Row("-Anewfreeze e", "-S{tone} -Anewfreeze {copy:" + simpleEnd + "} -Z {out}")
                     .sound("tone", 0.8, 0.05)
                     .pitchOf(kF0)
                     .keepsInputs()
                     .limit(30));
  // The command line's stretch has the same range.
  rows.push_back(
      Row("-D", "-S{tone} -A -D1e300 -Z {out}")
          .fails("the stretch factor 1e+300 of -D lies outside the range above 0 to 1000")
          .limit(20));
  rows.push_back(Row("-D", "-S{tone} -A -D1001 -Z {out}").fails("1001").limit(20));
  // So has the voiced/unvoiced frequency given as a constant.
  rows.push_back(Row("-Vuf", "-S{tone} -A -shape 1 -Vuf -1e39 -Z {out}")
                     .fails("the voiced/unvoiced frequency -1e+39 given with -Vuf lies outside")
                     .limit(20));
  // The log: the sound and the log text apart; the log as the sound input or as the output.
  rows.push_back(Row("-logfile", "-S{tone} -A -logfile {txt} -Z {out}")
                     .text([](const std::string& log) {
                       return log.find("Finished.") != std::string::npos ? std::string()
                                                                         : "no end in the log";
                     })
                     .limit(20));
  rows.push_back(Row("-logfile input", "-S{copy:tone} -logfile {copy:tone} -A -Z {out}")
                     .fails("/tone.wav> is the same file as the input")
                     .keepsInputs()
                     .limit(20));
  rows.push_back(Row("-logfile input", "-S{copy:tone} -logfile {copy:tone} -A -Q -Z {out}")
                     .fails("-Q")
                     .keepsInputs()
                     .limit(20));
  // Given twice, the last -logfile names the log; the first is never made, also when the run is
  // refused.
  rows.push_back(Row("-logfile twice",
                     "-logfile {dir}/first.txt -logfile {copy:tone} -S{copy:tone} -A -Z {out}")
                     .fails("/tone.wav> is the same file as the input")
                     .keepsInputs()
                     .limit(20));
  // A log that cannot be opened is named, the messages staying on standard error.
  rows.push_back(Row("-logfile folder", "-S{tone} -A -logfile {folder} -Z {out}")
                     .sound("tone")
                     .saying("/folder>; messages still go to <stderr>")
                     .limit(20));
  // A pipe no process reads is not waited for.
  fixtures.paths["logpipe"] = dir.path() + "/logpipe";
  ::mkfifo(fixtures.paths["logpipe"].c_str(), 0600);
  rows.push_back(Row("-logfile pipe", "-S{tone} -A -logfile {logpipe} -Z {out}")
                     .sound("tone")
                     .saying("/logpipe>; messages still go to <stderr>")
                     .limit(20));
  rows.push_back(Row("-logfile stdout", "-S{tone} -A -logfile /dev/stdout -Z")
                     .fails("the output <stdout> is the same file as the log file </dev/stdout>")
                     .limit(20));
  // Analysis data on standard output likewise.
  rows.push_back(Row("-logfile stdout", "-S{tone} -Afft -OS1 -logfile /dev/stdout")
                     .fails("the output <stdout> is the same file as the log file </dev/stdout>")
                     .limit(20));
  rows.push_back(Row("-logfile output", "-S{tone} -A -logfile {dir}/o.raw -Osrf -Z {dir}/o.raw")
                     .fails("is the same file as the log file")
                     .limit(20));
  option_table::runAndReport(rows, fixtures, "side files");
}

// Each option reads a pipe (a FIFO written once, as a controller or a shell would) whole, or
// refuses it at once; none waits for a second writer.
TEST(SideFileTable, APipeIsReadOnceOrRefusedAtOnce) {
  trv_test::TempDirectory dir;
  const std::string tonePath = dir.path() + "/tone.wav";
  sound_writer::writeSound(tonePath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, tone().samples);
  const std::vector<SideOption> options = sideOptions(tonePath);
  for (const SideOption& o : options) {
    SCOPED_TRACE(o.option);
    const std::string fifo = dir.path() + "/pipe";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer opens the pipe once, writes the file and closes it.
    std::thread writer = test_support::writeFifo(fifo, o.good);
    std::vector<std::string> words;
    std::string line = lineOf(o, fifo);
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t next = line.find(' ', at);
      words.push_back(line.substr(at, next == std::string::npos ? next : next - at));
      at = next == std::string::npos ? next : next + 1;
    }
    for (std::string& w : words) {
      const std::size_t at = w.find("{tone}");
      if (at != std::string::npos) w.replace(at, 6, tonePath);
      if (w == "{out}") w = dir.path() + "/out.wav";
    }
    test_support::RunOptions run;
    run.timeLimitMs = 20000;
    run.memoryLimitMb = 400;
    const test_support::ProgramRun r = test_support::runProgram(TRV_PROGRAM, words, run);
    // A writer whose pipe was never opened for reading is let go.
    const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) ::close(unblock);
    EXPECT_FALSE(r.timedOut) << "waits for a second writer";
    if (r.status == 0 && trv_test::readFile(dir.path() + "/out.wav").compare(0, 4, "SDIF") == 0) {
      // Analysis data: its frames are those of the well-formed file's row.
    } else if (r.status == 0) {
      trv_test::Sound out;
      ASSERT_TRUE(trv_test::readSound(dir.path() + "/out.wav", out)) << r.err;
      EXPECT_GT(out.frames(), kFrames / 2);
    } else {
      EXPECT_NE(r.err.find("is a pipe or a device"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out.wav"));
    }
    std::filesystem::remove(dir.path() + "/out.wav");
  }
}

}  // namespace side_file_table
