// The analysis-data input: the decoding of stored full frames (every field the whole-frame
// output writes comes back), the rules for short or missing matrices, and the stretch and
// transposition factors of a frame's segment.
#include "engine/io/ica_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/brkpoint.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/registered_signatures.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/io/tests/data_output_test_support.h"
#include "engine/util/segdescr.h"
#include "sdif/frame.h"

namespace trv_2_99_115 {
namespace {

TEST(DataInputMessages, RegisteredWithTheArgumentsTheCodePasses) {
  trv_test::expectRegisteredSignatures({
      {"ica-data:moduletype", "-"},
      {"ica:datafilename", "%s"},
      {"ica:increment", "%f"},
      {"ica-data:nchans", "%d"},
      {"ica-data:open_stdin_error", "-"},
      {"ica-data:openerror", "%s"},
      {"ica-data:fileerror", "%s"},
      {"ica-data:fileheadersflentobig", "%s %d"},
      {"ica-data:formaterror", "%s %d"},
      {"ica-data:noselection", "-"},
      {"ica-data:fftsizeneqparafile", "%d %d %d"},
      {"ica-data:fftsizeinconsistent", "%s %d %d"},
      {"ica-data:raterange", "%s %f %f %f"},
      {"ica-data:notyet", "%s %s"},
      {"ica-data:unsupportedsdiffile", "%s"},
      {"ica-data:noframes", "%s"},
      {"ica-data:nosync", "%s"},
      {"ica-data:nochannel", "%d %d %s"},
      {"ica-data:damagedsdif", "%s %s"},
      {"ica-data:notdatafile", "%s"},
      {"ica-data:badframetime", "%s %f %lld"},
      {"ica-data:framesnotincreasing", "%s %f %lld %f"},
      {"ica-data:badmatrixtype", "%s %f %s %d"},
  });
}

// ---- Writing full frames and reading them back ------------------------------------------------

constexpr int kBins = 9;

// Gives every field the whole-frame output writes a value of its own, from `seed`.
void fillFullFrame(DataFrameAna& f, double seed) {
  f.mCode = eAMPFREQPHASE_REP;
  f.resize(2 * kBins, true);
  f.mFre.resize(kBins);
  for (int k = 0; k < kBins; ++k) {
    f.mAmp[k] = static_cast<float>(seed + k);
    f.mPha[k] = static_cast<float>(-0.1 * k);
    f.mFre[k] = static_cast<float>(100.0 * k + seed);
  }
  FrameHeaderExt& h = f.fhead;
  h.eof = false;
  h.inSegEndTime = seed * 0.01;
  h.vSegEndTime = seed * 0.02;
  h.transp_ke_factor = 1.25;
  h.frameStep = 4.0;
  h.inframeStep = 5.0;
  h.frameSize = 14;
  h.back = true;
  h.origTimes.resize(3);
  h.transp_factors.resize(3);
  h.pc_stretch_factors.resize(2);
  for (int i = 0; i < 3; ++i) {
    h.origTimes[i] = seed + 0.5 * i;
    h.transp_factors[i] = 1.0 + 0.1 * i;
  }
  h.pc_stretch_factors[0] = 0.75;
  h.pc_stretch_factors[1] = 0.5;
  h.mvUserData.clear();
  h.mvUserData.push_back(seed);
  h.mvUserData.push_back(-seed);
  ExtendedHeaderInfo& x = h.extInfo;
  x.windowSize = 16;
  x.mInfo = 3;
  x.mSinCplxRefPos = 4;
  x.mLastSinBin = 6;
  x.mBoolFlag1 = true;
  x.mPhaseReMapCtrl = -1;
  x.mF0 = 220.0 + seed;
  x.mVUFreq = 3000.0;
  x.mRd = 1.5;
  x.mRdscore = 0.25;
  x.mGCI = 0.125;
  x.mVU_SinLimFreq = 4000.0;
  x.mNormFact = 0.5f;
  x.mvF0_Sub.resize(2);
  x.mvF0_Sub[0] = 218.0;
  x.mvF0_Sub[1] = 222.0;
  x.mSpecInfo.resize(3);
  for (int i = 0; i < 3; ++i) x.mSpecInfo[i] = static_cast<float>(i + seed);
  x.mSinCplx.resize(2);
  x.mSinCplx[0] = ComplexFloat(1.0f, -1.0f);
  x.mSinCplx[1] = ComplexFloat(2.0f, 0.5f);
  x.mSinPha.resize(2);
  x.mSinFre.resize(2);
  x.mSinPha[0] = 0.1f;
  x.mSinPha[1] = 0.2f;
  x.mSinFre[0] = 440.0f;
  x.mSinFre[1] = 880.0f;
  x.mvBinOffset.resize(kBins);
  for (int k = 0; k < kBins; ++k) x.mvBinOffset[k] = k % 3 - 1;
  f.mEnergyNormFact = 0.875f;
  f.mEnv.mEnergyNormFact = 0.625f;
  f.mExSourceFilAmp.mEnergyNormFact = 0.375f;
  f.mSonie = 7.0f;
  f.mOriCplxRefPos = 2;
  f.mvOriCplx.resize(2);
  f.mvOriCplx_Sin.resize(2);
  f.mvOriCplx_Res.resize(2);
  for (int i = 0; i < 2; ++i) {
    f.mvOriCplx[i] = ComplexFloat(static_cast<float>(i), 1.0f);
    f.mvOriCplx_Sin[i] = ComplexFloat(2.0f, static_cast<float>(i));
    f.mvOriCplx_Res[i] = ComplexFloat(-1.0f, static_cast<float>(-i));
  }
  f.mvSinParFre.resize(1);
  f.mvSinParAmp.resize(1);
  f.mvSinParPha.resize(1);
  f.mvSinParSlo.resize(1);
  f.mvSinParFre[0] = 440.0;
  f.mvSinParAmp[0] = 0.5;
  f.mvSinParPha[0] = 1.0;
  f.mvSinParSlo[0] = -2.0;
  f.mEnv.mvPart.resize(kBins);
  f.mEnvPha.mvPart.resize(kBins);
  for (int k = 0; k < kBins; ++k) {
    f.mEnv.mvPart[k] = static_cast<float>(k) * 0.5f;
    f.mEnvPha.mvPart[k] = static_cast<float>(-k);
  }
  f.mEnv.mCont = 5;
  f.mEnvPha.mCont = 6;
  f.mEnv.mLogRep = true;
  f.mvMaxPos.resize(2);
  f.mvMinPos.resize(3);
  f.mvMinPosAdj.resize(3);
  f.mvMaxPos[0] = 2;
  f.mvMaxPos[1] = 6;
  for (int i = 0; i < 3; ++i) {
    f.mvMinPos[i] = 4 * i;
    f.mvMinPosAdj[i] = 4 * i + 1;
  }
  f.mvPhSyncOffset.resize(kBins);
  f.mvIsSin.resize(kBins);
  f.mvPhRestart.resize(kBins);
  f.mvIsTransC.resize(kBins);
  for (int k = 0; k < kBins; ++k) {
    f.mvPhSyncOffset[k] = static_cast<std::int8_t>(4 - k);  // every bin leads to the peak at 4
    f.mvIsSin[k] = k % 2;
    f.mvPhRestart[k] = k == 3;
    f.mvIsTransC[k] = k > 6;
  }
}

template <class V>
std::vector<double> valuesOf(const V& v) {
  std::vector<double> out;
  for (int i = 0; i < static_cast<int>(v.size()); ++i) out.push_back(static_cast<double>(v[i]));
  return out;
}

std::vector<double> complexValuesOf(const kelvo::KelvoVectorDC<ComplexFloat>& v) {
  std::vector<double> out;
  for (int i = 0; i < static_cast<int>(v.size()); ++i) {
    out.push_back(v[i].real());
    out.push_back(v[i].imag());
  }
  return out;
}

// Every field the file carries, from a frame that was written and one that was read.
void expectSameFrame(const DataFrameAna& a, const DataFrameAna& b) {
  EXPECT_EQ(valuesOf(a.mAmp), valuesOf(b.mAmp));
  EXPECT_EQ(valuesOf(a.mPha), valuesOf(b.mPha));
  EXPECT_EQ(valuesOf(a.mFre), valuesOf(b.mFre));
  EXPECT_EQ(a.mCode, b.mCode);
  const FrameHeaderExt& h = a.fhead;
  const FrameHeaderExt& g = b.fhead;
  EXPECT_EQ(h.inSegEndTime, g.inSegEndTime);
  EXPECT_EQ(h.vSegEndTime, g.vSegEndTime);
  EXPECT_EQ(h.transp_ke_factor, g.transp_ke_factor);
  EXPECT_EQ(h.frameStep, g.frameStep);
  EXPECT_EQ(h.inframeStep, g.inframeStep);
  EXPECT_EQ(h.frameSize, g.frameSize);
  EXPECT_EQ(h.back, g.back);
  EXPECT_EQ(valuesOf(h.origTimes), valuesOf(g.origTimes));
  EXPECT_EQ(valuesOf(h.transp_factors), valuesOf(g.transp_factors));
  EXPECT_EQ(valuesOf(h.pc_stretch_factors), valuesOf(g.pc_stretch_factors));
  EXPECT_EQ(valuesOf(h.mvUserData), valuesOf(g.mvUserData));
  const ExtendedHeaderInfo& x = h.extInfo;
  const ExtendedHeaderInfo& y = g.extInfo;
  EXPECT_EQ(x.windowSize, y.windowSize);
  EXPECT_EQ(x.mInfo, y.mInfo);
  EXPECT_EQ(x.mSinCplxRefPos, y.mSinCplxRefPos);
  EXPECT_EQ(x.mLastSinBin, y.mLastSinBin);
  EXPECT_EQ(x.mBoolFlag1, y.mBoolFlag1);
  EXPECT_EQ(x.mBoolFlag2, y.mBoolFlag2);
  EXPECT_EQ(x.mPhaseReMapCtrl, y.mPhaseReMapCtrl);
  for (auto field : {&ExtendedHeaderInfo::mF0, &ExtendedHeaderInfo::mVUFreq,
                     &ExtendedHeaderInfo::mRd, &ExtendedHeaderInfo::mRdscore,
                     &ExtendedHeaderInfo::mGCI, &ExtendedHeaderInfo::mVU_SinLimFreq}) {
    EXPECT_EQ(x.*field, y.*field);
  }
  EXPECT_EQ(x.mNormFact, y.mNormFact);
  EXPECT_EQ(valuesOf(x.mvF0_Sub), valuesOf(y.mvF0_Sub));
  EXPECT_EQ(valuesOf(x.mSpecInfo), valuesOf(y.mSpecInfo));
  EXPECT_EQ(complexValuesOf(x.mSinCplx), complexValuesOf(y.mSinCplx));
  EXPECT_EQ(valuesOf(x.mSinPha), valuesOf(y.mSinPha));
  EXPECT_EQ(valuesOf(x.mSinFre), valuesOf(y.mSinFre));
  EXPECT_EQ(valuesOf(x.mvBinOffset), valuesOf(y.mvBinOffset));
  EXPECT_EQ(a.mEnergyNormFact, b.mEnergyNormFact);
  EXPECT_EQ(a.mEnv.mEnergyNormFact, b.mEnv.mEnergyNormFact);
  EXPECT_EQ(a.mExSourceFilAmp.mEnergyNormFact, b.mExSourceFilAmp.mEnergyNormFact);
  EXPECT_EQ(a.mSonie, b.mSonie);
  EXPECT_EQ(a.mOriCplxRefPos, b.mOriCplxRefPos);
  EXPECT_EQ(complexValuesOf(a.mvOriCplx), complexValuesOf(b.mvOriCplx));
  EXPECT_EQ(complexValuesOf(a.mvOriCplx_Sin), complexValuesOf(b.mvOriCplx_Sin));
  EXPECT_EQ(complexValuesOf(a.mvOriCplx_Res), complexValuesOf(b.mvOriCplx_Res));
  EXPECT_EQ(valuesOf(a.mvSinParFre), valuesOf(b.mvSinParFre));
  EXPECT_EQ(valuesOf(a.mvSinParSlo), valuesOf(b.mvSinParSlo));
  EXPECT_EQ(valuesOf(a.mEnv.mvPart), valuesOf(b.mEnv.mvPart));
  EXPECT_EQ(valuesOf(a.mEnvPha.mvPart), valuesOf(b.mEnvPha.mvPart));
  EXPECT_EQ(a.mEnv.mCont, b.mEnv.mCont);
  EXPECT_EQ(a.mEnvPha.mCont, b.mEnvPha.mCont);
  EXPECT_EQ(a.mEnv.mLogRep, b.mEnv.mLogRep);
  EXPECT_EQ(valuesOf(a.mvMaxPos), valuesOf(b.mvMaxPos));
  EXPECT_EQ(valuesOf(a.mvMinPos), valuesOf(b.mvMinPos));
  EXPECT_EQ(valuesOf(a.mvMinPosAdj), valuesOf(b.mvMinPosAdj));
  EXPECT_EQ(valuesOf(a.mvPhSyncOffset), valuesOf(b.mvPhSyncOffset));
  EXPECT_EQ(valuesOf(a.mvIsSin), valuesOf(b.mvIsSin));
  EXPECT_EQ(valuesOf(a.mvPhRestart), valuesOf(b.mvPhRestart));
  EXPECT_EQ(valuesOf(a.mvIsTransC), valuesOf(b.mvIsTransC));
}

TEST(DataInputFullFrames, EveryFieldWrittenComesBackForEveryChannel) {
  data_test::ScratchDir dir;
  const std::string path = dir.file("frames.sdif");
  // Two channels, two frames each, the second frame of a channel differing from the first.
  std::vector<std::unique_ptr<DataFrameAna>> written;
  {
    data_test::DataRig rig(2, path, 2 * kBins, eAMPFREQPHASE_REP, 1000.0);
    DataOutputSettings s = data_test::settingsFor(1, 's');
    s.gabmode = 7;
    s.fullFrame = true;
    for (int c = 0; c < 2; ++c) fillFullFrame(rig.frame(c), 10.0 * c);
    rig.build(data_test::maker<Ocanal_Data_Complex>(), s);
    for (int step = 0; step < 2; ++step) {
      for (int c = 0; c < 2; ++c) {
        fillFullFrame(rig.frame(c), 10.0 * c + step);
        rig.frame(c).fhead.vSegEndTime = 0.5 * step;  // one time per step for all channels
        ASSERT_EQ(rig.run(c), 0);
        // A frame copy keeps its own envelope component sets: they are copied apart.
        written.push_back(std::make_unique<DataFrameAna>(rig.frame(c)));
        written.back()->mEnv.mCont = rig.frame(c).mEnv.mCont;
        written.back()->mEnvPha.mCont = rig.frame(c).mEnvPha.mCont;
      }
    }
    rig.finish();
  }

  P_handle h;
  h.input[0].name = path;
  h.dataInput[0] = true;
  // The file stores no inter-channel list: the one of the command line is dropped.
  h.synthesis.icpsChannels.resize(2);
  AnalysisDataReader* slot = nullptr;
  std::vector<ModuleRef> inputs;
  for (int c = 0; c < 2; ++c) {
    inputs.emplace_back(new_canal_data(&h, &h.input[0], &h.analysis[0], &slot, c, 0));
  }
  EXPECT_EQ(h.numChannels, 2);
  EXPECT_EQ(h.fftSize[0], 2 * kBins - 2);
  EXPECT_EQ(h.synthesis.icpsChannels.size(), 0u);
  EXPECT_EQ(h.analysis[0].windowName, "hanning");
  for (int step = 0; step < 2; ++step) {
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE("step " + std::to_string(step) + " channel " + std::to_string(c));
      ASSERT_EQ(inputs[c]->run(true), 0);
      expectSameFrame(*written[static_cast<std::size_t>(2 * step + c)],
                      static_cast<const DataFrameAna&>(*inputs[c]->mOutput));
    }
  }
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(inputs[c]->run(true), -1);
    EXPECT_TRUE(inputs[c]->mOutput->fhead.eof);
  }
  // A reset starts the data again at the first frame.
  for (int c = 0; c < 2; ++c) inputs[c]->reset();
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(inputs[c]->run(true), 0);
    expectSameFrame(*written[static_cast<std::size_t>(c)],
                    static_cast<const DataFrameAna&>(*inputs[c]->mOutput));
  }
}

// Spectra of gabarit mode 3 come back as written; the first frame's segment starts and ends at
// its centre, later ones chain on; a reset starts again with a first frame.
TEST(DataInputSpectra, AmplitudePhaseFramesAndReset) {
  data_test::ScratchDir dir;
  const std::string path = dir.file("spectra.sdif");
  {
    data_test::DataRig rig(1, path, 2 * kBins, eAMPPHASE_REP, 1000.0);
    DataOutputSettings s = data_test::settingsFor(2, 's');
    s.gabmode = 3;
    rig.frame(0).fhead.extInfo.windowSize = 16;
    rig.frame(0).fhead.frameSize = 16;
    rig.build(data_test::maker<Ocanal_Data_Complex>(), s);
    for (int step = 0; step < 3; ++step) {
      std::vector<float> data(2 * kBins);
      for (int k = 0; k < kBins; ++k) {
        data[2 * static_cast<std::size_t>(k)] = static_cast<float>(step + k);
        data[2 * static_cast<std::size_t>(k) + 1] = 0.25f * static_cast<float>(k);
      }
      rig.setFrame(0, 0.1 + 0.004 * step);
      rig.setData(0, data);
      ASSERT_EQ(rig.run(0), 0);
    }
    rig.finish();
  }
  P_handle h;
  h.input[0].name = path;
  h.analysis[0].kindCode = eAMPPHASE_REP;
  AnalysisDataReader* slot = nullptr;
  ModuleRef in(new_canal_data(&h, &h.input[0], &h.analysis[0], &slot, 0, 0));
  const FrameHeader& head = in->mOutput->fhead;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int step = 0; step < 3; ++step) {
      ASSERT_EQ(in->run(true), 0);
      EXPECT_EQ(in->mOutput->mAmp[3], static_cast<float>(step + 3));
      EXPECT_EQ(in->mOutput->mPha[3], 0.75f);
      ASSERT_EQ(head.origTimes.size(), 2);
      if (step == 0) {
        EXPECT_EQ(head.origTimes[0], head.origTimes[1]);
        EXPECT_EQ(head.inframeStep, 2.0);  // an eighth of the window
      } else {
        EXPECT_LT(head.origTimes[0], head.origTimes[1]);
        EXPECT_NEAR(head.inframeStep, 4.0, 1e-9);  // 4 ms at 1 kHz
      }
      EXPECT_EQ(head.pc_stretch_factors.size(), 1);
    }
    EXPECT_EQ(in->run(true), -1);
    in->reset();
  }
}

// ---- Average spectral density files ----------------------------------------------------------

// Averaging writes one 1AVS frame per finished segment: the mean and the sample standard
// deviation of every bin's amplitudes, at the mean frame time, after an IAVS header.
TEST(FullFrameAverages, OneFramePerSegmentWithMeanAndDeviation) {
  data_test::ScratchDir dir;
  const std::string path = dir.file("average.sdif");
  const float amplitudes[3][kBins] = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 2, 1, 0, 5, 6, 7, 8, 9}, {2, 2, 2, 2, 5, 9, 7, 8, 0}};
  {
    data_test::DataRig rig(1, path, 2 * kBins, eAMPPHASE_REP, 1000.0);
    DataOutputSettings s = data_test::settingsFor(1, 's');
    s.gabmode = 8;
    s.averageMode = 1;
    rig.build(data_test::maker<Ocanal_Data_Complex>(), s);
    for (int f = 0; f < 3; ++f) {
      std::vector<float> data(2 * kBins, 0.0f);
      for (int k = 0; k < kBins; ++k) data[2 * static_cast<std::size_t>(k)] = amplitudes[f][k];
      rig.setFrame(0, 0.1 * (f + 1));
      rig.setData(0, data);
      ASSERT_EQ(rig.run(0), 0);
    }
    rig.runEof(0);
    rig.finish();
  }
  const data_test::SdifContent c = data_test::readSdif(path);
  ASSERT_TRUE(c.opened);
  ASSERT_EQ(c.tables.size(), 1u);
  const std::vector<std::string> keys = data_test::names(c.tables[0]);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "avMode"), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "GabaritMode"), keys.end());
  ASSERT_EQ(c.frames.size(), 2u);
  const Dorsa::SDIFFrame& header = c.frames[0];
  EXPECT_EQ(header.GetStringSignature(), "IAVS");
  EXPECT_EQ(header.GetMatrix(0).GetDouble(0, 2), 2.0 * kBins - 2.0);
  const Dorsa::SDIFFrame& avs = c.frames[1];
  EXPECT_EQ(avs.GetStringSignature(), "1AVS");
  EXPECT_NEAR(avs.GetTime(), 0.2, 1e-9);
  const Dorsa::SDIFMatrix& m = avs.GetMatrix(std::string("1AVS"));
  ASSERT_EQ(m.GetNbRows(), kBins);
  for (int k = 0; k < kBins; ++k) {
    double mean = 0.0;
    for (const auto& a : amplitudes) mean += a[k] / 3.0;
    double var = 0.0;
    for (const auto& a : amplitudes) var += (a[k] - mean) * (a[k] - mean) / 2.0;
    EXPECT_NEAR(m.GetDouble(k, 0), mean, 1e-5) << k;
    EXPECT_NEAR(m.GetDouble(k, 1), std::sqrt(var), 1e-5) << k;
  }
}

// ---- Spectral envelope files ------------------------------------------------------------------

// Envelope files hold an IGEN header and one coefficient frame per analysis frame, chosen by the
// envelope kind: auto-regressive (gain, then 1 and the coefficients), cepstral (the count in
// ITFC) or line spectral frequencies (the gain after them).
TEST(FullFrameEnvelopes, CoefficientFramesByKind) {
  struct Case {
    int kind;
    const char* signature;
    std::vector<float> spec;
    float gain;  // 1GAI, or the ITFC count
    std::vector<float> coefficients;
  };
  const Case cases[] = {
      {2, "1ARA", {0.5f, -0.9f, 0.2f}, 0.5f, {1.0f, -0.9f, 0.2f}},
      {3, "1CEC", {0.1f, 0.2f, 0.3f, 0.4f}, 4.0f, {0.1f, 0.2f, 0.3f, 0.4f}},
      {4, "XLSF", {0.3f, 0.6f, 0.9f, 2.5f}, 2.5f, {0.3f, 0.6f, 0.9f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    data_test::ScratchDir dir;
    const std::string path = dir.file("envelope.sdif");
    {
      data_test::DataRig rig(1, path, 2 * kBins, eAMPPHASE_REP, 1000.0);
      DataOutputSettings s = data_test::settingsFor(1, 's');
      s.gabmode = 8;
      s.envmode = true;
      rig.setFrame(0, 0.0, c.spec, c.kind);
      rig.frame(0).fhead.extInfo.windowSize = 16;
      rig.build(data_test::maker<Ocanal_Data_Complex>(), s);
      for (int f = 0; f < 2; ++f) {
        rig.setFrame(0, 0.1 * (f + 1), c.spec, c.kind);
        rig.setData(0, std::vector<float>(2 * kBins, 1.0f));
        ASSERT_EQ(rig.run(0), 0);
      }
      rig.finish();
    }
    const data_test::SdifContent content = data_test::readSdif(path);
    ASSERT_TRUE(content.opened);
    const std::vector<std::string> keys = data_test::names(content.tables.at(0));
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "GabaritMode"), keys.end());
    ASSERT_EQ(content.frames.size(), 3u);
    EXPECT_EQ(content.frames[0].GetStringSignature(), "IGEN");
    for (int f = 1; f < 3; ++f) {
      const Dorsa::SDIFFrame& frame = content.frames[static_cast<std::size_t>(f)];
      EXPECT_EQ(frame.GetStringSignature(), c.signature);
      EXPECT_NEAR(frame.GetTime(), 0.1 * f, 1e-9);
      ASSERT_EQ(frame.GetNbMatrix(), 3);
      EXPECT_FLOAT_EQ(frame.GetMatrix(0).GetFloat(0, c.kind == 3 ? 1 : 0), c.gain);
      const Dorsa::SDIFMatrix& m = frame.GetMatrix(1);
      ASSERT_EQ(m.GetNbRows(), static_cast<int>(c.coefficients.size()));
      for (int k = 0; k < m.GetNbRows(); ++k) {
        EXPECT_FLOAT_EQ(m.GetFloat(k, 0), c.coefficients[static_cast<std::size_t>(k)]);
      }
      EXPECT_EQ(frame.GetMatrix(2).GetStringSignature(), "IWIN");
      EXPECT_EQ(frame.GetMatrix(2).GetInt(0, 1), 16);
    }
  }
}

// Writes a full-frame file of one frame at `path` from a run with synthesis of transients as
// `transients`, the residual in the voiced/unvoiced mix, the transposition deferred to the reader
// or not, a pitch modulation of lowest rate `rate` and depth 50, and transposition curves
// 100 -> 300 cents over the first second plus a second curve of the points `second` at 0.5 s.
void writeGlobalInfoFile(const std::string& path, bool transients, bool deferred, double rate,
                         const std::vector<double>& second) {
  data_test::DataRig rig(1, path, 2 * kBins, eAMPFREQPHASE_REP, 1000.0);
  P_handle& h = *rig.handle;
  h.analysis[0].synthesisOfTransients = transients;
  h.analysis[0].vuResidual = true;
  h.reader.mlKeepVuf = true;
  h.reader.trueEnvelope = true;
  h.reader.dataFrameTransposition = deferred;
  h.synthesis.trmdlp = {rate, 7.0, 30.0, 50.0, 0.2};
  h.bpfSet.startTime = 0.0;
  h.bpfSet.endTime = 2.0;
  BPF& f = (*h.bpfSet.table)[eTranspose];
  f.clear();
  f.push_back({0.0, 100.0});
  f.push_back({1.0, 300.0});
  BPF& g = (*h.bpfSet.table)[eTransposeNc];
  g.clear();
  for (double v : second) g.push_back({0.5, v});
  DataOutputSettings s = data_test::settingsFor(1, 's');
  s.gabmode = 7;
  s.fullFrame = true;
  fillFullFrame(rig.frame(0), 0.0);
  rig.build(data_test::maker<Ocanal_Data_Complex>(), s);
  ASSERT_EQ(rig.run(0), 0);
  rig.finish();
}

// The global-info record of a full-frame file carries the engine's analysis switches; a run that
// leaves its transposition to a later run adds the pitch modulation and the range of the summed
// transposition curves over the input's span (with a jump taken on its lower or upper side). A
// run that reads the file back takes the switches from it.
TEST(FullFrameGlobalInfo, SwitchesAndTheDeferredTransposition) {
  struct Case {
    bool deferred;
    int columns;
  };
  for (const Case c : {Case{false, 13}, Case{true, 17}}) {
    SCOPED_TRACE(c.columns);
    data_test::ScratchDir dir;
    const std::string path = dir.file("global.sdif");
    writeGlobalInfoFile(path, true, c.deferred, 5.0, {-50.0, -80.0});
    const data_test::SdifContent content = data_test::readSdif(path);
    ASSERT_TRUE(content.opened);
    ASSERT_GE(content.frames.size(), 2u);
    const Dorsa::SDIFFrame& global = content.frames[1];
    ASSERT_EQ(global.GetStringSignature(), "XIG7");
    const Dorsa::SDIFMatrix& m = global.GetMatrix(0);
    ASSERT_EQ(m.GetNbCols(), c.columns);
    EXPECT_EQ(m.GetDouble(0, 4), 1.0);   // voiced/unvoiced frequency kept
    EXPECT_EQ(m.GetDouble(0, 7), 1.0);   // synthesis of transients
    EXPECT_EQ(m.GetDouble(0, 9), 1.0);   // residual in the voiced/unvoiced mix
    EXPECT_EQ(m.GetDouble(0, 12), 1.0);  // true envelopes
    // A run reading the file takes the switches back.
    {
      P_handle h;
      h.input[0].name = path;
      h.dataInput[0] = true;
      AnalysisDataReader* slot = nullptr;
      ModuleRef input(new_canal_data(&h, &h.input[0], &h.analysis[0], &slot, 0, 0));
      EXPECT_TRUE(h.analysis[0].synthesisOfTransients);
      EXPECT_TRUE(h.analysis[0].vuResidual);
      EXPECT_TRUE(h.reader.mlKeepVuf);
      EXPECT_TRUE(h.reader.mlKeepVufFromFile);
      EXPECT_TRUE(h.reader.trueEnvelope);
    }
    if (!c.deferred) continue;
    EXPECT_EQ(m.GetDouble(0, 13), 5.0);   // lowest modulation rate
    EXPECT_EQ(m.GetDouble(0, 14), 50.0);  // largest modulation depth
    // f + g: 100 - 50 at 0; 200 - 50 and 200 - 80 at the jump; 300 - 80 at 1 and at the end.
    EXPECT_EQ(m.GetDouble(0, 15), 50.0);
    EXPECT_EQ(m.GetDouble(0, 16), 220.0);
  }
}

// The transposition a full-frame file defers to its reader: with 17 columns and without
// synthesis of transients the reading run resamples, with the lowest modulation rate, the largest
// modulation depth and the range of the summed curves (as the second curve, from 0 s to 1 s,
// the first curve emptied to a single 0); otherwise its own settings stay. A value that is no
// number is refused.
TEST(FullFrameGlobalInfo, TheReaderTakesTheDeferredTransposition) {
  enum Outcome { kKept, kTaken, kRefused };
  struct Case {
    const char* name;
    bool deferred;
    bool transients;
    double rate;
    Outcome outcome;
  };
  const double nan = std::nan("");
  const Case cases[] = {{"13 columns", false, false, 5.0, kKept},
                        {"17 columns with synthesis of transients", true, true, 5.0, kKept},
                        {"17 columns", true, false, 5.0, kTaken},
                        {"17 columns, a rate that is no number", true, false, nan, kRefused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data_test::ScratchDir dir;
    const std::string path = dir.file("deferred.sdif");
    writeGlobalInfoFile(path, c.transients, c.deferred, c.rate, {-50.0});
    P_handle h;
    h.input[0].name = path;
    h.dataInput[0] = true;
    // The reading run's own settings, kept unless the file defers a transposition.
    h.synthesis.trmdlp = {2.0, 3.0, 10.0, 20.0, 0.4};
    (*h.bpfSet.table)[eTranspose].clear();
    (*h.bpfSet.table)[eTranspose].push_back({0.0, 700.0});
    (*h.bpfSet.table)[eTransposeNc].clear();
    (*h.bpfSet.table)[eTransposeNc].push_back({0.0, -30.0});
    AnalysisDataReader* slot = nullptr;
    if (c.outcome == kRefused) {
      try {
        ModuleRef input(new_canal_data(&h, &h.input[0], &h.analysis[0], &slot, 0, 0));
        ADD_FAILURE() << "no error";
      } catch (const KernelExit& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      }
      continue;
    }
    ModuleRef input(new_canal_data(&h, &h.input[0], &h.analysis[0], &slot, 0, 0));
    auto points = [&](BPTypeE type) {
      std::vector<std::pair<double, double>> out;
      for (const BreakPoint& p : (*h.bpfSet.table)[type]) out.emplace_back(p.x, p.y);
      return out;
    };
    using Points = std::vector<std::pair<double, double>>;
    const HandleVector<double>& m = h.synthesis.trmdlp;
    // A deferred transposition makes the reading run resample.
    EXPECT_EQ(h.reader.transpositionGiven, c.outcome == kTaken);
    EXPECT_EQ(h.reader.transpositionOn, c.outcome == kTaken);
    if (c.outcome == kTaken) {
      // f + g ranges from 100 - 50 at 0 s to 300 - 50 from 1 s on.
      EXPECT_EQ(points(eTranspose), (Points{{0.0, 0.0}}));
      EXPECT_EQ(points(eTransposeNc), (Points{{0.0, 50.0}, {1.0, 250.0}}));
      EXPECT_EQ((std::vector<double>{m[0], m[1], m[2], m[3], m[4]}),
                (std::vector<double>{5.0, 3.0, 10.0, 50.0, 0.4}));
    } else {
      EXPECT_EQ(points(eTranspose), (Points{{0.0, 700.0}}));
      EXPECT_EQ(points(eTransposeNc), (Points{{0.0, -30.0}}));
      EXPECT_EQ((std::vector<double>{m[0], m[1], m[2], m[3], m[4]}),
                (std::vector<double>{2.0, 3.0, 10.0, 20.0, 0.4}));
    }
  }
}

// ---- Analysis data from memory -----------------------------------------------------------------

// Frames from memory are one hop (an eighth of the window) apart, the first at the centre of a
// window that starts half a window (rounded to even) before 0; each copies the handle's data
// buffer whole; a reset starts again.
TEST(DataMemoryInputModule, TimesStepsAndTheDataBuffer) {
  io_test::loadEngineMessages();
  P_handle h;
  h.reader.inputRate[0] = 1000.0;
  h.reader.inputRateGiven[0] = true;
  h.reader.windowSamples[0] = 16;
  h.analysis[0].fftSizeArg = 16;
  ModuleRef in(new_canal_data_mem(&h, &h.input[0], &h.analysis[0], 0, 0));
  EXPECT_TRUE(h.memInput[0]);
  ASSERT_EQ(h.inBuffer[0].size(), 18u);  // one packed spectrum
  EXPECT_EQ(in->mOutput->mCode, eCOMPLEX_REP);
  const FrameHeader& head = in->mOutput->fhead;
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::to_string(round) + " " + std::to_string(k));
      for (std::size_t i = 0; i < 18; ++i) h.inBuffer[0][i] = static_cast<float>(10 * k) + i;
      ASSERT_EQ(in->run(true), 0);
      // Window 16: its half rounds to 8, so the first centre lies at -8 + 7.5 samples; the hop
      // is 2 samples at 1 kHz.
      const double time = (-0.5 + 2.0 * k) / 1000.0;
      EXPECT_DOUBLE_EQ(head.inSegEndTime, time);
      EXPECT_EQ(head.frameStep, 2.0);
      EXPECT_EQ(head.origTimes.size(), 2);
      // Even window: later segments end half a sample before the frame time.
      EXPECT_DOUBLE_EQ(head.origTimes[1], k == 0 ? time : time - 0.0005);
      EXPECT_EQ(in->mOutput->mBD[17], static_cast<float>(10 * k + 17));
      EXPECT_EQ(h.requiredFrames[0], 18);  // the next pass waits for the host's next frame
    }
    in->reset();
  }
}

// ---- Binary analysis-data files --------------------------------------------------------------

// A binary file: header (format, rate, name length), the name field, then records of a 16-byte
// header and bins x 2 floats.
std::string binaryDataFile(int format, int nameLength, int records, int bins, int window) {
  std::string d;
  const auto put = [&](const void* p, std::size_t n) { d.append(static_cast<const char*>(p), n); };
  const float rate = 1000.0f;
  put(&format, 4);
  put(&rate, 4);
  put(&nameLength, 4);
  std::string name(static_cast<std::size_t>(std::max(nameLength, 0)), '\0');
  if (nameLength > 4) name.replace(0, 4, "t.wv");
  d += name;
  for (int r = 0; r < records; ++r) {
    const float time = 0.1f + 0.004f * r;
    const int frameSize = window;
    put(&time, 4);
    put(&bins, 4);
    put(&window, 4);
    put(&frameSize, 4);
    for (int k = 0; k < 2 * bins; ++k) {
      const float v = static_cast<float>(r + k);
      put(&v, 4);
    }
  }
  return d;
}

// The text of the fatal error the factory raises, or "" when it makes a module.
std::string factoryError(P_handle& h) {
  AnalysisDataReader* slot = nullptr;
  try {
    ModuleRef m(new_canal_data(&h, &h.input[0], &h.analysis[0], &slot, 0, 0));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(DataInputBinary, HeaderFormatAndSelectionChecks) {
  io_test::loadEngineMessages();
  data_test::ScratchDir dir;
  struct Case {
    const char* what;
    std::string contents;
    bool selection;
    const char* error;  // "" for a module
  };
  const Case cases[] = {
      {"name of 4096 bytes", binaryDataFile(3, 4096, 2, kBins, 16), false, ""},
      {"name of 4097 bytes", binaryDataFile(3, 4097, 2, kBins, 16), false, "longer than 4096"},
      {"format 7 in a binary file", binaryDataFile(7, 8, 2, kBins, 16), false,
       "holds data of the format 7, which this input does not read"},
      {"a header cut short", binaryDataFile(3, 8, 0, kBins, 16).substr(0, 10), false,
       "cut short or damaged"},
      {"no record", binaryDataFile(3, 8, 0, kBins, 16), false, "cut short or damaged"},
      {"a window beyond the FFT size", binaryDataFile(3, 8, 2, kBins, 17), false,
       "gives an FFT size of 16, below its window size of 17"},
      {"an FFT size beyond the engine's", binaryDataFile(3, 8, 1, 131074, 16), false,
       "an FFT size of 262146 and a window of 16 samples: the engine takes FFT and window sizes "
       "up to 262144 samples"},
      {"a begin selection", binaryDataFile(3, 8, 2, kBins, 16), true, "always read whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    P_handle h;
    const std::string path = dir.file("data.bin");
    data_test::writeFile(path, c.contents);
    h.input[0].name = path;
    if (c.selection) h.reader.startTime[0] = 0.5;
    const std::string error = factoryError(h);
    if (*c.error == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  P_handle h;
  h.input[0].name = "stdin";
  EXPECT_NE(factoryError(h).find("standard input"), std::string::npos);
}

TEST(DataInputBinary, RecordsTheEndAndThePrintOut) {
  io_test::loadEngineMessages();
  data_test::ScratchDir dir;
  const std::string path = dir.file("data.bin");
  data_test::writeFile(path, binaryDataFile(3, 8, 3, kBins, 16));
  P_handle h;
  h.input[0].name = path;
  h.analysis[0].kindCode = eAMPPHASE_REP;
  AnalysisDataReader* slot = nullptr;
  ModuleRef in(new_canal_data(&h, &h.input[0], &h.analysis[0], &slot, 0, 0));
  EXPECT_EQ(slot, nullptr);  // binary files are not shared
  EXPECT_EQ(h.input[0].nameString, "t.wv");
  auto& m = static_cast<Module_Canal_Data&>(*in);
  // Start: llrint(0.1 x 1000 - 0.5) for an even window; end: the last record's time.
  EXPECT_EQ(m.mStartSample, 100);
  EXPECT_EQ(m.mEndSample, 108);
  {
    trv_test::PrintCapture capture;
    in->printInfo();
    const std::string text = capture.take();
    // The parameter lines are aligned at their colon: the bins line ends with ": 9".
    const std::size_t line = text.find(" bins ");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find(':', line), 4), ": 9\n") << text;
  }
  for (int r = 0; r < 3; ++r) {
    ASSERT_EQ(in->run(true), 0);
    EXPECT_EQ(in->mOutput->mAmp[2], static_cast<float>(r + 4));
  }
  EXPECT_EQ(in->run(true), -1);
  EXPECT_TRUE(in->mOutput->fhead.eof);
  EXPECT_EQ(in->run(true), -1);
}

// A stored begin far beyond any sample position leaves the start and the duration unset.
TEST(DataInputFullFrames, ABeginBeyondAnySamplePositionStaysUnset) {
  data_test::ScratchDir dir;
  const std::string path = dir.file("far.sdif");
  {
    data_test::DataRig rig(1, path, 2 * kBins, eAMPFREQPHASE_REP, 1000.0);
    rig.handle->reader.startTime[0] = 1e300;
    DataOutputSettings s = data_test::settingsFor(1, 's');
    s.gabmode = 7;
    s.fullFrame = true;
    fillFullFrame(rig.frame(0), 1.0);
    rig.build(data_test::maker<Ocanal_Data_Complex>(), s);
    ASSERT_EQ(rig.run(0), 0);
    rig.finish();
  }
  P_handle h;
  h.input[0].name = path;
  AnalysisDataReader* slot = nullptr;
  ModuleRef in(new_canal_data(&h, &h.input[0], &h.analysis[0], &slot, 0, 0));
  const auto& m = static_cast<const Module_Canal_Data&>(*in);
  EXPECT_EQ(m.mStartTime, 1e300);
  EXPECT_EQ(m.mStartSample, kDataUnsetSample);
  EXPECT_EQ(m.mDurationSamples, kDataUnsetSample);
  EXPECT_EQ(in->run(true), 0);
}

// ---- Decoding rules for short and missing matrices --------------------------------------------

// A module whose output is an analysis frame, decoding frames the test builds.
class FullFrameDecoding : public ::testing::Test {
 protected:
  FullFrameDecoding() : module(&handle, 0, 0) {
    module.mOutput = new DataFrameAna(2 * kBins, eAMPFREQPHASE_REP);
    module.mFrame = &frame;
    module.mFftSize = 2 * (kBins - 1);  // the file's FFT: the frame's bins and window fit it
    frame.SetHeader("1GB7", 0, 1.5);
    add("XG72", 1, 11, eInt4).Set(0, 3, static_cast<int>(eAMPFREQPHASE_REP));
    add("IGBF", 1, 2, eUInt4).Set(0, 0, 16);
    add("1GB7", kBins, 3, eFloat4);
    add("XG70", 1, 10, eFloat8).Set(0, 0, 1.4);
    add("XG71", 1, 12, eFloat4);
    add("XG73", 2, 3, eFloat8);
  }
  Dorsa::SDIFMatrix& add(const char* sig, int rows, int cols, SdifDataTypeET type) {
    frame.AddMatrix(Dorsa::SDIFMatrix(sig, rows, cols, type));
    return frame.GetMatrix(frame.GetNbMatrix() - 1);
  }
  Dorsa::SDIFMatrix& matrix(const char* sig) { return frame.GetMatrix(std::string(sig)); }
  DataFrameAna& out() { return static_cast<DataFrameAna&>(*module.mOutput); }
  CanalFrameInfo decode() {
    CanalFrameInfo info;
    module.readDataFrameAna(info);
    return info;
  }

  P_handle handle;
  Module_Canal_Data module;
  Dorsa::SDIFFrame frame;
};

TEST_F(FullFrameDecoding, ScalarsFlagsAndTheRecord) {
  // Only bit 3 set: no flag at all; then every used bit.
  matrix("XG72").Set(0, 9, 8);
  decode();
  EXPECT_FALSE(out().fhead.back);
  EXPECT_FALSE(out().fhead.extInfo.mBoolFlag1);
  EXPECT_FALSE(out().mZeroFrame);
  EXPECT_FALSE(out().mEnv.mLogRep);
  matrix("XG72").Set(0, 9, 0xff7);
  decode();
  EXPECT_TRUE(out().fhead.back);
  EXPECT_TRUE(out().fhead.extInfo.mBoolFlag1);
  EXPECT_TRUE(out().fhead.extInfo.mBoolFlag2);
  EXPECT_TRUE(out().mZeroFrame);
  EXPECT_TRUE(out().mZeroAmpBins);
  EXPECT_TRUE(out().mEnv.mLogRep);
  EXPECT_TRUE(out().mExSourceFilAmp.mLogRep);
  // The record's time is the stored input time, the frame time goes to the virtual time.
  const CanalFrameInfo info = decode();
  EXPECT_FLOAT_EQ(info.time, 1.4f);
  EXPECT_EQ(out().fhead.vSegEndTime, 1.5);
  EXPECT_EQ(info.bins, kBins);
  EXPECT_EQ(info.windowSize, 16);
}

TEST_F(FullFrameDecoding, IntegerScalarsOfTenElevenAndNineColumns) {
  matrix("XG72").Set(0, 10, 0x1ff);  // the low 8 bits: -1
  decode();
  EXPECT_EQ(out().fhead.extInfo.mPhaseReMapCtrl, -1);
  matrix("XG72").Resize(1, 10);
  decode();
  EXPECT_EQ(out().fhead.extInfo.mPhaseReMapCtrl, 0);
  matrix("XG72").Resize(1, 9);
  try {
    decode();
    FAIL() << "nine columns accepted";
  } catch (const RunTimeError& e) {
    EXPECT_NE(std::string(e.what()).find("its XG72 matrix has 9 columns, not 10 or more"),
              std::string::npos);
  }
}

// A damaged frame is refused naming the frame's time and what is wrong in it, before anything
// of it reaches the engine.
TEST_F(FullFrameDecoding, DamagedFramesAreRefusedNamingWhatIsWrong) {
  struct Case {
    const char* what;
    std::function<void(Dorsa::SDIFFrame&)> damage;
    const char* says;
  };
  const auto in = [](Dorsa::SDIFFrame& f, const char* sig) -> Dorsa::SDIFMatrix& {
    return f.GetMatrix(std::string(sig));
  };
  const Case cases[] = {
      {"a window of one sample", [&](auto& f) { in(f, "IGBF").Set(0, 0, 1); },
       "its window of 1 samples lies outside 2 to 16, the FFT size of the file"},
      {"a frame beyond its window", [&](auto& f) { in(f, "IGBF").Set(0, 1, 17); },
       "its frame of 17 samples lies outside 0 to 16, its window"},
      {"a spectrum of too few bins", [&](auto& f) { in(f, "1GB7").Resize(kBins - 1, 3); },
       "its 1GB7 matrix has 8 rows and 3 columns, not 9 (the bins of the FFT size 16) and 3"},
      {"a phase that is no number", [&](auto& f) { in(f, "1GB7").Set(4, 2, std::nan("")); },
       "its 1GB7 matrix holds the value nan, not a finite number"},
      {"an amplitude beyond any sound", [&](auto& f) { in(f, "1GB7").Set(2, 1, 1e30); },
       "its 1GB7 matrix gives bin 2 the amplitude 1e+30, beyond the 1.6e+07 of the loudest"},
      {"double scalars of nine columns", [&](auto& f) { in(f, "XG70").Resize(1, 9); },
       "its XG70 matrix has 9 columns, not 10"},
      {"a double scalar that is no number", [&](auto& f) { in(f, "XG70").Set(0, 3, -HUGE_VAL); },
       "its XG70 matrix holds the value -inf, not a finite number"},
      {"float scalars of thirteen columns", [&](auto& f) { in(f, "XG71").Resize(1, 13); },
       "its XG71 matrix has 13 columns, not 12"},
      {"a float scalar that is no number", [&](auto& f) { in(f, "XG71").Set(0, 11, HUGE_VAL); },
       "its XG71 matrix holds the value inf, not a finite number"},
      {"a phase offset out of the spectrum",
       [&](auto& f) {
         f.AddMatrix(Dorsa::SDIFMatrix("XG7F", kBins, 1, eInt1));
         in(f, "XG7F").Set(kBins - 1, 0, 1);
       },
       "its XG7F matrix leads bin 8 to bin 9, outside the spectrum of 9 bins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dorsa::SDIFFrame f = frame;
    c.damage(f);
    module.mFrame = &f;
    try {
      decode();
      ADD_FAILURE() << "accepted";
    } catch (const RunTimeError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("the frame at 1.5 s: ") + c.says),
                std::string::npos)
          << e.what();
    }
  }
  module.mFrame = &frame;
  decode();  // the frame as it was reads
}

TEST_F(FullFrameDecoding, ShortAndAbsentOptionalMatrices) {
  // A first frame fills the vectors; a frame without the optional matrices empties them.
  add("XG75", 1, 4, eFloat8);
  add("XG7B", kBins, 2, eFloat4);
  add("XG7E", 3, 3, eInt4);
  decode();
  EXPECT_EQ(out().mvSinParFre.size(), 1);
  EXPECT_EQ(out().mEnvPha.mvPart.size(), kBins);
  EXPECT_EQ(out().mvMaxPos.size(), 2);

  Dorsa::SDIFFrame bare = frame;
  bare.Resize(6);
  module.mFrame = &bare;
  decode();
  EXPECT_EQ(out().mvSinParFre.size(), 0);
  EXPECT_EQ(out().mEnv.mvPart.size(), 0);
  EXPECT_EQ(out().mEnvPha.mvPart.size(), 0);
  EXPECT_EQ(out().mvMaxPos.size(), 0);
  EXPECT_EQ(out().mvMinPos.size(), 0);
  module.mFrame = &frame;

  struct Case {
    const char* what;
    const char* sig;
    int rows;
    int cols;
    SdifDataTypeET type;
    std::vector<double> column0;
  };
  const Case cases[] = {
      {"XG73 of one row", "XG73", 1, 3, eFloat8, {2.0}},
      {"XG7E of one row", "XG7E", 1, 3, eInt4, {9}},
      {"XG79 of no row", "XG79", 0, 2, eFloat4, {}},
      {"XG7A of two columns", "XG7A", 4, 2, eFloat4, {1, 2, 3, 4}},
      {"XG78 of six rows", "XG78", 6, 1, eFloat4, {1, 2, 3, 4, 5, 6}},
      {"XG7I of 0, 2, 255", "XG7I", 3, 1, eUInt1, {0, 2, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dorsa::SDIFFrame f = frame;
    if (f.MatrixExists(std::string(c.sig))) {
      f.GetMatrix(std::string(c.sig)).Resize(c.rows, c.cols);
    } else {
      f.AddMatrix(Dorsa::SDIFMatrix(c.sig, c.rows, c.cols, c.type));
    }
    Dorsa::SDIFMatrix& target = f.GetMatrix(std::string(c.sig));
    for (int r = 0; r < c.rows; ++r) target.Set(r, 0, c.column0[static_cast<std::size_t>(r)]);
    module.mFrame = &f;
    decode();
    const FrameHeaderExt& h = out().fhead;
    const std::string sig = c.sig;
    if (sig == "XG73") {
      EXPECT_EQ(valuesOf(h.origTimes), std::vector<double>{2.0});
      EXPECT_EQ(h.transp_factors.size(), 1);
      EXPECT_EQ(h.pc_stretch_factors.size(), 0);
    } else if (sig == "XG7E") {
      EXPECT_EQ(out().mvMaxPos.size(), 0);
      EXPECT_EQ(valuesOf(out().mvMinPos), std::vector<double>{0});
      EXPECT_EQ(out().mvMinPosAdj.size(), 1);
    } else if (sig == "XG79") {
      EXPECT_EQ(h.extInfo.mSinPha.size(), 0);
      EXPECT_EQ(h.extInfo.mSinFre.size(), 0);
    } else if (sig == "XG7A") {
      EXPECT_EQ(complexValuesOf(out().mvOriCplx), (std::vector<double>{1, 2, 3, 4}));
      EXPECT_EQ(out().mvOriCplx_Sin.size(), 0);
      EXPECT_EQ(out().mvOriCplx_Res.size(), 0);
    } else if (sig == "XG78") {
      EXPECT_EQ(complexValuesOf(h.extInfo.mSinCplx), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    } else {
      EXPECT_EQ(valuesOf(out().mvPhRestart), (std::vector<double>{0, 1, 1}));
    }
    module.mFrame = &frame;
  }
}

TEST_F(FullFrameDecoding, SubsegmentsAndEnvelopePhaseUnderSynthesisOfTransients) {
  handle.analysis[0].synthesisOfTransients = true;
  handle.input[0].parOver = 4;
  Dorsa::SDIFMatrix& sub = matrix("XG73");
  sub.Set(0, 0, 1.0);
  sub.Set(1, 0, 2.0);
  matrix("XG72").Set(0, 6, 7);
  add("XG7B", kBins, 2, eFloat4);
  decode();
  EXPECT_EQ(valuesOf(out().fhead.origTimes), (std::vector<double>{1.0, 1.25, 1.5, 1.75, 2.0}));
  // Without -envp the stored envelope phase is dropped; with it, it is kept.
  EXPECT_EQ(out().mEnvPha.mCont, 0);
  EXPECT_EQ(out().mEnvPha.mvPart.size(), 0);
  handle.reader.envelope[0].envp = true;
  decode();
  EXPECT_EQ(out().mEnvPha.mCont, 7);
  EXPECT_EQ(out().mEnvPha.mvPart.size(), kBins);
  // Five stored points are taken as they are.
  sub.Resize(5, 3);
  for (int i = 0; i < 5; ++i) sub.Set(i, 0, 3.0 + i * i);
  decode();
  EXPECT_EQ(valuesOf(out().fhead.origTimes), (std::vector<double>{3, 4, 7, 12, 19}));
}

// ---- Segment factors --------------------------------------------------------------------------

class SegmentFactors : public ::testing::Test {
 protected:
  SegmentFactors() : module(&handle, 0, 0) {
    module.mOutput = new DataFrame(2 * kBins, eAMPFREQ_REP, true);
    module.mSampleRate = 1000.0;
    setOrigTimes(0.5, 0.6);
  }
  void setCurve(BPTypeE type, std::initializer_list<BreakPoint> points) {
    BPF& c = (*handle.bpfSet.table)[type];
    c.clear();
    for (const BreakPoint& p : points) c.push_back(p);
  }
  void setOrigTimes(double t0, double t1) {
    FrameHeader& h = module.mOutput->fhead;
    h.origTimes.resize(2);
    h.origTimes[0] = t0;
    h.origTimes[1] = t1;
  }
  FrameHeader& head() { return module.mOutput->fhead; }

  P_handle handle;
  Module_Canal_Data module;
};

TEST_F(SegmentFactors, StretchAndTranspositionByTranspositionMode) {
  struct Case {
    double dilation;
    double cents;
    int mode;
    double stretch;
    double transposition;
  };
  const double upCent = std::pow(2.0, 1.0 / 1200.0);
  const Case cases[] = {
      {1.0, 0.0, 0, 1.0, 1.0},
      {1.0, 0.0, 1, 1.0, 1.0},
      {1.0, 0.0, 2, 1.0, 1.0},
      {2.0, 1200.0, 0, 4.0, 2.0},
      {2.0, 1200.0, 2, 2.0, 2.0},
      {2.0, 1200.0, 1, 2.0, 2.0},
      {1.0, 1.0, 1, 1.0, upCent},
      {1.0, -100.0, 1, std::pow(2.0, -100.0 / 1200.0), std::pow(2.0, -100.0 / 1200.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dilation) + " " + std::to_string(c.cents) + " mode " +
                 std::to_string(c.mode));
    setCurve(eDilate, {{0.0, c.dilation}});
    setCurve(eTranspose, {{0.0, c.cents}});
    handle.reader.mTransposeMode = c.mode;
    module.segmentFactors();
    ASSERT_EQ(head().pc_stretch_factors.size(), 1);
    EXPECT_NEAR(head().pc_stretch_factors[0], c.stretch, 1e-12);
    ASSERT_EQ(head().transp_factors.size(), 2);
    EXPECT_NEAR(head().transp_factors[0], c.transposition, 1e-12);
    EXPECT_NEAR(head().transp_factors[1], c.transposition, 1e-12);
    EXPECT_EQ(head().transp_ke_factor, 1.0);
    EXPECT_EQ(head().sampleRate, 1000.0);
  }
}

TEST_F(SegmentFactors, SeveralPointsGiveOneStretchPerIntervalAndOneFactorPerPoint) {
  FrameHeader& h = head();
  h.origTimes.resize(5);
  for (int i = 0; i < 5; ++i) h.origTimes[i] = 0.5 + 0.01 * i;
  setCurve(eDilate, {{0.0, 2.0}});
  setCurve(eTranspose, {{0.0, 1200.0}});
  struct Case {
    int mode;
    double stretch;
  };
  for (const Case& c : {Case{0, 4.0}, Case{2, 2.0}, Case{1, 2.0}}) {
    SCOPED_TRACE(c.mode);
    handle.reader.mTransposeMode = c.mode;
    module.segmentFactorsMultiPoint();
    ASSERT_EQ(h.pc_stretch_factors.size(), 4);
    ASSERT_EQ(h.transp_factors.size(), 5);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(h.pc_stretch_factors[i], c.stretch);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(h.transp_factors[i], 2.0);
    EXPECT_DOUBLE_EQ(h.transp_ke_factor, 1.0);
  }
}

TEST_F(SegmentFactors, AJumpAtTheSegmentEndIsTakenFromTheSegmentsSide) {
  // Dilation 1 up to 0.6, 3 from there on: the segment 0.5 -> 0.6 sees 1 at both ends.
  setCurve(eDilate, {{0.0, 1.0}, {0.6, 1.0}, {0.6, 3.0}});
  module.segmentFactors();
  EXPECT_EQ(head().pc_stretch_factors[0], 1.0);
  // Going backwards over the same point, its end 0.6 is the later point's side.
  setOrigTimes(0.7, 0.6);
  module.segmentFactors();
  EXPECT_EQ(head().pc_stretch_factors[0], 3.0);
}

TEST_F(SegmentFactors, AZeroLengthSegmentLeavesTheModulationWhereItWas) {
  module.mModulation = std::make_unique<ModulationParams>();
  Modulator& p = module.mModulation->pitch;
  p.rate = 2.0 * M_PI * 5.0;
  p.depth = 100.0;
  p.phase = 0.3;
  p.factor = 1.01;
  p.countdown = 1.0;
  setOrigTimes(0.5, 0.5);
  module.segmentFactors();
  EXPECT_EQ(p.phase, 0.3);
  EXPECT_EQ(p.countdown, 1.0);
  EXPECT_NEAR(head().transp_factors[0], 1.01, 1e-15);
  EXPECT_NEAR(head().transp_factors[1], 1.01, 1e-15);
  // A segment of 0.1 s advances the phase by rate x 0.1 and ends on the new factor.
  setOrigTimes(0.5, 0.6);
  module.segmentFactors();
  const double phase = 0.3 + 2.0 * M_PI * 5.0 * 0.1;
  const double wrapped = phase - 2.0 * M_PI * std::nearbyint(phase / (2.0 * M_PI));
  EXPECT_NEAR(p.phase, wrapped, 1e-12);
  EXPECT_NEAR(head().transp_factors[0], 1.01, 1e-15);
  EXPECT_NEAR(head().transp_factors[1], std::pow(2.0, 100.0 * std::sin(wrapped) / 1200.0), 1e-12);
}

}  // namespace
}  // namespace trv_2_99_115
