#include <unistd.h>

#include <cctype>
#include <string>

#include "common/frame_count.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_settings.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"
#include "engine/driver/graph_construction.h"
#include "engine/driver/module_factories.h"
#include "engine/graph/module_mixer.h"
#include "engine/graph/patch.h"

namespace trv_2_99_115 {

namespace {

// Raw samples of 4 bytes: the format of memory and stdout output when the command line chose
// none.
void setRawFloat(OutputSettings& out) {
  out.format = kFormatRaw;
  out.sampleBytes = 4;
  out.formatExtra = 0;
}

// The extension of a file name, in lower case: the text after the last "." of its last path
// part; empty for a name without one.
std::string extensionOf(const std::string& name) {
  const std::size_t dot = name.find_last_of("./");
  if (dot == std::string::npos || name[dot] != '.') return "";
  std::string extension = name.substr(dot + 1);
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return extension;
}

// libsndfile's major format of a sound-file name's extension, in either case; 0 for a name
// without one of the extensions of the sound-file types the output writes.
std::int32_t formatOfExtension(const std::string& name) {
  const std::string extension = extensionOf(name);
  if (extension == "wav" || extension == "wave") return kFormatWav;
  if (extension == "aif" || extension == "aiff" || extension == "aifc") return kFormatAiff;
  if (extension == "au" || extension == "snd") return kFormatAu;
  if (extension == "sf") return kFormatBicsf;
  if (extension == "flac") return kFormatFlac;
  if (extension == "caf") return kFormatCaf;
  return 0;
}

// The name of a sound-file type as the help and the -Os formats call it.
std::string typeName(std::int32_t format) {
  switch (format & 0x0fff0000) {
    case kFormatWav:
      return "WAV";
    case kFormatAiff:
      return "AIFF";
    case kFormatAu:
      return "AU";
    case kFormatRaw:
      return "raw";
    case kFormatBicsf:
      return "bicsf";
    case kFormatSd2:
      return "Sound Designer II";
    case kFormatFlac:
      return "FLAC";
    case kFormatCaf:
      return "CAF";
    default: {
      const std::string name = soundframes::containerName(format);
      return !name.empty() ? name
                           : formatString("of major format 0x%x",
                                          static_cast<unsigned>(format & 0x0fff0000));
    }
  }
}

bool holdsCodedSamplesOnly(std::int32_t format) {
  const std::int32_t major = format & 0x0fff0000;
  return major == kFormatOgg || major == kFormatMpeg;
}

// The samples of an output's settings, as the warnings name them.
std::string samplesName(const OutputSettings& out) {
  if (out.formatExtra == 1) return formatString("%d-bit integer", 8 * out.sampleBytes);
  return out.sampleBytes == 8 ? "64-bit float" : "32-bit float";
}

// The output's format when the command line chose none: the type the output name's extension
// names, else the input file's. The output keeps the input's samples where its type takes them:
// flac takes integers of at most 3 bytes, bicsf 2- or 4-byte integers or 4-byte floats (other
// samples are written as floats there, with a warning). A name whose extension is of a type the
// output does not name (x.mp3, x.ogg) still gets the input's type, or WAV where the input's type
// holds coded samples only, with a warning that names it, so that nobody takes the file for what
// its name says.
void takeReferenceFormat(OutputSettings& out, const OutputSettings& reference,
                         const std::string& name) {
  out.format = reference.format;
  out.sampleBytes = reference.sampleBytes;
  out.formatExtra = reference.formatExtra;
  const std::int32_t named = formatOfExtension(name);
  if (named == 0) {
    const std::string extension = extensionOf(name);
    // An input whose type holds coded samples only (Vorbis, MPEG) gives a WAV file, which holds
    // the samples the output takes from it.
    if (holdsCodedSamplesOnly(reference.format)) {
      out.format = kFormatWav;
      printMessage(getMessage("trv:outputtypeunwrittenwav"), extension.c_str(), name.c_str(),
                   typeName(reference.format).c_str());
      return;
    }
    // A name whose extension is the input's own type (x.raw for raw samples) gets it silently.
    if (!extension.empty() && extension != typeName(reference.format))
      printMessage(getMessage("trv:outputtypeunwritten"), extension.c_str(), name.c_str(),
                   typeName(reference.format).c_str());
    return;
  }
  if (named == (reference.format & 0x0fff0000)) return;
  out.format = named;
  if (named == kFormatFlac && (out.formatExtra != 1 || out.sampleBytes > 3)) {
    out.formatExtra = 1;
    out.sampleBytes = 3;
  }
  // Samples bicsf cannot hold are written as floats, and the run says so.
  const std::string before = samplesName(out);
  if (named == kFormatBicsf && ((out.formatExtra == 1 && out.sampleBytes != 2 &&
                                  out.sampleBytes != 4) ||
                                 (out.formatExtra != 1 && out.sampleBytes == 8))) {
    out.formatExtra = 0;
    out.sampleBytes = 4;
  }
  if (samplesName(out) != before) {
    printMessage(getMessage("trv:outputsamplesconverted"), typeName(named).c_str(),
                 before.c_str(), name.c_str(), samplesName(out).c_str());
  }
}

void pushSoundOutput(P_handle& h, const ModuleFactories& f, GraphBuildState& st, int ch) {
  if (h.dataOutputRequested) {
    throw ParameterError("TRVmain::", getMessage("trv:datafromsoundrequested"), -1);
  }
  OutputSettings& out = h.output[0];
  const OutputSettings& reference = h.output[1];
  const std::string& target = h.synthesis.outputArg;
  if (target == "-") {
    out.name = target;
    out.channelLayout = reference.channelLayout;
    if (out.format == 0) setRawFloat(out);
    pushModule(*h.currentPatch, makeModule(f.ocanalMem, &h, ch));
    return;
  }
  if (h.reader.keepOtherChannels && ch == h.reader.keptChannel && h.numChannels > 1 &&
      st.partCount > 1) {
    h.makeOutMutex();  // once per handle
  }
  if (out.inPlace != 0) {
    out.format = reference.format;
    out.sampleBytes = reference.sampleBytes;
    out.formatExtra = reference.formatExtra;
    out.channelLayout = reference.channelLayout;
  } else {
    // Without an output name the samples go to standard output; on a terminal they would only
    // fill the screen with bytes, so the run stops before any work and says how to name an
    // output.
    if (target == "stdout" && ::isatty(STDOUT_FILENO) != 0)
      fatalMessage("%s", getMessage("trv:stdoutterminal"));
    out.name = target;
    out.channelLayout = reference.channelLayout;
    if (out.format == 0) {
      if (target == "stdout") {
        setRawFloat(out);
      } else {
        takeReferenceFormat(out, reference, target);
      }
    } else if (ch == 0 && target != "stdout") {
      // The type -Os chose wins over the name's extension; a name that says another type is
      // told, so that nobody takes the file for what its name says.
      const std::int32_t named = formatOfExtension(target);
      if (named != 0 && named != (out.format & 0x0fff0000))
        printMessage(getMessage("trv:outputtypeoverride"), typeName(out.format).c_str(),
                     target.c_str(), typeName(named).c_str());
    }
  }
  pushModule(*h.currentPatch, makeModule(f.ocanalSon, &h, ch));
}

using OutputFactory = ModuleFactory<ModuleFactories::ChannelModule> ModuleFactories::*;

// The analysis-data file writer of each data output kind; null: the chain gets no output module.
OutputFactory dataWriter(int kind) {
  switch (kind) {
    case 1:
      return &ModuleFactories::ocaDataComplex;
    case 2:
      return &ModuleFactories::ocaDataAmpphase;
    case 3:
      return &ModuleFactories::ocaDataAmpfreq;
    case 4:
      return &ModuleFactories::ocaDataMask;
    case 5:
      return &ModuleFactories::ocaDataF0;
    case 6:
      return &ModuleFactories::ocaDataFormant;
    case 7:
      return &ModuleFactories::ocaDataTransient;
    case 8:
      return &ModuleFactories::ocaDataVuf;
    case 10:
      return &ModuleFactories::ocaDataGlottis;
    default:
      return nullptr;
  }
}

// The spectra of the SDIF data output (-OS): -OS7 writes the whole analysis frames of one input,
// which a mixer does not make, and -OS2, -OS3 and -OS5 write phases from complex or
// amplitude/phase spectra. Refused here, before the output file exists, rather than at the
// first frame.
void checkSpectrumOutput(const P_handle& h) {
  const int mode = h.reader.dataOutputMode;
  if (mode != 2 && mode != 3 && mode != 5 && mode != 7) return;
  Module* last = h.currentPatch->mModules.back().get();
  if (last == nullptr) return;
  const int kind = h.synthesis.mixKind;
  const bool mixed = last->castTo(Module_Mixer::classTag()) != nullptr;
  // A mixer's frames get their encoding as they run: the cross synthesis makes amplitudes and
  // frequencies, -Gamul keeps its first input's encoding, the others complex or amplitude/phase
  // spectra.
  bool ampFreq = false;
  if (mixed) {
    ampFreq = kind == 768 ||
              (kind == 786 && last->mInput != nullptr && isAmpFreqEncoding(last->mInput->mCode));
  } else {
    ampFreq = last->mOutput != nullptr && isAmpFreqEncoding(last->mOutput->mCode);
  }
  if (mode == 7 && mixed) {
    throw ParameterError("TRVmain::",
                         formatString(getMessage("trv:fullframemixed"), moduleKindName(kind),
                                      ampFreq ? "-OS0, -OS1, -OS4 or -OS6" : "-OS0 to -OS6"),
                         -1);
  }
  if (mode != 7 && ampFreq) {
    const std::string cause =
        mixed && kind == 768 ? std::string("the cross synthesis (-Gcross)") : ampFreqCause(h, 0);
    throw ParameterError(
        "TRVmain::", formatString(getMessage("trv:phasesfromampfreq"), mode, cause.c_str()), -1);
  }
}

void pushDataOutput(P_handle& h, const ModuleFactories& f, const GraphBuildState& st, int ch) {
  h.itemOutput = true;
  if (h.synthesis.outputArg == "-") {
    pushModule(*h.currentPatch, makeModule(f.ocanalDataMem, &h, ch));
    return;
  }
  h.output[0].name = h.synthesis.outputArg;
  // Rows of text or binary data hold one channel: the first one, unless -C chose another. Say so
  // when the input has more, rather than leave the others out unseen.
  const ReaderSettings& r = h.reader;
  if (ch == 0 && r.channelGiven && !r.outputChannelGiven && h.input[0].channels > 1) {
    printMessage(getMessage("trv:firstchannelonly"), h.input[0].channels,
                 h.input[0].nameString.c_str());
  }
  if (h.dataOutputKind == 5 && !st.f0Analysis) {
    throw ParameterError("TRVmain::", getMessage("trv:f0mismatch"), -1);
  }
  // The envelope file (-OE, -OL) writes the coefficients an envelope analysis puts in its
  // frames: after an analysis that has none it is refused here, before its file is created,
  // rather than the run ending at its first frame.
  const bool envelopeFile = h.dataOutputKind == 1 && r.envelopeOutput && r.dataOutputSdif &&
                            r.dataOutputMode == 8 && h.averageMode == 0;
  if (envelopeFile && st.analysisWithoutEnvelope) {
    throw ParameterError("TRVmain::",
                         formatString(getMessage("trv:noenvelope"), r.lsfOutput ? "-OL" : "-OE",
                                      analysisMethod(h, 0).c_str()),
                         -1);
  }
  // Rows of numbers (-Oa, -Ob) are written for the analyses whose data have such rows. The
  // envelope coefficients (-OE, -OL) have none: those rows would hold the spectrum instead, so
  // the request is refused. Transients, voicing and glottis data are written as SDIF whatever
  // was asked: the run says so.
  const bool rows = !r.dataOutputSdif && !r.dataOutputGabarit;
  if (rows && h.dataOutputKind == 1 && r.envelopeOutput) {
    throw ParameterError(
        "TRVmain::", formatString(getMessage("trv:envelopenotext"), r.lsfOutput ? "-OL" : "-OE"),
        -1);
  }
  if (rows && ch == 0 &&
      (h.dataOutputKind == 7 || h.dataOutputKind == 8 || h.dataOutputKind == 10)) {
    const char* what = h.dataOutputKind == 8          ? "-OV"
                       : h.dataOutputKind == 10       ? "-OG"
                       : r.transientOutputFormat == 2 ? "-OF"
                                                      : "-OT";
    printMessage(
        "\n*** WARNING: %s\n",
        formatString(getMessage("trv:sdifonlydata"), what, h.output[0].name.c_str()).c_str());
  }
  const OutputFactory writer = dataWriter(h.dataOutputKind);
  // The data kinds no file writer takes (-ON, a raw analysis) go to a host's memory output
  // only: a file output is refused rather than a run that ends without writing anything.
  if (writer == nullptr) {
    const std::string what =
        h.dataOutputKind == 9 ? std::string("-ON") : "-A" + analysisMethod(h, 0);
    throw ParameterError(
        "TRVmain::",
        formatString(getMessage("trv:nodatawriter"), what.c_str(), h.output[0].name.c_str()), -1);
  }
  if (h.dataOutputKind == 1 && r.dataOutputSdif) checkSpectrumOutput(h);
  pushModule(*h.currentPatch, makeModule(f.*writer, &h, ch));
}

}  // namespace

void pushOutputStage(P_handle& h, const ModuleFactories& f, GraphBuildState& st, int ch) {
  const bool sound = h.synthesisOn != 0 || (!h.reader.analysisRequested && !h.dataInput[0]);
  if (sound) {
    pushSoundOutput(h, f, st, ch);
  } else {
    pushDataOutput(h, f, st, ch);
  }
}

}  // namespace trv_2_99_115
