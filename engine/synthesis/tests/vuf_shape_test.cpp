// The voiced/unvoiced shape post-processing (its region kernel, the gains for an overlap and the
// operation around them) and the phase memory of the last synthesised sinusoids.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/synthesis/tests/synth_rig.h"

namespace {

using namespace synth_test;

kelvo::KelvoVectorDC<float> floats(std::initializer_list<float> values) {
  kelvo::KelvoVectorDC<float> v;
  for (float x : values) v.push_back(x);
  return v;
}

// The kernel's inputs for a spectrum of n bins, with a frame to hold the amplitudes.
struct RegionCase {
  Rig rig{512, 1024, 44100.0};
  DataFrame frame;
  kelvo::KelvoVectorDC<float> in, aux, out, pred, prev, freq, gain;
  kelvo::KelvoVectorDC<std::uint8_t> mark;

  // The length of prev sets how many bins the kernel handles, so it grows together with the input
  // phases. The phases climb by 0.1 from -0.2, which keeps bins distinct and, for these short
  // spectra, within half a turn, where wrapping changes nothing.
  RegionCase(const std::vector<float>& amps, const std::vector<int>& marks)
      : frame(static_cast<int>(2 * amps.size()), 512, false) {
    rig.synth().mSampleRate = 44100.0;
    for (std::size_t j = 0; j < amps.size(); ++j) {
      frame.mAmp[static_cast<int>(j)] = amps[j];
      in.push_back(0.1f * static_cast<float>(j) - 0.2f);
      prev.push_back(0.0f);
      freq.push_back(0.0f);
      mark.push_back(static_cast<std::uint8_t>(marks[j]));
    }
    // Row a holds 1 + a / 100, so an amplitude scaled by the wrong row shows up: degree 0.3 must
    // select row 30 and a factor of 1.3.
    for (int a = 0; a <= 100; ++a) gain.push_back(1.0f + 0.01f * static_cast<float>(a));
  }
  Module_Synthese& m() { return rig.synth(); }
  void run(int b, float c, float aSin, float aVoi, int d, bool predict = false) {
    vufCompensateRegions(m(), in, aux, frame.mAmp, out, pred, b, c, aSin, aVoi, d, prev, freq, gain,
                         mark, 256.0f, predict);
  }
};

// The offset r the kernel draws for a region of degree alpha, from a copy of the generator.
float drawOffset(SynthRandom& g, float alpha) {
  // Repeats the kernel's arithmetic in float and in the same order, because some results are
  // compared bit for bit. The generator has to be copied before the run, and the constant has to
  // match the module's random phase range.
  const float u = g.next();
  return ((3.1415927f + 3.1415927f) * (u - 0.5f)) * alpha;
}

TEST(VufRegions, DegreeOfEachKindOfRegion) {
  struct Case {
    const char* what;
    std::vector<float> amps;
    std::vector<int> marks;
    int b, d;
    float c, aSin, aVoi;
    float alpha;  // the degree the single region gets
  };
  const std::vector<float> flat(8, 1.0f);
  const std::vector<float> falling = {8, 7, 6, 5, 4, 3, 2, 1};
  const std::vector<int> held(8, 0);
  const std::vector<int> free(8, 1);
  // Eight bins in one region put the centre at 8 / 2 = 4. With b = -1, d = 9 and c = 0 the degree
  // rises by 1 / 10 per bin, so it is (4 + 1) / 10 = 0.5. Two free bins out of four equal ones ask
  // whether 2 > 2, which is false, so that region stays held. A centre equal to b still takes
  // aVoi, and one equal to d already takes 1.
  const Case cases[] = {
      {"equal amplitudes, held", flat, held, 2, 20, 0.0f, 0.3f, 0.4f, 0.3f},
      {"falling, free, centre below b", falling, free, 100, 200, 0.0f, 0.3f, 0.4f, 0.4f},
      {"free level exactly half", {1, 1, 1, 1}, {1, 1, 0, 0}, 0, 20, 0.0f, 0.3f, 0.4f, 0.3f},
      {"centre half-way, c 0", flat, free, -1, 9, 0.0f, 0.3f, 0.4f, 0.5f},
      {"centre on d", flat, free, 0, 4, 0.0f, 0.3f, 0.4f, 1.0f},
      {"centre on b", flat, free, 4, 10, 0.0f, 0.3f, 0.4f, 0.4f},
  };
  for (const Case& c : cases) {
    RegionCase r(c.amps, c.marks);
    SynthRandom g = r.m().mRandGen;
    const kelvo::KelvoVectorDC<float> in0 = r.in;
    r.run(c.b, c.c, c.aSin, c.aVoi, c.d);
    const float off = drawOffset(g, c.alpha);
    const int alind = static_cast<int>(std::nearbyint(c.alpha / 0.01f));
    ASSERT_EQ(r.out.size(), static_cast<int>(c.amps.size())) << c.what;
    for (int j = 0; j < r.out.size(); ++j) {
      EXPECT_EQ(r.out[j], in0[j] + off) << c.what << " bin " << j;
      EXPECT_EQ(r.frame.mAmp[j], c.amps[j] * r.gain[alind]) << c.what << " bin " << j;
    }
    EXPECT_EQ(r.m().mRandGen.state, g.state) << c.what << ": one draw per region";
  }
}

// The kernel climbs to bin 2, falls to bin 4 and stops where bin 5 rises again, so the valley at
// bin 4 belongs to the first lobe. Both lobes have degree 0.7, and only the draw tells them apart.
TEST(VufRegions, EveryLobeGetsItsOwnOffset) {
  RegionCase r({1, 2, 3, 2, 1, 2, 3, 2, 1}, std::vector<int>(9, 0));
  r.run(0, 0.0f, 0.7f, 0.0f, 100);
  // Two lobes: [0, 5) and [5, 9).
  const float first = r.out[0] - r.in[0];
  const float second = r.out[5] - r.in[5];
  for (int j = 0; j < 5; ++j) EXPECT_FLOAT_EQ(r.out[j] - r.in[j], first) << j;
  for (int j = 5; j < 9; ++j) EXPECT_FLOAT_EQ(r.out[j] - r.in[j], second) << j;
  EXPECT_NE(first, second);
}

// The zero comes from aSin: an unmarked region is held, so the 0.5 of aVoi does not apply. Such a
// region skips the gain as well as the draw.
TEST(VufRegions, ZeroDegreePassesThroughWithoutDrawing) {
  RegionCase r(std::vector<float>(6, 2.0f), std::vector<int>(6, 0));
  const std::uint64_t before = r.m().mRandGen.state;
  r.run(0, 0.0f, 0.0f, 0.5f, 50);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(r.out[j], r.in[j]);
    EXPECT_EQ(r.frame.mAmp[j], 2.0f);
  }
  EXPECT_EQ(r.m().mRandGen.state, before);
}

// Centre 2 lies below b = 10, so the degree is aVoi = 1.2. Divided by the step of 0.01 this asks
// for row 120, which is cut to row 100.
TEST(VufRegions, DegreeBeyondTheTableTakesTheLastRow) {
  RegionCase r(std::vector<float>(4, 1.0f), std::vector<int>(4, 1));
  r.run(10, 0.0f, 0.0f, 1.2f, 50);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(r.frame.mAmp[j], r.gain[100]);
}

TEST(VufRegions, FreeLobesArePulledTowardsThePrediction) {
  // Previous phases 0 and frequencies 0 predict 0; every input phase is 1, so the weighted mean
  // deviation is -1 and a degree of 0.5 pulls the phases by -0.5.
  RegionCase r(std::vector<float>(6, 1.0f), std::vector<int>(6, 1));
  for (int j = 0; j < 6; ++j) r.in[j] = 1.0f;
  // Aux must reach at least the end of the lobe, here 6, and seven entries do. Each 2 moves by the
  // same -0.5 as the phases.
  r.aux = floats({2, 2, 2, 2, 2, 2, 2});
  SynthRandom g = r.m().mRandGen;
  r.run(10, 0.0f, 0.0f, 0.5f, 50, /*predict=*/true);
  const float off = drawOffset(g, 0.5f);
  ASSERT_EQ(r.pred.size(), 6);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(r.pred[j], 0.0f);
    EXPECT_FLOAT_EQ(r.in[j], 0.5f);
    EXPECT_FLOAT_EQ(r.aux[j], 1.5f);
    EXPECT_FLOAT_EQ(r.out[j], 0.5f + off);
  }
  // An aux vector that ends inside the lobe keeps its values.
  RegionCase s(std::vector<float>(6, 1.0f), std::vector<int>(6, 1));
  for (int j = 0; j < 6; ++j) s.in[j] = 1.0f;
  // Three entries stop short of the lobe's end at 6. The kernel decides per lobe and not per bin,
  // so even the three bins that exist are left alone.
  s.aux = floats({2, 2, 2});
  s.run(10, 0.0f, 0.0f, 0.5f, 50, true);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(s.aux[j], 2.0f);
  // Without prediction the phases are not pulled.
  RegionCase t(std::vector<float>(6, 1.0f), std::vector<int>(6, 1));
  for (int j = 0; j < 6; ++j) t.in[j] = 1.0f;
  t.run(10, 0.0f, 0.0f, 0.5f, 50, false);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(t.in[j], 1.0f);
}

TEST(VufRegions, ShortVectorsAreRefused) {
  RegionCase r(std::vector<float>(6, 1.0f), std::vector<int>(6, 1));
  r.prev.push_back(0.0f);  // one bin more than the phases and amplitudes
  EXPECT_THROW(r.run(1, 0.0f, 0.5f, 0.5f, 5), InternalError);
}

TEST(VufGains, ColumnsForAnOverlap) {
  Rig rig(1024, 2048, 44100.0);
  Module_Synthese& m = rig.synth();
  m.initVUFCompensation("hanning", 2048);
  const VufCompensationModel& model = rig.handle->vufCompModel;
  auto col = [&](int j, int a) { return model.table(a, j); };
  struct Case {
    float overlap;
    float w2, w4, w8, w16, w32;  // weights of the columns
    float scale;                 // applied to the 32 column alone
  };
  // Index 5 is length 64, the first without a table column, and column 4 is length 32. Their
  // quotient scales the 32 curve so that its row for degree 1 meets the full gain of length 64.
  const float g64 = model.fullGain[5] / model.table(100, 4);
  // Overlap 5 looks for the first length above 4.75 and finds 8. As 8 exceeds 5.25 it is blended
  // with 4, by weights (8 - 5) / 4 = 0.75 and (5 - 4) / 4 = 0.25. Overlap 4 hits its own length,
  // overlap 1 has no shorter length to blend with, and overlap 40 passes 32 and lands on 64.
  const Case cases[] = {{4.0f, 0, 1, 0, 0, 0, 1},
                        {3.0f, 0.5f, 0.5f, 0, 0, 0, 1},
                        {5.0f, 0, 0.75f, 0.25f, 0, 0, 1},
                        {1.0f, 1, 0, 0, 0, 0, 1},
                        {40.0f, 0, 0, 0, 0, 1, g64}};
  for (const Case& c : cases) {
    m.deriveVUFCompGain(c.overlap);
    ASSERT_EQ(m.mvVUFCompGain.size(), 101);
    for (int a = 0; a <= 100; a += 10) {
      const float want = (c.w2 * col(0, a) + c.w4 * col(1, a) + c.w8 * col(2, a) +
                          c.w16 * col(3, a) + c.w32 * col(4, a)) *
                         c.scale;
      EXPECT_NEAR(m.mvVUFCompGain[a], want, 2e-6f * want) << c.overlap << " row " << a;
    }
  }
  // The same overlap again: nothing is derived.
  m.mvVUFCompGain[0] = 99.0f;
  // This relies on 40 being the last case of the loop: the stored overlap is equal, so the call
  // returns early, while a new derivation would overwrite the marker 99.
  m.deriveVUFCompGain(40.0f);
  EXPECT_EQ(m.mvVUFCompGain[0], 99.0f);
  // Without a model the gains stay empty: the kernel then leaves the amplitudes as they are.
  Rig bare(1024, 2048, 44100.0);
  bare.synth().deriveVUFCompGain(4.0f);
  EXPECT_EQ(bare.synth().mvVUFCompGain.size(), 0);
  EXPECT_EQ(bare.synth().mVufPostState, -1.0f);  // derived again once the model exists
}

// A connected module with one synthesis frame and a source frame of 513 bins.
struct PostRig {
  Rig rig{512, 1024, 44100.0};
  std::unique_ptr<SynthFrame> f;
  std::unique_ptr<DataFrame> in;
  kelvo::KelvoVectorDC<float> phase, aux;

  // These settings together make the frame active: a voiced/unvoiced frequency, bin frequencies,
  // start-up over, shape processing on and a stretch of 2. InactiveFramesPassThrough starts from
  // them and undoes a condition per case, so a change here can alter what its cases prove.
  PostRig() {
    rig.connect();
    Module_Synthese& m = rig.synth();
    m.initVUFCompensation("hanning", 1024);
    m.mFirstCall = false;
    m.mShapeInv = 1;
    m.mCentreAdvance = 128.0;
    m.mRndSin = 0.5f;
    m.mRndVoi = 0.5f;
    f = std::make_unique<SynthFrame>(&m, 512, 512, 1024, 44100.0);
    in = std::make_unique<DataFrame>(1026, 512, true);
    in->fhead.sampleRate = 44100.0;
    in->fhead.frameStep = 128.0;
    in->fhead.inframeStep = 128.0;
    in->fhead.extInfo.mVUFreq = 2000.0;
    in->mFre.resize(513);
    for (int k = 0; k < 513; ++k) {
      in->mFre[k] = static_cast<float>(k * 44100.0 / 1024);
      // The ramp from 1 to 7 restarts at multiples of 7 and cuts the spectrum into many short
      // lobes: bins 0 to 7 form the first, bins 8 to 14 the second.
      f->mAmp[k] = 1.0f + static_cast<float>(k % 7);
      phase.push_back(0.01f * static_cast<float>(k));
    }
    f->mVUFreq = 2000.0;
    f->mEffStretch = 2.0;
    m.mvVufPha = phase;
  }
  Module_Synthese& m() { return rig.synth(); }
  void run() { m().postProcessVUFShape(*f, *in, phase, aux, m().mvDecPha); }
};

TEST(VufPostProcess, InactiveFramesPassThrough) {
  struct Case {
    const char* what;
    void (*set)(PostRig&);
  };
  const Case cases[] = {
      {"no voiced/unvoiced frequency", [](PostRig& p) { p.f->mVUFreq = -1.0; }},
      {"no bin frequencies", [](PostRig& p) { p.in->mFre.resize(0); }},
      {"start-up", [](PostRig& p) { p.m().mFirstCall = true; }},
      {"no shape, no force", [](PostRig& p) { p.m().mShapeInv = 0; }},
      {"no stretch", [](PostRig& p) { p.f->mEffStretch = 1.0; }},
      {"transposition 1.1 exactly",
       [](PostRig& p) {
         // The stretch must go back to 1, or it would activate the frame by itself and the factor
         // would not be tested. A factor of 1.1 has to leave the frame inactive, while 1.2
         // activates it in the next test.
         p.f->mEffStretch = 1.0;
         p.m().mRndVufKe = true;
         p.in->fhead.transp_ke_factor = 1.1;
       }},
      {"step change exactly a tenth",
       [](PostRig& p) {
         p.f->mEffStretch = 1.0;
         p.in->fhead.frameStep = 160.0;
         p.in->fhead.inframeStep = 176.0;
       }},
  };
  for (const Case& c : cases) {
    PostRig p;
    c.set(p);
    const kelvo::KelvoVectorDC<float> phase0 = p.phase;
    p.run();
    ASSERT_EQ(p.m().mvDecPha.size(), 513) << c.what;
    for (int k = 0; k < 513; ++k) {
      ASSERT_EQ(p.m().mvDecPha[k], phase0[k]) << c.what << " bin " << k;
      ASSERT_EQ(p.m().mvVufPha[k], phase0[k]) << c.what << " bin " << k;
      ASSERT_EQ(p.f->mAmp[k], 1.0f + static_cast<float>(k % 7)) << c.what << " bin " << k;
    }
  }
}

TEST(VufPostProcess, ActiveFrameIsRandomisedAndMarked) {
  PostRig p;
  p.in->mvIsSin.resize(513);
  for (int k = 0; k < 30; ++k) p.in->mvIsSin[k] = static_cast<std::uint8_t>(k % 2);
  // The marking caps the range of held sinusoid bins at the length of mSinCplx minus one. With an
  // empty vector that cap falls below bin 1, and the odd bins under 30 would be marked free too.
  p.in->fhead.extInfo.mSinCplx.resize(513);
  p.run();
  Module_Synthese& m = p.m();
  // The marks: bin 0 held, sinusoid bins below the VUF bin held, everything else free.
  const int vufBin = static_cast<int>(std::nearbyint(2000.0 / (44100.0 / 1024)));
  ASSERT_EQ(m.mvUnmappedBin.size(), 513);
  EXPECT_EQ(m.mvUnmappedBin[0], 0);
  for (int k = 1; k < 513; ++k) {
    const bool held = k <= vufBin && k < 30 && (k % 2) == 1;
    EXPECT_EQ(m.mvUnmappedBin[k], held ? 0 : 1) << k;
  }
  int changed = 0;
  for (int k = 0; k < 513; ++k) changed += m.mvDecPha[k] != p.phase[k] ? 1 : 0;
  EXPECT_GT(changed, 400);
  // The overlap 512 / 128 = 4 takes the column of length 4.
  EXPECT_EQ(m.mVufPostState, 4.0f);
  // The phases the next frame predicts from are this frame's, shifts included.
  for (int k = 0; k < 513; ++k) EXPECT_EQ(m.mvVufPha[k], p.phase[k]);

  PostRig q;
  q.m().mRndVufKe = true;
  q.f->mEffStretch = 1.0;
  q.in->fhead.transp_ke_factor = 1.2;
  q.run();
  int moved = 0;
  for (int k = 0; k < 513; ++k) moved += q.m().mvDecPha[k] != q.phase[k] ? 1 : 0;
  EXPECT_GT(moved, 400);
}

TEST(VufPostProcess, VoicedBinAndUpperBin) {
  // A bin is 21.53 Hz wide, so 1000 Hz gives 46.4, bin 46, and 30000 Hz gives 1393, cut to 1024.
  // The upper bin is at least 20 + 2 * 2048 / 1024 = 24, which wins over an end frequency at bin
  // 10 but not over one at bin 300.
  const double B = 44100.0 / 2048;
  EXPECT_EQ(vufBin(0.0f, B, 1025), 1);  // never bin 0
  EXPECT_EQ(vufBin(-5.0f, B, 1025), 1);
  EXPECT_EQ(vufBin(1000.0f, B, 1025), static_cast<int>(std::nearbyint(1000.0 / B)));
  EXPECT_EQ(vufBin(30000.0f, B, 1025), 1024);  // above the top bin
  EXPECT_EQ(vufUpperBin(20, 2048, 1024, static_cast<float>(10 * B), B), 24);
  EXPECT_EQ(vufUpperBin(20, 2048, 1024, static_cast<float>(300 * B), B), 300);
  EXPECT_EQ(vufUpperBin(20, 2048, 1024, 1e30f, B), 2147483647);
}

TEST(VufPostProcess, OutputMustNotBeTheWorkVector) {
  PostRig p;
  try {
    // The kernel fills mvPredPhase with predictions, so it cannot serve as the output as well. The
    // message is matched literally, spelling included, and has to change together with the code
    // that throws it.
    p.m().postProcessVUFShape(*p.f, *p.in, p.phase, p.aux, p.m().mvPredPhase);
    FAIL() << "no error";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("outPhase and tmp phhase vectors cannot be the same"),
              std::string::npos);
  }
  PostRig q;
  q.in->fhead.hasExt = false;
  EXPECT_THROW(q.run(), TRVError);
}

// ---- phase memory ------------------------------------------------------------------------------

struct MemoryRig {
  Rig rig{512, 1024, 44100.0};
  // Shape processing on and overlap method 2 let both update functions act. The stored magnitudes
  // 7, 5, 2 and 0 stay recognisable once the phases are replaced, and the phase 9 given to bin 0
  // would show if DC were touched.
  MemoryRig() {
    Module_Synthese& m = rig.synth();
    m.mShapeInv = 1;
    m.mShapeOverlapMet = 2;
    m.mInFrame = rig.source.get();
    m.mvLastSinCplx.resize(4);
    m.mvLastSinCplx[0] = ComplexFloat(7.0f, 0.0f);
    m.mvLastSinCplx[1] = ComplexFloat(3.0f, 4.0f);
    m.mvLastSinCplx[2] = ComplexFloat(0.0f, -2.0f);
    m.mvLastSinCplx[3] = ComplexFloat(0.0f, 0.0f);
    m.mvSynPha = floats({9.0f, 0.0f, 1.0f, 2.0f});
  }
  Module_Synthese& m() { return rig.synth(); }
  ComplexFloat at(int k) { return m().mvLastSinCplx[k]; }
};

TEST(SinPhaseMemory, MagnitudesKeepTheSynthesisedPhases) {
  MemoryRig r;
  r.m().updateLastSinPhase();
  EXPECT_EQ(r.at(0).real(), 7.0f);  // DC untouched
  EXPECT_FLOAT_EQ(r.at(1).real(), 5.0f);
  EXPECT_EQ(r.at(1).imag(), 0.0f);
  EXPECT_FLOAT_EQ(r.at(2).real(), 2.0f * static_cast<float>(std::cos(1.0L)));
  EXPECT_FLOAT_EQ(r.at(2).imag(), 2.0f * static_cast<float>(std::sin(1.0L)));
  EXPECT_EQ(r.at(3).real(), 0.0f);  // zero stays zero
  EXPECT_EQ(r.at(3).imag(), 0.0f);
}

TEST(SinPhaseMemory, MovedBinsTakeTheirSourcePhase) {
  MemoryRig r;
  r.m().mvLastSinCplx[3] = ComplexFloat(0.0f, 1.0f);
  auto& off = r.rig.source->fhead.extInfo.mvBinOffset;
  off.resize(4);
  // An entry tells how many bins its source bin moved up: source 1 lands on bin 2 and source 2 on
  // bin 3. Source 3 would land on bin 4, outside the four bins, and source 0 stays on DC, so bin 1
  // receives nothing.
  off[0] = 0;
  off[1] = 1;
  off[2] = 1;
  off[3] = 1;
  r.m().updateLastSinPhase();
  EXPECT_EQ(r.at(1).real(), 3.0f);  // no source bin points here
  EXPECT_EQ(r.at(1).imag(), 4.0f);
  EXPECT_FLOAT_EQ(r.at(2).real(), 2.0f);  // takes phase 0 of bin 1
  EXPECT_EQ(r.at(2).imag(), 0.0f);
  EXPECT_FLOAT_EQ(r.at(3).real(), static_cast<float>(std::cos(1.0L)));  // phase 1 of bin 2
}

TEST(SinPhaseMemory, WhenItActs) {
  {
    MemoryRig r;  // the second phase vector wins when it is filled
    r.m().mvShapeInvPha = floats({0.0f, 3.1415927f, 0.0f, 0.0f});
    r.m().updateLastSinPhase();
    EXPECT_FLOAT_EQ(r.at(1).real(), -5.0f);
  }
  {
    MemoryRig r;  // shape processing off: nothing, even without an extended header
    r.m().mShapeInv = 0;
    // The same missing header throws in the last block, where shape processing is on, so the
    // switch must be tested before the header.
    r.rig.source->fhead.hasExt = false;
    r.m().updateLastSinPhase();
    EXPECT_EQ(r.at(1).imag(), 4.0f);
  }
  {
    MemoryRig r;  // the decoded form skips method 2 under transposition
    r.m().mTransMode = 1;
    r.m().updateLastSinPhaseDecoded();
    EXPECT_EQ(r.at(1).imag(), 4.0f);
    r.m().mTransMode = 0;
    r.m().updateLastSinPhaseDecoded();
    EXPECT_FLOAT_EQ(r.at(1).real(), 5.0f);
  }
  for (int method : {1, 3}) {
    MemoryRig r;
    r.m().mShapeOverlapMet = method;
    r.m().updateLastSinPhaseDecoded();
    EXPECT_EQ(r.at(1).imag(), 4.0f) << method;
  }
  {
    MemoryRig r;
    r.rig.source->fhead.hasExt = false;
    EXPECT_THROW(r.m().updateLastSinPhase(), TRVError);
  }
}

}  // namespace
