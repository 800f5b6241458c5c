// The filters built on the template filter: harmony series, run-length masks, formants (FIFOF
// and FOF, against the closed form of the FOF spectrum) and break points (text and binary), with
// their refused files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/filter_factories.h"
#include "engine/filters/filtre-breakpt.h"
#include "engine/filters/filtre-compressed-gab.h"
#include "engine/filters/filtre-fifof.h"
#include "engine/filters/tests/filter_test_support.h"

namespace {

using namespace filter_test;

using TemplateFactory = Module* (*)(FilterRequest*, std::vector<float>*, std::uint8_t*, bool,
                                    std::int32_t, bool, P_handle*, int, int);

// Common ground of the tests: make builds a filter on a file written by file(), and gain reads
// back its response per bin. Each test starts with an empty template, a clear phase flag and its
// own directory.
class DerivedTemplates : public ::testing::Test {
 protected:
  void SetUp() override { loadEngineMessages(); }

  std::string file(const std::string& bytes) {
    return dir.write("param" + std::to_string(files++), bytes);
  }

  // The filter is always the applying one, so its output frame is its own. F must be the class the
  // factory builds or a base of it, as the cast is not checked. A bad file may already be refused
  // in here, before any run.
  template <class F = Gabarit_Filtre>
  std::unique_ptr<F> make(TemplateFactory factory, const std::string& kind, const std::string& path,
                          DataFrame& in, int combine = eCombineDirect, bool mayGoBack = true) {
    // A list keeps its elements in place as it grows, so request pointers handed to earlier
    // filters stay valid.
    requests.push_back(request(kind, path));
    Module* m =
        factory(&requests.back(), &shared, &phaseFlag, true, combine, mayGoBack, nullptr, 0, 0);
    std::unique_ptr<F> f(static_cast<F*>(m));
    f->connect(&in);
    return f;
  }

  // Needs a non-zero input amplitude in bin k.
  static double gain(const DataFrame& in, const DataFrame& out, int k) {
    return out.mAmp[k] / in.mAmp[k];
  }

  trv_test::TempDirectory dir;
  std::vector<float> shared;
  std::uint8_t phaseFlag = 0;
  std::list<FilterRequest> requests;
  int files = 0;
  trv_test::PrintCapture quiet;
};

// Float32 values as bytes.
std::string floats(const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// The log-linear interpolation of points (frequency, amplitude) at f; the last amplitude above
// the last point.
double logLinear(const std::vector<std::pair<double, double>>& points, double f) {
  // Needs points in rising frequency with amplitudes above 0. A frequency on a point ends the
  // segment before it (x = 1). Between (1000, 1) and (2000, 0.1), 1500 Hz gives x = 0.5 and
  // sqrt(0.1) = 0.316.
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (f <= points[i].first) {
      const auto& [f0, a0] = points[i - 1];
      const auto& [f1, a1] = points[i];
      const double x = (f - f0) / (f1 - f0);
      return std::exp((1 - x) * std::log(a0) + x * std::log(a1));
    }
  }
  return points.back().second;
}

// ---- harmony

TEST_F(DerivedTemplates, AHarmonySeriesIsLaidOnItsHarmonicsAndResampled) {
  const double f0 = 1000.0;
  const int L = 22;  // floor(22050 / 1000)
  // The frame is its time, format 1 and f0, followed by one amplitude per harmonic.
  std::vector<float> frame = {0.0f, 1.0f, static_cast<float>(f0)};
  std::vector<std::pair<double, double>> points = {{0.0, 1.0}};
  for (int h = 1; h <= L; ++h) {
    frame.push_back(1.0f / h);
    // The last harmonic counts as lying just above 22050 Hz instead of at 22000, so bins up to
    // Nyquist still interpolate towards it. The cast gives the amplitude as rounded in the file.
    points.push_back({h == L ? kRate / 2 + 1e-5 : h * f0, static_cast<float>(1.0f / h)});
  }
  auto in = spectrumFrame();
  auto f = make(&new_filtre_harmony, "harmony", file(floats(frame)), *in);
  ASSERT_EQ(runAt(*f, *in, 0.5), 0);
  for (int k = 0; k < kBins; ++k) {
    const double want = logLinear(points, k * kBinHz);
    ASSERT_NEAR(gain(*in, *f->mOutput, k), want, 2e-5 * want) << k;
  }
  // Module_Filtre_Mode::run raises the shared phase flag only for filters without this mark.
  EXPECT_TRUE(f->phaseOptional);
}

TEST_F(DerivedTemplates, RefusedHarmonyFrames) {
  struct Case {
    const char* name;
    std::vector<float> values;
    const char* message;
  } cases[] = {
      {"format 4", {0.0f, 4.0f, 1000.0f}, "format other than 1, 2 or 3"},
      {"f0 of 0", {0.0f, 1.0f, 0.0f}, "fundamental frequency of 0"},
      {"f0 above Nyquist", {0.0f, 1.0f, 30000.0f}, "fundamental frequency of 0"},
      {"cut after the time", {0.0f}, "is cut short"},
      // The values the frame holds are named against those its f0 takes.
      {"millions of harmonics announced",
       {0.0f, 1.0f, 0.001f, 1.0f, 1.0f},
       "holds 2 values after its f0, where a sound at 44100 Hz takes 22049998"},
  };
  // The count in the last message follows from single precision: 0.001f is slightly above 0.001,
  // so 22050 / f0 falls just below 22049999 and is cut to 22049998.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = spectrumFrame();
    const std::string path = file(floats(c.values));
    const std::string text = fatalText([&] { make(&new_filtre_harmony, "harmony", path, *in); });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

// ---- compressed templates

TEST_F(DerivedTemplates, RunLengthMasksMultiplyTheSpectrum) {
  struct Case {
    const char* name;
    // Run lengths alternate between 0 and 1, starting with 0, until they cover the 8 bins; the
    // next frame starts with 0 again. {5, 3, 2, 6} is thus 5 zeros and 3 ones, then 2 zeros and 6
    // ones.
    std::vector<std::int16_t> runs;
    std::vector<std::vector<float>> masks;  // one per frame
  } cases[] = {
      {"three runs", {3, 2, 3}, {{0, 0, 0, 1, 1, 0, 0, 0}}},
      {"a zero run switches the value", {0, 8}, {{1, 1, 1, 1, 1, 1, 1, 1}}},
      {"runs that end on the last bin end the frame",
       {5, 3, 2, 6},
       {{0, 0, 0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 1, 1, 1, 1}}},
      {"the file ends: the mask holds",
       {3, 5},
       {{0, 0, 0, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.runs.size() * 2, '\0');
    // An empty vector may return a null pointer, which memcpy must not be given even for 0 bytes.
    if (!c.runs.empty()) std::memcpy(bytes.data(), c.runs.data(), bytes.size());
    auto in = spectrumFrame(8);
    auto f =
        make<COMGab_Filtre>(&new_filtre_comgab, "comgab", file(bytes), *in, eCombineMul, false);
    for (std::size_t frame = 0; frame < c.masks.size(); ++frame) {
      ASSERT_EQ(runAt(*f, *in, 0.1 * frame), 0);
      for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(f->mOutput->mAmp[k], c.masks[frame][k] * in->mAmp[k]) << frame << " " << k;
      }
    }
  }
  auto in = spectrumFrame(8);
  // mayGoBack is left true here, and the refusal is about direction although the file is empty
  // too.
  EXPECT_NE(fatalText([&] {
              make(&new_filtre_comgab, "comgab", file(""), *in, eCombineMul);
            }).find("only move forward"),
            std::string::npos);
}

// A file that is no template of whole frames over the analysis' bins is refused before the
// first frame, naming the frame.
TEST_F(DerivedTemplates, ACompressedTemplateOfOtherBytesIsRefused) {
  const auto shorts = [](std::vector<std::int16_t> runs) {
    std::string bytes(runs.size() * 2, '\0');
    if (!runs.empty()) std::memcpy(bytes.data(), runs.data(), bytes.size());
    return bytes;
  };
  // The text has 8 bytes, an even number, so its length does not give it away. In {8, 0} the first
  // run fills frame 1 and the zero run opens a frame 2 that covers nothing.
  const struct {
    std::string bytes;
    const char* says;
  } cases[] = {
      {"", "holds no frame of run lengths"},
      {"100 413\n", "is a text"},
      {shorts({5, 6, 2, 6}), ", frame 1: its runs cover 11 bins, more than the 8 bins"},
      {shorts({3, 5, 3, -1, 6}), ", frame 2: the run length -1 is negative"},
      {shorts({3, 5, 3, 2}), " ends inside its frame 2, whose runs cover 5 of the 8 bins"},
      {shorts({8, 0}), " ends inside its frame 2, whose runs cover 0 of the 8 bins"},
      {shorts({3, 5}) + std::string(1, '\x02'), "its 5 bytes are no multiple of 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    auto in = spectrumFrame(8);
    const std::string text = fatalText([&] {
      make<COMGab_Filtre>(&new_filtre_comgab, "comgab", file(c.bytes), *in, eCombineMul, false);
    });
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

// ---- formants

// The FOF spectrum magnitude |1/2 (1 + e^-sT)| b^2 / |s (s^2 + b^2)|, s = a + i d, a = pi B,
// b = pi / T, scaled to A at d = 0; in long double.
double fofClosedForm(double f, double fc, double bw, double amp, double T) {
  using C = std::complex<long double>;
  const long double pi = std::acos(-1.0L);
  const long double a = pi * bw;
  const long double b = pi / T;
  // m is the unscaled magnitude at d rad/s from the centre. For a narrow bandwidth, 1 + e^-sT and
  // s^2 + b^2 get small together near d = b, where the extra precision helps. bw must be above 0,
  // or s is 0 at the centre.
  auto m = [&](long double d) {
    const C s(a, d);
    return std::abs(0.5L * (1.0L + std::exp(-s * static_cast<long double>(T)))) * b * b /
           std::abs(s * (s * s + b * b));
  };
  return static_cast<double>(amp * m(2 * pi * (f - fc)) / m(0));
}

TEST_F(DerivedTemplates, FifofTemplatesFollowTheFofSpectrum) {
  // 23 × 43.066 = 990.53 Hz, so that bin 23 samples the very peak of the 0 dB formant, with gain
  // 1.
  const double fc = 23 * kBinHz;  // on bin 23
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::array<double, 3>> formants;  // frequency, dB, bandwidth
  } cases[] = {
      {"one formant of 0 dB on a bin", "0 1\n" + std::to_string(fc) + " 0 80\n", {{fc, 0, 80}}},
      {"a narrow and a wide formant",
       "0 2\n1500 -6 30\n4000 -12 400\n",
       {{1500, -6, 30}, {4000, -12, 400}}},
      {"two equal formants add",
       "0 2\n2000 -3 100\n2000 -3 100\n",
       {{2000, -3, 100}, {2000, -3, 100}}},
      {"no formant", "0 0\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = spectrumFrame();
    auto f = make(&new_filtre_fifof, "fifof", file(c.text), *in);
    ASSERT_EQ(runAt(*f, *in, 0.0), 0);
    for (int k = 0; k < kBins; ++k) {
      // The magnitudes of the formants are summed without regard to phase: two of -3 dB on the
      // same centre give 0.708 + 0.708 = 1.416 there. Without formants the expected gain is 0,
      // where only the absolute 1e-7 leaves room for error.
      double want = 0.0;
      for (const auto& [freq, db, bw] : c.formants) {
        want += fofClosedForm(k * kBinHz, freq, bw, std::pow(10.0, db / 20), 0.002);
      }
      ASSERT_NEAR(gain(*in, *f->mOutput, k), want, 2e-4 * want + 1e-7) << k;
    }
  }
}

TEST_F(DerivedTemplates, FofInterpolatesTheFormantsThemselves) {
  auto in = spectrumFrame();
  auto f = make(&new_filtre_fof, "fof", file("0 1\n500 0 100\n1 1\n700 -20 100\n"), *in);
  for (const double t : {0.0, 0.5}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(runAt(*f, *in, t), 0);
    // Halfway the one peak sits at 600 Hz with 10^-0.5 = 0.316; mixing the two templates instead
    // would show peaks at 500 and 700 Hz.
    const double fc = 500 + 200 * t;
    const double amp = std::pow(10.0, -t);  // 0 dB to -20 dB: -10 dB halfway
    for (int k = 0; k < kBins; ++k) {
      const double want = fofClosedForm(k * kBinHz, fc, 100, amp, 0.002);
      ASSERT_NEAR(gain(*in, *f->mOutput, k), want, 2e-4 * want + 1e-7) << k;
    }
  }
  auto in2 = spectrumFrame();
  EXPECT_NE(fatalText([&] {
              make(&new_filtre_fof, "fof", file("0 1\n500 0 100\n1 2\n700 0 100\n900 0 50\n"),
                   *in2);
            }).find("changes its number of formants at the frame of 1 s, from 1 to 2"),
            std::string::npos);
  // cut holds the path, which the message must name; the second formant lacks its level and
  // bandwidth.
  const std::string cut = file("0 2\n500 0 100\n600\n");
  const std::string text = fatalText([&] { make(&new_filtre_fifof, "fifof", cut, *in2); });
  EXPECT_NE(text.find(cut), std::string::npos) << text;
}

// ---- break points

// Points at 1000 Hz 0 dB and 2000 Hz -20 dB: 1 below 1000 Hz, 0.1 above 2000 Hz, log-linear
// between.
double breakPointGain(double f) {
  // The outer points at 0 and Nyquist make the curve flat outside 1000 to 2000 Hz, since equal
  // amplitudes interpolate to themselves.
  return logLinear({{0, 1.0}, {1000, 1.0}, {2000, 0.1}, {kRate / 2, 0.1}}, f);
}

TEST_F(DerivedTemplates, BreakPointFilesInTextAndBinaryGiveTheSameTemplate) {
  // An 8-byte tag, the time as a float at byte 8, and 8 zero bytes from byte 12 that the next
  // lines fill with layout 0 and a count of 2 as 32-bit integers.
  std::string binary = "BPBINARY" + floats({0.0f}) + std::string(8, '\0');
  const std::int32_t layoutCount[2] = {0, 2};
  std::memcpy(binary.data() + 12, layoutCount, 8);
  binary += floats({1000.0f, 0.0f, 2000.0f, -20.0f});
  const std::string texts[] = {
      "# a comment\n\n0 0 2\n1000 0\n2000 -20   # the end of the frame\n",
      binary,
  };
  for (const std::string& t : texts) {
    auto in = spectrumFrame();
    // Both files go in under the same kind, so the format has to be told from the content.
    auto f = make<Breakpt_Filtre>(&new_filtre_breakpt, "breakpt", file(t), *in);
    ASSERT_EQ(runAt(*f, *in, 0.3), 0);
    EXPECT_EQ(f->fileFormat, t == binary ? 1 : 0);
    for (int k = 0; k < kBins; ++k) {
      ASSERT_NEAR(gain(*in, *f->mOutput, k), breakPointGain(k * kBinHz),
                  2e-5 * breakPointGain(k * kBinHz))
          << k;
    }
  }
}

// Bins at the transparent level (-6 dB here) are left untouched; the others are scaled.
TEST_F(DerivedTemplates, TheTransparentLevelLeavesItsBinsUntouched) {
  // The first line is the transparent level, which only the transp kind expects; substr(3) drops
  // it for the other.
  const std::string text = "-6\n0 0 2 1000 -6 2000 -26\n";
  for (const char* kind : {"breakpt", "breakpt-transp"}) {
    SCOPED_TRACE(kind);
    auto in = spectrumFrame();
    auto f = make(&new_filtre_breakpt, kind,
                  file(std::string(kind) == "breakpt" ? text.substr(3) : text), *in);
    ASSERT_EQ(runAt(*f, *in, 0.3), 0);
    const bool transp = std::string(kind) != "breakpt";
    for (int k = 0; k < kBins; ++k) {
      const double g = std::pow(10.0, -0.3) * breakPointGain(k * kBinHz);  // 6 dB lower
      // Bin 23 at 990.5 Hz is the last one at the level; bin 24 at 1033.6 Hz is already near -6.7
      // dB and gets scaled.
      const bool atLevel = k * kBinHz <= 1000.0;
      ASSERT_NEAR(gain(*in, *f->mOutput, k), transp && atLevel ? 1.0 : g, 1e-3 * g) << k;
    }
  }
}

TEST_F(DerivedTemplates, BreakPointFramesInterpolateAndSeekBack) {
  auto in = spectrumFrame();
  auto f = make(&new_filtre_breakpt, "breakpt",
                file("0 0 1 1000 0\n1 0 1 1000 -20\n2 0 1 1000 -40\n"), *in);
  // 2.5 lies after the last frame, which holds; 0.25 then forces a jump back to the first
  // interval, and 1.0 falls exactly on a frame.
  for (const double t : {0.5, 1.5, 2.5, 0.25, 1.0}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(runAt(*f, *in, t), 0);
    const double want = std::pow(10.0, -std::min(t, 2.0));  // -20 dB per second, geometric
    // One point per frame gives the same gain in each bin, so a sample of the bins is enough.
    for (int k = 0; k < kBins; k += 31) ASSERT_NEAR(gain(*in, *f->mOutput, k), want, 1e-5 * want);
  }
}

TEST_F(DerivedTemplates, RefusedBreakPointFiles) {
  // Announces 3 points, thus 6 floats, but holds only 3 floats: the second point has no level.
  std::string cutBinary = "BPBINARY" + floats({0.0f});
  const std::int32_t lc[2] = {0, 3};
  cutBinary.append(reinterpret_cast<const char*>(lc), 8);
  cutBinary += floats({100.0f, 0.0f, 200.0f});
  struct Case {
    const char* name;
    std::string text;
    double time;
    const char* message;
  } cases[] = {
      {"no point", "0 0 0\n", 0.1, "has no point"},
      {"layout 3", "0 3 1 100 0\n", 0.1, "layout other than 0, 1 or 2"},
      {"layout changes", "0 0 1 100 0\n1 1 1 100 0.5\n", 0.1, "point layout of the break-point"},
      {"binary cut inside a frame", cutBinary, 0.1, "cannot be read at byte"},
      {"text cut inside a frame", "0 0 2 100 0 200\n", 0.1, "line 1: a frame is cut short"},
      // A number is read whole: a decimal comma is not read up to it.
      {"decimal comma", "0 0 1 100 0\n1 0 1 100,5 0\n", 1.5, "line 2: a frame is cut short"},
      {"decreasing time", "1 0 1 100 0\n0.5 0 1 100 0\n", 1.5, "decrease"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = spectrumFrame();
    const std::string path = file(c.text);
    // The run is inside too, as a fault in a later frame may show only once the frame time reaches
    // it.
    const std::string text = fatalText([&] {
      auto f = make(&new_filtre_breakpt, "breakpt", path, *in);
      runAt(*f, *in, c.time);
    });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  // A word after the frame's last point is refused, named with its line.
  auto in = spectrumFrame();
  const std::string text =
      fatalText([&] { make(&new_filtre_breakpt, "breakpt", file("0 0 1 100 0 7\n"), *in); });
  EXPECT_NE(text.find(">, line 1: <7> follows the last point"), std::string::npos) << text;
}

}  // namespace
