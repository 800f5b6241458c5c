/*
 * Checks the onset analysis in stages, on signals whose outcome can be worked out beforehand: the
 * window, then the reassigned spectrogram, then the onset curve that compute fills in. The tests
 * get their contexts from one helper, and most use a window of 255 samples, a hop of 16 and 256
 * points, so frame i is centred on sample 127 + 16 i. A context carries frames from one block to
 * the next, which is why one test compares a long-lived context with a new one for each block. The
 * last part runs the element loops without a context, setting each table of vector forms against
 * the plain loops bit for bit.
 */
#include "beat/onset_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "fft/kernel_paths.h"
#include "kelvo/kelvo_error.h"

namespace {

using oscorbeat::klvspecgram::Fklvenergyfftsub_context;
using oscorbeat::klvspecgram::Fklvenergyfftsub_context_impl;
using oscorbeat::klvspecgram::SampleView;

// The factory hands back a base pointer that the caller owns. The downcast is unchecked, so it
// holds only while the factory builds the double form for these arguments.
std::unique_ptr<Fklvenergyfftsub_context_impl<double>> makeContext(int L, int H, int N) {
  Fklvenergyfftsub_context* c =
      oscorbeat::klvspecgram::makeEnergyFluxContext(L, H, N, 11025.0f, nullptr);
  return std::unique_ptr<Fklvenergyfftsub_context_impl<double>>(
      static_cast<Fklvenergyfftsub_context_impl<double>*>(c));
}

// Before any block is analysed the spectrogram has one column but no elements, while the power
// buffer already has its 1024 / 2 + 1 = 513 bins.
TEST(EnergyFluxContext, WindowSumsToTwo) {
  auto c = makeContext(1023, 64, 1024);
  double sum = 0.0;
  for (int i = 0; i < 1023; ++i) sum += c->window[i];
  EXPECT_NEAR(sum, 2.0, 1e-6);
  EXPECT_EQ(c->spectrogram.ncols(), 1);
  EXPECT_EQ(c->spectrogram.size(), 0);
  EXPECT_EQ(c->power.size(), 513);
}

TEST(ReassignedSpectrogram, ImpulseGathersInTheNearestFrame) {
  auto c = makeContext(255, 16, 256);
  std::vector<double> x(2000, 0.0);
  const int at = 1000;
  x[at] = 1.0;
  // Only a placeholder: the call overwrites it with the centre of the first frame (127) and the
  // hop (16), both in samples.
  kelvo::Slice<int> frames(0, 1, -1);
  oscorbeat::klvspecgram::reassignedPowerSpectrogram(*c, SampleView{x.data(), 2000}, frames);
  // One column of 129 bins per frame.
  const int F = c->spectrogram.ncols();
  EXPECT_EQ(c->spectrogram.nrows(), 129);
  // A frame counts only if its whole window fits: 1745 / 16 rounds down to 109, plus the first,
  // makes 110.
  EXPECT_EQ(F, (2000 - 1 - 254) / 16 + 1);
  EXPECT_EQ(frames.cstart(), 127);
  EXPECT_EQ(frames.offset(), 16);
  std::vector<double> perFrame(static_cast<std::size_t>(F), 0.0);
  for (int b = 0; b < c->spectrogram.nrows(); ++b) {
    for (int i = 0; i < F; ++i) perFrame[static_cast<std::size_t>(i)] += c->spectrogram(b, i);
  }
  // (1000 - 127) / 16 = 54.56 rounds to frame 55, centred on sample 1007. Frame 54 is centred on
  // 991, so the impulse lies almost midway between them, and the nearest frame gets over half the
  // power only if energy is moved in time.
  const int nearest = static_cast<int>(std::lround((at - 127) / 16.0));
  double total = 0.0;
  for (double v : perFrame) total += v;
  ASSERT_GT(total, 0.0);
  const double around = perFrame[static_cast<std::size_t>(nearest)] +
                        perFrame[static_cast<std::size_t>(nearest - 1)] +
                        perFrame[static_cast<std::size_t>(nearest + 1)];
  EXPECT_GT(perFrame[static_cast<std::size_t>(nearest)] / total, 0.5);
  EXPECT_GT(around / total, 0.95);
}

TEST(ReassignedSpectrogram, SinusoidGathersInItsBin) {
  auto c = makeContext(255, 16, 256);
  std::vector<double> x(1500);
  const double bin = 20.3;
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2.0 * M_PI * bin * i / 256.0);
  kelvo::Slice<int> frames(0, 1, -1);
  oscorbeat::klvspecgram::reassignedPowerSpectrogram(*c, SampleView{x.data(), 1500}, frames);
  // The middle frame, 39 of 78, has its window well inside the signal. The tone at bin 20.3 must
  // gather in bin 20, and the last bin, 128, must be exactly zero in every frame.
  const int i = c->spectrogram.ncols() / 2;
  double total = 0.0;
  for (int b = 0; b < 129; ++b) total += c->spectrogram(b, i);
  EXPECT_GT(c->spectrogram(20, i) / total, 0.9);
  for (int f = 0; f < c->spectrogram.ncols(); ++f) EXPECT_EQ(c->spectrogram(128, f), 0.0);
}

TEST(EnergyFluxCompute, SilenceAndShortBlocks) {
  auto c = makeContext(255, 16, 256);
  kelvo::Slice<int> frames(0, 1, -1);
  kelvo::KelvoVector<double> onset;
  std::vector<double> silence(1000, 0.0);
  EXPECT_EQ(c->compute(SampleView{silence.data(), 1000}, frames, onset), 0);
  ASSERT_EQ(onset.size(), (1000 - 255) / 16 + 1);
  for (int i = 0; i < onset.size(); ++i) EXPECT_EQ(onset[i], 0.0);
  // One sample short of the window, so not a single frame fits, and compute throws instead of
  // returning an empty curve.
  EXPECT_THROW(c->compute(SampleView{silence.data(), 254}, frames, onset), kelvo::error);
  // A hop of zero passes construction and is refused only in compute. FAIL returns from the test
  // rather than throwing, so the catch below can't swallow it.
  auto zeroHop = makeContext(255, 0, 256);
  try {
    zeroHop->compute(SampleView{silence.data(), 1000}, frames, onset);
    FAIL();
  } catch (const kelvo::error& e) {
    EXPECT_STREQ(e.what(),
                 "kelvo error: Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  }
}

TEST(EnergyFluxCompute, SteadyToneDecaysAndAttackRises) {
  auto c = makeContext(255, 16, 256);
  std::vector<double> x(8000, 0.0);
  // Both halves use the same phase, 0.3 i, so at sample 4000 only the amplitude jumps, from 0.005
  // to 0.5.
  for (std::size_t i = 4000; i < x.size(); ++i) x[i] = 0.5 * std::sin(0.3 * i);
  for (std::size_t i = 0; i < 4000; ++i) x[i] = 0.5 * std::sin(0.3 * i) * 0.01;
  kelvo::Slice<int> frames(0, 1, -1);
  kelvo::KelvoVector<double> onset;
  EXPECT_EQ(c->compute(SampleView{x.data(), 8000}, frames, onset), 1);
  // Frame 242 is the one centred nearest below the jump. The quiet range stops at frame 221, whose
  // window ends at sample 3790, so no frame in it touches the loud part.
  const int attack = (4000 - 127) / 16;
  double beforeMax = 0.0;
  for (int i = attack - 100; i < attack - 20; ++i) beforeMax = std::max(beforeMax, onset[i]);
  double atMax = 0.0;
  for (int i = attack - 5; i < attack + 20; ++i) atMax = std::max(atMax, onset[i]);
  EXPECT_GT(atMax, 20.0 * beforeMax);
  for (int i = 0; i < onset.size(); ++i) EXPECT_GE(onset[i], 0.0);
}

// The frames two blocks share are transformed once and reused: every block's onset values keep
// the bits of a context that transforms every frame, also when the next block is shorter, when
// it does not start where announced (nothing reused) and when its start is off the hop grid.
TEST(EnergyFluxCompute, FramesSharedWithTheNextBlockKeepTheirBits) {
  std::vector<double> x(6000);
  std::uint32_t seed = 3u;
  for (std::size_t i = 0; i < x.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits of the seed give noise in [-1, 1). It is loud for 20 samples in every 700,
    // so the blocks contain attacks as well as steady tone.
    x[i] = 0.3 * std::sin(0.05 * i) +
           (i % 700 < 20 ? 0.5 : 0.01) * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
  }
  // The start and length are in samples of x; next is the start announced for the following block,
  // -1 after the last.
  struct Block {
    int start, length, next;
  };
  // The first block has 110 frames and the next starts 100 hops later, so its frames 100 to 109
  // return as frames 0 to 9. The third announces 4000 but 4100 follows; the fourth is followed 801
  // samples later, which is 50 hops and one sample.
  const std::vector<Block> blocks = {{0, 2001, 1600},
                                     {1600, 2001, 3200},
                                     {3200, 1500, 4000},
                                     {4100, 1900, 4901},
                                     {4901, 1099, -1}};
  auto shared = makeContext(255, 16, 256);
  for (const Block& b : blocks) {
    auto fresh = makeContext(255, 16, 256);
    kelvo::Slice<int> frames(0, 1, -1);
    kelvo::KelvoVector<double> expected;
    kelvo::KelvoVector<double> got;
    fresh->compute(SampleView{x.data() + b.start, b.length}, frames, expected);
    // Comes before compute for the same block, since it tells the context where this block lies
    // and where the next should start.
    shared->placeNextBlock(b.start, b.next);
    shared->compute(SampleView{x.data() + b.start, b.length}, frames, got);
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], expected[i]) << "block at " << b.start << ", frame " << i;
    }
  }
}

// The vector forms of the element loops give the plain forms' bits, on values that include
// zeros of both signs, infinities and NaNs (any NaN matches any NaN: which operand's payload a
// NaN carries depends on the order the compiler gives to a product).
void expectThePlainBits(const oscorbeat::klvspecgram::kernels::KernelTable& forms, int bins) {
  namespace k = oscorbeat::klvspecgram::kernels;
  using oscorbeat::klvspecgram::FrameReassignment;
  using oscorbeat::klvspecgram::FrameSpectra;
  SCOPED_TRACE(bins);
  std::uint32_t seed = 11u;
  // Every call advances the seed, so the numbers depend on the order of calls. The special values
  // recur every 41 indices, and the tiny one underflows to zero when squared.
  auto value = [&seed](int i) {
    seed = seed * 1664525u + 1013904223u;
    const double u = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    switch (i % 41) {
      case 5:
        return 0.0;
      case 6:
        return -0.0;
      case 7:
        return std::numeric_limits<double>::infinity();
      case 8:
        return std::numeric_limits<double>::quiet_NaN();
      case 9:
        return 1e-300 * u;
      default:
        return u * (i % 3 == 0 ? 300.0 : 1.0);
    }
  };
  // Comparing bytes tells 0.0 from -0.0, which == would not.
  auto sameBits = [](double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
  };
  std::vector<double> a(2 * bins), b(2 * bins), t(2 * bins), d(2 * bins);
  for (int i = 0; i < 2 * bins; ++i) {
    a[static_cast<std::size_t>(i)] = value(i);
    // The shifted index makes special values meet: at i = 6 a holds -0.0 and t infinity, whose
    // product is NaN.
    t[static_cast<std::size_t>(i)] = value(i + 1) * 50.0;
    d[static_cast<std::size_t>(i)] = value(i + 2) * 0.05;
  }
  std::vector<double> out1(2 * bins), out2(2 * bins);
  // An odd count leaves a remainder after any whole number of vectors.
  forms.multiply(out1.data(), a.data(), t.data(), 2 * bins - 1);
  k::multiplyPlain(out2.data(), a.data(), t.data(), 2 * bins - 1);
  for (int i = 0; i < 2 * bins - 1; ++i) EXPECT_TRUE(sameBits(out1[i], out2[i])) << i;

  FrameReassignment r;
  r.bins = bins;
  r.half = bins - 1;
  r.halfFrame = 127.0;
  r.hopInverse = 1.0 / 16.0;
  r.binsPerRadian = 256 / 6.283185307179586;
  r.maxBinShift = 4.0;
  std::vector<double> p1(bins), p2(bins);
  std::vector<int> o1(bins), o2(bins);
  forms.reassignBins(FrameSpectra{a.data(), t.data(), d.data(), p1.data(), o1.data()}, r);
  k::reassignBinsPlain(FrameSpectra{a.data(), t.data(), d.data(), p2.data(), o2.data()}, r);
  int moved = 0;
  for (int i = 0; i < bins; ++i) {
    EXPECT_TRUE(sameBits(p1[i], p2[i])) << i;
    EXPECT_EQ(o1[i], o2[i]) << i;
    if (p2[i] != 0.0) ++moved;
  }
  // Keeps the comparison from passing merely because both forms left nearly all bins at zero.
  EXPECT_GT(moved, bins / 4);

  std::vector<double> f1(bins), f2(bins), m1(bins), m2(bins), l1(bins), l2(bins);
  for (int i = 0; i < bins; ++i) f1[i] = f2[i] = std::fabs(value(i + 3));
  forms.squareRoots(m1.data(), f1.data(), bins);
  k::squareRootsPlain(m2.data(), f2.data(), bins);
  // The second pass works on the arrays the first one left, so carried values are compared too.
  for (bool first : {true, false}) {
    forms.smoothFrame(f1.data(), m1.data(), l1.data(), bins, first);
    k::smoothFramePlain(f2.data(), m2.data(), l2.data(), bins, first);
  }
  for (int i = 0; i < bins; ++i) {
    EXPECT_TRUE(sameBits(m1[i], m2[i]) && sameBits(f1[i], f2[i]) && sameBits(l1[i], l2[i])) << i;
  }

  // The floor at a level that leaves bins on both sides, with the NaNs listed.
  std::vector<double> x(bins), fv1(bins), fv2(bins);
  for (int i = 0; i < bins; ++i) x[i] = value(i + 5);
  std::vector<int> list1(bins), list2(bins);
  const int listed1 = forms.floorBins(x.data(), 0.2, -50.0, fv1.data(), list1.data(), bins);
  const int listed2 = k::floorBinsPlain(x.data(), 0.2, -50.0, fv2.data(), list2.data(), bins);
  ASSERT_EQ(listed1, listed2);
  EXPECT_GT(listed2, 0);
  EXPECT_LT(listed2, bins);
  for (int i = 0; i < listed2; ++i) EXPECT_EQ(list1[i], list2[i]) << i;
  // Listed bins get the floor value as well; only the list tells them apart.
  for (int i = 0; i < bins; ++i) EXPECT_EQ(fv1[i], -50.0) << i;

  // Three state arrays of one value per bin, laid end to end and kept across frames. The input
  // shifts by one each frame, so bin 6 sees -0.0, then infinity, then NaN.
  std::vector<double> state1(3 * bins, 0.0), state2(3 * bins, 0.0), y1(bins), y2(bins);
  for (int frame = 0; frame < 3; ++frame) {
    for (int i = 0; i < bins; ++i) f1[i] = value(i + frame) * 40.0;
    forms.lowPassFrame(f1.data(), state1.data(), state1.data() + bins, state1.data() + 2 * bins,
                       y1.data(), bins);
    k::lowPassFramePlain(f1.data(), state2.data(), state2.data() + bins, state2.data() + 2 * bins,
                         y2.data(), bins);
    for (int i = 0; i < bins; ++i) EXPECT_TRUE(sameBits(y1[i], y2[i])) << frame << " " << i;
  }
  for (int i = 0; i < 3 * bins; ++i) EXPECT_TRUE(sameBits(state1[i], state2[i])) << i;
}

TEST(OnsetKernels, VectorFormsGiveThePlainBits) {
  namespace k = oscorbeat::klvspecgram::kernels;
  using libfft_implementation::KernelPath;
  // With four doubles to a vector, 129 bins leave one over and 131 leave three.
  for (const int bins : {129, 131}) {
    expectThePlainBits(k::builtForms(), bins);
    // Without this check the AVX2 instructions could stop the test on a processor that lacks them.
    if (libfft_implementation::kernelPathSupported(KernelPath::avx2)) {
      expectThePlainBits(k::avx2Forms(), bins);
    }
  }
  // The analysis runs the AVX2 forms exactly where the FFT kernels take their AVX2 path.
  const bool avx2 = libfft_implementation::selectedKernelPath() == KernelPath::avx2;
  // Compares addresses, not contents, so each accessor must return a reference to one lasting
  // table.
  EXPECT_EQ(&k::chosenForms(), avx2 ? &k::avx2Forms() : &k::builtForms());
}

}  // namespace
