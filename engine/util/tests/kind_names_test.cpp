/*
 * Checks the conversions between names and integer codes for module kinds and mask types. One
 * table of kinds feeds both the parse-and-print test and the test of family bits; separate lists
 * cover option words, codes with no name and mask types. Parsing and printing are not inverses:
 * some kinds print as another name or as BADTYPE, and unknown input maps to a fallback code, 2816
 * for kinds and 8 for masks.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/trv_window.h"
#include "engine/util/util.h"

namespace {

using namespace trv_2_99_115;

// The table of kind codes: the name parsed, the name printed ("BADTYPE" when none).
const struct {
  int code;
  const char* parsed;
  const char* printed;
} kKinds[] = {
    {1, "num-num", "num-num"},
    {2, "num-pos", "num-pos"},
    {3, "num-mem", "num-mem"},
    {256, "fft", "fft"},
    {257, "ced", "ced"},
    {258, "f0", "f0"},
    {259, "formant_ced", "formant_ced"},
    {260, "lpc", "lpc"},
    {261, "formant_lpc", "formant_lpc"},
    {262, "freeze", "BADTYPE"},
    {263, "mask", "mask"},
    {264, "newfreeze", "BADTYPE"},
    {265, "pic", "pic"},
    {266, "reasfft", "reasfft"},
    {267, "tenv", "tenv"},
    {268, "formant_tenv", "formant_tenv"},
    {273, "ced_inv", "ced_inv"},
    {274, "f0p", "f0p"},
    {276, "lpc_inv", "lpc_inv"},
    {283, "tenv_inv", "tenv_inv"},
    {512, "bande", "bande"},
    {513, "gabarit", "gabarit"},
    {514, "harmony", "harmony"},
    {515, "breakpt", "breakpt"},
    {516, "ar", "ar"},
    {517, "surface", "surface"},
    {518, "fifof", "fifof"},
    {519, "fof", "fof"},
    {520, "comgab", "BADTYPE"},
    {521, "clip", "clip"},
    {522, "denoise", "BADTYPE"},
    {523, "fshift", "fshift"},
    {524, "sub", "sub"},
    {525, "envscal", "envscal"},
    {526, "vconv", "vconv"},
    {768, "cross", "cross"},
    {769, "add", "add"},
    {770, "mul", "mul"},
    {786, "amul", "amul"},
    {802, "pmul", "pmul"},
    {1536, "envelop", "envlop"},
    {1537, "gain", "gain"},
    {1538, "filter", "iir"},
    {1539, "tremolo", "tremolo"},
    {2560, "raw", "BADTYPE"},
};

// A printed name may not parse again: 1536 parses from "envelop" but prints "envlop", which the
// parser maps to 2816.
TEST(KindNames, EveryKindParsesAndPrintsAsTabled) {
  for (const auto& kind : kKinds) {
    EXPECT_EQ(parseModuleKind(kind.parsed), kind.code) << kind.parsed;
    EXPECT_STREQ(moduleKindName(kind.code), kind.printed) << kind.code;
  }
}

TEST(KindNames, FamilyBitsOfTheCodes) {
  for (const auto& kind : kKinds) {
    // The whole masked value is compared, since one bit would not tell the families apart: 512 is
    // 0x200, but 768 (0x300), 1536 (0x600) and 2560 (0xA00) have that bit too.
    const int family = kind.code & kModuleFamilyMask;
    const std::string name = kind.parsed;
    const bool filter = kind.code >= 512 && kind.code <= 526;
    const bool mixer = kind.code >= 768 && kind.code <= 802;
    EXPECT_EQ(family == kFilterFamily, filter) << name;
    EXPECT_EQ(family == kMixerFamily, mixer) << name;
  }
}

// Option words may stand before or after the kind, and how often one may repeat depends on the
// kind: gabarit takes one -noex, so a second yields 2816, while ar takes two and fof three. A word
// the kind does not take, another letter case or a trailing blank also yields 2816.
TEST(KindNames, OptionWordsInNames) {
  const std::pair<const char*, int> cases[] = {
      {"gabarit-noex", 513},
      {"gabarit-transp-noex", 513},
      {"-noexgabarit", 513},
      {"gabarit-noex-noex", 2816},
      {"fft-noex", 256},
      {"fft-noex-transp-noex", 256},
      {"fft-noex-transp-noex-transp", 256},
      {"fft-noex-noex-noex", 2816},
      {"fft-norm", 2816},
      {"envscal-ml-en", 525},
      {"envscal-noex-ml-noex", 525},
      {"envscal-transp-noex-ml-en-noex", 525},
      {"envscal-pw", 2816},
      {"clip-norm", 521},
      {"clip-norm-norm", 2816},
      {"sub-det-noex", 524},
      {"sub-det-det", 2816},
      {"fof-noex-noex-noex", 519},
      {"fifof-noex-noex-noex", 518},
      {"fshift-noex-noex-noex", 523},
      {"breakpt-noex-transp-noex-transp", 515},
      {"surface-transp", 517},
      {"harmony-transp-transp", 2816},
      {"bande-transp-transp", 512},
      {"ar-noex-noex", 516},
      {"denoise-noex", 522},
      {"gain-noex", 2816},  // the kinds of the first step take no option words
      {"envlop", 2816},     // printed names that the parser does not know
      {"iir", 2816},
      {"", 2816},
      {"FFT", 2816},
      {"fft ", 2816},
      {"f0p-noex", 274},
      {"comgab-noex", 520},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(parseModuleKind(name), code) << name;

  // The name itself is not changed.
  const std::string name = "gabarit-noex";
  parseModuleKind(name);
  EXPECT_EQ(name, "gabarit-noex");
}

// Covers kinds that parse but have no printed name (262, 264, 520, 522, 2560), the parser's
// fallback 2816, gaps between the tabled kinds such as 269, and values far outside the table.
TEST(KindNames, CodesWithoutAPrintedName) {
  for (int code : {262, 264, 520, 522, 2560, 2816, 0, -1, 269, 270, 271, 272, 275, 277, 282, 4,
                   1540, 0x7fffffff}) {
    EXPECT_STREQ(moduleKindName(code), "BADTYPE") << code;
  }
}

// Of the codes tried, 1, 2 and 4 print their own names and the rest print "all". The fallback 8
// therefore does not survive a round trip: it prints "all", which parses as 6.
TEST(KindNames, MaskTypes) {
  const std::pair<const char*, int> parsed[] = {
      {"amp", 1}, {"freq", 2}, {"weight", 4}, {"all", 6}, {"ALL", 8}, {"", 8}, {"amp ", 8},
  };
  for (const auto& [name, code] : parsed) EXPECT_EQ(parseMaskType(name), code) << name;
  EXPECT_EQ(parseMaskType(nullptr), 8);

  const std::pair<int, const char*> printed[] = {
      {1, "amp"}, {2, "freq"}, {4, "weight"}, {6, "all"}, {7, "all"}, {8, "all"}, {0, "all"},
  };
  for (const auto& [code, name] : printed) EXPECT_STREQ(maskTypeName(code), name) << code;
}

}  // namespace
