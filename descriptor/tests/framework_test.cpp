// The descriptor framework: dimensions and variations, global parameters, the modeling space's
// graph checks and its framing of the sample stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "descriptor/algorithms/fourier_transforms.h"
#include "descriptor/algorithms/perceptual.h"
#include "descriptor/api/lld_exception.h"
#include "descriptor/framework/modeling_space.h"
#include "descriptor/framework/preprocessed_audio_signal.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace oscordescriptor;

// Equal input and analysis rates keep the resampler out, and the highest frequency is set to half
// the rate, the upper limit. Tests change single fields from here.
GlobalSettings settingsAt(double rate) {
  GlobalSettings s;
  s.inputRate = s.analysisRate = rate;
  s.maxFrequency = rate / 2.0;
  s.blockSize = 4096;
  s.reducedBands = defaultReducedBands;
  s.reducedBandCount = defaultReducedBandCount;
  return s;
}

// Turns a thrown exception into its message, so one comparison checks both that a call fails and
// what it says. An empty result means that nothing was thrown.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(DescriptorFramework, DimensionsVariationsAndBinCounts) {
  const std::type_index id = typeid(PerceptualModel);
  // -1 stands for an open dimension, so the other argument decides. Two given values must agree.
  EXPECT_EQ(resolveDimension(5, -1, id), 5);
  EXPECT_EQ(resolveDimension(-1, 7, id), 7);
  EXPECT_EQ(resolveDimension(4, 4, id), 4);
  EXPECT_EQ(failure([&] { resolveDimension(3, 4, id); }),
            std::string("specified dimensions don't match with requirements for ") + id.name());

  int slots[5] = {-1, 0, -1, 0, 0};
  // Slots at -1 are unused and stay so. The others are numbered from 0 in slot order, and the
  // count of used slots is returned, here 3.
  EXPECT_EQ(assignVariationIndices(slots, 5), 3);
  EXPECT_EQ(slots[1], 0);
  EXPECT_EQ(slots[3], 1);
  EXPECT_EQ(slots[4], 2);
  EXPECT_EQ(slots[0], -1);

  EXPECT_EQ(limitedBinCount(44100, 22050, 4096, 0), 2048);
  EXPECT_EQ(limitedBinCount(44100, 22050, 4096, 1), 2047);
  // Bins are 44100 / 1024 = 43.07 Hz wide, which puts 5000 Hz at 116.1, and bins 0 to 116 make
  // 117. In the pairs here that differ only in the last argument, 1 gives one bin fewer than 0.
  EXPECT_EQ(limitedBinCount(44100, 5000, 1024, 0), 117);
  EXPECT_EQ(limitedBinCount(22050, 5000, 2048, 1), 464);
  EXPECT_EQ(limitedBinCount(22050, 5000, 2048, 0), 465);
  EXPECT_EQ(limitedBinCount(44100, 500, 8192, 1), 92);
  // Half a hertz above half the rate is already refused; 22050 itself is accepted above.
  EXPECT_EQ(failure([] { limitedBinCount(44100, 22050.5, 4096, 0); }),
            "invalid max frequency specified");

  ModelingSpace space(settingsAt(44100));
  MagnitudeSpectrumAlt magnitude(&space);
  magnitude.setDimension(10);
  // Setting the same dimension again is allowed, and so is -1, which leaves the value alone. Only
  // a different value is an error.
  magnitude.setDimension(10);
  magnitude.setDimension(-1);
  EXPECT_EQ(magnitude.dimension, 10);
  EXPECT_EQ(failure([&] { magnitude.setDimension(11); }),
            "invalid dimension redefinition for MagnitudeSpectrum (ShortTermFeature)");
}

TEST(DescriptorFramework, GlobalParametersDeriveTheFrameGeometry) {
  GlobalParameters p(settingsAt(44100));
  EXPECT_FALSE(p.resampling);
  // 0.06 s is 2646 samples, made odd so that the window has a middle sample. The hop of 0.02 s is
  // 882 samples and is kept as it is.
  EXPECT_EQ(p.windowSize, 2647);
  EXPECT_EQ(p.hopSize, 882);
  // The window fits in 4096 points, and the default padding doubles that once.
  EXPECT_EQ(p.fftSize, 8192);
  EXPECT_EQ(p.frameSpan, 2647);
  EXPECT_EQ(p.leadingSkip, 0);
  EXPECT_EQ(p.sampleRing->capacity, 10589u);

  GlobalSettings s = settingsAt(16000);
  s.windowSeconds = 0.02;
  s.fftPadding = 0;
  GlobalParameters q(s);
  // 0.02 s at 16000 Hz is 320 samples, made odd as 321. Without padding the transform is the next
  // power of two, 512.
  EXPECT_EQ(q.windowSize, 321);
  EXPECT_EQ(q.fftSize, 512);

  s = settingsAt(44100);
  s.centeringSeconds = 0.1;
  GlobalParameters c(s);
  // 0.1 s is 4410 samples, or 4411 when made odd. The window is centred in it with (4411 - 2647) /
  // 2 = 882 samples before it. The span ends with the window, so it is 882 + 2647 = 3529.
  EXPECT_EQ(c.frameSpan, 3529);
  EXPECT_EQ(c.leadingSkip, 882);

  // Rates that differ only below 1 Hz are one rate: nothing is resampled.
  s = settingsAt(44100);
  s.analysisRate = 44100.7;
  GlobalParameters same(s);
  EXPECT_FALSE(same.resampling);
  EXPECT_FALSE(same.resampler.active);
  // The sampling rate becomes the common whole rate, not the 44100.7 that was asked for.
  EXPECT_EQ(same.samplingRate, 44100.0);

  s = settingsAt(48000);
  s.analysisRate = 44100;
  s.maxFrequency = 22050;
  GlobalParameters down(s);
  EXPECT_TRUE(down.resampling);
  // 44100 / 48000 reduced by the common divisor 300 is 147 / 160.
  EXPECT_EQ(down.resampler.up, 147u);
  EXPECT_EQ(down.resampler.down, 160u);
}

TEST(DescriptorFramework, GlobalParameterErrors) {
  // Each case makes one change to valid settings and gives the full text expected from the
  // GlobalParameters constructor.
  struct Case {
    std::function<void(GlobalSettings&)> change;
    std::string text;
  };
  const double bands3[6] = {1, 2, 3, 4, 5, 6};
  const double inverted[2] = {600, 500};
  // Several limits are tried from both sides. A hop of 0.07 s is longer than the 0.06 s window,
  // and one of 1e-7 s is less than a hundredth of a sample. A padding of 20 would need 4096 × 2^20
  // = 2^32 points, beyond a 32-bit int.
  const std::vector<Case> cases = {
      {[](GlobalSettings& s) {
         // Half of 800 Hz is 400 Hz, below the lowest accepted maximum of 500 Hz, so no maximum
         // frequency could be valid at this rate.
         s.analysisRate = 800;
         s.maxFrequency = 400;
       },
       "invalid max frequency specified (400); cannot be more than 400 Hz or less than 500 Hz\n"},
      {[](GlobalSettings& s) { s.inputRate = 0.5; },
       "kelvo error: The resampler can't operate with sampling rates equal to zero.\n"
       "                     Check the user code for roundings."},
      {[](GlobalSettings& s) { s.windowSeconds = -1; }, "invalid frame length specified (-1)"},
      {[](GlobalSettings& s) { s.windowSeconds = 1000; }, "invalid frame length specified (1000)"},
      {[](GlobalSettings& s) { s.hopSeconds = 0.07; }, "invalid hop size specified (0.07)"},
      {[](GlobalSettings& s) { s.hopSeconds = 1e-7; }, "invalid hop size specified (1e-07)"},
      {[](GlobalSettings& s) { s.fftPadding = -2; }, "invalid FFT padding factor specified (-2)"},
      {[](GlobalSettings& s) { s.fftPadding = 20; }, "invalid FFT padding factor specified (20)"},
      {[](GlobalSettings& s) { s.perceptualBands = -1; }, "invalid number of bands specified (-1)"},
      {[&](GlobalSettings& s) {
         // Three rows of band edges are passed together with a band count of 2.
         s.reducedBands = bands3;
         s.reducedBandRows = 3;
         s.reducedBandCount = 2;
       },
       "invalid definition of reduced bands specified (3 rows)"},
      {[&](GlobalSettings& s) {
         // The band's lower edge lies above its upper edge.
         s.reducedBands = inverted;
         s.reducedBandCount = 1;
       },
       "invalid reduced band definition 600 500"},
      {[](GlobalSettings& s) {
         s.chroma.chromaSfmBands = {0, 2, 1};
       },
       "invalid band definitions for chroma sfm (1)"},
      {[](GlobalSettings& s) { s.centeringSeconds = 0.03; },
       "invalid centering length 0.03 is shorter than frame length"},
  };
  for (const Case& c : cases) {
    // Starting from new settings for each case keeps an earlier change from causing a later
    // failure.
    GlobalSettings s = settingsAt(44100);
    c.change(s);
    EXPECT_EQ(failure([&] { GlobalParameters p(s); }), c.text);
  }
}

TEST(DescriptorFramework, Windows) {
  std::vector<double> w;
  // Both values returned here equal 2 divided by the sum of the window: 2 / (0.5 + 1 + 0.5) = 1,
  // and 2 / (1 + 3) = 0.5 below. This is the factor that turns a windowed spectrum's peak into a
  // sine's amplitude.
  EXPECT_DOUBLE_EQ(makeWindow(2, 3, w), 1.0);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NEAR(w[0], 0.5, 1e-15);
  EXPECT_NEAR(w[1], 1.0, 1e-15);
  EXPECT_NEAR(w[2], 0.5, 1e-15);
  w = {1.0, 3.0};
  // Type 7 is not one of the built shapes, so the window already in w is used as it is and the
  // length 3 has no effect on its size.
  EXPECT_DOUBLE_EQ(makeWindow(7, 3, w), 0.5);
  EXPECT_EQ(w.size(), 2u);
  for (int type = 0; type < 4; ++type) {
    EXPECT_GT(makeWindow(type, 101, w), 0.0);
    EXPECT_EQ(w.size(), 101u);
    EXPECT_NEAR(w[50], 1.0, 1e-12) << type;  // every window peaks at 1 in its centre
  }
}

TEST(DescriptorFramework, GraphChecks) {
  {
    ModelingSpace space(settingsAt(44100));
    PreprocessedAudioSignal a(&space);
    // A space holds one descriptor per type, so the second constructor throws and the first stays
    // attached.
    EXPECT_EQ(failure([&] { PreprocessedAudioSignal b(&space); }),
              "descriptor PreprocessedAudioSignal (ShortTermFeature) already attached");
    space.initialize(nullptr, 44100, 0, 0);
    EXPECT_EQ(failure([&] { ForwardFourierTransform f(&space); }),
              "invalid attachment after graph computation");
    EXPECT_EQ(failure([&] { space.initialize(nullptr, 44100, 0, 0); }),
              "the modeling space cannot be initialized twice");
    // getDescriptorsData needs a finalized space, whereas find, used in other tests, also works
    // while frames are still being computed.
    EXPECT_EQ(failure([&] { space.getDescriptorsData<PreprocessedAudioSignal>(); }),
              "cannot use getDescriptorsData if the space is not finalized");
    space.finalize();
    EXPECT_EQ(failure([&] { space.finalize(); }), "space already finalized");
    EXPECT_EQ(failure([&] { space.getDescriptorsData<ForwardFourierTransform>(); }),
              std::string("descriptor ") + typeid(ForwardFourierTransform).name() + " not present");
  }
  {
    ModelingSpace space(settingsAt(44100));
    // An empty space can be initialized; the lack of descriptors is reported only by finalize.
    space.initialize(nullptr, 100, 0, 0);
    EXPECT_EQ(failure([&] { space.finalize(); }), "computation graph empty or not computed yet");
  }
  {
    ModelingSpace space(settingsAt(44100));
    MagnitudeSpectrumAlt magnitude(&space);
    // Dependencies are checked at initialize and not at attachment, which is what allows
    // descriptors to be attached in an arbitrary order.
    EXPECT_EQ(failure([&] { space.initialize(nullptr, 100, 0, 0); }),
              std::string("missing dependency ") + typeid(ForwardFourierTransform).name() +
                  " for descriptor MagnitudeSpectrum (ShortTermFeature)");
  }
  {
    ModelingSpace space(settingsAt(44100));
    LoudnessAlt loudness(&space, 1);
    PerceptualModel model(&space, 24);
    MiddleEarSpectrumAlt middleEar(&space);
    ReducedFourierTransform reduced(&space, 22050);
    ForwardFourierTransform forward(&space);
    PreprocessedAudioSignal signal(&space);
    // An input size of -1 means that the length is unknown. Loudness here keeps its frames for the
    // whole sound, so it cannot be planned without a size.
    EXPECT_EQ(failure([&] { space.initialize(nullptr, -1, 0, 0); }),
              "descriptor Loudness (ShortTermFeature) has undefined lifeFrames but no input size "
              "was provided");
  }
  {
    // Attached in reverse, ordered by dependency.
    ModelingSpace space(settingsAt(44100));
    LoudnessAlt loudness(&space, 1);
    PerceptualModel model(&space, 24);
    MiddleEarSpectrumAlt middleEar(&space);
    ReducedFourierTransform reduced(&space, 22050);
    ForwardFourierTransform forward(&space);
    PreprocessedAudioSignal signal(&space);
    space.initialize(nullptr, 44100, 0, 0);
    const auto& order = space.order();
    ASSERT_EQ(order.size(), 6u);
    // The signal comes first and loudness last, the reverse of the attachment above, so that a
    // descriptor's inputs are computed before it runs.
    const AbstractDescriptor* expected[] = {&signal,    &forward, &reduced,
                                            &middleEar, &model,   &loudness};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], expected[i]);
    // One second gives (44100 - 2647) / 882 + 1 = 47 frames, with integer division.
    EXPECT_EQ(space.estimatedFrames(), 47);
    // The reduced spectrum holds 4096 bins with a real and an imaginary value for each; the middle
    // ear spectrum has one value per bin.
    EXPECT_EQ(reduced.dimension, 2 * 4096);
    EXPECT_EQ(middleEar.dimension, 4096);
    // Variation 2 is the only one in use on the model, so it gets output index 0 and the model
    // stores a single variation.
    EXPECT_EQ(model.variationSlots[2], 0);
    EXPECT_EQ(model.variations, 1);
  }
}

// Records the first sample of every frame it sees.
class FrameProbe : public AbstractDescriptor {
 public:
  // The probe has no dependencies because it reads the frame buffer of the global parameters
  // directly. Framing can thus be tested without windows or transforms.
  explicit FrameProbe(ModelingSpace* space)
      : AbstractDescriptor(space, typeid(FrameProbe), 1, 1, {}, 1) {}
  const char* getName() const override { return "FrameProbe"; }

 protected:
  void run() override {
    space->nextOutput(typeid(FrameProbe)).data[0] = space->parameters.frameBuffer[0];
  }
};

TEST(DescriptorFramework, FramingInOneCallOrSampleBySample) {
  GlobalSettings s = settingsAt(1000);
  s.windowSeconds = 0.005;  // 5 samples
  s.hopSeconds = 0.002;     // 2 samples
  const double samples[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  // The same samples go in as one block and as nine blocks of one. Frame positions must not depend
  // on how the stream is cut.
  for (bool oneByOne : {false, true}) {
    ModelingSpace space(s);
    FrameProbe probe(&space);
    space.initialize(nullptr, 9, 0, 0);
    int frames = 0;
    if (oneByOne) {
      for (const double& x : samples) frames += space.pushSamples(&x, 1);
    } else {
      frames = space.pushSamples(samples, 9);
    }
    // Frames of 5 samples start at 0, 2 and 4: (9 - 5) / 2 + 1 = 3. A fourth would need samples up
    // to index 10.
    EXPECT_EQ(frames, 3);
    // Three hops of 2 have been consumed, so 9 - 6 = 3 samples remain buffered for a next frame.
    EXPECT_EQ(space.parameters.sampleRing->buffered(), 3u);
    DescriptorData& d = space.find<FrameProbe>();
    EXPECT_EQ(d.computedFrames, 3);
    EXPECT_EQ(d.entry(0).data[0], 0.0);
    EXPECT_EQ(d.entry(1).data[0], 2.0);
    EXPECT_EQ(d.entry(2).data[0], 4.0);
    // The 3 remaining samples are too few for a window, and ending the input does not pad them
    // into another frame.
    EXPECT_EQ(space.finishInput(5), 0);
  }
}

TEST(DescriptorFramework, OutputStorageGrowsBeyondTheEstimate) {
  GlobalSettings s = settingsAt(1000);
  s.windowSeconds = 0.005;
  s.hopSeconds = 0.002;
  ModelingSpace space(s);
  FrameProbe probe(&space);
  // Announce no frame at all, then push 20 samples: every frame is kept.
  space.initialize(nullptr, 0, 0, 0);
  std::vector<double> x(20);
  for (int i = 0; i < 20; ++i) x[static_cast<std::size_t>(i)] = i;
  // The announced length of 0 is only an estimate for the storage. 20 samples still give (20 - 5)
  // / 2 + 1 = 8 frames, and the loop below checks that growing kept the earlier entries.
  EXPECT_EQ(space.pushSamples(x.data(), 20), 8);
  DescriptorData& d = space.find<FrameProbe>();
  ASSERT_EQ(d.computedFrames, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d.entry(i).data[0], 2.0 * i);
}

}  // namespace

namespace {

using namespace oscordescriptor;

TEST(DescriptorFramework, Schedules) {
  const std::type_index id = typeid(FrameProbe);
  const std::string name = id.name();
  // The first two arguments both state the cycle and are merged as in resolveDimension: -1 is
  // open, and two given values must agree. The third is the hop.
  const TemporalDescription a(1, 1, 1, id);
  EXPECT_EQ(a.cycle, 1);
  EXPECT_EQ(a.hop, 1);
  EXPECT_EQ(a.frameCounter, 1);
  EXPECT_EQ(TemporalDescription(-1, 3, 1, id).cycle, 3);
  EXPECT_EQ(TemporalDescription(2, -1, 1, id).cycle, 2);
  EXPECT_EQ(TemporalDescription(-1, -1, -1, id).hop, -1);
  EXPECT_EQ(failure([&] { TemporalDescription(2, 3, 1, id); }),
            "specified cycle frames don't match with requirements for " + name);
  // 0 is refused outright, unlike -1, which leaves the value open.
  EXPECT_EQ(failure([&] { TemporalDescription(0, -1, 1, id); }),
            "invalid number of cycle frames specified (0) for " + name);
  EXPECT_EQ(failure([&] { TemporalDescription(1, 1, 0, id); }),
            "invalid number of hop frames specified (0) for " + name);
}

// Counts its computations; computes from its third frame on.
class LateProbe : public AbstractDescriptor {
 public:
  explicit LateProbe(ModelingSpace* space)
      : AbstractDescriptor(space, typeid(LateProbe), 1, 1, {}, 0, 0,
                           TemporalDescription(3, -1, 1, typeid(LateProbe))) {}
  const char* getName() const override { return "LateProbe"; }
  int runs = 0;

 protected:
  void run() override { ++runs; }
};

TEST(DescriptorFramework, CycleDelaysTheFirstComputation) {
  ModelingSpace space(settingsAt(44100));
  LateProbe late(&space);
  // With a cycle of 3 the first two frames only fill the history, so 10 input frames give 10 - 3 +
  // 1 = 8 results.
  EXPECT_EQ(late.getTotalFrames(10), 8);
  for (int i = 0; i < 5; ++i) late.compute();
  // Of five calls the third, fourth and fifth compute. The counter starts at 1 and advances on
  // each call, computing or not, and so ends at 6.
  EXPECT_EQ(late.runs, 3);
  EXPECT_EQ(late.getFrameCounter(), 6);
}

// Progress goes up block by block; a cancel is seen at every step of the set-up and of every
// frame (the reports in between repeat the position of the blocks read), so that a refused
// report stops the analysis within the frame in progress, not at the end of its block.
TEST(DescriptorFramework, LoadingReportsProgressPerBlockAndStopsAtTheRefusedStep) {
  struct Reports {
    std::vector<double> positions;
    bool refuseAboveZero = false;
  };
  // The lambda captures nothing, so it can serve as a plain callback, and its state comes in
  // through the user pointer. Returning false asks for a cancel.
  const auto callback = [](void* user, double position) {
    Reports& r = *static_cast<Reports*>(user);
    r.positions.push_back(position);
    // Reports at 0 are accepted even when refusing, so the set-up completes and the cancel falls
    // within the first block's frames.
    return !(r.refuseAboveZero && position > 0.0);
  };
  GlobalSettings s = settingsAt(1000);
  s.windowSeconds = 0.005;
  s.hopSeconds = 0.002;
  s.blockSize = 10;
  for (const bool refuse : {false, true}) {
    Reports reports;
    reports.refuseAboveZero = refuse;
    oscorcommon::ProgressCallback target{callback, &reports};
    ModelingSpace space(s);
    FrameProbe probe(&space);
    class Ramp : public oscorcommon::AbstractReader {
     public:
      bool open(const char*, int, int) override { return true; }
      void close(bool) override {}
      // Each sample is its own index. Frames past 1000 are filled with zeros and left out of the
      // returned count, so the loader can tell real samples from padding.
      int read(double* dst, int first, int count) override {
        int inside = 0;
        for (int i = 0; i < count; ++i) {
          dst[i] = first + i < 1000 ? first + i : 0.0;
          inside += first + i < 1000 ? 1 : 0;
        }
        return inside;
      }
      int sampleRate() override { return 1000; }
      int channels() override { return 1; }
      int frames() override { return 1000; }
    } reader;
    SoundBlockLoader loader(&reader, 0);
    ProgressRange range{&target, 0.0, 0.98, 1.0};
    if (refuse) {
      // The first block's first frame is the first report above 0: its step is the last.
      EXPECT_THROW(loadSignal(loader, space, 10, range), oscorcommon::cancel_exception);
      // A block of 10 samples holds (10 - 5) / 2 + 1 = 3 frames, so a count of 1 shows that the
      // cancel took effect inside the block.
      EXPECT_EQ(space.find<FrameProbe>().computedFrames, 1);  // of the block's 3
      EXPECT_FALSE(space.afterStep);  // it read the locals of the call that threw
      continue;
    }
    loadSignal(loader, space, 10, range);
    // unique removes only neighbouring repeats, so the order has to be confirmed before the
    // distinct positions are counted.
    ASSERT_TRUE(std::is_sorted(reports.positions.begin(), reports.positions.end()));
    std::vector<double> distinct = reports.positions;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    ASSERT_EQ(distinct.size(), 102u);  // the set-up's 0, each of the 100 blocks, the end
    EXPECT_EQ(distinct[0], 0.0);
    for (std::size_t i = 0; i < 100; ++i) {
      // After the last block the position is 1000 × 0.98 / 1020, about 0.961. The final report at
      // 0.98 is therefore a separate value, the 102nd.
      EXPECT_NEAR(distinct[i + 1], (i + 1) * 10 * 0.98 / 1020.0, 1e-15);
    }
    EXPECT_NEAR(distinct[101], 0.98, 1e-15);
    // One report after each frame's step (one descriptor here) besides the blocks' own.
    const int frames = (1000 - 5) / 2 + 1;
    EXPECT_GE(reports.positions.size(), static_cast<std::size_t>(frames + 101));
    // This call is refused before finalize, so it also shows that loadSignal has finalized the
    // space.
    EXPECT_EQ(space.getDescriptorsData<FrameProbe>().computedFrames, frames);
  }
}

}  // namespace
