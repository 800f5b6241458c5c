/*
 * Turns numeric codes into printable names and turns window names into filled sample arrays with
 * the figures derived from them. The name lookups are linear searches over constant tables, and
 * the strings they return have static storage, so callers never free them. For a window, setType
 * picks the type from text, init then fills the samples and derives sums, peak and half-peak
 * range, and the apply and squares methods run over the length init set. init refuses to run until
 * a valid type is set.
 */
#include "engine/core/trv_window.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "fft/libfft.h"

namespace trv_2_99_115 {

namespace {

struct WindowKindName {
  int code;
  const char* name;
};

constexpr WindowKindName kPrintedKinds[] = {
    {1, "num-num"},       {2, "num-pos"},        {3, "num-mem"},       {256, "fft"},
    {257, "ced"},         {258, "f0"},           {259, "formant_ced"}, {260, "lpc"},
    {261, "formant_lpc"}, {263, "mask"},         {265, "pic"},         {266, "reasfft"},
    {267, "tenv"},        {268, "formant_tenv"}, {273, "ced_inv"},     {274, "f0p"},
    {276, "lpc_inv"},     {283, "tenv_inv"},     {512, "bande"},       {513, "gabarit"},
    {514, "harmony"},     {515, "breakpt"},      {516, "ar"},          {517, "surface"},
    {518, "fifof"},       {519, "fof"},          {521, "clip"},        {523, "fshift"},
    {524, "sub"},         {525, "envscal"},      {526, "vconv"},       {768, "cross"},
    {769, "add"},         {770, "mul"},          {786, "amul"},        {802, "pmul"},
    {1536, "envlop"},     {1537, "gain"},        {1538, "iir"},        {1539, "tremolo"},
};

}  // namespace

// Codes are matched exactly, so one that falls in a gap of the table, such as 262, gives "BADTYPE"
// and never null.
const char* moduleKindName(int code) {
  for (const WindowKindName& kind : kPrintedKinds) {
    if (kind.code == code) return kind.name;
  }
  return "BADTYPE";
}

// The code is compared as a whole, not bit by bit: 3 gives "all", as does 0.
const char* maskTypeName(int code) {
  switch (code) {
    case 1:
      return "amp";
    case 2:
      return "freq";
    case 4:
      return "weight";
    default:
      return "all";
  }
}

}  // namespace trv_2_99_115

// ---- Analysis and synthesis windows ----------------------------------------------------------

namespace trv_2_99_115 {

namespace {

// The names the engine writes, by position; codes skip the Gaussian window 4.
const char* const kWindowNames[7] = {"rectangular", "triangular", "hanning",      "hamming",
                                     "kaiser",      "blackman",   "exactblackman"};
// Parallel to kWindowNames, so the two must keep the same order and length: index 4 is "kaiser"
// with code 5.
constexpr int kWindowCodes[7] = {0, 1, 2, 3, 5, 6, 7};

struct WindowAlias {
  const char* text;
  int code;
};
// Holds the seven written names as well as the short forms, so a name from windowTypeName is
// accepted whatever its address.
constexpr WindowAlias kAccepted[] = {
    {"hanning", 2},     {"hamming", 3},  {"blackman", 6},   {"rectangle", 0},     {"rect", 0},
    {"rectangular", 0}, {"triangle", 1}, {"triangular", 1}, {"exactblackman", 7}, {"kaiser", 5},
};

}  // namespace

int windowTypeFromName(const char* name) {
  for (int i = 0; i < 7; ++i) {
    // Compares addresses, not text; this matches a pointer that windowTypeName returned, and other
    // strings go on to strcmp below.
    if (name == kWindowNames[i]) return kWindowCodes[i];
  }
  for (const WindowAlias& alias : kAccepted) {
    if (std::strcmp(alias.text, name) == 0) return alias.code;
  }
  return -1;
}

const char* windowTypeName(int code) {
  for (int i = 0; i < 7; ++i) {
    if (kWindowCodes[i] == code) return kWindowNames[i];
  }
  return nullptr;
}

// parameter is overwritten on every path: -1 unless the type is 2, which gives 1, or 5, which
// gives the stored param. Type 4 and unknown types return -1.
int windowTypeCode(const SWindow& window, float& parameter) {
  parameter = -1.0f;
  switch (window.type) {
    case 0:
      return 0;
    case 1:
      return 100;
    case 2:
      parameter = 1.0f;
      return 200;
    case 3:
      return 300;
    case 5:
      parameter = window.param;
      return 600;
    case 6:
      return 400;
    case 7:
      return 401;
    default:
      return -1;
  }
}

const char* SWindow::revision() {
  return "trv_window 2.99.115";
}

void SWindow::setType(const char* text) {
  param = 0.0f;
  if (text == nullptr) fatalMessage("%s", getMessage("window:string_zero"));
  const int code = windowTypeFromName(text);
  if (code < 0) {
    // Set before the message is raised, so that init rejects the window until a known name is
    // chosen.
    type = -1;
    fatalMessage(getMessage("window:unknown"), text);
  }
  type = code;
  // Stores the standard spelling rather than the caller's pointer: "rect" becomes "rectangular".
  name = windowTypeName(code);
}

void SWindow::init(int n, float p) {
  if (n < 2) {
    throw InternalError("SWindow::init::", "a window needs at least 2 points\n", -1);
  }
  // Type 4 is refused here too, since windowTypeName has no entry for it.
  if (type < 0 || windowTypeName(type) == nullptr) {
    throw InternalError("SWindow::init::", "no window type chosen\n", -1);
  }
  param = p;
  // The arrays must have n elements before the call below, which writes through their raw
  // pointers.
  win.resize(n);
  winDeriv.resize(n);
  winTimeWeighted.resize(n);
  libfft::window(static_cast<lf_WindowType>(type), n, win.data(), p, winTimeWeighted.data(),
                 winDeriv.data(), nullptr, nullptr);
  // Falls between two samples when n is even: 1.5 for n = 4, 2 for n = 5.
  center = (n - 1) * 0.5;
  float sum = 0.0f;
  for (int k = 0; k < n; ++k) sum += win[k];
  // Too few samples for the window's shape: a Hanning or triangular window of 2 is zero at both
  // ends, a Blackman window of 2 as good as zero (its rounding may even leave the sum below 0).
  // The weakest window that holds a weight sums to far more than this bound.
  if (!(sum > 1e-4f)) {
    throw InternalError("SWindow::init::",
                        formatString("sum of window is zero: a %s window of %d samples has no "
                                     "weight, its ends being zero; hanning, blackman and "
                                     "triangular windows take 3 samples or more: give a longer "
                                     "window (-M, -m)\n",
                                     windowTypeName(type), n),
                        -1);
  }
  normfact = 1.0f / sum;
  float sumSq = 0.0f;
  for (int k = 0; k < n; ++k) sumSq += win[k] * win[k];
  // True for zero and also for NaN, which fails both comparisons.
  if (!(sumSq < 0.0f) && !(sumSq > 0.0f)) {
    throw InternalError("SWindow::init::", "sum of squared window is zero\n", -1);
  }
  normfactEnergy = 1.0f / sumSq;
  peak = 0.0f;
  for (int k = 0; k < n; ++k) peak = std::max(peak, win[k]);
  // The range is half open. Samples 0.2, 1, 0.3, 1, 0.2 give begin 1 and end 4, and halfPeakRun
  // turns false because 0.3 lies below 0.5.
  const float half = 0.5f * peak;
  int first = 0;
  while (first < n && !(win[first] >= half)) ++first;
  int end = n;
  while (end > first && !(win[end - 1] >= half)) --end;
  halfPeakBegin = first;
  halfPeakEnd = end;
  halfPeakRun = true;
  for (int k = first; k < end && halfPeakRun; ++k) halfPeakRun = win[k] >= half;
}

void SWindow::apply(float* buffer) const {
  // Four lanes at a time where the processor has them: each element takes the one
  // single-precision product either way, so both forms give the same bits.
  const int n = win.size();
  const float* const w = win.data();
  int i = 0;
#if defined(__SSE2__)
  // Unaligned loads let buffer start at any float. With n = 10 this loop covers 0 to 7 and the
  // scalar loop finishes 8 and 9.
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_ps(buffer + i, _mm_mul_ps(_mm_loadu_ps(buffer + i), _mm_loadu_ps(w + i)));
  }
#endif
  for (; i < n; ++i) buffer[i] *= w[i];
}

// squaresOut receives the squared window weights, not the squared signal, so it must not overlap
// buffer.
void SWindow::applyWithSquares(float* buffer, float* squaresOut) const {
  const int n = win.size();
  for (int i = 0; i < n; ++i) {
    buffer[i] *= win[i];
    squaresOut[i] = win[i] * win[i];
  }
}

void SWindow::squares(float* out) const {
  const int n = win.size();
  for (int i = 0; i < n; ++i) out[i] = win[i] * win[i];
}

}  // namespace trv_2_99_115
