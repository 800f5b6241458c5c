// The rows of the sound transformations: the C set-ups (trv_init_transform, vomtrel098,
// trv_init_cf_transform and its _sr form, trv_init_transpose, vtrv_init_cf_transform), the
// record and integer forms of init_cf_transform, cross synthesis, source filter and resampling.
// Each row streams the tone through the handle and wants it back as long as the stretch and the
// output rate make it (within a frame step), finite, at its level and at its pitch, transposed
// where the row transposes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/api/trv_c_api.h"
#include "engine/public/trv_setup.h"
#include "engine/public/trv_stream.h"
#include "engine/tests/stream_table.h"

namespace stream_table {

namespace {

using namespace trv_2_99_115;

// The analysis of every transformation row: a 2048-sample window, one FFT doubling, four frames
// a window, so one frame step is 512 input samples.
constexpr int kWindow = 2048;
constexpr double kOversampling = 4.0;
constexpr double kInputStep = kWindow / kOversampling;
// A fifth up.
constexpr double kFifth = 700.0;
// The text of a transposition refused by a handle without transposition options.
constexpr const char kCannotTranspose[] = "cannot transpose";

double transposed(double cents) {
  return kToneHz * std::pow(2.0, cents / 1200.0);
}

// What a row does with the handle before the sound: transposition (cents) and stretch.
struct Change {
  double cents = 0.0;
  double stretch = 1.0;
  double lowest = 0.0;  // the lowest transposition a curve of the row reaches, for the bound
};

// Rows of `what` for every channel count and block size, each running body(report, channels,
// block); with `awaiting`, rows of a fault still to be mended.
template <class Body>
void crossed(std::vector<Row>& rows, const std::string& covers, const std::string& what, Body body,
             const std::string& awaiting = {}) {
  for (int channels : kChannelCounts) {
    for (int block : kBlocks) {
      rows.emplace_back(
          covers,
          what + ", " + std::to_string(channels) + " ch, blocks of " + std::to_string(block),
          [=](Report& r) { body(r, channels, block); });
      rows.back().awaiting = awaiting;
    }
  }
}

// Streams the tone (and `second` as the second input when given) through the handle made by
// `make` after the change, then releases it; checks the sound against what the change, the
// output rate and `want` make of the tone.
template <class Make>
void streamTone(Report& r, int channels, int block, int rate, Make make, Change change,
                SoundWanted want, bool twoInputs = false) {
  void* h = make();
  if (h == nullptr) {
    r.fail("the set-up returned null: " + errorText());
    return;
  }
  // A preroll leaves output ready before the first block and so delays the sound by the
  // engine's latency, which comes on top of its length: the silence ready before the first
  // block (getMaxDelay bounds it).
  const int latency = trv_getOBufSize(h);
  if (latency > trv_getMaxDelay(h, std::min(change.cents, change.lowest))) {
    r.fail("the preroll is longer than the bound");
  }
  trv_set_transpose(h, change.cents);
  trv_set_stretch(h, change.stretch);
  const Sound in = tone(channels, rate);
  const Sound second = resonantNoise(channels, rate);
  SoundCalls calls;
  calls.feed = [&](const float* a, const float* b, int n) {
    return twoInputs ? trv_process2_f(h, a, b, n) : trv_process_f(h, a, n);
  };
  calls.read = [&](float* out, int n) { return trv_getOutput_f(h, out, n); };
  calls.finish = [&] { return trv_finish(h, 0); };
  const std::vector<float> out =
      streamSound(calls, in, twoInputs ? &second : nullptr, block, channels, r);
  trv_deinit(h);
  if (r.failed()) return;
  const double ratio = change.stretch * want.rate / rate;
  want.channels = channels;
  want.frames = in.frames() * ratio + latency;
  if (latency != 0) r.note("prerolled, latency " + std::to_string(latency));
  if (want.frameStep == 0.0) want.frameStep = kInputStep * ratio;
  if (want.pitchHz > 0.0) want.pitchHz = transposed(change.cents);
  checkSound(out, in, want, r);
}

SoundWanted atRate(int rate) {
  SoundWanted w;
  w.rate = rate;
  return w;
}

// A handle without transposition options: a transposition makes the next block fail with a
// text that says so, and once it is set back to 0 the whole sound streams through the same
// handle unchanged.
template <class Make>
void refusesTransposition(Report& r, int channels, int block, Make make, bool twoInputs = false,
                          SoundWanted want = SoundWanted{}) {
  void* h = make();
  if (h == nullptr) {
    r.fail("the set-up returned null: " + errorText());
    return;
  }
  const Sound in = tone(channels, 44100);
  trv_set_transpose(h, kFifth);
  const int refused = twoInputs ? trv_process2_f(h, in.samples.data(), in.samples.data(), block)
                                : trv_process_f(h, in.samples.data(), block);
  const std::string text = errorText();
  if (refused >= 0 || text.find(kCannotTranspose) == std::string::npos) {
    r.fail("a transposition of " + std::to_string(kFifth) + " cents gave " +
           std::to_string(refused) + " and the text \"" + text + "\"");
    trv_deinit(h);
    return;
  }
  r.note("refused: " + text);
  streamTone(
      r, channels, block, 44100, [h] { return h; }, Change{}, want, twoInputs);
}

void initTransformRows(std::vector<Row>& rows) {
  struct Case {
    const char* what;
    int rate;
    int outputRate;
    unsigned char peakMode;
    int sync;
    int mode;
    int preroll;
    Change change;
    double resamplerValue = 1.0;  // the lowest transposition the resampler is made for
  };
  const Case cases[] = {
      {"mode 0 (resampling)", 44100, 0, 1, 0, 0, 0, {}},
      {"mode 1 (automatic)", 44100, 0, 1, 0, 1, 0, {}},
      {"mode 2 (spectral)", 44100, 0, 1, 0, 2, 0, {}},
      {"peak mode 0", 44100, 0, 0, 0, 0, 0, {}},
      {"inter-channel sync", 44100, 0, 1, 1, 0, 0, {}},
      {"inter-channel sync, mode 2, 100 cents", 44100, 0, 1, 1, 2, 0, {100.0, 1.0}},
      {"inter-channel sync at 48 kHz", 48000, 0, 1, 1, 0, 0, {}},
      {"preroll", 44100, 0, 1, 0, 0, 1, {}},
      {"output at 22050 Hz", 44100, 22050, 1, 0, 0, 0, {}},
      {"a fifth up by resampling", 44100, 0, 1, 0, 0, 0, {kFifth, 1.0}},
      {"a fifth up in the spectral domain", 44100, 0, 1, 0, 2, 0, {kFifth, 1.0}},
      {"twice as long", 44100, 0, 1, 0, 0, 0, {0.0, 2.0}},
      // A preroll made for the transposition the host sets after the set-up, down by resampling.
      {"preroll, down 500 cents by resampling set after the set-up",
       44100,
       0,
       1,
       0,
       0,
       1,
       {-500.0, 1.0},
       -500.0},
      {"preroll, a fifth down in mode 1 set after the set-up",
       44100,
       0,
       0,
       0,
       1,
       1,
       {-kFifth, 1.0},
       -kFifth},
  };
  for (const Case& c : cases) {
    crossed(rows, "trv_init_transform/12", std::string("trv_init_transform ") + c.what,
            [c](Report& r, int channels, int block) {
              streamTone(
                  r, channels, block, c.rate,
                  [&] {
                    return trv_init_transform(channels, kWindow, 1, c.rate, c.outputRate,
                                              c.resamplerValue, kOversampling, c.peakMode, 256,
                                              c.sync, c.mode, c.preroll);
                  },
                  c.change, atRate(c.outputRate > 0 ? c.outputRate : c.rate));
            });
  }
}

// A prerolled handle that transposes by resampling along a curve the host writes after the
// set-up (trv_setBPFEntries, kind 0: 0, down 500 cents, up 400, back to 0), with and without
// transient preservation: the sound streams through whole, at its level, as long as the input
// and the preroll make it (its pitch moves, so it is not checked).
void curveRows(std::vector<Row>& rows) {
  for (const unsigned char peakMode : {1, 0}) {
    crossed(rows, "trv_init_transform/12",
            std::string("trv_init_transform prerolled, a -trans curve by resampling, peak mode ") +
                std::to_string(peakMode),
            [peakMode](Report& r, int channels, int block) {
              const double x[] = {0.0, 0.2, 0.4, 0.6};
              const double y[] = {0.0, -500.0, 400.0, 0.0};
              SoundWanted want;
              want.pitchHz = 0.0;
              streamTone(
                  r, channels, block, 44100,
                  [&]() -> void* {
                    void* h = trv_init_transform(channels, kWindow, 1, 44100, 0, -500.0,
                                                 kOversampling, peakMode, 256, 0, 0, 1);
                    if (h != nullptr && trv_setBPFEntries(h, 0, 0, 4, x, y) != 1) {
                      trv_deinit(h);
                      return nullptr;
                    }
                    return h;
                  },
                  Change{0.0, 1.0, -500.0}, want);
            });
  }
}

// A sound whose channels have attacks of their own: channel c holds three harmonics of its own
// pitch from its own onset on, out of silence; the second of four channels is silent.
constexpr double kOwnOnsets[] = {0.05, -1.0, 0.3, 0.17};

Sound ownOnsets(int channels, int rate) {
  Sound s;
  s.channels = channels;
  s.rate = rate;
  const int frames = static_cast<int>(std::lround(kSeconds * rate));
  s.samples.assign(static_cast<std::size_t>(frames) * channels, 0.0f);
  for (int c = 0; c < channels; ++c) {
    const double onset = channels == 2 && c == 1 ? kOwnOnsets[2] : kOwnOnsets[c];
    if (onset < 0.0) continue;
    const double f0 = kToneHz * (1.0 + 0.25 * c);
    for (int i = static_cast<int>(std::lround(onset * rate)); i < frames - rate / 200; ++i) {
      const double t = static_cast<double>(i) / rate - onset;
      const double v = 0.3 * std::sin(2.0 * M_PI * f0 * t) + 0.12 * std::sin(4.0 * M_PI * f0 * t) +
                       0.06 * std::sin(6.0 * M_PI * f0 * t);
      s.samples[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(v);
    }
  }
  return s;
}

// With transient preservation (peak mode 1 or 2) each channel of a sound whose channels have
// attacks of their own comes out of the handle as it does from a handle of its own: the same
// samples, no higher peak, no sound ahead of its stretched attack.
void ownAttackRows(std::vector<Row>& rows) {
  for (const unsigned char peakMode : {1, 2}) {
    for (const int channels : {2, 4}) {
      rows.emplace_back(
          "trv_init_transform/12",
          "trv_init_transform peak mode " + std::to_string(peakMode) + ", " +
              std::to_string(channels) +
              " ch with attacks of their own, twice as long, against each channel alone",
          [peakMode, channels](Report& r) {
            const auto stream = [&](const Sound& in) {
              void* h = trv_init_transform(in.channels, kWindow, 1, 44100, 0, 1.0, kOversampling,
                                           peakMode, 256, 0, 0, 0);
              if (h == nullptr) {
                r.fail("the set-up returned null: " + errorText());
                return std::vector<float>();
              }
              trv_set_stretch(h, 2.0);
              SoundCalls calls;
              calls.feed = [&](const float* a, const float*, int n) {
                return trv_process_f(h, a, n);
              };
              calls.read = [&](float* out, int n) { return trv_getOutput_f(h, out, n); };
              calls.finish = [&] { return trv_finish(h, 0); };
              std::vector<float> out = streamSound(calls, in, nullptr, 256, in.channels, r);
              trv_deinit(h);
              return out;
            };
            const Sound in = ownOnsets(channels, 44100);
            const std::vector<float> together = stream(in);
            for (int c = 0; c < channels && !r.failed(); ++c) {
              Sound mono;
              mono.rate = in.rate;
              for (int i = 0; i < in.frames(); ++i)
                mono.samples.push_back(in.samples[i * channels + c]);
              const std::vector<float> alone = stream(mono);
              if (r.failed()) return;
              const std::size_t frames = alone.size();
              if (together.size() != frames * channels) {
                r.fail("channel " + std::to_string(c) + ": " +
                       std::to_string(together.size() / channels) + " frames together, " +
                       std::to_string(frames) + " alone");
                return;
              }
              const double onset = channels == 2 && c == 1 ? kOwnOnsets[2] : kOwnOnsets[c];
              const auto ahead =
                  static_cast<std::size_t>(std::max(0.0, (2.0 * onset - 0.003) * in.rate));
              double distance = 0.0, level = 0.0, peak = 0.0, peakAlone = 0.0;
              double early = 0.0, earlyAlone = 0.0;
              for (std::size_t i = 0; i < frames; ++i) {
                const double x = together[i * channels + c];
                const double y = alone[i];
                distance += (x - y) * (x - y);
                level += y * y;
                peak = std::max(peak, std::fabs(x));
                peakAlone = std::max(peakAlone, std::fabs(y));
                if (onset > 0.0 && i < ahead) {
                  early += x * x;
                  earlyAlone += y * y;
                }
              }
              const double relative =
                  level > 0.0 ? std::sqrt(distance / level) : std::sqrt(distance);
              r.note("channel " + std::to_string(c) + ": distance " + std::to_string(relative) +
                     ", peak " + std::to_string(peak) + " alone " + std::to_string(peakAlone));
              if (!(relative <= 1e-6)) {
                r.fail("channel " + std::to_string(c) + " lies " + std::to_string(relative) +
                       " of its rms away from the channel alone");
              }
              if (!(peak <= peakAlone * (1.0 + 1e-6) + 1e-9)) {
                r.fail("channel " + std::to_string(c) + " peaks at " + std::to_string(peak) +
                       ", alone at " + std::to_string(peakAlone));
              }
              if (!(early <= earlyAlone * (1.0 + 1e-6) + 1e-9 && early <= 1e-3 * level)) {
                r.fail("channel " + std::to_string(c) + " has energy " + std::to_string(early) +
                       " before its attack, alone " + std::to_string(earlyAlone));
              }
            }
          });
    }
  }
}

void vomtrelRows(std::vector<Row>& rows) {
  struct Case {
    const char* what;
    int outputRate;
    int syncPc;
    int peakMode;
    int sync;
    int shape;
    Change change;
  };
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, 0, {}},
      {"parameter-change sync", 0, 1, 0, 0, 0, {}},
      {"peak mode 1", 0, 0, 1, 0, 0, {}},
      {"inter-channel sync", 0, 0, 0, 1, 0, {}},
      {"shape invariant", 0, 0, 0, 0, 1, {}},
      {"output at 22050 Hz", 22050, 0, 0, 0, 0, {}},
      {"twice as long", 0, 0, 0, 0, 0, {0.0, 2.0}},
  };
  for (const Case& c : cases) {
    crossed(rows, "vomtrel098/10", std::string("vomtrel098 ") + c.what,
            [c](Report& r, int channels, int block) {
              streamTone(
                  r, channels, block, 44100,
                  [&] {
                    return vomtrel098(channels, kWindow, 1, 44100, c.outputRate, kOversampling,
                                      c.syncPc, c.peakMode, c.sync, c.shape);
                  },
                  c.change, atRate(c.outputRate > 0 ? c.outputRate : 44100));
            });
  }
  crossed(rows, "vomtrel098/10", "vomtrel098 refuses a transposition",
          [](Report& r, int channels, int block) {
            refusesTransposition(r, channels, block, [&] {
              return vomtrel098(channels, kWindow, 1, 44100, 0, kOversampling, 0, 0, 0, 0);
            });
          });
}

// The flag word of trv_init_cf_transform, its _sr form and the integer form of
// init_cf_transform.
struct CfCase {
  const char* what;
  unsigned flags;
  int mode;
  Change change;
};

const CfCase kCfCases[] = {
    {"no flag", 0x000u, 0, {}},
    {"inter-channel sync", 0x001u, 0, {}},
    {"a fifth up, mode 0", 0x002u, 0, {kFifth, 1.0}},
    {"a fifth up, mode 1", 0x002u, 1, {kFifth, 1.0}},
    {"a fifth up, mode 2", 0x002u, 2, {kFifth, 1.0}},
    {"transient detection", 0x004u, 0, {}},
    {"transient remix", 0x008u, 0, {}},
    {"voiced/unvoiced remix", 0x010u, 0, {}},
    {"voiced/unvoiced remix with resynthesis", 0x030u, 0, {}},
    {"shape invariant", 0x040u, 0, {}},
    {"envelope group, a fifth up", 0x082u, 2, {kFifth, 1.0}},
    {"preroll", 0x100u, 0, {}},
    {"envelope scaling and warp", 0x200u, 0, {}},
    {"envelope preserved, a fifth up", 0x682u, 2, {kFifth, 1.0}},
    {"LPC envelope preserved, a fifth up", 0xe82u, 2, {kFifth, 1.0}},
    {"twice as long", 0x000u, 0, {0.0, 2.0}},
};

// The flag bits a case shows, as coverage words of `entry`.
std::string flagWords(const std::string& entry, unsigned flags) {
  std::string words = entry;
  for (unsigned bit = 1; bit <= flags; bit <<= 1) {
    if ((flags & bit) == 0) continue;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%03x", bit);
    words += " " + entry + ":" + hex;
  }
  return words;
}

void cfTransformRows(std::vector<Row>& rows) {
  for (const CfCase& c : kCfCases) {
    crossed(rows, flagWords("trv_init_cf_transform/10", c.flags),
            std::string("trv_init_cf_transform ") + c.what,
            [c](Report& r, int channels, int block) {
              streamTone(
                  r, channels, block, 44100,
                  [&] {
                    return trv_init_cf_transform(channels, kWindow, 1, 44100, 44100, 1.0,
                                                 kOversampling, 256, c.flags, c.mode);
                  },
                  c.change, SoundWanted{});
            });
  }
  // Behind a resampling front end to 22050 Hz, where the output stays.
  crossed(rows, flagWords("trv_init_cf_transform/10", 0x002u),
          "trv_init_cf_transform processed at 22050 Hz, a fifth up",
          [](Report& r, int channels, int block) {
            streamTone(
                r, channels, block, 44100,
                [&] {
                  return trv_init_cf_transform(channels, kWindow, 1, 44100, 22050, 1.0,
                                               kOversampling, 256, 0x002u, 2);
                },
                Change{kFifth, 1.0}, atRate(22050));
          });
  crossed(rows, "trv_init_cf_transform/10",
          "trv_init_cf_transform without transposition options refuses a transposition",
          [](Report& r, int channels, int block) {
            refusesTransposition(r, channels, block, [&] {
              return trv_init_cf_transform(channels, kWindow, 1, 44100, 44100, 1.0, kOversampling,
                                           256, 0x000u, 0);
            });
          });
  struct SrCase {
    const char* what;
    int secondRate;
    int isOutputRate;
    unsigned flags;
    Change change;
    int outputRate;
  };
  const SrCase srCases[] = {
      {"output at 22050 Hz", 22050, 1, 0x000u, {}, 22050},
      {"processed at 22050 Hz", 22050, 0, 0x000u, {}, 22050},
      {"output at 22050 Hz, a fifth up", 22050, 1, 0x002u, {kFifth, 1.0}, 22050},
  };
  for (const SrCase& c : srCases) {
    crossed(rows, "trv_init_cf_transform_sr/11", std::string("trv_init_cf_transform_sr ") + c.what,
            [c](Report& r, int channels, int block) {
              streamTone(
                  r, channels, block, 44100,
                  [&] {
                    return trv_init_cf_transform_sr(channels, kWindow, 1, 44100, c.secondRate, 1.0,
                                                    kOversampling, 256, c.flags, 2, c.isOutputRate);
                  },
                  c.change, atRate(c.outputRate));
            });
  }
  for (const CfCase& c : {kCfCases[4], kCfCases[13]}) {
    crossed(rows, "init_cf_transform/11", std::string("init_cf_transform (flag word) ") + c.what,
            [c](Report& r, int channels, int block) {
              const OSControlParams os{kOversampling, kOversampling, kOversampling * 4.0 / 3.0};
              streamTone(
                  r, channels, block, 44100,
                  [&] {
                    return static_cast<void*>(init_cf_transform(
                        channels, kWindow, 1, 44100, 44100, 1.0, os, 256, static_cast<int>(c.flags),
                        static_cast<Transposition_Mode_E>(c.mode), false));
                  },
                  c.change, SoundWanted{});
            });
  }
}

void cfRecordRows(std::vector<Row>& rows) {
  struct Case {
    const char* what;
    int mode;  // transpositionMode; 3: none
    bool transpose;
    bool transients;
    bool transientRemix;
    bool vuf;
    int vuRemix;
    bool shape;
    int envelopeType;  // -1: no envelope record
    bool syncList;
    int processingRate;
    Change change;
    int outputRate;
  };
  const Case cases[] = {
      {"without records", 3, false, false, false, false, 0, false, -1, false, 0, {}, 44100},
      {"a fifth up in the spectral domain",
       2,
       true,
       false,
       false,
       false,
       0,
       false,
       -1,
       false,
       0,
       {kFifth, 1.0},
       44100},
      {"transients detected and remixed",
       3,
       false,
       true,
       true,
       false,
       0,
       false,
       -1,
       false,
       0,
       {},
       44100},
      {"voiced/unvoiced frequency, shape invariant",
       3,
       false,
       false,
       false,
       true,
       1,
       true,
       -1,
       false,
       0,
       {},
       44100},
      {"voiced/unvoiced remix with resynthesis",
       3,
       false,
       false,
       false,
       true,
       2,
       false,
       -1,
       false,
       0,
       {},
       44100},
      {"true envelope kept, a fifth up",
       0,
       true,
       false,
       false,
       false,
       0,
       false,
       0,
       false,
       0,
       {kFifth, 1.0},
       44100},
      {"LPC envelope kept, a fifth up",
       2,
       true,
       false,
       false,
       false,
       0,
       false,
       2,
       false,
       0,
       {kFifth, 1.0},
       44100},
      {"inter-channel list", 0, true, false, false, false, 0, false, -1, true, 0, {}, 44100},
      {"processed at 22050 Hz, delivered at 44100 Hz",
       3,
       false,
       false,
       false,
       false,
       0,
       false,
       -1,
       false,
       22050,
       {},
       44100},
  };
  for (const Case& c : cases) {
    crossed(rows, "init_cf_transform/8", std::string("init_cf_transform (records) ") + c.what,
            [c](Report& r, int channels, int block) {
              int list[2] = {1, 2};
              BasicProcessingParams basic{};
              basic.windowType = 2;
              basic.windowSize = kWindow;
              basic.oversamplingSteps = 1;
              basic.inputRate = 44100;
              basic.processingRate = c.processingRate;
              basic.outputAtInputRate = true;
              basic.channels = channels;
              if (c.syncList) basic.interChannelList = TRVIntArray{list, channels, 2};
              basic.shapeInvariant = c.shape;
              basic.transpositionMode = c.mode;
              basic.vuRemixMode = c.vuRemix;
              basic.transientRemix = c.transientRemix;
              const OSControlParams os{kOversampling, kOversampling, kOversampling * 4.0 / 3.0};
              const TransposeParams transpose{1.0, 50.0};
              const TransDetectParams td = transientParams();
              const VufParams vuf{-4.0, 6.0, 0.3, 4000.0, 12000.0, 1.0};
              const MA_EnvelopeParams env{2.0, 513, c.envelopeType, true, false, false, false};
              streamTone(
                  r, channels, block, 44100,
                  [&] {
                    return static_cast<void*>(init_cf_transform(
                        basic, os, c.transpose ? &transpose : nullptr, c.transients ? &td : nullptr,
                        c.vuf ? &vuf : nullptr, c.envelopeType >= 0 ? &env : nullptr, 256, false));
                  },
                  c.change, atRate(c.outputRate));
            });
  }
}

void transposeRows(std::vector<Row>& rows) {
  struct Case {
    const char* what;
    int rate;
    double cents;
    unsigned char peakMode;
    unsigned char sync;
    unsigned char preroll;
  };
  const Case cases[] = {
      {"a fifth up", 44100, kFifth, 1, 0, 0},
      {"an octave down", 44100, -1200.0, 1, 0, 0},
      {"untransposed, peak mode 0", 44100, 0.0, 0, 0, 0},
      {"a fifth up, inter-channel sync", 44100, kFifth, 1, 1, 0},
      {"a fifth up, inter-channel sync at 48 kHz", 48000, kFifth, 1, 1, 0},
      {"a fifth up, preroll", 44100, kFifth, 1, 0, 1},
  };
  for (const Case& c : cases) {
    crossed(rows, "trv_init_transpose/10", std::string("trv_init_transpose ") + c.what,
            [c](Report& r, int channels, int block) {
              // The transposition is the set-up's: the row sets none, so the first block
              // pushes the one the set-up left pending.
              void* h = trv_init_transpose(channels, kWindow, 2 * kWindow, c.rate, c.cents,
                                           kOversampling, c.peakMode, 256, c.sync, c.preroll);
              SoundWanted want = atRate(c.rate);
              want.pitchHz = transposed(c.cents);
              if (h == nullptr) {
                r.fail("the set-up returned null: " + errorText());
                return;
              }
              const int latency = trv_getOBufSize(h);
              const Sound in = tone(channels, c.rate);
              SoundCalls calls;
              calls.feed = [&](const float* a, const float*, int n) {
                return trv_process_f(h, a, n);
              };
              calls.read = [&](float* out, int n) { return trv_getOutput_f(h, out, n); };
              calls.finish = [&] { return trv_finish(h, 0); };
              const std::vector<float> out = streamSound(calls, in, nullptr, block, channels, r);
              trv_deinit(h);
              if (r.failed()) return;
              want.channels = channels;
              want.frames = in.frames() + latency;
              want.frameStep = kInputStep;
              checkSound(out, in, want, r);
            });
  }
}

void vtrvRows(std::vector<Row>& rows) {
  const CfCase cases[] = {
      {"no flag", 0x00u, 0, {}},
      {"inter-channel sync", 0x01u, 0, {}},
      {"a fifth up, mode 0", 0x02u, 0, {kFifth, 1.0}},
      {"a fifth up, mode 1", 0x02u, 1, {kFifth, 1.0}},
      {"a fifth up, mode 2", 0x02u, 2, {kFifth, 1.0}},
      {"a fifth up, mode 7 (spectral)", 0x02u, 7, {kFifth, 1.0}},
      {"voiced/unvoiced remix slots", 0x04u, 0, {}},
      {"shape invariant", 0x08u, 0, {}},
      {"envelope kept", 0x10u, 0, {}},
      {"envelope kept, a fifth up", 0x12u, 2, {kFifth, 1.0}},
      {"envelope kept, remix slots", 0x14u, 0, {}},
      {"preroll", 0x20u, 0, {}},
      {"inter-channel sync, a fifth up, mode 2", 0x03u, 2, {kFifth, 1.0}},
      {"twice as long", 0x00u, 0, {0.0, 2.0}},
  };
  for (const CfCase& c : cases) {
    crossed(rows, flagWords("vtrv_init_cf_transform/9", c.flags),
            std::string("vtrv_init_cf_transform ") + c.what,
            [c](Report& r, int channels, int block) {
              streamTone(
                  r, channels, block, 44100,
                  [&] {
                    return vtrv_init_cf_transform(channels, kWindow, 1, 44100, 1.0, kOversampling,
                                                  256, c.flags, c.mode);
                  },
                  c.change, SoundWanted{});
            });
  }
  crossed(rows, "vtrv_init_cf_transform/9",
          "vtrv_init_cf_transform without transposition options refuses a transposition",
          [](Report& r, int channels, int block) {
            refusesTransposition(r, channels, block, [&] {
              return vtrv_init_cf_transform(channels, kWindow, 1, 44100, 1.0, kOversampling, 256,
                                            0x00u, 0);
            });
          });
}

// What a mix of the tone with the resonant noise must be: the tone's length and pitch, at a
// level that the noise's spectrum sets.
SoundWanted mixed() {
  SoundWanted want;
  want.minLevelDb = -60.0;
  want.maxLevelDb = 40.0;
  return want;
}

// Cross synthesis of the tone and the resonant noise: the product of their amplitude spectra
// with the tone's frequencies keeps the tone's pitch.
void crossRows(std::vector<Row>& rows) {
  struct Case {
    const char* entry;
    int flags;
    bool variant;
  };
  const Case cases[] = {
      {"trv_init_crossX/15", 0, false}, {"trv_init_crossX/15", 1, false},
      {"trv_init_crossX/15", 2, false}, {"trv_init_crossX/15", 3, false},
      {"trv_init_crossX/15", 4, false}, {"vtrv_init_crossX/15", 0, true},
      {"vtrv_init_crossX/15", 1, true}, {"vtrv_init_crossX/15", 2, true},
      {"vtrv_init_crossX/15", 4, true},
  };
  for (const Case& c : cases) {
    const auto make = [c](int channels) {
      return (c.variant ? vtrv_init_crossX : trv_init_crossX)(channels, kWindow, kWindow, 1, 44100,
                                                              kOversampling, 0.0, 0.0, 1.0, 0.0,
                                                              1.0, 1.0, 256, 0.3, c.flags);
    };
    crossed(rows, flagWords(c.entry, static_cast<unsigned>(c.flags)),
            std::string(c.variant ? "vtrv_init_crossX" : "trv_init_crossX") + " flags " +
                std::to_string(c.flags),
            [make](Report& r, int channels, int block) {
              streamTone(
                  r, channels, block, 44100, [&] { return make(channels); }, Change{}, mixed(),
                  true);
            });
  }
  crossed(rows, "trv_init_crossX/15", "trv_init_crossX refuses a transposition",
          [](Report& r, int channels, int block) {
            refusesTransposition(
                r, channels, block,
                [&] {
                  return trv_init_crossX(channels, kWindow, kWindow, 1, 44100, kOversampling, 0.0,
                                         0.0, 1.0, 0.0, 1.0, 1.0, 256, 0.3, 0);
                },
                true, mixed());
          });
}

// Source-filter synthesis: the tone through the envelope of the resonant noise keeps the
// tone's pitch. An LPC filter gives envelopes of the window's size, which the mixer multiplies
// bin by bin with the source's spectra: its rows take an FFT of the window's size ("-Np0"), and
// with a doubled FFT the set-up refuses, leaving a text that says what an LPC filter needs.
void sourceFilterRows(std::vector<Row>& rows) {
  struct Case {
    const char* what;
    int form;  // 0 records by reference, 1 C++ overload, 2 C form
    int selector;
    int source;  // 0 none, 1 true envelope, 2 LPC
    bool trueEnvelope;
    bool factors;
    int fftDoublings;
    bool refused;
  };
  const Case cases[] = {
      {"mul, LPC filter", 0, 2, 0, false, false, 0, false},
      {"amul, true-envelope filter, factors", 0, 0, 0, true, true, 1, false},
      {"pmul, true-envelope source and filter", 0, 1, 1, true, false, 1, false},
      {"mul, LPC source, true-envelope filter", 0, 2, 2, true, true, 1, false},
      {"mul, true-envelope source, LPC filter", 0, 2, 1, false, false, 0, false},
      {"C++ overload, amul, LPC filter", 1, 0, 0, false, false, 0, false},
      {"C form, mul, true-envelope source and filter", 2, 2, 1, true, true, 1, false},
      {"C form, pmul, LPC filter", 2, 1, 0, false, false, 0, false},
      {"mul, LPC filter, FFT twice the window", 0, 2, 0, false, false, 1, true},
      {"C form, mul, LPC filter, FFT twice the window", 2, 2, 0, false, false, 1, true},
  };
  for (const Case& c : cases) {
    const char* entry = c.form == 0   ? "init_source_filter/12"
                        : c.form == 1 ? "trv_init_source_filter/12(c++)"
                                      : "trv_init_source_filter/12";
    crossed(rows, entry, std::string("source filter ") + c.what + (c.refused ? " is refused" : ""),
            [c](Report& r, int channels, int block) {
              const EnvelopeParams filter{c.trueEnvelope, 2000.0, 0.5, 30};
              const SourceRescalingParams source{c.source == 1, 500.0, 0.25, 24, 1.0, 1.0, false};
              const RescalingFactors factors{1.0, 1.0};
              const SourceRescalingParams* s = c.source != 0 ? &source : nullptr;
              const RescalingFactors* f = c.factors ? &factors : nullptr;
              const auto make = [&]() -> void* {
                const auto selector = static_cast<FilterFeatureSelectorE>(c.selector);
                if (c.form == 0) {
                  return init_source_filter(channels, kWindow, kWindow, c.fftDoublings, 44100,
                                            kOversampling, selector, s, filter, f, 256, false);
                }
                if (c.form == 1) {
                  return trv_2_99_115::trv_init_source_filter(channels, kWindow, kWindow,
                                                              c.fftDoublings, 44100, kOversampling,
                                                              selector, s, filter, f, 256, false);
                }
                return ::trv_init_source_filter(channels, kWindow, kWindow, c.fftDoublings, 44100,
                                                kOversampling, c.selector, s, &filter, f, 256, 0);
              };
              if (!c.refused) {
                streamTone(r, channels, block, 44100, make, Change{}, mixed(), true);
                return;
              }
              // Another refusal first, so that the text read after this one is its own.
              ::trv_init_source_filter(channels, kWindow, kWindow, 0, 44100, kOversampling, 0,
                                       nullptr, nullptr, nullptr, 256, 0);
              checkRefused(make(), {"LPC filter", "fftSize 0"}, r);
            });
  }
}

void resampleRows(std::vector<Row>& rows) {
  for (int outputRate : {22050, 48000, 32000}) {
    crossed(rows, "initResample/5", "initResample to " + std::to_string(outputRate) + " Hz",
            [outputRate](Report& r, int channels, int block) {
              SoundWanted want = atRate(outputRate);
              want.frameStep = 256.0;
              streamTone(
                  r, channels, block, 44100,
                  [&] {
                    return static_cast<void*>(initResample(channels, 256, 44100, outputRate, 50));
                  },
                  Change{0.0, 1.0, -500.0}, want);
            });
  }
}

}  // namespace

std::vector<Row> transformRows() {
  std::vector<Row> rows;
  initTransformRows(rows);
  curveRows(rows);
  ownAttackRows(rows);
  vomtrelRows(rows);
  cfTransformRows(rows);
  cfRecordRows(rows);
  transposeRows(rows);
  vtrvRows(rows);
  crossRows(rows);
  sourceFilterRows(rows);
  resampleRows(rows);
  return rows;
}

}  // namespace stream_table
