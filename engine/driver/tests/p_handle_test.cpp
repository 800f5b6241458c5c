// A fresh engine handle: the defaults of its two layers and of its settings records, its
// accessors, its break-point set, processor flags and command-line copy, and the copying of its
// thread-part records.
#include "engine/core/p_handle.h"

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/output_sinks.h"
#include "engine/core/part_patch.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;

// One field of a record with its expected default. Flags, integers and reals are all held as
// doubles; a float default is written as a float literal, so both sides go through the same
// conversion and the check is exact.
struct NumberCase {
  // Unlike braces, the casts accept any arithmetic type without a narrowing error. A float field
  // holding 0.1f becomes 0.10000000149 or so here, and an expected 0.1 without the suffix would
  // not match it.
  template <class Actual, class Expected>
  NumberCase(const char* name, Actual a, Expected e)
      : field(name), actual(static_cast<double>(a)), expected(static_cast<double>(e)) {}

  const char* field;
  double actual;
  double expected;
};

// One field of the two input records with the default of each.
struct PairCase {
  template <class First, class Second>
  PairCase(const char* name, First a, Second b, double expectA, double expectB)
      : field(name), first(a), second(b), expectedFirst(expectA), expectedSecond(expectB) {}

  const char* field;
  double first;
  double second;
  double expectedFirst;
  double expectedSecond;
};

// An absent text and an empty one are different values here: std::nullopt does not equal an
// optional holding "".
struct TextCase {
  const char* field;
  std::optional<std::string> actual;
  std::optional<std::string> expected;
};

// EXPECT rather than ASSERT, so one wrong default does not hide the rows behind it.
void expectAll(const std::vector<NumberCase>& cases) {
  for (const NumberCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.field;
}

// Callers have to spell out the vector of TextCase: the NumberCase constructor is a template that
// accepts any types, so a bare braced list of texts would fit both overloads.
void expectAll(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.field;
}

TEST(HandleDefaults, ApiLayer) {
  const auto handle = std::make_unique<P_handle>();
  const P_handle& h = *handle;
  // A fresh handle has no buffers, parts or mutex yet, but its output queue already counts as the
  // owner of its items, which makes the queue responsible for freeing them.
  std::vector<NumberCase> cases = {
      {"endOfInput", h.endOfInput.load(), 0},
      {"memOutput", h.memOutput, 0},
      {"numChannels", static_cast<double>(h.numChannels), 0},
      {"outputPosition", static_cast<double>(h.outputPosition.load()), 0},
      {"inputFrameCount", static_cast<double>(h.inputFrameCount), 0},
      {"itemOutput", h.itemOutput, 0},
      {"position", h.progress.position(), 0},
      {"positionChanged", h.progress.positionChanged(), 0},
      {"outMutexReady", h.outMutexReady(), 0},
      {"rtParams size", static_cast<double>(h.rtParams.size()), 0},
      {"outItems size", static_cast<double>(h.outItems.size()), 0},
      {"outItems owner", h.outItems.isOwner(), 1},
      {"outItems locked", h.outItems.isLocked(), 0},
      {"parts size", static_cast<double>(h.parts.size()), 0},
  };
  // The rows of both inputs carry the same field names, so a failure names the field but not the
  // input. numWindowSizes is the one count that starts above zero, at 10.
  for (int i = 0; i < 2; ++i) {
    const std::vector<NumberCase> perInput = {
        {"memInput", h.memInput[i], 0},
        {"windowInput", h.windowInput[i], 0},
        {"requiredFrames", static_cast<double>(h.requiredFrames[i]), 0},
        {"maxWindowSize", static_cast<double>(h.maxWindowSize[i]), 0},
        {"minWindowSize", static_cast<double>(h.minWindowSize[i]), 0},
        {"windowLogStep", h.windowLogStep[i], 0},
        {"numWindowSizes", static_cast<double>(h.numWindowSizes[i]), 10},
        {"inWritePos", static_cast<double>(h.inWritePos[i]), 0},
        {"inWraps", static_cast<double>(h.inWraps[i]), 0},
        {"inBuffer size", static_cast<double>(h.inBuffer[i].size()), 0},
        {"rawFft", static_cast<double>(h.rawFft[i]), 0},
        {"fftSize", static_cast<double>(h.fftSize[i]), 0},
    };
    // Appended before the single expectAll below, which then checks common and per-input rows
    // together.
    cases.insert(cases.end(), perInput.begin(), perInput.end());
  }
  expectAll(cases);
  EXPECT_EQ(h.progress.statusMessage(), "");
}

TEST(HandleDefaults, EnginePart) {
  const auto handle = std::make_unique<P_handle>();
  const P_handle& h = *handle;
  // The two processor-dependent pairs are compared with each other rather than with a fixed value,
  // since the flags follow the machine the test runs on. dataOutputType holds a character, so 'f'
  // is compared by its code.
  std::vector<NumberCase> cases = {
      {"synthesisOn", static_cast<double>(h.synthesisOn), 0},
      {"amplifierOn", static_cast<double>(h.amplifierOn), 0},
      {"verbose", static_cast<double>(h.verbose), 0},
      {"memInputKind", static_cast<double>(h.memInputKind), 0},
      {"filterFreqLimFac", h.filterFreqLimFac, 1.0},
      {"dataOutputRequested", h.dataOutputRequested, 0},
      {"dataOutputKind", static_cast<double>(h.dataOutputKind), 0},
      {"averageMode", static_cast<double>(h.averageMode), 0},
      {"dataOutputType", static_cast<double>(h.dataOutputType), 'f'},
      {"oversampling", h.oversampling, 8.0},
      {"patches size", static_cast<double>(h.patches.size()), 0},
      {"currentPatch null", h.currentPatch == nullptr, 1},
      {"analysisReach", h.analysisReach, 0},
      {"stopRequest", h.stopRequest.load(), 0},
      {"mixerNamed", h.mixerNamed, 0},
      {"negativeInputParam", h.negativeInputParam.load(), 0},
      {"sseSimple equals sseSupport", h.sseSimple == h.sseSupport, 1},
      {"sse2Simple equals sse2Support", h.sse2Simple == h.sse2Support, 1},
      {"equal-loudness rows", static_cast<double>(h.equalLoudness.frequency.size()), 30},
  };
  for (double value : h.f0ResampleValues) cases.push_back({"f0ResampleValues", value, -1.0});
  for (int i = 0; i < 2; ++i) {
    // memOutputFlags starts set, while dataInput, filterFlag and windowsReady start clear, so
    // zeroing an input's state does not give its defaults.
    const std::vector<NumberCase> perInput = {
        {"dataInput", h.dataInput[i], 0},
        {"filters size", static_cast<double>(h.reader.filterRequests[i].size()), 0},
        {"filterModeVector size", static_cast<double>(h.filterModeVector[i].size()), 0},
        {"windows size", static_cast<double>(h.windows[i].size()), 0},
        {"windowSizes size", static_cast<double>(h.windowSizes[i].size()), 0},
        {"windowData size", static_cast<double>(h.windowData[i].size()), 0},
        {"memOutputFlags", h.memOutputFlags[i].load(), 1},
        {"filterCombineMode", static_cast<double>(h.filterCombineMode[i]), 0},
        {"analysisByChannel size", static_cast<double>(h.analysisByChannel[i].size()), 0},
        {"filterFlag", static_cast<double>(h.filterFlag[i]), 0},
        {"windowsReady", h.windowsReady[i].load(), 0},
        // In the f0 curves zero means unvoiced and NaN is taken as zero; the others keep both
        // flags clear.
        {"f0Bpf mAllowNaN", h.f0Bpf[i].mAllowNaN, 1},
        {"f0Bpf mZeroIsUnvoiced", h.f0Bpf[i].mZeroIsUnvoiced, 1},
        {"vufBpf mAllowNaN", h.vufBpf[i].mAllowNaN, 0},
        {"vufBpf mZeroIsUnvoiced", h.vufBpf[i].mZeroIsUnvoiced, 0},
    };
    cases.insert(cases.end(), perInput.begin(), perInput.end());
  }
  expectAll(cases);
  EXPECT_EQ(h.commandLine, "");
  EXPECT_EQ(h.averageSegments, "");
}

TEST(HandleDefaults, InputSettingsOfBothInputs) {
  const auto handle = std::make_unique<P_handle>();
  const InputSettings& a = handle->input[0];
  const InputSettings& b = handle->input[1];
  // {field, input 1, input 2}: the second input starts disabled, without name and buffer.
  const PairCase rows[] = {
      {"bufferSize", double(a.bufferSize), double(b.bufferSize), 1024, 0},
      {"disabled", double(a.disabled), double(b.disabled), 0, 1},
      {"flag0", a.flag0, b.flag0, 0, 0},
      {"flag2", a.flag2, b.flag2, 1, 1},
      {"syncParamChange", a.syncParamChange, b.syncParamChange, 0, 0},
      {"flag4", a.flag4, b.flag4, 1, 1},
      {"channels", double(a.channels), double(b.channels), 0, 0},
      {"duplicate", double(a.duplicate), double(b.duplicate), 0, 0},
      {"parOver", double(a.parOver), double(b.parOver), 1, 1},
      {"filePatterns size", double(a.filePatterns.size()), double(b.filePatterns.size()), 0, 0},
  };
  // The two values of a row are checked separately because the inputs differ: bufferSize is 1024
  // against 0, and disabled is 0 against 1.
  for (const PairCase& row : rows) {
    EXPECT_EQ(row.first, row.expectedFirst) << row.field << " of input 1";
    EXPECT_EQ(row.second, row.expectedSecond) << row.field << " of input 2";
  }
  expectAll(std::vector<TextCase>{
      {"name of input 1", a.name, std::string("stdin")},
      {"name of input 2", b.name, std::nullopt},
  });
  // Pointers, so the loop visits the two records themselves and not copies. For these texts the
  // inputs agree, with "num" as window and shift type.
  for (const InputSettings* s : {&a, &b}) {
    expectAll(std::vector<TextCase>{
        {"nameString", s->nameString, std::string()},
        {"inputType", s->inputType, std::string()},
        {"windowType", s->windowType, std::string("num")},
        {"shiftType", s->shiftType, std::string("num")},
        {"f0File", s->f0File, std::string()},
        {"vufFile", s->vufFile, std::string()},
        {"filePattern", s->filePattern, std::string()},
    });
  }
}

TEST(HandleDefaults, AnalysisSettingsOfBothInputs) {
  const auto handle = std::make_unique<P_handle>();
  // Both records are held to the same values, and a failure gives the field name without telling
  // which of the two was wrong.
  for (const AnalysisSettings& s : handle->analysis) {
    // The f suffix matters for values a float cannot hold exactly, such as 0.9f or 0.015f; for
    // 700.0 or 10.0f either spelling would compare equal. The bare list picks the NumberCase
    // overload, as numbers cannot become optional texts.
    expectAll({
        {"kindCode", double(s.kindCode), 256},
        {"fftSizeArg", double(s.fftSizeArg), 0},
        {"trueLpc", double(s.trueLpc), 0},
        {"tdMinOffset", double(s.tdMinOffset), 0},
        {"tdForceRelax", s.tdForceRelax, 0},
        {"tdEventStrength", double(s.tdEventStrength), 1},
        {"tdKsc", double(s.tdKsc), 0},
        {"trFilter", double(s.trFilter), 0},
        {"trVuRelation", s.trVuRelation, 1.0f},
        {"trVuRelationMode", double(s.trVuRelationMode), 0},
        {"metaValue", double(s.metaValue), 0},
        {"synthesisOfTransients", s.synthesisOfTransients, 0},
        {"tdMaxKeep", s.tdMaxKeep, -1.0},
        {"tdBeatPosition[0]", s.tdBeatPosition[0], 1.0f},
        {"tdBeatPosition[1]", s.tdBeatPosition[1], 0.1f},
        {"tdBeatPosition[2]", s.tdBeatPosition[2], 0.015f},
        {"envPreLimit", s.envPreLimit, 0},
        {"tdEventExponent", s.tdEventExponent, 2.0f},
        {"tdG", s.tdG, -1.0f},
        {"tdHarmBandPartials", double(s.tdHarmBandPartials), 1},
        {"tdHarmBandWidth", s.tdHarmBandWidth, -1.0f},
        {"tdHarmBandThreshold", s.tdHarmBandThreshold, 0.9f},
        {"tdNumEntries", s.tdNumEntries, 10.0f},
        {"tdThreshold", s.tdThreshold, 1.4f},
        {"tdIntegration", double(s.tdIntegration), 5},
        {"tdDurationFactor", s.tdDurationFactor, 1.0f},
        {"tdActivation", s.tdActivation, 2.0f},
        {"tdHoldOff", s.tdHoldOff, 0.5f},
        {"tdHysteresis", s.tdHysteresis, -1.0f},
        {"psFactor", s.psFactor, 0.5f},
        {"pdMinMax", s.pdMinMax, 1.0f},
        {"tdBand[0]", s.tdBand[0], 0.0f},
        {"tdBand[1]", s.tdBand[1], -1.0f},
        {"tdHarmBandLimits[0]", s.tdHarmBandLimits[0], 0.0f},
        {"tdHarmBandLimits[1]", s.tdHarmBandLimits[1], 1.5f},
        {"tdHarmBandLimitMode", double(s.tdHarmBandLimitMode), 0},
        {"vuResidual", s.vuResidual, 0},
        {"vuPeakStatCount", double(s.vuPeakStatCount), 200},
        {"vuPeakStatLevel", s.vuPeakStatLevel, 5.0},
        {"vuPeakStatMode", double(s.vuPeakStatMode), 2},
        {"vuDemodulation", double(s.vuDemodulation), 0},
        {"tdDeclick", s.tdDeclick, -1.0f},
        {"tdNoSync", s.tdNoSync, 0},
        {"envModel", double(s.envModel), 513},
        {"envAnalysisKind", double(s.envAnalysisKind), 260},
        {"envF0Scale", s.envF0Scale, 1.0f},
        {"envTransposition", s.envTransposition, 0},
        {"envTranspositionMode", double(s.envTranspositionMode), 0},
        {"envOrderIsF0Max", s.envOrderIsF0Max, 0},
        {"envMode", double(s.envMode), 0},
        {"envLimit", s.envLimit, 700.0},
        {"envGlottal", s.envGlottal, 0},
        {"envRd", s.envRd, 0},
        {"keepUnvoiced[0]", s.keepUnvoiced[0], 0},
        {"keepUnvoiced[1]", s.keepUnvoiced[1], 0},
        {"vuNumEntries", s.vuNumEntries, 6.0f},
        {"vuRelThreshold", s.vuRelThreshold, 0.3f},
        {"vuFactor", s.vuFactor, 1.0f},
        {"vuFreqRange[0]", s.vuFreqRange[0], 4000.0f},
        {"vuFreqRange[1]", s.vuFreqRange[1], 12000.0f},
        {"vuRepetition", s.vuRepetition, 0},
        {"vuRepetitionLimit", s.vuRepetitionLimit, 10.0f},
        {"vuRepetitionPartials size", double(s.vuRepetitionPartials.size()), 0},
    });
    expectAll(std::vector<TextCase>{
        {"windowName", s.windowName, std::string("hanning")},
        {"vuRemixParams", s.vuRemixParams, std::string()},
    });
  }
}

TEST(HandleDefaults, OutputSettingsOfBothRecords) {
  const auto handle = std::make_unique<P_handle>();
  // A record cleared to zeros is not the default state: sampleBytes starts at 2, both ends of
  // channelRange at -1 and info set.
  for (const OutputSettings& s : handle->output) {
    expectAll({
        {"format", double(s.format), 0},
        {"sampleBytes", double(s.sampleBytes), 2},
        {"formatExtra", double(s.formatExtra), 1},
        {"channelLayout", double(s.channelLayout), 1},
        {"normalise[0]", double(s.normalise[0]), 0},
        {"normalise[1]", double(s.normalise[1]), 0},
        {"inPlace", double(s.inPlace), 0},
        {"channelRange[0]", double(s.channelRange[0]), -1},
        {"channelRange[1]", double(s.channelRange[1]), -1},
        {"timeReference", double(s.timeReference), 0},
        {"info", s.info, 1},
        {"meta", s.meta, 0},
        {"filePatterns size", double(s.filePatterns.size()), 0},
    });
    EXPECT_EQ(s.name, "stdout");
  }
}

TEST(HandleDefaults, SynthesisSettings) {
  const auto handle = std::make_unique<P_handle>();
  const SynthesisSettings& s = handle->synthesis;
  // Neighbouring fields often differ in their default, ampconst1 at 1 and ampconst2 at 0 for
  // instance, so two such fields swapped in the record's initial values would fail here.
  expectAll({
      {"ampconst1", s.ampconst1, 1.0f},
      {"ampconst2", s.ampconst2, 0.0f},
      {"phaseconst1", s.phaseconst1, 1.0f},
      {"phaseconst2", s.phaseconst2, 0.0f},
      {"cofactor", s.cofactor, 0.0f},
      {"ampGain", s.ampGain, 1.0f},
      {"rndStartValue", s.rndStartValue, 0.3f},
      {"rndMaxFreq", s.rndMaxFreq, 22000.0f},
      {"rndSinusoidal", double(s.rndSinusoidal), 0},
      {"rndVoiced", double(s.rndVoiced), 0},
      {"rndCalcPoly", double(s.rndCalcPoly), 0},
      {"tremoloShape", double(s.tremoloShape), 0},
      {"tremoloFrequency", s.tremoloFrequency, 6.0f},
      {"tremoloDepth", s.tremoloDepth, 1.0f},
      {"shOverlapMode", double(s.shOverlapMode), 2},
      {"shape", double(s.shape), 0},
      {"shIntThreshold", s.shIntThreshold, 0.9f},
      {"shAmpSumThreshold", s.shAmpSumThreshold, 0.999f},
      {"resS", s.resS, 70.0},
      {"resM", s.resM, 0.0},
      {"threadLimit", double(s.threadLimit), 1},
      {"icps", double(s.icps), 0},
      {"icpsChannels size", double(s.icpsChannels.size()), 0},
      {"rndVufke[0]", s.rndVufke[0], 1},
      {"rndVufke[1]", s.rndVufke[1], 0},
      {"rndForce", s.rndForce, 0},
      {"forceOrigPhases", s.forceOrigPhases, 0},
      {"mixKind", double(s.mixKind), 768},
      {"psCross", s.psCross, 0.3f},
      {"synSub", double(s.synSub), 0},
  });
  // Absent and empty are kept apart: crossParams, addParams and ampParams start without a value,
  // crossExp starts as an empty text.
  expectAll(std::vector<TextCase>{
      {"outputArg", s.outputArg, std::string("stdout")},
      {"crossParams", s.crossParams, std::nullopt},
      {"mixModel", s.mixModel, std::string("cross")},
      {"addParams", s.addParams, std::nullopt},
      {"ampParams", s.ampParams, std::nullopt},
      {"ampModel", s.ampModel, std::string("gainfollow")},
      {"crossExp", s.crossExp, std::string()},
  });
  // The vectors compare length as well as values, so each model must have exactly five entries.
  // The 0.2 is a double; a float 0.2, widened to about 0.200000003, would not match.
  const std::vector<double> model = {0.0, 0.0, 0.0, 0.0, 0.2};
  EXPECT_EQ(std::vector<double>(s.trmdlp.begin(), s.trmdlp.end()), model);
  EXPECT_EQ(std::vector<double>(s.trmdle.begin(), s.trmdle.end()), model);
}

TEST(HandleDefaults, TextsAreTheHandlesOwnCopies) {
  // A name taken from a caller's buffer stays intact when the buffer changes or goes.
  const auto handle = std::make_unique<P_handle>();
  {
    // Both assignments are made before the buffer is overwritten, and the string is gone at the
    // end of the block, so a stored pointer or view would no longer read "in.aiff".
    std::string argument = "in.aiff";
    handle->input[1].name = argument;
    handle->synthesis.crossParams = argument;
    argument.assign("overwritten");
  }
  EXPECT_EQ(handle->input[1].name, std::string("in.aiff"));
  EXPECT_EQ(handle->synthesis.crossParams, std::string("in.aiff"));
  // An empty name given on the command line differs from no name at all.
  handle->synthesis.addParams = std::string();
  EXPECT_TRUE(handle->synthesis.addParams.has_value());
}

TEST(HandleRealTimeSlots, FiftySlotsFitWithoutGrowing) {
  const auto handle = std::make_unique<P_handle>();
  ASSERT_GE(handle->rtParams.capacity(), 50u);
  handle->rtParams.push_back(0.0);
  // Taken after the first push, when the vector surely has storage; the loop then adds 49 more for
  // a total of 50.
  const double* storage = handle->rtParams.data();
  for (int i = 1; i < 50; ++i) handle->rtParams.push_back(i);
  // An unchanged address shows that no reallocation took place. Growing a vector moves its
  // elements, which would break pointers held into the slots.
  EXPECT_EQ(handle->rtParams.data(), storage);
  EXPECT_EQ(handle->getRtParamsSize(), 50);
}

TEST(HandleAccessors, FreshHandle) {
  const auto handle = std::make_unique<P_handle>();
  EXPECT_EQ(handle->getCurrDelay(), 0);
  EXPECT_EQ(handle->getPosition(), 0.0);
  EXPECT_EQ(handle->getMaxPosition(), 1.0);
  EXPECT_EQ(handle->getStatusMessage(), "");
  EXPECT_EQ(handle->getRtParamsSize(), 0);
  // The indices -1 and 2 lie outside the two inputs; the accessors answer them as they answer an
  // input not set up, with -1 or 0, so a caller gets no error for a wrong index.
  for (int input : {0, 1, -1, 2}) {
    EXPECT_EQ(handle->getWindowSize(input), -1) << input;
    EXPECT_EQ(handle->getRequiredFrames(input), 0) << input;
    EXPECT_EQ(handle->getFFTSize(input), 0) << input;
  }
}

TEST(HandleAccessors, MemoryInputsAndDelay) {
  const auto handle = std::make_unique<P_handle>();
  handle->numChannels = 2;
  // Samples of both channels lie in one buffer, so 2 * 1024 values make 1024 frames per channel
  // and getWindowSize() answers 1024.
  handle->inBuffer[1].resize(2 * 1024);
  handle->requiredFrames[1] = 256;
  handle->fftSize[1] = 2048;
  // Not a memory input yet: the buffer and count are not reported.
  EXPECT_EQ(handle->getWindowSize(1), -1);
  EXPECT_EQ(handle->getRequiredFrames(1), 0);
  // The FFT size does not depend on memInput, unlike the other two.
  EXPECT_EQ(handle->getFFTSize(1), 2048);

  handle->memInput[1] = true;
  EXPECT_EQ(handle->getWindowSize(1), 1024);
  EXPECT_EQ(handle->getRequiredFrames(1), 256);
  EXPECT_EQ(handle->getWindowSize(0), -1);

  // A handle whose channel count is not set yet answers -1 instead of dividing by zero.
  handle->numChannels = 0;
  EXPECT_EQ(handle->getWindowSize(1), -1);

  // The delay is the input frame count less the output position: 10000 - 7000 = 3000.
  handle->inputFrameCount = 10000;
  handle->outputPosition = 7000;
  EXPECT_EQ(handle->getCurrDelay(), 3000);
}

TEST(HandleAccessors, LibraryProgressSinksWriteThroughTheContext) {
  const auto handle = std::make_unique<P_handle>();
  // The sinks receive only the context pointer, and the handle's accessors then show what was
  // stored, so progressContext() has to lead to the handle's own progress record. The position
  // below is (2 - 1) / 4 = 0.25.
  libProgressStart(handle->progressContext(), "Processing");
  EXPECT_EQ(handle->getStatusMessage(), "Tarvel Processing");
  libProgressSet(handle->progressContext(), 1.0, 4.0, 2.0, nullptr);
  EXPECT_EQ(handle->getPosition(), 0.25);
  EXPECT_TRUE(handle->progress.positionChanged());
}

TEST(HandleOutMutex, MadeOnlyOnDemandAndOnce) {
  const auto handle = std::make_unique<P_handle>();
  EXPECT_FALSE(handle->outMutexReady());
  handle->makeOutMutex();
  ASSERT_TRUE(handle->outMutexReady());
  std::mutex* made = handle->outMutex.get();
  // A second call must keep the first mutex: replacing it would destroy one that another thread
  // may hold.
  handle->makeOutMutex();
  EXPECT_EQ(handle->outMutex.get(), made);
}

TEST(HandleBreakPointSet, DefaultsOfTheTable) {
  const auto handle = std::make_unique<P_handle>();
  const BreakPointSet& set = handle->bpfSet;
  // The limits are minus and plus 2 to the power 62. A double holds powers of two exactly, so
  // comparing for equality works.
  EXPECT_EQ(set.startTime, -std::ldexp(1.0, 62));
  EXPECT_EQ(set.endTime, std::ldexp(1.0, 62));
  EXPECT_TRUE(set.first.empty());
  EXPECT_TRUE(set.second.empty());
  ASSERT_NE(set.table, nullptr);
  // Indexed by the break-point type, so the order must follow the enumeration. A type added at its
  // end without a value here would be expected to default to 0.
  const double values[eNumBPTypes] = {0, 0, 0, 1, -1, -1, 4};
  for (int type = 0; type < eNumBPTypes; ++type) {
    const BPF& function = (*set.table)[type];
    ASSERT_EQ(function.size(), 1) << type;
    EXPECT_EQ(function.front().x, 0.0) << type;
    EXPECT_EQ(function.front().y, values[type]) << type;
    // Twenty nodes were owned before the default point took one of them.
    EXPECT_EQ(function.freeCount(), 19) << type;
  }
}

TEST(HandleBreakPointSet, SpareNodesHoldDefaultPointsAndAreReused) {
  BreakPointSet set;
  // The reference is still used after initDefaultBPFs(), which therefore has to refill the
  // function in place rather than replace the table.
  BPF& dilation = (*set.table)[eDilate];
  // The next recycled node still holds a default point: time -2^62, value 0.
  BreakPoint& spare = dilation.lock();
  EXPECT_EQ(spare.x, -std::ldexp(1.0, 62));
  EXPECT_EQ(spare.y, 0.0);
  spare = BreakPoint{1.0, 2.0};
  // Together lock() and push_back() use up one node: the size goes from 1 to 2 and the free count
  // from 19 to 18.
  dilation.push_back(spare);
  EXPECT_EQ(dilation.size(), 2);
  EXPECT_EQ(dilation.freeCount(), 18);
  EXPECT_EQ(dilation.back().y, 2.0);
  // initDefaultBPFs restores the single default point and keeps the nodes.
  initDefaultBPFs(set);
  EXPECT_EQ(dilation.size(), 1);
  EXPECT_EQ(dilation.front().y, 1.0);
  // The dropped point's node went back to the free list, so 1 + 19 again makes 20.
  EXPECT_EQ(dilation.size() + dilation.freeCount(), 20);
}

TEST(HandleProcessorFlags, MatchTheProcessorsIdentification) {
  const auto handle = std::make_unique<P_handle>();
  // Both stay false on other processor families, where the handle is expected to report no SSE at
  // all.
  bool sse = false;
  bool sse2 = false;
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  // The highest supported leaf is asked first, as leaf 1 may be read only where it exists. In EDX
  // of leaf 1, bit 25 reports SSE and bit 26 SSE2.
  if (__get_cpuid_max(0, nullptr) >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    sse = (edx >> 25) & 1u;
    sse2 = (edx >> 26) & 1u;
  }
#endif
  EXPECT_EQ(handle->sseSupport, sse);
  EXPECT_EQ(handle->sse2Support, sse2);
  EXPECT_EQ(handle->sseSimple, sse);
  EXPECT_EQ(handle->sse2Simple, sse2);
}

TEST(HandleProcessorFlags, VectorOptionOnlySwitchesPathsOff) {
  // Each temporary handle is untouched by any option, so these are the processor's own answers.
  const bool probedSse = P_handle().sseSupport;
  const bool probedSse2 = P_handle().sse2Support;
  // {N, SSE and SSE2 paths kept, simple paths kept}
  const struct {
    // The two low bits of the number decide: 1 clears the simple flags, 2 clears the support
    // flags, 3 both. 7 is 4 + 2 + 1 and acts like 3, while 4 alone changes nothing.
    int n;
    bool supportKept;
    bool simpleKept;
  } cases[] = {{0, true, true},   {1, true, false},  {2, false, true},
               {3, false, false}, {7, false, false}, {4, true, true}};
  for (const auto& c : cases) {
    // A new handle for each row, because the option clears flags and a cleared flag would carry
    // over into the next case.
    P_handle handle;
    handle.applyVectorOption(c.n);
    // Combined with the probed value, since on a processor without SSE the flag has to be false
    // even where the row says kept.
    EXPECT_EQ(handle.sseSupport, c.supportKept && probedSse) << c.n;
    EXPECT_EQ(handle.sse2Support, c.supportKept && probedSse2) << c.n;
    EXPECT_EQ(handle.sseSimple, c.simpleKept && probedSse) << c.n;
    EXPECT_EQ(handle.sse2Simple, c.simpleKept && probedSse2) << c.n;
  }
}

TEST(HandleCommandLine, ArgumentsJoinedWithBlanks) {
  const struct {
    // A blank follows each argument, the last one included. One that contains a blank is put in
    // quotes, an empty one leaves just its blank and a null one leaves nothing: "trv", " ", ""
    // becomes trv, a blank, a quoted blank and two more blanks.
    std::vector<const char*> argv;
    const char* expected;
  } cases[] = {
      {{"trv"}, "trv "},
      {{"trv", "-v", "-Sin.aiff", "out.aiff"}, "trv -v -Sin.aiff out.aiff "},
      {{"/usr/bin/trv", "-S", "my input.aiff", "out.aiff"},
       "/usr/bin/trv -S \"my input.aiff\" out.aiff "},
      {{"trv", " ", ""}, "trv \" \"  "},
      {{"trv", nullptr, "x"}, "trv x "},
  };
  for (const auto& c : cases) {
    P_handle handle;
    handle.setCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(handle.commandLine, c.expected);
  }
  P_handle none;
  // With a count of zero the null array must not be read.
  none.setCommandLine(0, nullptr);
  EXPECT_EQ(none.commandLine, "");
}

TEST(PartPatchRecord, CopiesOwnTheirErrorAndKeepTheirRoom) {
  PartPatch source;
  source.index = 2;
  source.result = 1;
  source.mayStop = true;
  source.channelStates.resize(3);
  source.channelStates[1].status = 4;
  source.channelStates[1].restartPoints.assign({3, 5});
  // Copying a std::vector copies its elements but need not keep spare capacity, so room for 64
  // points survives only if the record's copy reserves it.
  source.channelStates[2].restartPoints.reserve(64);
  source.rangeBegin = {0, 2, 4};
  source.rangeEnd = {2, 4, 6};
  source.error.reset(new ParameterError("TRVmain::", "bad option", -1));

  // Takes the way the copy was made as text for the failure messages. An ASSERT inside the lambda
  // leaves only the lambda, not the test.
  const auto check = [&source](const PartPatch& copy, const char* how) {
    EXPECT_EQ(copy.index, 2) << how;
    EXPECT_EQ(copy.result, 1) << how;
    EXPECT_TRUE(copy.mayStop.load()) << how;
    ASSERT_EQ(copy.channelStates.size(), 3u) << how;
    EXPECT_EQ(copy.channelStates[1].status, 4) << how;
    EXPECT_EQ(copy.channelStates[1].restartPoints, (std::vector<std::size_t>{3, 5})) << how;
    // This state was given no points in the source, yet its copy must have the room for 20 that a
    // new state starts with.
    EXPECT_GE(copy.channelStates[0].restartPoints.capacity(), 20u) << how;
    EXPECT_GE(copy.channelStates[2].restartPoints.capacity(), 64u) << how;
    EXPECT_EQ(copy.rangeBegin, source.rangeBegin) << how;
    EXPECT_EQ(copy.rangeEnd, source.rangeEnd) << how;
    // Each record owns an error of its own, with the same kind and text.
    ASSERT_NE(copy.error, nullptr) << how;
    // Two records owning one object would delete it twice.
    EXPECT_NE(copy.error.get(), source.error.get()) << how;
    // The error may be of different classes, ParameterError here and InternalError further down,
    // so the copy has to carry the kind along with the text.
    EXPECT_EQ(copy.error->getType(), eParameter) << how;
    EXPECT_STREQ(copy.error->what(), source.error->what()) << how;
  };
  const PartPatch constructed(source);
  check(constructed, "copy construction");
  PartPatch assigned;
  // The target starts with one state and another error, so assignment has to grow the states and
  // replace the old error to match the source.
  assigned.channelStates.resize(1);
  assigned.error.reset(new InternalError("other", -1));
  assigned = source;
  check(assigned, "assignment");
}

TEST(PartPatchRecord, NewChannelStatesHaveRoomForTwentyRestartPoints) {
  // Size 0 with capacity 20 or more: the first twenty points can be added without an allocation.
  const PartChannelState state;
  EXPECT_EQ(state.status, 0);
  EXPECT_TRUE(state.restartPoints.empty());
  EXPECT_GE(state.restartPoints.capacity(), 20u);
}

}  // namespace
