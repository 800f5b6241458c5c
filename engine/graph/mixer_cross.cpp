/*
 * Cross-mixes two spectra with five mixing parameters and a separately controlled exponent. The
 * factory attaches the model to a mixer and calls start, which prepares the exponent and then
 * picks the parameter source from the text: none, real-time slots or a breakpoint file. For a
 * file, the breakpoint methods keep the mixer's parameters moving with the frame time. On each
 * call, process passes those parameters and the current exponent to mixercross2, while the
 * printing code reports the same sources to the user.
 */
#include "engine/graph/mixer_cross.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/synthesis_settings.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/mixer.h"
#include "engine/graph/mixer_factories.h"
#include "engine/graph/mixercross2.h"
#include "engine/util/bpflib.h"

namespace trv_2_99_115 {

namespace {

// Breakpoint lines of a cross file: time and the five parameters.
constexpr int kCrossLineNumbers = 6;
constexpr float kExponentDefault = 0.5f;

[[noreturn]] void textError(const char* key, const std::string& text) {
  fatalMessage("\n*** ERROR: %s\n", formatString(getMessage(key), text.c_str()).c_str());
}

// The path under which a parameter file is read (the TRVPARAMS rule of the parameter files).
std::string searchedPath(const std::string& name) {
  // These prefixes mark a path that is used as it stands. With TRVPARAMS set to "/p", "a.par"
  // becomes "/p/a.par" but "./a.par" stays unchanged.
  const bool explicitPath = name.compare(0, 2, "./") == 0 || name.compare(0, 3, "../") == 0 ||
                            (!name.empty() && name[0] == '/');
  const char* directory = std::getenv("TRVPARAMS");
  if (directory == nullptr || explicitPath) return name;
  return std::string(directory) + "/" + name;
}

// The smallest and largest value of the break-point file `name` (the channel's stream, else any
// stream), as the exponent handler read it. False when the file gives no point.
bool fileValueRange(const std::string& name, int channel, float* low, float* high) {
  const std::string path = searchedPath(name);
  bpf_Container* points = bpf_readFile(path.c_str(), channel);
  if (points == nullptr || points->count == 0) {
    // An empty container is still owned here and has to be freed before the pointer is reused for
    // the second read.
    if (points != nullptr) bpf_free(points);
    points = bpf_readFile(path.c_str(), -1);
  }
  if (points == nullptr) return false;
  const bool found = points->count > 0;
  if (found) {
    // The values belong to the container, so the extremes are copied out before bpf_free.
    const float* y = points->y;
    *low = *std::min_element(y, y + points->count);
    *high = *std::max_element(y, y + points->count);
  }
  bpf_free(points);
  return found;
}

// Without a handle the analysis kind is unknown and the input counts as not LPC.
bool secondInputIsLpc(const SpectralMixer& mixer) {
  return mixer.mHandle != nullptr && mixer.mHandle->reader.analysisMethod2 == "lpc";
}

}  // namespace

bool isCrossSlotList(const std::string& text) {
  // Only the character set is tested, not the count: "@1,2@" and even a lone "@" pass here, and
  // start rejects them when fewer than five numbers are found.
  if (text.empty() || text.front() != '@' || text.back() != '@') return false;
  return text.find_first_not_of("@ 0123456789,") == std::string::npos;
}

std::vector<int> crossSlotNumbers(const std::string& text, int limit) {
  std::vector<int> slots;
  std::size_t pos = 0;
  if (pos >= text.size() || text[pos] != '@') return slots;
  ++pos;
  for (int i = 0; i < kMixerParameterCount; ++i) {
    if (i > 0) {
      // The comma must follow the number directly, so "@1 ,2@" yields only slot 1. Text after the
      // fifth number is not looked at.
      if (pos >= text.size() || text[pos] != ',') break;
      ++pos;
    }
    // A number may follow blanks.
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') break;
    long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
      // Accumulation stops once the value exceeds the limit, so a long digit string cannot
      // overflow. With limit 99, "12345" stops growing at 123 and is returned as 100.
      if (value <= limit) value = value * 10 + (text[pos] - '0');
    }
    slots.push_back(value > limit ? limit + 1 : static_cast<int>(value));
  }
  return slots;
}

void SPCross::start(SpectralMixer& mixer, P_handle* handle, const SynthesisSettings& settings,
                    int channel) {
  std::vector<double> noHandleValues;
  // With no handle, a local vector takes the real-time values, and what is written to it is
  // dropped when start returns.
  std::vector<double>& rtValues = handle != nullptr ? handle->rtParams : noHandleValues;
  exponentChannel = channel;
  crossExp.mParamString = settings.crossExp;
  // Done before the parameter source is chosen, because process needs the exponent even when start
  // returns early.
  crossExp.initOrDefault(rtValues, channel, kExponentDefault);

  if (!name) return;  // the settings' five parameters stay
  const std::string& text = *name;
  if (isCrossSlotList(text)) {
    const int limit = ParameterHandler::kMaxRtSlot;
    const std::vector<int> slots = crossSlotNumbers(text, limit);
    if (static_cast<int>(slots.size()) < kMixerParameterCount) textError("mixer:fileempty", text);
    // The count check above guarantees a non-empty list, which the dereference requires.
    const int largest = *std::max_element(slots.begin(), slots.end());
    if (largest > limit) {
      fatalMessage("\n*** ERROR: %s\n",
                   formatString(getMessage("general:rtslotrange"), text.c_str(), limit).c_str());
    }
    mixer.rtSlots = slots;
    // The vector only ever grows here, and new entries start as NaN. With 3 entries and a largest
    // slot of 7 it becomes 8 long, and those of entries 3 to 7 that the list does not name stay
    // NaN.
    if (static_cast<int>(rtValues.size()) < largest + 1) {
      rtValues.resize(largest + 1, std::numeric_limits<double>::quiet_NaN());
    }
    // Seeds each slot with the mixer's current parameter. If a slot is named twice, the later
    // parameter's value remains: "@3,3,4,5,6@" leaves ampconst2 in slot 3.
    for (int i = 0; i < kMixerParameterCount; ++i) rtValues[slots[i]] = mixer.parameter(i);
    return;
  }
  openFile();
  readFirstBreakpoint(kCrossLineNumbers);
  for (int i = 0; i < kMixerParameterCount; ++i) {
    mixer.parameter(i) = static_cast<float>(nextValues[i]);
  }
}

int SPCross::readNextBreakpoint(SpectralMixer& mixer) {
  if (!readBreakpointLine(kCrossLineNumbers)) return -1;
  // An LPC analysis of the second input carries no usable amplitudes or frequencies of its own.
  if (secondInputIsLpc(mixer)) {
    nextValues[1] = 0.0;
    nextValues[3] = 0.0;
  }
  return 1;
}

int SPCross::advance() {
  advanceBreakpoints();
  return 1;
}

int SPCross::interpolate(SpectralMixer& mixer) {
  interpolateParameters(mixer, kMixerParameterCount);
  return 1;
}

int SPCross::process(SpectralMixer& mixer, const DataFrame& in1, const DataFrame& in2,
                     DataFrame& out) {
  float exponent = crossExp.getValue(mixer.frameTime, in1.fhead.mvAuxValues);
  // The negated test catches NaN as well as zero and negative exponents. A positive exponent keeps
  // powf at 0 for a zero amplitude product, where a negative one would give infinity.
  if (!(exponent >= FLT_EPSILON)) exponent = FLT_EPSILON;
  mixercross2(in1, in2, out, mixer.ampconst1, mixer.ampconst2, mixer.phaseconst1, mixer.phaseconst2,
              mixer.cofactor, exponent, psCross);
  return 0;
}

void SPCross::printInfo(SpectralMixer& mixer) {
  printMessage("\n%s\n", getMessage("mixer-cross:moduletype"));
  // Tests the open file, not the name: a slot list also has a name but opens no file, so the
  // mixer's own values are printed for it.
  if (paramFile != nullptr) {
    printParameter(getMessage("mixer:fromfile"), nameText());
  } else {
    mixer.printAmplitudeLines();
    mixer.printPhaseLines();
    mixer.printCofactorLine();
  }
  printParameter(getMessage("mixer-cross:spsscale"), static_cast<double>(psCross));
  printExponent();
}

// Prints a single value when the exponent is constant, otherwise a low and high bound. The bounds
// depend on the source: a slot, no points at all, or a file with points.
void SPCross::printExponent() {
  // Lookups move the handler's cursor: a copy answers them.
  ParameterHandler probe(crossExp);
  const bool slot = probe.rtSlot() >= 0;
  const int points = probe.numBreakPoints();
  if (probe.isValid() && points < 2 && !slot) {
    printParameter(getMessage("mixer-cross:amp2exp"),
                   static_cast<double>(probe.getValue(0.0, nullptr, 0)));
    return;
  }
  double low = 0.0;
  double high = 0.0;
  if (slot) {
    // A slot's future values are not known in advance, so the range is unbounded.
    low = -std::numeric_limits<double>::infinity();
    high = std::numeric_limits<double>::infinity();
  } else if (points == 0) {
    low = high = probe.getValue(0.0, nullptr, 0);
  } else {
    // The handler does not expose its points: the file is read again for their range.
    float lo = 0.0f;
    float hi = 0.0f;
    if (!fileValueRange(probe.mParamString, exponentChannel, &lo, &hi)) {
      lo = probe.getValue(-std::numeric_limits<double>::infinity(), nullptr, 0);
      hi = probe.getValue(std::numeric_limits<double>::infinity(), nullptr, 0);
    }
    low = lo;
    high = hi;
  }
  printParameter(getMessage("mixer-cross:amp2exp2"), low, high);
}

Module* new_mixer_cross(P_handle* handle, const char* params, SynthesisSettings* synthesis,
                        int channel) {
  if (synthesis == nullptr) {
    throw InternalError("new_mixer_cross::", "no synthesis settings given\n", -1);
  }
  std::unique_ptr<SpectralMixer> mixer(new_mixer(handle, *synthesis, channel));
  mixer->mName = "spectral cross mixing module";
  SPCross* model = nullptr;
  try {
    mixer->model = std::make_unique<SPCross>(params, synthesis->psCross);
    model = static_cast<SPCross*>(mixer->model.get());
  } catch (const std::bad_alloc&) {
    mixerAllocationError();
  }
  // Called even when params is null, unlike in the addition factory, because the exponent still
  // has to be set up.
  model->start(*mixer, handle, *synthesis, channel);
  return mixer.release();
}

}  // namespace trv_2_99_115
