#include "engine/analysis/envelope_processor.h"

#include "engine/driver/analysis_settings.h"
#include "engine/driver/message_printers.h"
#include "engine/driver/message_table.h"
#include "engine/driver/p_handle.h"
#include "engine/driver/trv_error.h"

namespace trv_2_99_115 {

namespace {

[[noreturn]] void notBuilt(const char* option) {
  throw ParameterError("leccmd::\n", formatString(getMessage("zuzoror-fft:notbuilt"), option), -1);
}

}  // namespace

EnvelopeProcessor::EnvelopeProcessor(P_handle* handle, const AnalysisSettings& /*settings*/,
                                     bool /*vufOn*/, int /*channel*/, int inputIndex)
    : mHandle(handle) {
  if (handle == nullptr || inputIndex < 0 || inputIndex > 1) return;
  const EnvelopeTrackSettings& e = handle->reader.envelope[inputIndex];
  if (!e.scal.empty() || !e.scalSecond.empty()) notBuilt("-envscal");
  if (!e.warp.empty()) notBuilt("-envwarp");
  if (!e.rd.empty()) notBuilt("-envrd");
  if (!e.rdNew.empty()) notBuilt("-envrdnew");
  for (const std::string& text : e.gl) {
    if (!text.empty()) notBuilt("-envgl");
  }
  for (const std::string& text : e.glNew) {
    if (!text.empty()) notBuilt("-envglnew");
  }
}

EnvelopeProcessor::~EnvelopeProcessor() = default;

void EnvelopeProcessor::setFftParams(int fftSize, double sampleRate) {
  mFftSize = fftSize;
  mSampleRate = sampleRate;
  mInvSampleRate = sampleRate != 0.0 ? 1.0 / sampleRate : 0.0;
  mBinWidth = fftSize > 0 ? static_cast<float>(sampleRate / fftSize) : 0.0f;
}

bool EnvelopeProcessor::transformsEnvelopes() const {
  return mEnvScale.isValid() || mGlottTransSet;
}

}  // namespace trv_2_99_115
