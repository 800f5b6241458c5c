#pragma once

// Helpers of the filter tests: the engine's message table, spectrum frames with extended headers
// fed to filters frame by frame, parameter files written by the tests, and the errors expected.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/filter_request.h"
#include "engine/core/message_table.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"
#include "engine/core/trv_error.h"
#include "engine/filters/filtre_mode.h"
#include "engine/filters/tests/binary_template.h"
#include "engine/graph/connexion.h"

namespace filter_test {

using namespace trv_2_99_115;

inline void loadEngineMessages() {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
}

constexpr double kRate = 44100.0;
constexpr int kFft = 1024;
constexpr int kBins = kFft / 2 + 1;
constexpr double kBinHz = kRate / kFft;

// An analysis-side frame of `bins` amplitude/phase pairs at `time`, with extended header
// (window 1024, normalisation 1), its amplitude k + 1 and phase 0.01 k unless told otherwise.
inline std::unique_ptr<DataFrame> spectrumFrame(int bins = kBins, int code = eAMPPHASE_REP) {
  auto f = std::make_unique<DataFrame>(2 * bins, code, true);
  f->fhead.sampleRate = kRate;
  f->fhead.extInfo.windowSize = 2 * bins - 2;
  f->fhead.extInfo.mNormFact = 1.0f;
  f->fhead.inframeStep = 256.0;
  f->fhead.origTimes.resize(1);
  for (int k = 0; k < bins; ++k) {
    f->mAmp[k] = static_cast<float>(k + 1);
    f->mPha[k] = 0.01f * static_cast<float>(k);
  }
  return f;
}

// A filter request for a factory.
inline FilterRequest request(const std::string& kind, const std::string& parameter) {
  FilterRequest r;
  r.kind = kind;
  r.parameter = parameter;
  return r;
}

// Runs `filter` on `in` at `time`; returns the run's result.
inline int runAt(Module& filter, DataFrame& in, double time) {
  in.fhead.inSegEndTime = time;
  return filter.run(true);
}

// The text of the KernelExit that `body` throws; fails the test when it throws none.
template <class Body>
std::string fatalText(Body body) {
  try {
    body();
  } catch (const KernelExit& exit) {
    EXPECT_EQ(exit.getCode(), -42);
    return exit.what();
  } catch (const std::exception& other) {
    ADD_FAILURE() << "another error: " << other.what();
    return std::string();
  }
  ADD_FAILURE() << "no fatal error";
  return std::string();
}

// The text of the error of type E that `body` throws; fails the test when it throws none.
template <class E, class Body>
std::string errorText(Body body) {
  try {
    body();
  } catch (const E& error) {
    return error.what();
  } catch (const std::exception& other) {
    ADD_FAILURE() << "another error: " << other.what();
    return std::string();
  }
  ADD_FAILURE() << "no error";
  return std::string();
}

}  // namespace filter_test
