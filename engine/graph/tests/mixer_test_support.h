#pragma once

// Helpers of the mixer tests: a message table whose texts name their keys, frames filled with
// known spectra, and a mixer wired to frames of the test's own.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/core/synthesis_settings.h"
#include "engine/driver/tests/test_message_files.h"
#include "engine/graph/connexion.h"
#include "engine/graph/mixer.h"
#include "engine/graph/tests/graph_test_support.h"

namespace mixer_test {

// Loads, once per process, a message table in which every text the mixers use is its key's name
// in angle brackets followed by its arguments.
inline void loadMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    trv_test::loadEnglishMessageTexts({
        {"Mixer",
         "mixer:crossneedsampfrequ = <crossneedsampfrequ>~\n"
         "mixer:nomuladdwithampfrequ = <nomuladdwithampfrequ>~\n"
         "mixer:badffttype = <badffttype>~ mixer:badmixer = <badmixer>~\n"
         "mixer:fileempty = <fileempty %s>~ mixer:mixercross2 = <mixercross2>~\n"
         "mixer:ampconst1 = ampconst1: %g~ mixer:ampconst2 = ampconst2: %g~\n"
         "mixer:phaseconst1 = phaseconst1: %g~ mixer:phaseconst2 = phaseconst2: %g~\n"
         "mixer:cofactor = cofactor: %g~ mixer:fromfile = fromfile: %s~\n"
         "mixer-add:moduletype = <add>~ mixer-cross:moduletype = <cross>~\n"
         "mixer-cross:spsscale = spsscale: %g~ mixer-cross:amp2exp = amp2exp: %g~\n"
         "mixer-cross:amp2exp2 = amp2exp2: %g %g~ mixer-mul:moduletype = <mul>~\n"
         "mixer-mul:complete = mode: complete~ mixer-mul:amplitudemode = mode: amplitude~\n"
         "mixer-mul:phasemode = mode: phase~\n"},
        {"General",
         "general:nomoreparams = <nomoreparams>~ general:nomatchparams = <nomatchparams %s>~\n"
         "general:paramfileshort = <paramfileshort %s %d %s>~\n"
         "general:paramfileline = <paramfileline %s %d %s>~\n"
         "general:badtimeorder = <badtimeorder %s>~\n"
         "general:rtslotrange = <rtslotrange %s %d>~\n"
         "general:bad_alloc = <bad_alloc %s>~ general:dynamiccast = <dynamiccast>~\n"},
        {"Util",
         "util:bpopenerror = <bpopenerror %s>~ util:bpopenerror_empty = <bpopenerror_empty>~\n"},
        {"Zuzoror", "zuzoror:modallocerror = <modallocerror>~\n"},
    });
  });
}

// The graph tests' text of a fatal error serves here too.
using graph_test::fatalText;

// The fixture of the mixer models' tests: the message table loaded and TRVPARAMS unset.
class MixerModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loadMessages();
    unsetenv("TRVPARAMS");
  }
};

// A spectrum frame of `bins` amplitude/phase (or amplitude/frequency) pairs with the given code:
// amplitude of bin k = base + k / 4, phase = 0.3 k - 1 + base (mBD holds 2 bins floats).
inline std::unique_ptr<trv_2_99_115::DataFrame> spectrumFrame(int bins, std::int32_t code,
                                                              float base = 1.0f,
                                                              bool hasExt = false) {
  auto frame = std::make_unique<trv_2_99_115::DataFrame>(2 * bins, code, hasExt);
  for (int k = 0; k < bins; ++k) {
    frame->mAmp[k] = base + 0.25f * static_cast<float>(k);
    frame->mPha[k] = 0.3f * static_cast<float>(k) - 1.0f + base;
  }
  return frame;
}

// A mixer of `kind` made by `factory`, reading two frames of the test and writing an output frame
// of its own (as add_patch wires it).
struct MixerRig {
  using Factory = trv_2_99_115::Module* (*)(trv_2_99_115::P_handle*, const char*,
                                            trv_2_99_115::SynthesisSettings*, int);

  MixerRig(Factory factory, int kind, int bins, std::int32_t code1, std::int32_t code2,
           const char* params = nullptr, trv_2_99_115::P_handle* handle = nullptr)
      : in1(spectrumFrame(bins, code1, 1.0f, true)), in2(spectrumFrame(bins, code2, 2.0f)) {
    settings.mixKind = kind;
    build(factory, params, handle);
  }

  void build(Factory factory, const char* params, trv_2_99_115::P_handle* handle) {
    auto* module = factory(handle, params, &settings, 0);
    mixer.reset(static_cast<trv_2_99_115::SpectralMixer*>(
        module->castTo(trv_2_99_115::SpectralMixer::classTag())));
    mixer->mInput = in1.get();
    mixer->mInput2 = in2.get();
    mixer->mOutput = new trv_2_99_115::DataFrame(in1->mLimit, 0, true);
    mixer->mOutput->mWriter = mixer.get();
  }

  trv_2_99_115::DataFrame& out() { return *mixer->mOutput; }

  trv_2_99_115::SynthesisSettings settings;
  std::unique_ptr<trv_2_99_115::DataFrame> in1;
  std::unique_ptr<trv_2_99_115::DataFrame> in2;
  std::unique_ptr<trv_2_99_115::SpectralMixer> mixer;
};

// A temporary text file removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trv-mixer-param-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    path_ = pattern;
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// One line of a model's description, as the parameter printer formats it.
inline std::string line(const char* format, double value) {
  return trv_2_99_115::formatString(trv_2_99_115::parameterLineFormat(format).c_str(), value);
}

}  // namespace mixer_test
