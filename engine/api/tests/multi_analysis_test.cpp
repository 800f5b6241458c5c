// The multi-analysis set-up: command lines and slots of its engines, the merge of their
// real-time values, and the release of everything started when a later engine fails.
#include "engine/api/setup/multi_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "tests/support/setup_records.h"

using namespace trv_2_99_115;

namespace {

using trv_test::monoCommonParams;
using Words = std::vector<std::string>;

// Leaves out the first `from` words, so that a test compares only what is specific to an engine.
// The list must hold at least that many words, because the iterator is moved without a check.
Words tail(const ArgList& a, int from) {
  return Words(a.words().begin() + from, a.words().end());
}

// The ten words that open a command line built from the unchanged common parameters with
// oversampling 4. The tests below skip them with tail(..., 10), so that number and this list
// belong together.
const Words kPrefix = {"trv",  "-nmt",    "-numC",     "1",        "-M1024",
                       "-Np1", "-R44100", "-oversamp", "4.000000", "-Whanning"};

// A slot is written as @n@ in a command line and stands for a value that can change while the
// engine runs. The numbers continue from one engine to the next, because all engines share one
// value vector.
TEST(MultiAnalysisWords, TheSlotExampleNumbersSlotsAcrossEngines) {
  AnaSyntCommonParams c = monoCommonParams();
  c.vuRemixMode = 1;
  c.transientRemix = true;
  const MA_EnvelopeParams te{2.0, 513, 0, false, true, false, false};
  const VufParams vp{-4.0, 6.0, 0.3, 4000.0, 12000.0, 1.0};
  // The record only points to vp and te, so both must outlive the planning call.
  const SpectrumParams sp{nullptr, &vp, -1.0, &te};
  const MA_EnvelopeParams lpc{2.0, 513, 2, false, false, false, false};
  const MultiAnalysisPlan p = multiAnalysisPlan(c, 4.0, &sp, nullptr, nullptr, &vp, &lpc, 0.0);
  ASSERT_EQ(p.engines.size(), 3u);
  EXPECT_FALSE(p.single);
  EXPECT_EQ(Words(p.engines[0].args.words().begin(), p.engines[0].args.words().begin() + 10),
            kPrefix);
  // This engine alone takes slots 0 to 9: the f0 limit, two for envelope scaling, the warp, the
  // error level, two for the remix and three for the transient controls.
  EXPECT_EQ(tail(p.engines[0].args, 10),
            (Words{"-memfullfft", "-Afft",       "1t,2.000000",
                   "-envf0max",   "@0@",         "-envmo",
                   "513",         "-envscal-pw", "@1@,@2@",
                   "-envwarp",    "@3@",         "-output_env",
                   "-D1",         "-vu_errlev",  "@4@",
                   "-vu_remix",   "@5@,@6@",     "-P1",
                   "-td_ampfac",  "@7@",         "-td_relax",
                   "@8@",         "-td_relaxto", "@9@",
                   "-output_vuf", "-Vuf",        "-4.000000",
                   "-vu_nument",  "6.000000",    "-vu_rth",
                   "0.300000",    "-vu_fr",      "4000.000000,12000.000000",
                   "-vu_fac",     "1.000000",    "--data_frame"}));
  EXPECT_EQ(p.engines[1].kind, eKindVuf);
  // Numbering goes on at 10 after the ten slots of the spectrum engine. The LPC engine then gets
  // 11, which makes the total of 12 checked below.
  EXPECT_EQ(tail(p.engines[1].args, 10),
            (Words{"-memfullfft", "-A", "-OV", "-vu_errlev", "@10@", "-Vuf", "-4.000000",
                   "-vu_nument", "6.000000", "-vu_rth", "0.300000", "-vu_fr",
                   "4000.000000,12000.000000", "-vu_fac", "1.000000", "--"}));
  EXPECT_EQ(tail(p.engines[2].args, 10),
            (Words{"-memfullfft", "-Alpc", "30", "-lpcorder", "@11@", "--data_frame"}));
  EXPECT_EQ(p.slotCount, 12);
  // With several analyses only the front end reads memory input (-Imem); the engines behind it
  // carry -memfullfft in its place.
  EXPECT_EQ(tail(p.front, 10), (Words{"-Imem", "-Araw", "28", "--"}));
  // The plan also reports the slot numbers, so that later setters can find the values without
  // parsing the command lines.
  EXPECT_EQ(p.vufErrLev, 10);
  EXPECT_EQ(p.envelopeEnv.lpcOrder, 11);
}

TEST(MultiAnalysisWords, EnginesRemixRatesAndF0Forms) {
  AnaSyntCommonParams c = monoCommonParams();
  c.synthesisRemix = true;
  c.vuRemixMode = 2;
  c.transientRemix = true;
  c.transpositionMode = 4;
  const SpectrumParams sp{nullptr, nullptr, 500.0, nullptr};
  F0Params f0{50.0, 800.0, 4000.0, 1.0, 2.0, 3.0, 4.0, 5, 1, false};
  // A voiced/unvoiced frequency that is not a number would reach the reader as the file name
  // "nan": it is refused, naming the option.
  const SpectrumParams nanVuf{nullptr, nullptr, std::nan(""), nullptr};
  try {
    multiAnalysisPlan(c, 4.0, &nanVuf, nullptr, &f0, nullptr, nullptr, 0.0);
    ADD_FAILURE() << "a NaN voiced/unvoiced frequency was written";
  } catch (const TRVError& e) {
    EXPECT_NE(std::string(e.what()).find("after -Vuf is not a finite number"), std::string::npos);
  }
  MultiAnalysisPlan p = multiAnalysisPlan(c, 4.0, &sp, nullptr, &f0, nullptr, nullptr, 0.0);
  ASSERT_EQ(p.engines.size(), 2u);
  // Remix mode 2 writes the fixed weights 1,1 where mode 1 above writes two slots. The error level
  // is then the only slot left, so it gets number 0.
  EXPECT_EQ(tail(p.engines[0].args, 10),
            (Words{"-memfullfft", "-syntr", "-A", "-D1", "-trans", "0", "-transmo", "-1",
                   "-vu_errlev", "@0@", "-vu_remix", "1,1", "-vu_res", "1", "-P1", "-Vuf",
                   "500.000000", "--data_frame"}));
  EXPECT_EQ(tail(p.engines[1].args, 10),
            (Words{"-memfullfft", "-Af0",
                   "fm50.000000,fM800.000000,F4000.000000,sn1.000000,smooth5,", "--"}));
  EXPECT_EQ(tail(p.front, 10), (Words{"-Imem", "-Araw", "28", "-transmo", "-1", "--"}));
  // The short form ends after the smoothing entry. Without it the M, E and cgn entries follow, and
  // cFlag adds the closing C.
  f0.shortForm = 0;
  f0.cFlag = true;
  // Without the spectrum record one analysis is left. It needs no front end: the front command
  // line stays empty, and the engine reads memory input itself.
  p = multiAnalysisPlan(c, 4.0, nullptr, nullptr, &f0, nullptr, nullptr, 0.0);
  EXPECT_TRUE(p.single);
  EXPECT_TRUE(p.front.words().empty());
  EXPECT_EQ(tail(p.engines[0].args, 10),
            (Words{"-Imem", "-Af0",
                   "fm50.000000,fM800.000000,F4000.000000,sn1.000000,smooth5,M2.000000,"
                   "E3.000000,cgn4.000000,C",
                   "--"}));

  // Transients plus VUF: no FFT content word, no transposition.
  TransDetectParams td{};
  td.outputEvents = true;
  const VufParams vp{1.0, 6.0, 0.3, 4000.0, 12000.0, 1.0};
  p = multiAnalysisPlan(monoCommonParams(), 4.0, nullptr, &td, nullptr, &vp, nullptr, 0.0);
  EXPECT_EQ(p.engines[0].args.words().at(12), "-OTE");
  EXPECT_EQ(tail(p.front, 10), (Words{"-Imem", "-Araw", "0", "--"}));

  // Rates: the front end block and the window.
  c = monoCommonParams();
  // Half the input rate halves the window from 1024 to 512 samples, and a quarter of that, for
  // oversampling 4, gives the block of 128.
  c.processingRate = 22050;
  p = multiAnalysisPlan(c, 4.0, nullptr, &td, nullptr, nullptr, nullptr, 0.0);
  EXPECT_EQ(p.frontEndBlock, 128);
  EXPECT_EQ(p.engines[0].args.words().at(4), "-M512");
  EXPECT_EQ(p.engines[0].args.words().at(6), "-R22050");
  // 16 samples at 44100 Hz are only about 2.9 samples at 8000 Hz. The plan still gives 10 for the
  // window and for the block, so both have a lower limit.
  c.windowSize = 16;
  c.processingRate = 8000;
  p = multiAnalysisPlan(c, 8.0, nullptr, &td, nullptr, nullptr, nullptr, 0.0);
  EXPECT_EQ(p.frontEndBlock, 10);
  EXPECT_EQ(p.windowSize, 10);

  // An inverse true envelope uses the f0 limit too.
  const MA_EnvelopeParams inv{2.0, 513, 1, false, false, false, false};
  p = multiAnalysisPlan(monoCommonParams(), 4.0, nullptr, nullptr, nullptr, nullptr, &inv, 0.0);
  EXPECT_EQ(tail(p.engines[0].args, 10), (Words{"-Imem", "-Atenv_inv", "1,2.000000", "-envf0max",
                                                "@0@", "-envmo", "513", "--data_frame"}));
}

TEST(MultiAnalysisWords, RefusedRecords) {
  AnaSyntCommonParams c = monoCommonParams();
  TransDetectParams td{};
  // The last argument is the only difference from a call that is accepted elsewhere in these
  // tests: 1.0 is refused for this set-up, 0.0 is not.
  EXPECT_THROW(multiAnalysisPlan(c, 4.0, nullptr, &td, nullptr, nullptr, nullptr, 1.0), TRVError);
  c.windowType = 4;  // no name
  EXPECT_THROW(multiAnalysisPlan(c, 4.0, nullptr, &td, nullptr, nullptr, nullptr, 0.0), TRVError);
  // The record is reset before each new fault, so that each refusal has a single cause.
  c = monoCommonParams();
  c.channels = 0;
  EXPECT_THROW(multiAnalysisPlan(c, 4.0, nullptr, &td, nullptr, nullptr, nullptr, 0.0), TRVError);
  c = monoCommonParams();
  c.envScalingMode = 5;
  const MA_EnvelopeParams scaled{2.0, 513, 0, false, true, false, false};
  EXPECT_THROW(multiAnalysisPlan(c, 4.0, nullptr, nullptr, nullptr, nullptr, &scaled, 0.0),
               TRVError);
  // Envelope type 9 is unknown. multiAnalysisPlan reports it by throwing, whereas
  // initMultiZuzorors below returns null and leaves the reason in errorMessageText.
  const MA_EnvelopeParams odd{2.0, 513, 9, false, false, false, false};
  EXPECT_THROW(
      multiAnalysisPlan(monoCommonParams(), 4.0, nullptr, nullptr, nullptr, nullptr, &odd, 0.0),
      TRVError);
  const SpectrumParams sp{nullptr, nullptr, -1.0, &odd};
  EXPECT_EQ(
      initMultiZuzorors(monoCommonParams(), 4.0, &sp, nullptr, nullptr, nullptr, nullptr, 0.0),
      nullptr);
  EXPECT_EQ(errorMessageText(), "envelope type is not suitable for SpectrumParams");
}

TEST(MultiAnalysisMerge, DefinedValuesMergeAndConflictsThrow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> target = {nan, 1.0};
  // NaN marks a value nobody has set, and the target grows to the longer length. Index 0 is filled
  // with 2, index 1 agrees on 1, index 2 stays unset on both sides, and index 3 takes infinity,
  // which counts as a set value.
  mergeRtValueVectors(target, {2.0, 1.0, nan, INFINITY});
  ASSERT_EQ(target.size(), 4u);
  EXPECT_EQ(target[0], 2.0);
  EXPECT_EQ(target[1], 1.0);
  EXPECT_TRUE(std::isnan(target[2]));
  EXPECT_EQ(target[3], INFINITY);
  try {
    // Index 0 is unset in the source and cannot conflict. Index 1 holds 1 against 5, two different
    // set values, and no engine's setting may silently win.
    mergeRtValueVectors(target, {nan, 5.0});
    ADD_FAILURE() << "no exception";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("Conflict between real-time parameters settings\n"),
              std::string::npos)
        << e.what();
  }
}

TEST(MultiAnalysisStart, AFailingEngineReleasesWhatStartedBeforeIt) {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
  // With a processing rate the resampling front end starts first; the f0 engine after it is
  // refused (its lowest f0 lies above its highest), so the front end must be released again:
  // LeakSanitizer checks that.
  AnaSyntCommonParams c = monoCommonParams();
  c.processingRate = 22050;
  const TransDetectParams td = defaultTransDetectParams();
  // The first two numbers are the lowest and highest f0, deliberately the wrong way round.
  const F0Params f0{800.0, 50.0, 4000.0, 1.0, 2.0, 3.0, 4.0, 5, 1, false};
  TRV_handleS* h = initMultiZuzorors(c, 4.0, nullptr, &td, &f0, nullptr, nullptr, 0.0);
  EXPECT_EQ(h, nullptr);
  // Reached only if the start succeeds unexpectedly; the handle is then released, so that the leak
  // check does not report a second, misleading failure.
  if (h != nullptr) deinit(h);
  EXPECT_NE(errorMessageText(), "");
}

TEST(MultiAnalysisSizes, LevelsPerKind) {
  // All levels start at 1, so a level left unwritten for the null handle would make the sum differ
  // from 0.
  BufferSizes s{1, 1, 1, 1, 1, 1};
  getOBufSizes(nullptr, s);
  EXPECT_EQ(s.soundFrames + s.spectrumFrames + s.envelopeFrames + s.transientRecords +
                s.vufRecords + s.f0Records,
            0);
}

}  // namespace

#include "engine/api/frame/frame_api.h"

namespace {

TEST(MultiAnalysisStart, SpectrumFramesCarryTheSineBin) {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
  AnaSyntCommonParams c = monoCommonParams();
  c.oversamplingSteps = 0;
  const SpectrumParams sp{nullptr, nullptr, -1.0, nullptr};
  TRV_handleS* h = initMultiZuzorors(c, 4.0, &sp, nullptr, nullptr, nullptr, nullptr, 0.0);
  ASSERT_NE(h, nullptr) << "the spectrum engine does not start: " << errorMessageText();
  EXPECT_EQ(h->mKind, eKindSpectrum);
  // A single analysis runs in the main engine, so the list of further engines stays empty.
  EXPECT_TRUE(h->mHandles.empty());
  // 440 Hz lies on bin 440 * 1024 / 44100 = 10.2 of a 1024-point FFT.
  std::vector<float> block(300);
  DataFrame* frames[4];
  for (DataFrame*& f : frames) f = createDataFrame();
  int got = 0;
  int checked = 0;
  for (int done = 0; done < 44100 && checked < 4; done += 300) {
    for (int i = 0; i < 300; ++i) {
      // The phase counts from the start of the sound, done + i, so the sine runs on without a jump
      // at block borders.
      block[static_cast<std::size_t>(i)] =
          static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * (done + i) / 44100.0));
    }
    if (process(h, block.data(), 300) < 0) {
      // The memory input enlarges the FFT size from "-Np": a failure here means it did not.
      ADD_FAILURE() << "the spectrum engine stops: " << errorMessageText();
      break;
    }
    // One block can complete several frames or none, so the output is drained until nothing comes.
    // The same four frames are reused for each call.
    while ((got = getSpectralOutput(h, frames, 4)) > 0) {
      for (int k = 0; k < got; ++k) {
        const auto& amp = getAmp<float>(frames[k]);
        // Early frames, whose window may not be filled with the sine yet, are left out, as are
        // frames with too few bins for a peak near bin 10 to mean anything.
        if (amp.size() < 20 || getInTime(frames[k]) < 0.05) continue;
        int best = 0;
        for (int b = 1; b < amp.size(); ++b) {
          if (amp[b] > amp[best]) best = b;
        }
        EXPECT_NEAR(best, 10, 1) << "frame at " << getInTime(frames[k]);
        ++checked;
      }
    }
  }
  // Without this check the test would pass even if no frame ever reached the comparison.
  EXPECT_GT(checked, 0);
  for (DataFrame* f : frames) destroyDataFrame(f);
  deinit(h);
}

// With a second analysis a front engine cuts the samples into FFT frames for the spectrum engine;
// those frames carry amplitudes, phases and frequencies, so the spectrum comes out whole.
TEST(MultiAnalysisStart, FrontEngineFramesCarryAmplitudePhaseAndFrequency) {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
  AnaSyntCommonParams c = monoCommonParams();
  c.oversamplingSteps = 0;
  const SpectrumParams sp{nullptr, nullptr, -1.0, nullptr};
  // The f0 record is there only to add a second analysis, which brings in the front engine. Its
  // results are not read.
  const F0Params f0{50.0, 800.0, 4000.0, 1.0, 2.0, 3.0, 4.0, 5, 1, false};
  TRV_handleS* h = initMultiZuzorors(c, 4.0, &sp, nullptr, &f0, nullptr, nullptr, 0.0);
  ASSERT_NE(h, nullptr) << errorMessageText();
  ASSERT_EQ(h->mHandles.size(), 2u);
  // The tone is derived from the FFT size actually in use, not from an assumed one. With 1024
  // points, bin 10 would be at about 430.7 Hz.
  const int n = getFFTSize(h, 0);
  ASSERT_GT(n, 0);
  // A tone on the centre of bin 10 of the front engine's FFT.
  const double hz = 10.0 * 44100.0 / n;
  std::vector<float> block(300);
  DataFrame* frames[4];
  for (DataFrame*& f : frames) f = createDataFrame();
  int checked = 0;
  for (int done = 0; done < 44100 / 2; done += 300) {
    for (int i = 0; i < 300; ++i) {
      block[static_cast<std::size_t>(i)] =
          static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * (done + i) / 44100.0));
    }
    ASSERT_GE(process(h, block.data(), 300), 0) << errorMessageText();
    int got = 0;
    while ((got = getSpectralOutput(h, frames, 4)) > 0) {
      for (int k = 0; k < got; ++k) {
        // A zero frame has no peak to look for, and frames before 0.05 s may still contain the
        // onset.
        if (isZeroFrame(frames[k]) || getInTime(frames[k]) < 0.05) continue;
        const auto& amp = getAmp<float>(frames[k]);
        const auto& fre = getFre<float>(frames[k]);
        // Checked before the search because the fixed index 10 is read below; a spectrum of n
        // points has n / 2 + 1 bins.
        ASSERT_EQ(amp.size(), n / 2 + 1);
        ASSERT_EQ(fre.size(), n / 2 + 1);
        int best = 0;
        for (int b = 1; b < amp.size(); ++b) {
          if (amp[b] > amp[best]) best = b;
        }
        // The tone sits exactly on a bin centre, so no tolerance is needed, unlike the 440 Hz case
        // above, which lies between two bins.
        EXPECT_EQ(best, 10) << "frame at " << getInTime(frames[k]);
        EXPECT_GT(amp[10], 0.0f);
        // Frequencies are in Hz. The tolerance of 0.05 is far below the bin spacing of 44100 / n,
        // so the value of a neighbouring bin could not pass.
        EXPECT_NEAR(fre[10], hz, 0.05) << "frame at " << getInTime(frames[k]);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
  for (DataFrame* f : frames) destroyDataFrame(f);
  deinit(h);
}

}  // namespace
