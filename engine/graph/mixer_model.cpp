/*
 * Supplies the neutral defaults of a mixer model and the breakpoint arithmetic that derived models
 * share. Advancing, holding and interpolating all work on one pair of breakpoints, previous and
 * next.
 */
#include "engine/graph/mixer_model.h"

#include <string>

#include "engine/graph/mixer.h"

namespace trv_2_99_115 {

MixerModel::MixerModel(const char* text) {
  if (text != nullptr) name = std::string(text);
}

MixerModel::~MixerModel() {
  if (paramFile != nullptr) std::fclose(paramFile);
}

int MixerModel::readNextBreakpoint(SpectralMixer&) {
  return 1;
}

void MixerModel::printInfo(SpectralMixer&) {}

int MixerModel::advance() {
  return 1;
}

int MixerModel::interpolate(SpectralMixer&) {
  return 1;
}

int MixerModel::process(SpectralMixer&, const DataFrame&, const DataFrame&, DataFrame&) {
  return 0;
}

void MixerModel::advanceBreakpoints() {
  prevTime = nextTime;
  for (int i = 0; i < kMixerParameterCount; ++i) prevValues[i] = nextValues[i];
}

void MixerModel::holdLastBreakpoint() {
  nextTime = prevTime;
  for (int i = 0; i < kMixerParameterCount; ++i) nextValues[i] = prevValues[i];
}

void MixerModel::interpolateParameters(SpectralMixer& mixer, int count) {
  const double span = nextTime - prevTime;
  // Equal times give w = 1, which avoids a division by zero and selects the next values. Between
  // times 2 and 4, frame time 3 gives w = 0.5, so values 10 and 20 yield 15.
  const float w = span != 0.0 ? static_cast<float>((mixer.frameTime - prevTime) / span) : 1.0f;
  for (int i = 0; i < count; ++i) {
    mixer.parameter(i) = static_cast<float>(prevValues[i] + (nextValues[i] - prevValues[i]) * w);
  }
}

}  // namespace trv_2_99_115
