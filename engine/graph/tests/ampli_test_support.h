#pragma once

// Helpers of the amplifier's tests: a message table whose texts are known, sample frames, an
// amplifier connected to a frame, and parameter files in a temporary directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"
#include "engine/driver/tests/test_message_files.h"
#include "engine/graph/ampli.h"
#include "engine/graph/ampli_factories.h"
#include "engine/graph/connexion.h"
#include "engine/graph/tests/graph_test_support.h"

namespace ampli_test {

using trv_2_99_115::DataFrame;
using trv_2_99_115::Module_Amplifier;

// Loads, once per process, a message table in which each text of the keys the amplifier uses is
// the key (its colon written as a period, which parameter lines leave in place) in angle
// brackets followed by its arguments, so that tests can tell which message was
// printed and with what.
inline void loadMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    // key -> arguments of its text
    const std::map<std::string, std::vector<std::pair<std::string, std::string>>> files = {
        {"Ampli",
         {{"ampli:connectformaterror", ""},
          {"ampli:paramfile", " %s"},
          {"ampli:endoffile", " %s %g"},
          {"ampli:badentry", " %s %d %s"},
          {"ampli-gain:moduletype", ""},
          {"ampli-gain:gain", ": %g"},
          {"ampli-gain:empty", ""},
          {"ampli-envelop:moduletype", ""},
          {"ampli-envelop:power", ": %g"},
          {"ampli-envelop:empty", " %s"},
          {"ampli-iir:moduletype", ""},
          {"ampli-iir:numstep", ": %d"},
          {"ampli-iir:num", ": %g"},
          {"ampli-iir:denstep", ": %d"},
          {"ampli-iir:den", ": %g"},
          {"ampli-iir:paramsstrerr", " %s"},
          {"ampli-iir:paramsopenerr", " %s"},
          {"ampli-iir:noparams", ""},
          {"ampli-iir:emptylist", " %s"},
          {"ampli-iir:badstep", " %s"},
          {"ampli-iir:badnumber", " %s"},
          {"ampli-iir:a0zero", " %s"},
          {"ampli-tremolo:moduletype", ""},
          {"ampli-tremolo:type", ": %s"},
          {"ampli-tremolo:sin", ""},
          {"ampli-tremolo:square", ""},
          {"ampli-tremolo:saw", ""},
          {"ampli-tremolo:triangle", ""},
          {"ampli-tremolo:frequency", ": %g"},
          {"ampli-tremolo:depth", ": %g"},
          {"ampli-tremolo:allocerror", ""},
          {"ampli-tremolo:badtype", ""},
          {"ampli-tremolo:empty", ""},
          {"ampli:extraword", " %s %d %s"},
          {"ampli-tremolo:varfreq", ""},
          {"ampli-tremolo:tablesize", " %g %g"},
          {"ampli:novalue", " %s %d %s"}}},
        {"General",
         {{"general:badtimeorder", " %s"},
          {"general:dynamiccast", "-"},
          {"general:nomoreparams", ""},
          {"general:nomatchparams", " %s"},
          {"general:paramfileshort", " %s %d %s"},
          {"general:paramfilezero", " %s %d"},
          {"general:paramfilerange", " %s %d %s %g %s%g %g"}}},
        {"Util", {{"util:bpopenerror", " %s"}, {"util:bpopenerror_empty", ""}}},
        {"Connexion", {{"connexion:allocerror", ""}}},
    };
    trv_test::MessageFileTexts texts;
    for (const auto& [category, entries] : files) {
      std::string text;
      for (const auto& [key, arguments] : entries) {
        std::string label = key;
        std::replace(label.begin(), label.end(), ':', '.');
        text += key + " = <" + label + arguments + ">~\n";
      }
      texts.emplace_back(category, text);
    }
    // Quiet: the loader announces each category that has no file.
    trv_test::loadEnglishMessageTexts(texts, /*quiet=*/true);
  });
}

// The graph tests' text of a fatal error serves here too.
using graph_test::fatalText;

// A frame of time-domain samples as a synthesis module writes it.
inline std::unique_ptr<DataFrame> sampleFrame(std::int32_t limit, double sampleRate) {
  std::unique_ptr<DataFrame> frame(
      trv_2_99_115::new_dataframe(limit, trv_2_99_115::eSAMPLES_REP, false));
  frame->fhead.sampleRate = sampleRate;
  frame->fhead.origTimes.resize(1, 0.0);
  return frame;
}

// Puts `samples` into the frame as the frame at time `endTime`.
inline void fillFrame(DataFrame& frame, const std::vector<float>& samples, double endTime) {
  frame.fhead.frameSize = static_cast<std::int32_t>(samples.size());
  frame.fhead.inSegEndTime = endTime;
  std::copy(samples.begin(), samples.end(), frame.mBD.elbegin());
}

// The first n output samples of the module.
inline std::vector<float> output(const Module_Amplifier& module, int n) {
  const float* data = module.mOutput->mBD.elbegin();
  return std::vector<float>(data, data + n);
}

// An amplifier made by a factory and connected to a sample frame of its own.
struct Rig {
  Rig(trv_2_99_115::Module* made, std::int32_t limit, double sampleRate)
      : module(static_cast<Module_Amplifier*>(made)), input(sampleFrame(limit, sampleRate)) {
    module->connect(input.get());
  }
  // Runs one frame of `samples` ending at `endTime`; returns the run's status.
  int run(const std::vector<float>& samples, double endTime) {
    fillFrame(*input, samples, endTime);
    return module->run(true);
  }
  std::vector<float> out(int n) const { return output(*module, n); }

  std::unique_ptr<Module_Amplifier> module;
  std::unique_ptr<DataFrame> input;
};

}  // namespace ampli_test
