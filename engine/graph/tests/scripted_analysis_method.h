#pragma once

// A scripted analysis method for the tests of the analysis host and of the engine handle's
// delay bound: it answers run_analysis from a script of statuses, records every call, makes the
// host's output frame at connection and answers the delay queries with set values.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/graph/connexion.h"
#include "engine/graph/zuzoror.h"
#include "engine/graph/zuzoror_method.h"

namespace analysis_test {

// A frame that notes its deletion in a shared log.
class LoggedFrame : public trv_2_99_115::DataFrame {
 public:
  LoggedFrame(std::int32_t size, std::int32_t code, std::vector<std::string>* log)
      : DataFrame(size, code, true), log_(log) {}
  ~LoggedFrame() override {
    if (log_ != nullptr) log_->push_back("frame");
  }

 private:
  std::vector<std::string>* log_;
};

// One call of run_analysis as the method saw it.
struct AnalysisCall {
  const trv_2_99_115::DataFrame* in;
  bool outEofAtCall;      // the output header's eof when the method was called
  bool firstFrameAtCall;  // the host's firstFrame when the method was called
  std::int32_t outCodeAtCall;
};

class ScriptedMethod : public trv_2_99_115::AnalysisMethod {
 public:
  explicit ScriptedMethod(trv_2_99_115::Module_Zuzororur* host,
                          std::vector<std::string>* log = nullptr)
      : AnalysisMethod(host), log_(log) {}
  ~ScriptedMethod() override {
    if (log_ != nullptr) log_->push_back("method");
  }

  void init(trv_2_99_115::AnalysisSettings&) override { ++inits; }

  int run_analysis(trv_2_99_115::DataFrame* in, trv_2_99_115::DataFrame* out) override {
    calls.push_back({in, out->fhead.eof, module->firstFrame, out->mCode});
    if (onRun) onRun(in, out);
    if (script.empty()) return 1;
    const int status = script.front();
    script.pop_front();
    return status;
  }

  void fct_connect(trv_2_99_115::Module_Zuzororur* host, trv_2_99_115::DataFrame* in) override {
    connectedHost = host;
    connectedInput = in;
    if (!makeOutput) return;
    delete host->mOutput;
    host->mOutput = new LoggedFrame(outputSize, dataCode, log_);
    host->mOutput->mWriter = host;
  }

  void print_params(trv_2_99_115::Module_Zuzororur*) override {
    trv_2_99_115::printMessage("<params>");
  }

  void reset() override { ++resets; }

  bool preservesTransients() const override { return transients; }
  bool detectsTransients() const override { return detected; }
  double transientSpanFactor() const override { return transientSpan; }
  bool usesVoicingSetting() const override { return voicing; }

  // Script and answers.
  std::deque<int> script;  // statuses returned in turn; 1 when empty
  std::function<void(trv_2_99_115::DataFrame*, trv_2_99_115::DataFrame*)> onRun;
  bool makeOutput = true;
  std::int32_t outputSize = 18;
  bool transients = false;
  bool detected = false;
  double transientSpan = 0.0;
  bool voicing = false;

  // Record.
  std::vector<AnalysisCall> calls;
  int inits = 0;
  int resets = 0;
  trv_2_99_115::Module_Zuzororur* connectedHost = nullptr;
  trv_2_99_115::DataFrame* connectedInput = nullptr;

 private:
  std::vector<std::string>* log_;
};

}  // namespace analysis_test
