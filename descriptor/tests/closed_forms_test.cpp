// The descriptors against closed forms on generated sounds.
#include <gtest/gtest.h>

#include <cmath>

#include "descriptor/algorithms/fourier_transforms.h"
#include "descriptor/api/lld_exception.h"
#include "descriptor/framework/modeling_space.h"
#include "descriptor/framework/preprocessed_audio_signal.h"
#include "descriptor/tests/descriptor_test_support.h"

namespace {

using namespace oscordescriptor;

constexpr int kRate = 44100;
// The window is 0.06 × 44100 = 2646 samples, raised to the odd 2647. The next power of two is
// 4096, and the one padding step doubles it to 8192, so kBin below is about 5.38 Hz.
constexpr int kFft = 8192;  // 0.06 s at 44100 Hz: 2647 samples, padded once
const double kBin = static_cast<double>(kRate) / kFft;

// The values of the frames that lie wholly inside the signal, without the first and last.
std::vector<double> inner(const std::vector<double>& v) {
  // With fewer than three values nothing would be left after trimming, so short input comes back
  // whole. An empty vector stays empty, and a loop over it then checks nothing.
  if (v.size() < 3) return v;
  return std::vector<double>(v.begin() + 1, v.end() - 1);
}

TEST(DescriptorClosedForms, BinCentredSineGivesItsFrequencyAndAmplitude) {
  // A whole number of bins puts the peak exactly on bin 186, about 1001.3 Hz, so the amplitude can
  // be read from that one bin further down.
  const double f = 186 * kBin;
  const double amplitude = 0.5;
  const auto signal = dtest::sine(kRate, kRate, f, amplitude, 0.3);
  const std::string path = dtest::tempPath("sine.wav");
  dtest::writeSound(path, kRate, 1, signal);
  const dtest::Analysis a = dtest::analyseFile(path, dtest::Request{});
  ASSERT_EQ(a.error, "");
  // Without this check the centroid loop below would pass on an empty result.
  ASSERT_GT(a.times.size(), 10u);
  for (double c : inner(a.values[SPECTRAL_CENTROID])) EXPECT_NEAR(c, f, 0.5);

  // The magnitude spectrum shows the amplitude at the sine's bin.
  GlobalSettings s;
  s.inputRate = s.analysisRate = kRate;
  s.maxFrequency = kRate / 2.0;
  s.blockSize = kRate;
  s.reducedBands = defaultReducedBands;
  s.reducedBandCount = defaultReducedBandCount;
  ModelingSpace space(s);
  PreprocessedAudioSignal preprocessed(&space);
  ForwardFourierTransform forward(&space);
  MagnitudeSpectrumAlt magnitude(&space);
  // A slot at 0 instead of -1 marks a variation as in use. It has to be set before initialize,
  // which works out the graph.
  magnitude.variationSlots[0] = 0;
  space.initialize(nullptr, kRate, 0, 0);
  // 2647 samples are exactly one window, so one frame comes out and latest() can only be that
  // frame.
  ASSERT_GT(space.pushSamples(signal.data(), 2647), 0);
  const FrameRef m = space.find<MagnitudeSpectrumAlt>().latest();
  // A real transform of 8192 points has bins 0 to 4096, both ends included, which makes 4097 rows.
  EXPECT_EQ(m.rows, kFft / 2 + 1);
  // The image of the negative frequency leaks a few parts in 1e9 into the bin.
  EXPECT_NEAR(m.data[186], amplitude, amplitude * 1e-7);
}

// Two equal peaks at bins 140 and 420 have their mean at bin 280, about 1507.3 Hz. Each lies 140
// bins from it, so the standard deviation is about 753.7 Hz. Unequal amplitudes would pull the
// mean towards the stronger sine.
TEST(DescriptorClosedForms, TwoEqualSinesGiveMidpointAndHalfDistance) {
  const double f1 = 140 * kBin;
  const double f2 = 420 * kBin;
  auto signal = dtest::sine(kRate, kRate, f1, 0.3);
  const auto second = dtest::sine(kRate, kRate, f2, 0.3, 1.0);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += second[i];
  dtest::Request r;
  r.descriptors = {SPECTRAL_SPREAD, SPECTRAL_CENTROID};
  const dtest::Analysis a = dtest::analyse(signal, kRate, 1, r);
  for (double c : inner(a.values[SPECTRAL_CENTROID])) EXPECT_NEAR(c, 0.5 * (f1 + f2), 0.5);
  for (double s : inner(a.values[SPECTRAL_SPREAD])) EXPECT_NEAR(s, 0.5 * (f2 - f1), 1.0);
}

// A flat spectrum from 0 to 22050 Hz is a uniform distribution. Its mean is 11025 Hz, its standard
// deviation 22050 / sqrt(12) = 44100 / sqrt(48), about 6365 Hz, and 95 percent of it lies below
// 20947.5 Hz.
TEST(DescriptorClosedForms, WhiteNoiseHasFlatSpectrumMoments) {
  const auto noise = dtest::whiteNoise(4 * kRate, 7u, 0.5);
  dtest::Request r;
  r.descriptors = {SPECTRAL_CENTROID, SPECTRAL_SPREAD, SPECTRAL_ROLLOFF};
  const dtest::Analysis a = dtest::analyse(noise, kRate, 1, r);
  // Single noise frames scatter around the closed form, so the median over four seconds is
  // compared, with 2 to 3 percent of tolerance.
  const double centroid = dtest::median(a.values[SPECTRAL_CENTROID]);
  const double spread = dtest::median(a.values[SPECTRAL_SPREAD]);
  const double rolloff = dtest::median(a.values[SPECTRAL_ROLLOFF]);
  EXPECT_NEAR(centroid, kRate / 4.0, 0.02 * kRate / 4.0);
  EXPECT_NEAR(spread, kRate / std::sqrt(48.0), 0.03 * kRate / std::sqrt(48.0));
  EXPECT_NEAR(rolloff, 0.95 * kRate / 2.0, 0.02 * 0.95 * kRate / 2.0);
}

TEST(DescriptorClosedForms, SilenceGivesZeros) {
  const std::vector<double> silence(kRate, 0.0);
  const dtest::Analysis a = dtest::analyse(silence, kRate, 1, dtest::Request{});
  ASSERT_FALSE(a.times.empty());
  for (int t = 0; t < 6; ++t) {
    // The comparison is exact on purpose: a descriptor that divides by the zero energy of the
    // frame would give NaN, which also fails against 0.0.
    for (double v : a.values[t]) EXPECT_EQ(v, 0.0) << "descriptor " << t;
  }
}

TEST(DescriptorClosedForms, LoudnessScalesWithThePowerLawAndTheOthersDoNot) {
  const auto x = dtest::whiteNoise(kRate, 11u, 0.2);
  const dtest::Analysis base = dtest::analyse(x, kRate, 1, dtest::Request{});
  // The exponent goes through float because 0.46f differs from 0.46 by about 8e-9. For a gain of 3
  // this shifts the expected loudness by about 9e-9 relative, more than the 1e-9 allowed below.
  const double exponent = static_cast<double>(0.46f);
  for (double k : {0.25, 3.0}) {
    std::vector<double> scaled(x);
    for (double& v : scaled) v *= k;
    const dtest::Analysis a = dtest::analyse(scaled, kRate, 1, dtest::Request{});
    ASSERT_EQ(a.times.size(), base.times.size());
    for (std::size_t i = 0; i < a.times.size(); ++i) {
      // A gain of 0.25 should multiply loudness by about 0.53, and a gain of 3 by about 1.66.
      const double expected = std::pow(k, exponent) * base.values[LOUDNESS][i];
      EXPECT_NEAR(a.values[LOUDNESS][i], expected, 1e-9 * expected);
      // Starting at 1 leaves out loudness, so this loop relies on LOUDNESS having index 0.
      for (int t = 1; t < 6; ++t) {
        const double b = base.values[t][i];
        // The small absolute term keeps the tolerance above zero where the base value is itself 0.
        EXPECT_NEAR(a.values[t][i], b, 1e-9 * std::fabs(b) + 1e-12) << "descriptor " << t;
      }
    }
  }
}

TEST(DescriptorClosedForms, FrameCountAndTimes) {
  // The lengths sit on both sides of each step: 2646 gives no frame, 2647 the first, 2647 + 881
  // still one, and 2647 + 882 the second.
  for (int n : {2646, 2647, 2647 + 881, 2647 + 882, 44100, 100000}) {
    const auto x = dtest::whiteNoise(n, 3u, 0.1);
    dtest::Request r;
    r.descriptors = {SPECTRAL_DECREASE};
    const dtest::Analysis a = dtest::analyse(x, kRate, 1, r);
    // The short case needs its own branch because integer division rounds towards zero: for 2646,
    // -1 / 882 + 1 would give 1. For 44100 the formula gives 41453 / 882 + 1 = 47.
    const std::size_t expected = n < 2647 ? 0 : static_cast<std::size_t>((n - 2647) / 882 + 1);
    ASSERT_EQ(a.times.size(), expected) << n;
    ASSERT_EQ(a.values[SPECTRAL_DECREASE].size(), expected);
    for (std::size_t i = 0; i < a.times.size(); ++i) {
      // A frame's time is the centre of its window: half of 2647 samples, about 0.03 s, for the
      // first frame, then 0.02 s more for each hop.
      EXPECT_NEAR(a.times[i], i * 0.02 + 2647.0 / 88200.0, 1e-12);
    }
  }
}

TEST(DescriptorClosedForms, StereoIsAnalysedAsTheChannelMean) {
  const auto left = dtest::whiteNoise(kRate, 5u, 0.3);
  const auto right = dtest::sine(kRate, kRate, 440.0, 0.4);
  std::vector<double> stereo(2 * left.size());
  std::vector<double> mean(left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    stereo[2 * i] = left[i];
    stereo[2 * i + 1] = right[i];
    // The mean is formed in double and both files store doubles, so no rounding to integer samples
    // separates the two analyses.
    mean[i] = (left[i] + right[i]) * 0.5;
  }
  const std::string stereoPath = dtest::tempPath("stereo.wav");
  const std::string monoPath = dtest::tempPath("mean.wav");
  dtest::writeSound(stereoPath, kRate, 2, stereo);
  dtest::writeSound(monoPath, kRate, 1, mean);
  const dtest::Analysis a = dtest::analyseFile(stereoPath, dtest::Request{});
  const dtest::Analysis b = dtest::analyseFile(monoPath, dtest::Request{});
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(a.times.size(), b.times.size());
  for (int t = 0; t < 6; ++t) {
    for (std::size_t i = 0; i < a.times.size(); ++i) {
      EXPECT_NEAR(a.values[t][i], b.values[t][i], 1e-12 * (1.0 + std::fabs(b.values[t][i])));
    }
  }
}

// Per frame: the complex amplitude of the windowed frame at one probe frequency, as level and
// phase (a test descriptor reading the windowed frames).
class SineProbe : public AbstractDescriptor {
 public:
  // Naming PreprocessedAudioSignal as a dependency makes the graph run it first, so its latest
  // frame is ready when run() reads it.
  SineProbe(ModelingSpace* space, double frequency)
      : AbstractDescriptor(space, typeid(SineProbe), 2, 1, {typeid(PreprocessedAudioSignal)}, 1),
        frequency_(frequency) {}
  const char* getName() const override { return "SineProbe"; }

 protected:
  // Computes one Fourier coefficient directly, at a frequency that need not fall on a transform
  // bin. The sums are long double to keep rounding well below the 1e-6 checked for the case
  // without resampling.
  void run() override {
    const FrameRef in = space->find<PreprocessedAudioSignal>().latest();
    const FrameRef out = space->nextOutput(typeid(SineProbe));
    const std::vector<double>& w = space->parameters.window;
    const long double omega =
        2.0L * 3.14159265358979323846L * frequency_ / space->parameters.samplingRate;
    long double re = 0.0L, im = 0.0L, sum = 0.0L;
    for (int n = 0; n < in.rows; ++n) {
      re += in.data[n] * std::cos(omega * n);
      im -= in.data[n] * std::sin(omega * n);
      sum += w[static_cast<std::size_t>(n)];
    }
    // A sine of amplitude A correlates to about A / 2 times the sum of the window, so 2 / sum
    // brings back A. The input frame is already windowed, which is why w appears only in the sum.
    out.data[0] = static_cast<double>(2.0L * std::sqrt(re * re + im * im) / sum);
    // n restarts at 0 in each frame, so the phase is relative to the frame's own start and
    // advances from frame to frame by the sine's phase over one hop.
    out.data[1] = static_cast<double>(std::atan2(im, re));
  }

 private:
  double frequency_;
};

// The level (amplitude) and frequency of a sine as the analysis sees it after reading.
void probeSine(int inputRate, double analysisRate, double& amplitude, double& frequency) {
  const int n = 3 * inputRate;
  const auto x = dtest::sine(n, inputRate, 1000.0, 0.5, 0.2);
  GlobalSettings s;
  s.inputRate = inputRate;
  s.analysisRate = analysisRate;
  s.maxFrequency = analysisRate / 2.0;
  s.blockSize = inputRate / 10;
  s.reducedBands = defaultReducedBands;
  s.reducedBandCount = defaultReducedBandCount;
  ModelingSpace space(s);
  PreprocessedAudioSignal preprocessed(&space);
  SineProbe probe(&space, 1000.0);
  space.initialize(nullptr, n, 0, 0);
  for (int first = 0; first < n; first += s.blockSize) {
    // The last block is cut to the samples that remain, so the read stays inside x whatever the
    // block size.
    space.feedResampled(x.data() + first, static_cast<unsigned>(std::min(s.blockSize, n - first)));
  }
  // The input must be ended before finalize, and getDescriptorsData is refused until the space is
  // finalized.
  space.finishInput(0);
  space.finalize();
  DescriptorData& d = space.getDescriptorsData<SineProbe>();
  const int frames = d.computedFrames;
  // A fatal assertion only leaves this function, and it needs a void return type. This is why the
  // results go out through references, which then keep the caller's values.
  ASSERT_GT(frames, 100);
  // Inner frames: the level is their median; the frequency follows from the phase advance per
  // hop, unwrapped against the advance a 1000 Hz sine would make.
  std::vector<double> levels;
  const double hop = space.parameters.hopSize / space.parameters.samplingRate;
  const double nominal = 2.0 * 3.14159265358979323846 * 1000.0 * hop;
  double drift = 0.0;
  // Two frames at each end are left out. i runs from 2 to frames - 3, which gives frames - 4
  // steps, the same count that seconds uses below.
  for (int i = 2; i + 2 < frames; ++i) {
    levels.push_back(d.entry(i).data[0]);
    double step = d.entry(i + 1).data[1] - d.entry(i).data[1] - nominal;
    // Phases are known only modulo a full turn, so the difference is folded into half a turn
    // either way. With a hop of 0.02 s this is unambiguous for frequency errors below 25 Hz.
    step = std::remainder(step, 2.0 * 3.14159265358979323846);
    drift += step;
  }
  const double seconds = (frames - 4) * hop;
  amplitude = dtest::median(levels);
  frequency = 1000.0 + drift / (2.0 * 3.14159265358979323846 * seconds);
}

TEST(DescriptorClosedForms, ResamplingKeepsFrequencyAndLevel) {
  double amplitude = 0.0;
  double frequency = 0.0;
  probeSine(48000, 44100.0, amplitude, frequency);
  EXPECT_NEAR(frequency, 1000.0, 0.05);
  // The level is compared in decibels; 0.1 dB allows about 1.2 percent of amplitude error from the
  // resampler.
  EXPECT_NEAR(20.0 * std::log10(amplitude / 0.5), 0.0, 0.1);
  // The same probe without resampling reads the sine exactly.
  probeSine(44100, 44100.0, amplitude, frequency);
  EXPECT_NEAR(frequency, 1000.0, 1e-6);
  EXPECT_NEAR(amplitude, 0.5, 1e-6);
}

TEST(DescriptorClosedForms, StreamedOutputEqualsOneBlockOutput) {
  // The odd 17 samples make the last block a partial one: 150 blocks of 960 leave 17, and 35
  // blocks of 4097 leave 622.
  const auto x = dtest::whiteNoise(3 * 48000 + 17, 9u, 0.4);
  // A rate of 0 makes analyse use the sound's own 48000 Hz, so the first pass runs without the
  // resampler and the second with it.
  for (double rate : {0.0, 44100.0}) {
    dtest::Request r;
    r.rate = rate;
    const dtest::Analysis whole = dtest::analyse(x, 48000, 1, r, static_cast<int>(x.size()));
    for (int block : {960, 4097}) {
      const dtest::Analysis streamed = dtest::analyse(x, 48000, 1, r, block);
      ASSERT_EQ(streamed.times.size(), whole.times.size()) << block;
      for (int t = 0; t < 6; ++t) {
        for (std::size_t i = 0; i < whole.times.size(); ++i) {
          EXPECT_NEAR(streamed.values[t][i], whole.values[t][i],
                      1e-9 * (1.0 + std::fabs(whole.values[t][i])));
        }
      }
    }
  }
}

}  // namespace

namespace {

TEST(DescriptorClosedForms, TinyResampledSoundsGiveNoFrameAndNoError) {
  dtest::Request r;
  r.rate = 44100;
  // 40 samples at 48000 Hz are about 37 at 44100 Hz, far short of the 2647 of a window. An
  // exception from the driver would fail the test, so the missing frames must not be treated as an
  // error.
  for (int n = 1; n <= 40; ++n) {
    const auto x = dtest::whiteNoise(n, 13u, 0.5);
    const dtest::Analysis a = dtest::analyse(x, 48000, 1, r);
    EXPECT_TRUE(a.times.empty()) << n;
  }
}

TEST(DescriptorClosedForms, SoundShorterThanAnnouncedIsAReadingError) {
  const auto x = dtest::whiteNoise(44100, 17u, 0.5);
  try {
    // The reader announces 49100 frames but holds 44100, so its read() reports fewer frames than
    // were asked for near the end.
    dtest::analyse(x, 44100, 1, dtest::Request{}, 0, 44100 + 5000);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error reading samples");
  }
}

}  // namespace
