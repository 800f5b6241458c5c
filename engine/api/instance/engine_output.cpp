#include <cstdint>
#include <type_traits>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/io/output_items.h"

namespace trv_2_99_115 {

namespace {

constexpr const char* kGuardName =
    " int getOutput(P_handle *ph, OTYPE* out, int obuf_frames, int *obuflevel)";

template <class T>
constexpr bool kSampleType = std::is_same_v<T, short> || std::is_same_v<T, int> ||
                             std::is_same_v<T, float> || std::is_same_v<T, double>;

// Copies the queue's first item into `out` when it is of out's kind.
template <class T>
bool takeInto(const IODataTag& item, T& out) {
  return copyItem(item, out);
}

// A frame variant: a null caller frame takes nothing.
bool takeInto(const IODataTag& item, DataFrame*& out) {
  return out != nullptr && copyItem(item, *out);
}

}  // namespace

template <class T>
int getOutput(P_handle* handle, T* out, int obuf_frames, int* obuflevel) {
  if (obuf_frames < 0) return 0;
  if (!usableEngine(handle, "getOutput")) return -1;
  // Frames taken into no array would be lost: nothing is taken.
  if (out == nullptr && obuf_frames > 0) {
    setErrorMessage("getOutput: the output array is null\n");
    return -1;
  }
  FpuStateGuard guard(kGuardName);
  P_handle& h = *handle;
  if constexpr (kSampleType<T>) {
    // The output buffer of an engine that writes a sound file holds the frames on their way to
    // the file: they are not the host's to take.
    if (!h.memOutput) {
      setErrorMessage(
          "getOutput: the engine writes its output to a file, not into memory (its "
          "command line does not end in --)\n");
      return -1;
    }
    // A handle whose output is analysis data holds no samples.
    if (h.itemOutput) {
      if (obuflevel != nullptr) *obuflevel = 0;
      return 0;
    }
    int frames = 0;
    if (obuf_frames > 0 && h.outBuffer.numChannels() > 0) {
      frames = h.outBuffer.readFrames(out, obuf_frames);
      if constexpr (std::is_floating_point_v<T>) {
        // The engine's floats stand for [-1, 1]: a peak a transformation raised beyond full
        // scale saturates there, as the integer types do (a NaN to the negative bound).
        const std::int64_t values = static_cast<std::int64_t>(frames) * h.outBuffer.numChannels();
        for (std::int64_t i = 0; i < values; ++i) {
          if (!(out[i] >= T(-1))) {
            out[i] = T(-1);
          } else if (out[i] > T(1)) {
            out[i] = T(1);
          }
        }
      }
    }
    if (obuflevel != nullptr) {
      *obuflevel = h.outBuffer.numChannels() > 0 ? low32(h.outBuffer.availableFrames()) : 0;
    }
    return frames;
  } else {
    int count = 0;
    if (h.itemOutput && obuf_frames > 0) {
      while (count < obuf_frames && !h.outItems.empty() &&
             takeInto(*h.outItems.front(), out[count])) {
        h.outItems.pop_front();  // the item stays on the recycled list for the output to reuse
        ++count;
      }
    }
    if (obuflevel != nullptr) *obuflevel = h.outItems.size();
    return count;
  }
}

template TRV_EXPORT int getOutput<short>(P_handle*, short*, int, int*);
template TRV_EXPORT int getOutput<int>(P_handle*, int*, int, int*);
template TRV_EXPORT int getOutput<float>(P_handle*, float*, int, int*);
template TRV_EXPORT int getOutput<double>(P_handle*, double*, int, int*);
template TRV_EXPORT int getOutput<ComplexSpecInfo>(P_handle*, ComplexSpecInfo*, int, int*);
template TRV_EXPORT int getOutput<AmPhFrSpecInfo>(P_handle*, AmPhFrSpecInfo*, int, int*);
template TRV_EXPORT int getOutput<F0Info>(P_handle*, F0Info*, int, int*);
template TRV_EXPORT int getOutput<FormantInfo>(P_handle*, FormantInfo*, int, int*);
template TRV_EXPORT int getOutput<TransientInfo>(P_handle*, TransientInfo*, int, int*);
template TRV_EXPORT int getOutput<ExtendedTransientInfo>(P_handle*, ExtendedTransientInfo*, int,
                                                         int*);
template TRV_EXPORT int getOutput<VufInfo>(P_handle*, VufInfo*, int, int*);
template TRV_EXPORT int getOutput<DataFrame*>(P_handle*, DataFrame**, int, int*);

}  // namespace trv_2_99_115
