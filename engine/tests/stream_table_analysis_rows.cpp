// The rows of the analyses (transients, f0, multi-analysis), of the frame API (spectral frames
// out of an analysis handle into a synthesis handle) and of the reference-noise cleaning. An
// analysis row wants as many frames or records as the sound holds frame steps (within a step),
// finite values, the tone's f0 where it estimates one and its onset where it detects transients.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/api/frame/frame_api.h"
#include "engine/api/stream/stream_spectral.h"
#include "engine/api/trv_c_api.h"
#include "engine/public/trv_errors.h"
#include "engine/public/trv_setup.h"
#include "engine/public/trv_stream.h"
#include "engine/tests/stream_table.h"

namespace stream_table {

namespace {

using namespace trv_2_99_115;

// Where the tone of the transient rows starts.
constexpr double kOnsetSeconds = 0.25;

// Rows of `what` for every channel count and block size; with `awaiting`, rows of a fault
// still to be mended.
template <class Body>
void analysisCrossed(std::vector<Row>& rows, const std::string& covers, const std::string& what,
                     Body body, const std::string& awaiting = {}) {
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

template <class Info>
bool recordsDrained(TRV_handleS* h, std::vector<Info>& into, Report& r) {
  Info buffer[64];
  for (;;) {
    const int n = getOutput(h, buffer, 64);
    if (n < 0) {
      r.fail("getOutput of records failed: " + errorText());
      return false;
    }
    if (n == 0) return true;
    into.insert(into.end(), buffer, buffer + n);
  }
}

// Records and frames taken out of an analysis handle while it streams.
struct Taken {
  std::vector<F0Info> f0;
  std::vector<TransientInfo> transients;
  std::vector<VufInfo> vuf;
  int spectrumGroups = 0;
  int envelopeGroups = 0;
  bool spectrumEmpty = false;    // a spectral frame without data
  bool envelopeEmpty = false;    // an envelope frame without data
  bool framesNotFinite = false;  // a frame with a value that is not finite
  bool envelopeAllZero = true;
};

// What a row takes out of its handle after each block.
struct Takes {
  bool f0 = false;
  bool transients = false;
  bool vuf = false;
  bool spectrum = false;
  bool envelope = false;
};

bool finiteFrame(const DataFrame* f) {
  const auto& amp = getAmp<float>(f);
  for (int k = 0; k < amp.size(); ++k) {
    if (!std::isfinite(amp[k])) return false;
  }
  return true;
}

// Takes everything `takes` names out of the handle; false after a failure.
bool takeOut(TRV_handleS* h, int channels, const Takes& takes, Taken& t, Report& r) {
  if (takes.f0 && !recordsDrained(h, t.f0, r)) return false;
  if (takes.transients && !recordsDrained(h, t.transients, r)) return false;
  if (takes.vuf && !recordsDrained(h, t.vuf, r)) return false;
  std::vector<DataFrame*> frames(static_cast<std::size_t>(channels));
  for (DataFrame*& f : frames) f = createDataFrame();
  for (int which = 0; which < 2; ++which) {
    const bool spectrum = which == 0;
    if (!(spectrum ? takes.spectrum : takes.envelope)) continue;
    for (;;) {
      const int n = spectrum ? getSpectralOutput(h, frames.data(), 1)
                             : getEnvelopeOutput(h, frames.data(), 1);
      if (n <= 0) break;
      (spectrum ? t.spectrumGroups : t.envelopeGroups) += n;
      for (DataFrame* f : frames) {
        const auto& amp = getAmp<float>(f);
        if (amp.size() == 0) (spectrum ? t.spectrumEmpty : t.envelopeEmpty) = true;
        if (!finiteFrame(f)) t.framesNotFinite = true;
        if (!spectrum) {
          for (int k = 0; k < amp.size(); ++k) {
            if (amp[k] != 0.0f) t.envelopeAllZero = false;
          }
        }
      }
    }
  }
  for (DataFrame* f : frames) destroyDataFrame(f);
  return true;
}

// Streams `in` through an analysis handle with `process` and `finish`, taking the output after
// every block and after every finish call; releases the handle.
Taken streamAnalysis(TRV_handleS* h, const Sound& in, int block, const Takes& takes, Report& r) {
  Taken t;
  const int frames = in.frames();
  for (int at = 0; at < frames; at += block) {
    const int n = std::min(block, frames - at);
    if (process(h, in.samples.data() + at * in.channels, n) < 0) {
      r.fail("process failed at frame " + std::to_string(at) + ": " + errorText());
      deinit(h);
      return t;
    }
    if (!takeOut(h, in.channels, takes, t, r)) {
      deinit(h);
      return t;
    }
  }
  for (int round = 0;; ++round) {
    const int level = finish(h, 0);
    if (level < 0) {
      r.fail("finish failed: " + errorText());
      break;
    }
    const std::size_t before = t.f0.size() + t.transients.size() + t.vuf.size() +
                               static_cast<std::size_t>(t.spectrumGroups + t.envelopeGroups);
    if (!takeOut(h, in.channels, takes, t, r)) break;
    const std::size_t after = t.f0.size() + t.transients.size() + t.vuf.size() +
                              static_cast<std::size_t>(t.spectrumGroups + t.envelopeGroups);
    if (level == 0 && after == before) break;
    if (round == 100000) {
      r.fail("finish never reached level 0");
      break;
    }
  }
  deinit(h);
  return t;
}

// The frames an analysis delivers per channel for kSeconds of sound at one frame every `step`
// seconds: one at every step from the first sample to the last, within a step at either end.
void checkCount(const char* what, int count, double step, Report& r) {
  const double expected = kSeconds / step + 1.0;
  r.note(std::string(what) + " " + std::to_string(count) + " (expected " +
         std::to_string(expected) + " +- 1.5)");
  if (std::fabs(count - expected) > 1.5) {
    r.fail(std::string(what) + ": " + std::to_string(count) + ", expected " +
           std::to_string(expected) + " within a frame step at either end");
  }
}

// f0 records: every channel covered step by step to the end, finite, the tone's f0 where the
// window lies inside the tone.
void checkF0(const std::vector<F0Info>& records, int channels, double step, double window,
             double toneStart, Report& r) {
  for (int c = 0; c < channels; ++c) {
    int count = 0;
    int inside = 0;
    double last = -1.0;
    for (const F0Info& f : records) {
      if (f.channel != c) {
        if (f.channel < 0 || f.channel >= channels) {
          r.fail("an f0 record of channel " + std::to_string(f.channel));
          return;
        }
        continue;
      }
      ++count;
      if (!std::isfinite(f.time) || !std::isfinite(f.f0) || f.time < last) {
        r.fail("an f0 record out of order or not finite at " + std::to_string(f.time));
        return;
      }
      last = f.time;
      if (f.time > toneStart + window && f.time < kSeconds - window) {
        ++inside;
        if (std::fabs(f.f0 - kToneHz) > kToneHz * 0.02) {
          r.fail("f0 " + std::to_string(f.f0) + " Hz at " + std::to_string(f.time) + " s");
          return;
        }
      }
    }
    if (c == 0) checkCount("f0 records", count, step, r);
    if (inside < 3) r.fail("too few f0 records inside the tone: " + std::to_string(inside));
  }
}

// Transient records: finite, of existing channels, and in every channel one at the onset.
void checkTransients(const std::vector<TransientInfo>& records, int channels, double window,
                     Report& r) {
  r.note(std::to_string(records.size()) + " transient records");
  std::vector<bool> atOnset(static_cast<std::size_t>(channels), false);
  for (const TransientInfo& t : records) {
    if (t.channel < 0 || t.channel >= channels || !std::isfinite(t.time) ||
        !std::isfinite(t.start) || !std::isfinite(t.end) || !std::isfinite(t.relEnergyDiff) ||
        !std::isfinite(t.relMaxAmp)) {
      r.fail("a transient record of channel " + std::to_string(t.channel) + " at " +
             std::to_string(t.time) + " is not valid");
      return;
    }
    if (std::fabs(t.time - kOnsetSeconds) < window)
      atOnset[static_cast<std::size_t>(t.channel)] = true;
  }
  for (int c = 0; c < channels; ++c) {
    if (!atOnset[static_cast<std::size_t>(c)]) {
      r.fail("no transient at the onset in channel " + std::to_string(c));
    }
  }
}

// f0 records of a pitched-percussion analysis of the onset tone: in every channel one note,
// stamped with the onset (within a window), with the tone's f0.
void checkNotes(const std::vector<F0Info>& records, int channels, double window, Report& r) {
  r.note(std::to_string(records.size()) + " f0 records");
  std::vector<int> notes(static_cast<std::size_t>(channels), 0);
  for (const F0Info& f : records) {
    if (f.channel < 0 || f.channel >= channels || !std::isfinite(f.time) || !std::isfinite(f.f0)) {
      r.fail("an f0 record of channel " + std::to_string(f.channel) + " at " +
             std::to_string(f.time) + " is not valid");
      return;
    }
    r.note("channel " + std::to_string(f.channel) + ": " + std::to_string(f.f0) + " Hz at " +
           std::to_string(f.time) + " s");
    if (std::fabs(f.time - kOnsetSeconds) > window) {
      r.fail("a note at " + std::to_string(f.time) + " s, away from the onset");
    } else if (std::fabs(f.f0 - kToneHz) > kToneHz * 0.01) {
      r.fail("a note of " + std::to_string(f.f0) + " Hz");
    }
    ++notes[static_cast<std::size_t>(f.channel)];
  }
  for (int c = 0; c < channels; ++c) {
    if (notes[static_cast<std::size_t>(c)] != 1) {
      r.fail(std::to_string(notes[static_cast<std::size_t>(c)]) + " notes in channel " +
             std::to_string(c));
    }
  }
}

void transientRows(std::vector<Row>& rows) {
  // Band limits: 8000 Hz puts the analysis at 17600 Hz behind a front end, 20000 Hz keeps it at
  // 44100 Hz.
  for (double band : {8000.0, 20000.0}) {
    const std::string at = band < 10000.0 ? " behind a front end" : " at the input rate";
    analysisCrossed(rows, "initTransdetect/15", "initTransdetect" + at,
                    [band](Report& r, int channels, int block) {
                      TRV_handleS* h = initTransdetect(channels, 2048, 0, 44100, 4.0, 1.4, 2.5, 0.1,
                                                       0.2, 0.0, band, 10, 5, 1, 0.05);
                      if (h == nullptr) {
                        r.fail("the set-up returned null: " + errorText());
                        return;
                      }
                      Takes takes;
                      takes.transients = true;
                      const Taken t = streamAnalysis(
                          h, tone(channels, 44100, kSeconds, kOnsetSeconds), block, takes, r);
                      if (!r.failed()) checkTransients(t.transients, channels, 0.05, r);
                    });
  }
  // The pitch and transient analysis: f0 limit 1000 Hz and band 3000 Hz run at 6600 Hz behind a
  // front end, a band of 20000 Hz at the input rate. The tone starts out of silence at
  // kOnsetSeconds: one note, whose f0 is taken from the 0.2 s after its onset, by the strongest
  // peak (first form) or by the fit of three partials (second form).
  for (double band : {3000.0, 20000.0}) {
    const std::string at = band < 10000.0 ? " behind a front end" : " at the input rate";
    for (int form : {20, 29}) {
      const std::string entry = "initPitchPerc/" + std::to_string(form);
      analysisCrossed(rows, entry, entry + at, [band, form](Report& r, int channels, int block) {
        std::vector<double> partials = {1.0, 2.0, 3.0};
        std::vector<double> weights = {1.0, 0.5};
        TRV_handleS* h =
            form == 20 ? initPitchPerc(channels, 2048, 1, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 100.0,
                                       band, 10, 5, 1, 50.0, 1000.0, 0.2, 0.3, 0.0, 0.05)
                       : initPitchPerc(channels, 2048, 1, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 100.0,
                                       band, 10, 5, 1, 0.4, 0.05, -1.0, 2.0, 1.0, 50.0, 1000.0,
                                       2000.0, 0.2, -1.0, 0.3, partials, weights, 1.0, 0.2);
        if (h == nullptr) {
          r.fail("the set-up returned null: " + errorText());
          return;
        }
        set_td_thresholds(h, 0.05, 0.1);
        Takes takes;
        takes.f0 = true;
        const Taken t =
            streamAnalysis(h, tone(channels, 44100, kSeconds, kOnsetSeconds), block, takes, r);
        if (r.failed()) return;
        const double rate = band < 10000.0 ? std::trunc(2.2 * band) : 44100.0;
        const double window = std::max(10.0, std::trunc(rate * 2048 / 44100)) / rate;
        checkNotes(t.f0, channels, window, r);
      });
    }
  }
}

void f0Rows(std::vector<Row>& rows) {
  // Highest frequency 4000 Hz: 8800 Hz behind a front end; 20000 Hz: the input rate.
  for (double highest : {4000.0, 20000.0}) {
    const std::string at = highest < 10000.0 ? " behind a front end" : " at the input rate";
    analysisCrossed(rows, "initF0Estimate/13", "initF0Estimate" + at,
                    [highest](Report& r, int channels, int block) {
                      TRV_handleS* h = initF0Estimate(channels, 2048, 1, 44100, 4.0, 2, 80.0, 800.0,
                                                      highest, 50.0, 0.26, 0.14, 40.0);
                      if (h == nullptr) {
                        r.fail("the set-up returned null: " + errorText());
                        return;
                      }
                      Takes takes;
                      takes.f0 = true;
                      const Taken t = streamAnalysis(h, tone(channels, 44100), block, takes, r);
                      if (r.failed()) return;
                      const double rate = highest < 10000.0 ? std::trunc(2.2 * highest) : 44100.0;
                      const double window = std::trunc(rate * 2048 / 44100) / rate;
                      checkF0(t.f0, channels, window / 4.0, window, 0.0, r);
                    });
  }
  // fftSize counts doublings of the window's power of two: a size in its place is refused before
  // any engine starts, as the set-ups refuse their arguments (TRVError), with a text that names
  // the call, the argument and the range.
  rows.emplace_back(
      "initF0Estimate/13", "initF0Estimate refuses an FFT size for doublings", [](Report& r) {
        try {
          TRV_handleS* h = initF0Estimate(1, 2048, 2048, 44100, 4.0, 2, 80.0, 800.0, 4000.0, 50.0,
                                          0.26, 0.14, 40.0);
          if (h != nullptr) deinit(h);
          r.fail("the set-up took fftSize 2048");
        } catch (const TRVError& e) {
          const std::string text = e.what();
          if (text.find("initF0Estimate: fftSize 2048 is outside 0 to 8") == std::string::npos ||
              text.find("doublings") == std::string::npos) {
            r.fail("refused with the text \"" + text + "\"");
          }
        }
      });
}

// The analyses of a multi-analysis handle.
struct MultiCase {
  const char* what;
  bool spectrum;
  int spectrumEnvelope;  // -1 none, else the envelope type delivered with the spectrum
  bool spectrumTransients;
  bool spectrumVuf;
  bool transients;
  bool f0;
  bool vuf;
  int envelope;  // -1 none, else the type of the envelope engine
  int processingRate;
  double history = -1.0;  // of the transient detection
};

constexpr int kMultiWindow = 1024;

AnaSyntCommonParams commonParams(int channels, int processingRate, int transpositionMode,
                                 bool synthesisRemix) {
  AnaSyntCommonParams common{};
  common.windowType = 2;
  common.windowSize = kMultiWindow;
  common.oversamplingSteps = 1;
  common.inputRate = 44100;
  common.processingRate = processingRate;
  common.channels = channels;
  common.transpositionMode = transpositionMode;
  common.synthesisRemix = synthesisRemix;
  return common;
}

void runMulti(const MultiCase& c, int channels, int block, Report& r) {
  const AnaSyntCommonParams common = commonParams(channels, c.processingRate, 3, false);
  TransDetectParams td = transientParams();
  td.history = c.history;
  const VufParams vuf{-4.0, 6.0, 0.3, 4000.0, 12000.0, 1.0};
  const MA_EnvelopeParams spectrumEnvelope{2.0,   513,  c.spectrumEnvelope, false, false,
                                           false, false};
  const MA_EnvelopeParams envelope{2.0, 513, c.envelope, false, false, false, false};
  SpectrumParams spectrum{};
  spectrum.vufFrequency = -1.0;
  if (c.spectrumEnvelope >= 0) spectrum.envelopeParams = &spectrumEnvelope;
  if (c.spectrumTransients) spectrum.transDetect = &td;
  if (c.spectrumVuf) spectrum.vufParams = &vuf;
  const F0Params f0{50.0, 1000.0, 5000.0, 1.0, 0.0, 0.0, 0.0, 1, 1, false};
  TRV_handleS* h = initMultiZuzorors(
      common, 4.0, c.spectrum ? &spectrum : nullptr, c.transients ? &td : nullptr,
      c.f0 ? &f0 : nullptr, c.vuf ? &vuf : nullptr, c.envelope >= 0 ? &envelope : nullptr, 0.0);
  if (h == nullptr) {
    r.fail("the set-up returned null: " + errorText());
    return;
  }
  Takes takes;
  takes.spectrum = c.spectrum;
  takes.envelope = c.envelope >= 0;
  takes.f0 = c.f0;
  takes.transients = c.transients;
  takes.vuf = c.vuf;
  const Taken t = streamAnalysis(
      h, tone(channels, 44100, kSeconds, c.transients ? kOnsetSeconds : 0.0), block, takes, r);
  if (r.failed()) return;
  const double rate = c.processingRate > 0 ? c.processingRate : 44100.0;
  const double window = std::trunc(rate * kMultiWindow / 44100) / rate;
  const double step = window / 4.0;
  if (c.spectrum) {
    checkCount("spectral frames", t.spectrumGroups, step, r);
    if (t.spectrumEmpty) r.fail("a spectral frame without data");
  }
  if (c.envelope >= 0) {
    checkCount("envelope frames", t.envelopeGroups, step, r);
    if (t.envelopeEmpty || t.envelopeAllZero) r.fail("envelope frames without an envelope");
  }
  if (t.framesNotFinite) r.fail("a frame holds a value that is not finite");
  if (c.f0) checkF0(t.f0, channels, step, window, c.transients ? kOnsetSeconds : 0.0, r);
  if (c.transients) checkTransients(t.transients, channels, 0.05, r);
  if (c.vuf) {
    int count = 0;
    for (const VufInfo& v : t.vuf) {
      if (v.channel == 0) ++count;
      if (v.channel < 0 || v.channel >= channels || !std::isfinite(v.vuf) || v.vuf < 0.0f) {
        r.fail("a voiced/unvoiced record of channel " + std::to_string(v.channel) + " holds " +
               std::to_string(v.vuf));
        break;
      }
    }
    checkCount("voiced/unvoiced records", count, step, r);
  }
}

void multiRows(std::vector<Row>& rows) {
  const MultiCase cases[] = {
      {"spectrum", true, -1, false, false, false, false, false, -1, 0},
      {"spectrum with a true envelope", true, 0, false, false, false, false, false, -1, 0},
      {"spectrum with an LPC envelope", true, 2, false, false, false, false, false, -1, 0},
      {"spectrum with transients and voicing", true, -1, true, true, false, false, false, -1, 0},
      {"transients", false, -1, false, false, true, false, false, -1, 0},
      {"f0", false, -1, false, false, false, true, false, -1, 0},
      {"voiced/unvoiced frequency", false, -1, false, false, false, false, true, -1, 0},
      {"true envelope", false, -1, false, false, false, false, false, 0, 0},
      {"inverse true envelope", false, -1, false, false, false, false, false, 1, 0},
      {"LPC envelope", false, -1, false, false, false, false, false, 2, 0},
      {"inverse LPC envelope", false, -1, false, false, false, false, false, 3, 0},
      {"spectrum and f0", true, -1, false, false, false, true, false, -1, 0},
      {"spectrum and transients", true, -1, false, false, true, false, false, -1, 0},
      {"spectrum and voiced/unvoiced frequency", true, -1, false, false, false, false, true, -1, 0},
      {"spectrum and true envelope", true, -1, false, false, false, false, false, 0, 0},
      {"spectrum and inverse true envelope", true, -1, false, false, false, false, false, 1, 0},
      {"spectrum and LPC envelope", true, -1, false, false, false, false, false, 2, 0},
      {"spectrum and inverse LPC envelope", true, -1, false, false, false, false, false, 3, 0},
      {"f0 and LPC envelope", false, -1, false, false, false, true, false, 2, 0},
      {"transients and voiced/unvoiced frequency", false, -1, false, false, true, false, true, -1,
       0},
      {"all five", true, 2, false, false, true, true, true, 2, 0},
      {"spectrum and f0 at 22050 Hz", true, -1, false, false, false, true, false, -1, 22050},
  };
  for (const MultiCase& c : cases) {
    analysisCrossed(rows, "initMultiZuzorors/8", std::string("initMultiZuzorors ") + c.what,
                    [c](Report& r, int channels, int block) { runMulti(c, channels, block, r); });
  }
  // A history shorter than a quarter window starts with the first frame's own column.
  const MultiCase shortHistory{
      "transients with a history of 0.5", false, -1, false, false, true, false, false, -1, 0, 0.5};
  rows.emplace_back("initMultiZuzorors/8",
                    "initMultiZuzorors transients with a history of 0.5, 1 ch, blocks of 256",
                    [shortHistory](Report& r) { runMulti(shortHistory, 1, 256, r); });
}

// Spectral frames of a spectrum analysis resynthesised by a synthesis handle, each group
// handed over by `form`: 0 processSpectralInput, 1 processSpectralFrame with a count, 2 without
// one; transposed by `cents` with setPitchTransposition. With `envelope` an LPC envelope engine
// runs beside the spectrum and its frames are taken too.
void runFrames(int form, double cents, bool envelope, int channels, int block, Report& r) {
  // Spectral-domain transposition by the synthesis, which takes the remix controls.
  const AnaSyntCommonParams common = commonParams(channels, 0, 2, true);
  const MA_EnvelopeParams keep{2.0, 513, 0, false, false, false, false};
  const MA_EnvelopeParams lpc{2.0, 513, 2, false, false, false, false};
  SpectrumParams spectrum{};
  spectrum.vufFrequency = -1.0;
  spectrum.envelopeParams = &keep;
  TRV_handleS* analysis = initMultiZuzorors(common, 4.0, &spectrum, nullptr, nullptr, nullptr,
                                            envelope ? &lpc : nullptr, 0.0);
  TRV_handleS* synthesis = initSynthesis(common, nullptr, nullptr, 0.0);
  if (analysis == nullptr || synthesis == nullptr) {
    r.fail("a set-up returned null: " + errorText());
    deinit(analysis);
    deinit(synthesis);
    return;
  }
  const Sound in = tone(channels, 44100);
  std::vector<DataFrame*> frames(static_cast<std::size_t>(channels));
  for (DataFrame*& f : frames) f = createDataFrame();
  std::vector<float> out;
  std::vector<float> chunk(static_cast<std::size_t>(1024 * channels));
  Taken envelopes;
  Takes envelopeTakes;
  envelopeTakes.envelope = envelope;
  // Hands every ready group of spectral frames to the synthesis and reads its sound.
  auto handOver = [&]() {
    for (;;) {
      const int n = getSpectralOutput(analysis, frames.data(), 1);
      if (n <= 0) break;
      for (DataFrame* f : frames) setPitchTransposition(synthesis, f, cents, cents);
      const DataFrame** group = const_cast<const DataFrame**>(frames.data());
      const int level = form == 0   ? processSpectralInput(synthesis, group, 1)
                        : form == 1 ? processSpectralFrame(synthesis, group, 1, -1.0)
                                    : processSpectralFrame(synthesis, group, -1.0);
      if (level < 0) {
        r.fail("the frame input failed: " + errorText());
        return false;
      }
      for (;;) {
        const int got = getOutput(synthesis, chunk.data(), 1024);
        if (got <= 0) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + got * channels);
      }
    }
    return takeOut(analysis, channels, envelopeTakes, envelopes, r);
  };
  bool ok = true;
  for (int at = 0; ok && at < in.frames(); at += block) {
    const int n = std::min(block, in.frames() - at);
    if (process(analysis, in.samples.data() + at * channels, n) < 0) {
      r.fail("process failed: " + errorText());
      ok = false;
    } else {
      ok = handOver();
    }
  }
  for (int round = 0; ok; ++round) {
    const int level = finish(analysis, 0);
    if (level < 0) {
      r.fail("finish of the analysis failed: " + errorText());
      ok = false;
    } else {
      ok = handOver();
      if (level == 0) break;
    }
    if (round == 100000) {
      r.fail("the analysis never reached level 0");
      ok = false;
    }
  }
  for (int round = 0; ok; ++round) {
    const int level = finish(synthesis, 0);
    if (level < 0) {
      r.fail("finish of the synthesis failed: " + errorText());
      ok = false;
      break;
    }
    const std::size_t before = out.size();
    for (;;) {
      const int got = getOutput(synthesis, chunk.data(), 1024);
      if (got <= 0) break;
      out.insert(out.end(), chunk.begin(), chunk.begin() + got * channels);
    }
    if (level == 0 && out.size() == before) break;
    if (round == 100000) {
      r.fail("the synthesis never reached level 0");
      ok = false;
    }
  }
  for (DataFrame* f : frames) destroyDataFrame(f);
  deinit(analysis);
  deinit(synthesis);
  if (!ok) return;
  if (envelope) {
    checkCount("envelope frames", envelopes.envelopeGroups, kMultiWindow / 4.0 / 44100, r);
    if (envelopes.envelopeEmpty || envelopes.envelopeAllZero || envelopes.framesNotFinite) {
      r.fail("envelope frames without a finite envelope");
    }
  }
  SoundWanted want;
  want.channels = channels;
  want.frames = in.frames();
  want.frameStep = kMultiWindow / 4.0;
  want.pitchHz = kToneHz * std::pow(2.0, cents / 1200.0);
  checkSound(out, in, want, r);
}

void frameRows(std::vector<Row>& rows) {
  struct Case {
    const char* covers;
    const char* what;
    int form;
    double cents;
    bool envelope;
  };
  const Case cases[] = {
      {"processSpectralInput/3 getSpectralOutput/3 initSynthesis/4",
       "spectral frames through processSpectralInput", 0, 0.0, false},
      {"processSpectralInput/3 getSpectralOutput/3 initSynthesis/4",
       "spectral frames through processSpectralInput, a fifth up", 0, 700.0, false},
      {"processSpectralFrame/4 getSpectralOutput/3 initSynthesis/4",
       "spectral frames through processSpectralFrame", 1, 0.0, false},
      {"processSpectralFrame/3 getSpectralOutput/3 initSynthesis/4",
       "spectral frames through processSpectralFrame of one frame, a fifth up", 2, 700.0, false},
      {"processSpectralInput/3 getEnvelopeOutput/3 getSpectralOutput/3 initSynthesis/4",
       "spectral frames with LPC envelope frames beside them", 0, 0.0, true},
  };
  for (const Case& c : cases) {
    analysisCrossed(rows, c.covers, c.what, [c](Report& r, int channels, int block) {
      runFrames(c.form, c.cents, c.envelope, channels, block, r);
    });
  }
}

// Reference-noise cleaning of the tone plus a noise, against that noise; the cleaned tone comes
// at the processing rate.
void cleanRows(std::vector<Row>& rows) {
  for (double highest : {22050.0, 5000.0}) {
    const std::string at = highest < 10000.0 ? " at 11000 Hz" : " at the input rate";
    analysisCrossed(
        rows, "initClean/13", "initClean" + at, [highest](Report& r, int channels, int block) {
          int processingRate = 0;
          TRV_handleS* h = initClean(channels, 512, 512, 44100, 2.0, lf_hanning, highest, channels,
                                     0.5, 4.0, 0.0, 10.0, processingRate);
          if (h == nullptr) {
            r.fail("the set-up returned null: " + errorText());
            return;
          }
          // At 11000 Hz a longer sound holds enough to measure the pitch.
          const double seconds = highest < 10000.0 ? 2.0 : kSeconds;
          const Sound in = tone(channels, 44100, seconds);
          const Sound noise = resonantNoise(channels, 44100, seconds);
          std::vector<short> target(in.samples.size());
          std::vector<short> reference(noise.samples.size());
          for (std::size_t i = 0; i < target.size(); ++i) {
            target[i] =
                static_cast<short>(std::lrint(32767.0 * (in.samples[i] + noise.samples[i])));
            reference[i] = static_cast<short>(std::lrint(32767.0 * noise.samples[i]));
          }
          SoundCalls calls;
          calls.feed = [&](const float* a, const float*, int n) {
            const std::size_t i = static_cast<std::size_t>(a - in.samples.data());
            return trv_process_clean(h, target.data() + i, reference.data() + i, n);
          };
          calls.read = [&](float* out, int n) { return getOutput(h, out, n); };
          calls.finish = [&] { return finish(h, 0); };
          const std::vector<float> out = streamSound(calls, in, nullptr, block, channels, r);
          deinit(h);
          if (r.failed()) return;
          SoundWanted want;
          want.channels = channels;
          want.rate = processingRate;
          want.frames = in.frames() * static_cast<double>(processingRate) / 44100.0;
          want.frameStep = 256.0 * processingRate / 44100.0;
          checkSound(out, in, want, r);
        });
  }
}

}  // namespace

std::vector<Row> analysisRows() {
  std::vector<Row> rows;
  transientRows(rows);
  f0Rows(rows);
  multiRows(rows);
  frameRows(rows);
  cleanRows(rows);
  return rows;
}

}  // namespace stream_table
