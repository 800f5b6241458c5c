/*
 * Multiplies the samples by a periodic waveform read from a table. new_tremolo builds the model
 * inside its module and opens the parameter file, which runs fct_init; fct_connect then needs the
 * module's sample rate to build the table, and fct_run refuses to work before that. During a run,
 * phase walks the table and curTime walks the file's segments, both carried from one frame to the
 * next. The file moves only the depth, since the table is built from the configured frequency.
 */
#include "engine/graph/ampli_tremolo.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/synthesis_settings.h"
#include "engine/core/trv_error.h"
#include "engine/graph/ampli_factories.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

[[noreturn]] void fatalKey(const char* key) {
  fatalMessage("\n*** ERROR: %s\n", getMessage(key));
}

}  // namespace

Tremolo::Tremolo(const char* source, std::int32_t shapeCode, double freq, double initialDepth)
    : AmpliModel(source),
      frequency(freq),
      depth(initialDepth),
      configuredDepth(initialDepth),
      shape(shapeCode) {}

// The table is left as it is, because it depends on shape, frequency and sample rate but not on
// the position in the stream.
void Tremolo::restart(Module_Amplifier& module) {
  depth = configuredDepth;
  startFreq = endFreq = startDepth = endDepth = 0.0;
  phase = 0;
  AmpliModel::restart(module);
}

void Tremolo::fct_connect(Module_Amplifier& module) {
  // Checked before the switch below, so that its default branch can only mean the triangle.
  if (shape < eTremoloSine || shape > eTremoloTriangle) fatalKey("ampli-tremolo:badtype");
  // One period must hold at least one sample and fit the table's 32-bit size.
  const double period = module.sampleRate / frequency;
  // Written as negated comparisons so that a NaN period is refused too; a frequency of 0 gives an
  // infinite period, which fails the upper bound.
  if (!(period >= 1.0) || !(period <= std::numeric_limits<std::int32_t>::max())) {
    fatalMessage(
        "\n*** ERROR: %s\n",
        formatString(getMessage("ampli-tremolo:tablesize"), frequency, module.sampleRate).c_str());
  }
  // The fraction is dropped, so the waveform runs slightly fast: a period of 2.5 samples becomes a
  // table of 2.
  const std::int32_t n = static_cast<std::int32_t>(period);
  try {
    table.assign(static_cast<std::size_t>(n), 0.0f);
  } catch (const std::bad_alloc&) {
    fatalKey("ampli-tremolo:allocerror");
  }
  tableSize = n;
  const std::int32_t h = n / 2;
  switch (shape) {
    case eTremoloSine:
      for (std::int32_t i = 0; i < n; ++i) {
        table[i] = static_cast<float>(std::sin(2.0 * M_PI * i / n));
      }
      break;
    case eTremoloSquare:
      // For an odd size the low half is one entry longer: n = 5 gives two entries of 1 and three
      // of -1.
      for (std::int32_t i = 0; i < n; ++i) table[i] = i < h ? 1.0f : -1.0f;
      break;
    case eTremoloSaw: {
      // The ramp stops one step short of 1, and the wrap to entry 0 makes the drop: n = 4 gives
      // -1, -0.5, 0, 0.5.
      const float s = static_cast<float>(2.0 / n);
      for (std::int32_t i = 0; i < n; ++i) table[i] = static_cast<float>(i) * s - 1.0f;
      break;
    }
    default: {
      // Rises from -1 to the peak at entry h, then falls by the same step.
      const float c = static_cast<float>(4.0 / n);
      // n = 4 gives -1, 0, 1, 0. For an odd size the peak stays below 1: n = 5 gives -1, -0.2,
      // 0.6, -0.2, -1.
      std::int32_t i = 0;
      for (; i <= h && i < n; ++i) table[i] = static_cast<float>(i) * c - 1.0f;
      for (; i < n; ++i) table[i] = table[i - 1] - c;
      break;
    }
  }
}

int Tremolo::fct_read(Module_Amplifier&) {
  // A file read again from its start counts its lines again.
  if (std::ftell(paramFile) == 0) lineNumber = 0;
  const char* text = readParamLineString(paramFile, line, lineNumber);
  // The end of the file leaves t1, endFreq and endDepth untouched, so the last entry's values
  // remain usable.
  if (text == nullptr) return -1;
  double time = 0.0;
  double freq = 0.0;
  double newDepth = 0.0;
  scanParam(&text, &time, kScanDouble, true);
  scanParam(&text, &freq, kScanDouble, true);
  scanParam(&text, &newDepth, kScanDouble, true);
  scanLineEnd(text);
  constexpr double kLargest = std::numeric_limits<float>::max();
  for (const double v : {freq, newDepth}) {
    // The negated test catches NaN as well as values too large for a float.
    if (!(std::fabs(v) <= kLargest)) fatalMessage(getMessage("ampli:valuerange"), sourceText(), v);
  }
  t1 = time;
  // Equal times are accepted: the loop in fct_run steps over the empty segment, which makes the
  // depth jump at that time.
  if (t1 < t0) fatalMessage(getMessage("general:badtimeorder"), sourceText());
  endFreq = freq;
  if (endFreq <= 0.0) {
    fatalMessage(getMessage("general:paramfilerange"), sourceText(), lineNumber,
                 "the tremolo rate in Hz", freq, "above ", 0.0, kLargest);
  }
  endDepth = newDepth;
  return 1;
}

int Tremolo::fct_init(Module_Amplifier& module) {
  if (fct_read(module) == -1)
    fatalMessage("\n*** ERROR: %s\n",
                 formatString(getMessage("ampli-tremolo:empty"), sourceText()).c_str());
  if (t1 <= 0.0) {
    fct_copy();
    // A missing second line is not an error here: t1 keeps the first line's time, and fct_run
    // meets the end of the file itself.
    fct_read(module);
  } else {
    // Both ends of the segment now hold the first line's values, so the depth stays flat until
    // that line's time.
    fct_copy();
    t0 = kAmpliTimeBeforeAll;
  }
  depth = endDepth;
  return 1;
}

int Tremolo::fct_copy() {
  t0 = t1;
  startFreq = endFreq;
  startDepth = endDepth;
  return 1;
}

int Tremolo::fct_interpol(Module_Amplifier& module) {
  // The table holds one fixed period, so a change of rate within a segment cannot be rendered.
  if (startFreq != endFreq) fatalKey("ampli-tremolo:varfreq");
  const float f = static_cast<float>((module.curTime - t0) / (t1 - t0));
  depth = startDepth + f * (endDepth - startDepth);
  return 1;
}

int Tremolo::fct_run(Module_Amplifier& module, AmpliSamples& in, AmpliSamples& out) {
  const int n = module.frameSize;
  if (n <= 0) return 0;
  if (tableSize <= 0) {
    throw InternalError("Tremolo::fct_run::", "the tremolo table is not built\n", -1);
  }
  const float* x = in.data();
  float* y = out.data();
  const float delta = static_cast<float>(1.0 / module.sampleRate);
  const bool withFile = paramFile != nullptr;
  bool readEnded = false;
  for (int i = 0; i < n; ++i) {
    if (withFile && !readEnded) {
      // A loop, not a single test, because several entries may fall within one sample step. It
      // also ensures t1 lies after curTime whenever fct_interpol divides by t1 - t0.
      while (module.curTime >= t1 && !atEnd) {
        fct_copy();
        if (fct_read(module) == -1) {
          printMessage(getMessage("ampli:endoffile"), sourceText(), t1);
          // From here on fct_interpol is no longer called, and depth keeps the value it had last.
          atEnd = true;
          readEnded = true;
          break;
        }
      }
    }
    // The wrap comes before the lookup because phase is advanced after it and may leave a frame
    // equal to tableSize.
    if (phase >= tableSize) phase = 0;
    if (withFile && !atEnd) fct_interpol(module);
    // A depth of 0.5 scales by 1.5 where the waveform is 1 and by 0.5 where it is -1. x[i] is read
    // before y[i] is written, so both may be the same buffer.
    y[i] = static_cast<float>(x[i] * (table[phase] * depth + 1.0));
    module.curTime += delta;
    ++phase;
  }
  return 0;
}

void Tremolo::print_params(Module_Amplifier&) {
  printMessage("\n%s\n", getMessage("ampli-tremolo:moduletype"));
  static const char* const kShapeKeys[] = {"ampli-tremolo:sin", "ampli-tremolo:square",
                                           "ampli-tremolo:saw", "ampli-tremolo:triangle"};
  // An unknown shape is refused only in fct_connect, so the index is checked here before it
  // reaches the four keys.
  const char* shapeKey = shape >= eTremoloSine && shape <= eTremoloTriangle
                             ? kShapeKeys[shape]
                             : "ampli-tremolo:badtype";
  printParameter(getMessage("ampli-tremolo:type"), getMessage(shapeKey));
  if (paramFile != nullptr) {
    printParameter(getMessage("ampli:paramfile"), sourceText());
  } else {
    printParameter(getMessage("ampli-tremolo:frequency"), frequency);
    printParameter(getMessage("ampli-tremolo:depth"), depth);
  }
}

Module* new_tremolo(const char* params, P_handle* handle, SynthesisSettings* synthesis,
                    int channel) {
  const SynthesisSettings defaults;
  const SynthesisSettings& settings = synthesis != nullptr ? *synthesis : defaults;
  std::unique_ptr<Module_Amplifier> module;
  try {
    module = std::make_unique<Module_Amplifier>(
        handle, kAmpliTremoloKind, channel, "tremolo amplification amplification module",
        std::make_unique<Tremolo>(params, settings.tremoloShape,
                                  static_cast<double>(settings.tremoloFrequency),
                                  static_cast<double>(settings.tremoloDepth)));
  } catch (const std::bad_alloc&) {
    fatalMessage("internal error: %s", getMessage("general:dynamiccast"));
  }
  // The smart pointer still owns the module here, so an exception while reading the first lines
  // frees it; a null params skips the file.
  openAmpliParamFile(*module, params);
  return module.release();
}

}  // namespace trv_2_99_115
