/*
 * Turns numeric module kind and mask type codes into short names for messages, by a table scan and
 * a switch. Both functions return string literals, so callers never free the result, and unlisted
 * codes get a fallback name instead of null.
 */
#include "engine/util/trv_window.h"

namespace trv_2_99_115 {

namespace {

struct KindName {
  int code;
  const char* name;
};

// The scan compares every row, so gaps are allowed: 262, which parseModuleKind gives for "freeze",
// has no row and prints as "BADTYPE".
constexpr KindName kPrintedKinds[] = {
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

const char* moduleKindName(int code) {
  for (const KindName& kind : kPrintedKinds) {
    if (kind.code == code) return kind.name;
  }
  return "BADTYPE";
}

// Codes are compared whole, not as bits: 3 gives "all", not "amp" and "freq".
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
