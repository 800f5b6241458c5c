#include "engine/graph/ampli.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/util/number_text.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

// ---- AmpliModel ---------------------------------------------------------------------------------

AmpliModel::AmpliModel(const char* source) {
  if (source != nullptr) paramSource = std::string(source);
}

AmpliModel::~AmpliModel() {
  if (paramFile != nullptr) {
    std::fclose(paramFile);
    paramFile = nullptr;
  }
}

void AmpliModel::print_params(Module_Amplifier&) {}

int AmpliModel::fct_init(Module_Amplifier&) {
  return 1;
}

int AmpliModel::fct_read(Module_Amplifier&) {
  return 1;
}

int AmpliModel::fct_copy() {
  return 1;
}

int AmpliModel::fct_interpol(Module_Amplifier&) {
  return 1;
}

void AmpliModel::fct_connect(Module_Amplifier&) {}

void AmpliModel::restart(Module_Amplifier& module) {
  if (paramFile == nullptr) return;
  std::rewind(paramFile);
  t0 = kAmpliTimeBeforeAll;
  t1 = kAmpliTimeBeforeAll;
  atEnd = false;
  fct_init(module);
}

namespace {

enum class NumberRead { kNumber, kEnd, kMalformed, kNotFinite };

// Reads the word at `cursor` (blanks before it skipped) and moves past it; `token` receives it.
// A word is a number only when the whole of it is one decimal number: a decimal comma or letters
// after the digits are refused, not read up to them.
NumberRead readNumber(const char*& cursor, double& out, std::string& token) {
  while (*cursor == ' ' || *cursor == '\t') ++cursor;
  if (*cursor == '\0') return NumberRead::kEnd;
  const char* first = cursor;
  while (*cursor != '\0' && *cursor != ' ' && *cursor != '\t') ++cursor;
  const char* last = cursor;
  token.assign(first, last);
  const NumberForm form = numberFormAt(first, last);
  if (form == NumberForm::kNonFinite) return NumberRead::kNotFinite;
  double value = 0.0;
  if (form != NumberForm::kDecimal || readDecimal(first, last, &value) != last) {
    return NumberRead::kMalformed;
  }
  if (!std::isfinite(value)) return NumberRead::kNotFinite;
  out = value;
  return NumberRead::kNumber;
}

}  // namespace

int AmpliModel::readFollowerEntry(double& time, double& value) {
  if (paramFile == nullptr) return -1;
  // One entry a line, read by the rule of the text parameter files; a file read again from its
  // start counts its lines again.
  if (std::ftell(paramFile) == 0) followerLine_ = 0;
  const char* cursor = readParamLineString(paramFile, followerText_, followerLine_);
  if (cursor == nullptr) return -1;
  double newTime = 0.0;
  double newValue = 0.0;
  std::string token;
  const NumberRead first = readNumber(cursor, newTime, token);
  const std::string timeText = token;
  NumberRead second = NumberRead::kMalformed;
  if (first == NumberRead::kNumber) second = readNumber(cursor, newValue, token);
  // NaN or an infinity would spoil every sample from there on: refused naming the line.
  if (first == NumberRead::kNotFinite || second == NumberRead::kNotFinite) {
    fatalMessage(getMessage("ampli:notfinite"), sourceText(), followerLine_, token.c_str());
  }
  // A word that is no number, or a time without its value: the entry is refused naming the
  // line, rather than the file taken to end before it.
  if (first == NumberRead::kMalformed || second == NumberRead::kMalformed) {
    fatalMessage(getMessage("ampli:badentry"), sourceText(), followerLine_, token.c_str());
  }
  if (second == NumberRead::kEnd) {
    fatalMessage(getMessage("ampli:novalue"), sourceText(), followerLine_, timeText.c_str());
  }
  // A word after the entry (a comment, a number more) is refused, not taken for the next one.
  if (readNumber(cursor, newValue, token) != NumberRead::kEnd) {
    fatalMessage(getMessage("ampli:extraword"), sourceText(), followerLine_, token.c_str());
  }
  // A value beyond a float's range would be an infinite gain or level on every sample.
  if (!(std::fabs(newValue) <= static_cast<double>(std::numeric_limits<float>::max()))) {
    fatalMessage(getMessage("ampli:valuerange"), sourceText(), newValue);
  }
  time = newTime;
  value = newValue;
  return 2;
}

// ---- Module_Amplifier ---------------------------------------------------------------------------

Module_Amplifier::Module_Amplifier(P_handle* handle, int kind, int channel, const char* name,
                                   std::unique_ptr<AmpliModel> ownedModel)
    : Module(handle, kind, channel, 0), model(std::move(ownedModel)) {
  mName = name;
  mSex = eBi;
  mFormat = kModuleFormat;
}

Module_Amplifier::~Module_Amplifier() {
  model.reset();
}

namespace {

// The sample position at which the input of the module's chain begins, as its input module
// published it; 0 when none did.
std::int64_t inputStartPosition(const Module& module) {
  if (module.mHandle == nullptr) return 0;
  const int input = module.mTrack == 1 ? 1 : 0;
  const InputPositionRecord* record = module.mHandle->inputPosition[input];
  return record != nullptr ? record->start : 0;
}

}  // namespace

DataFrame* Module_Amplifier::connect(DataFrame* in) {
  if (in == nullptr) {
    throw InternalError("Module::connect::",
                        std::string("no input frame for the module <") + displayName() + ">\n", -1);
  }
  if (in->mCode != eSAMPLES_REP) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("ampli:connectformaterror"));
  }
  DataFrame* out = new_dataframe(in->mLimit, eSAMPLES_REP, false);
  delete mOutput;
  mOutput = out;
  mOutput->mWriter = this;
  Module::connect(in);
  sampleRate = in->fhead.sampleRate;
  model->fct_connect(*this);
  rewindTime();
  return in;
}

void Module_Amplifier::rewindTime() {
  const std::int64_t start = inputStartPosition(*this);
  // A start at sample 0 is time 0 whatever the rate (no 0/0 before a rate is known).
  prevTime = start == 0 ? 0.0 : static_cast<double>(start) / sampleRate;
  curTime = 0.0;
}

void Module_Amplifier::reset() {
  Module::reset();
  rewindTime();
  model->restart(*this);
}

int Module_Amplifier::run(bool) {
  if (mInput == nullptr || mOutput == nullptr) {
    throw InternalError("Module_Amplifier::run::", "the module is not connected\n", -1);
  }
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  static_cast<FrameHeader&>(out.fhead) = in.fhead;
  if (out.fhead.hasExt && in.fhead.hasExt) out.fhead.extInfo = in.fhead.extInfo;
  out.mLimit = in.mLimit;
  if (out.fhead.eof || out.fhead.origTimes.size() == 0) return -1;
  out.mCode = in.mCode;
  out.mWriterKind = in.mWriterKind;
  curTime = in.fhead.inSegEndTime;
  frameSize = in.fhead.frameSize;
  const int n = frameSize > 0 ? frameSize : 0;
  // The header's frame size must fit the samples the frames hold.
  if (n > in.mBD.size()) {
    mErrorText =
        formatString("frame size %d exceeds the %d samples of the input frame\n", n, in.mBD.size());
    throw InternalError("Module_Amplifier::run::", mErrorText, -1);
  }
  if (n > out.mBD.size()) out.resize(n, true);
  AmpliSamples inView(n > 0 ? in.mBD.data() : nullptr, n, in.mBD.iscol(), in.mBD.ischar());
  AmpliSamples outView(n > 0 ? out.mBD.data() : nullptr, n, out.mBD.iscol(), out.mBD.ischar());
  return model->fct_run(*this, inView, outView);
}

void Module_Amplifier::printInfo() {
  model->print_params(*this);
}

void openAmpliParamFile(Module_Amplifier& module, const char* params) {
  if (params == nullptr) return;
  module.model->paramFile = openParamFile(params, false);
  module.model->fct_init(module);
}

}  // namespace trv_2_99_115
