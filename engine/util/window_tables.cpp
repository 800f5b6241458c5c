#include "engine/util/window_tables.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/brkpoint.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"

namespace trv_2_99_115 {

namespace {

// The parity (0 or 1) of a whole number held in a double.
double parity(double wholeNumber) {
  return std::fmod(std::fabs(wholeNumber), 2.0);
}

}  // namespace

void Globals::initWindows(P_handle& handle, int index, double sampleRate) {
  if (index != 0 && index != 1) {
    throw InternalError("Globals::initWindows", "window table index other than 0 or 1\n", -1);
  }
  if (handle.windowsReady[index].load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(handle.windowMutex[index]);
  if (handle.windowsReady[index].load(std::memory_order_acquire)) return;

  const BPTypeE curve = index == 0 ? eWindowSize : eWindowSize2;
  const double maxLength = std::nearbyint(readBPmaxval(handle.bpfSet, curve) * sampleRate);
  double minLength = std::nearbyint(readBPminval(handle.bpfSet, curve) * sampleRate);
  if (parity(minLength) != parity(maxLength)) minLength += 1.0;
  // A window curve read from a parameter file is named with the sizes it asks for.
  const std::string& file = (*handle.bpfSet.table)[curve].mFileName;
  const auto source = [&](double length) {
    if (file.empty()) return std::string();
    return formatString("the parameter file <%s> of %s asks for windows of %.0f samples at %g Hz: ",
                        file.c_str(), index == 0 ? "-M" : "-m", length, sampleRate);
  };
  // Written so that a NaN length (a NaN rate or curve value) is refused too.
  if (!(maxLength >= 2.0) || !(minLength >= 2.0)) {
    throw ParameterError("Globals::initWindows",
                         source(std::fmin(minLength, maxLength)) +
                             formatString("window size below 2 samples requested; window sizes "
                                          "range from 2 (3 for the hanning, blackman and "
                                          "triangular windows) to %d samples\n",
                                          kMaxWindowSamples),
                         -1);
  }
  // A window given in seconds (or by a curve) is bounded in samples once the rate is known, as
  // one given in samples is on the command line.
  if (maxLength > kMaxWindowSamples) {
    throw ParameterError(
        "Globals::initWindows::\n",
        source(maxLength) + formatString("window size of %.0f samples requested; window sizes "
                                         "range from 2 (3 for the hanning, blackman and "
                                         "triangular windows) to %d samples\n",
                                         maxLength, kMaxWindowSamples),
        -1);
  }
  const std::int32_t steps = handle.numWindowSizes[index];
  if (steps < 1) {
    throw InternalError("Globals::initWindows", "window table with fewer than one step\n", -1);
  }

  const std::int32_t maxSize = static_cast<std::int32_t>(maxLength);
  const std::int32_t minSize = static_cast<std::int32_t>(minLength);
  const float logStep =
      static_cast<float>((std::log(maxLength) - std::log(minLength)) / static_cast<double>(steps));
  const std::int32_t entries = minSize < maxSize ? steps + 1 : 1;
  const char* windowName = handle.analysis[index].windowName.c_str();

  std::vector<SWindow> windows;
  HandleVector<std::int32_t> sizes;
  std::vector<std::unique_ptr<WindowData>> data;
  try {
    windows.resize(static_cast<std::size_t>(entries));
    data.resize(static_cast<std::size_t>(entries));
    sizes.reserve(static_cast<std::size_t>(entries));
    const double logMin = std::log(minLength);
    for (std::int32_t k = 0; k < entries; ++k) {
      // The step product in single precision, the rest in double precision.
      const float offset = static_cast<float>(k) * logStep;
      double length = std::nearbyint(std::exp(logMin + static_cast<double>(offset)));
      if (length > maxLength) length = maxLength;
      if (parity(length) != parity(maxLength)) length += 1.0;
      const std::int32_t size = static_cast<std::int32_t>(length);
      sizes.push_back(size);
      windows[static_cast<std::size_t>(k)].initByName(windowName, size, 0.0f);
    }
  } catch (const InternalError& e) {
    // The window's values sum to zero: too few samples for its shape (a Hanning window of 2
    // samples is zero at both ends). The size is the one asked for, so is the refusal.
    std::string text = e.what();
    if (text.rfind(kInternalErrorPrefix, 0) == 0) text.erase(0, std::strlen(kInternalErrorPrefix));
    throw ParameterError("Globals::initWindows", text, -1);
  } catch (const TRVError&) {
    throw;
  } catch (const std::exception&) {
    fatalMessage(getMessage("general:bad_alloc"), "the analysis windows (-M, -winn)");
  }

  handle.windows[index] = std::move(windows);
  handle.windowSizes[index] = std::move(sizes);
  handle.windowData[index] = std::move(data);
  handle.minWindowSize[index] = minSize;
  handle.maxWindowSize[index] = maxSize;
  handle.windowLogStep[index] = logStep;
  handle.windowsReady[index].store(true, std::memory_order_release);
}

}  // namespace trv_2_99_115
