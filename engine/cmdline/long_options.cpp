/*
 * Matches the current command-line word against a fixed table of long options, scanned from top to
 * bottom. Each row pairs a name with a rule for longer words and a handler, and the first row that
 * accepts the word ends the scan. There are three outcomes: a handler runs and its result goes out
 * through *stop, the word is refused with an exception, or false reports that no row took it. Row
 * order is therefore part of the behaviour, and a row added or moved can change which handler an
 * existing word reaches.
 */
#include "engine/cmdline/long_options.h"

#include <cstring>

namespace trv_2_99_115 {
namespace {

using M = OptionMatch;

// The fixed test order of the long options.
const LongOption kLongOptions[] = {
    {"-ns", M::kPrefix, readGeneralOption},
    {"-dup", M::kPrefix, readGeneralOption},
    {"-logfile", M::kPrefix, readGeneralOption},
    {"-numC", M::kPrefix, readGeneralOption},
    {"-info", M::kPrefix, readGeneralOption},
    {"-meta", M::kPrefix, readGeneralOption},
    {"-isdata", M::kPrefix, readGeneralOption},
    {"-ramp", M::kPrefix, readGeneralOption},
    {"-resW", M::kAnyLonger, readGeneralOption},
    {"-resM", M::kPrefix, readGeneralOption},
    {"-resS", M::kPrefix, readGeneralOption},
    {"-nvec", M::kPrefix, readGeneralOption},
    {"-oversamp", M::kPrefix, readGeneralOption},
    {"-sync_pc", M::kPrefix, readPhaseOption},
    {"-parover", M::kPrefix, readGeneralOption},
    {"-filterFreqLimFac", M::kPrefix, readGeneralOption},
    {"-keepUV", M::kPrefix, readPhaseOption},
    {"-tirel", M::kPrefix, readPhaseOption},
    {"-avseg", M::kPrefix, readPhaseOption},
    {"-sh_rand", M::kWholeWord, readPhaseOption},
    {"-sh_intth", M::kPrefix, readPhaseOption},
    {"-sh_ampsumth", M::kPrefix, readPhaseOption},
    {"-sh_ovmod", M::kWholeWord, readPhaseOption},
    {"-shape", M::kPrefix, readPhaseOption},
    {"-F0", M::kPrefix, readVoicingOption},
    {"-f0", M::kPrefix, readVoicingOption},
    {"-rnd_stval", M::kPrefix, readPhaseOption},
    {"-rnd_force", M::kPrefix, readPhaseOption},
    {"-force_orig_phases", M::kPrefix, readPhaseOption},
    {"-rnd_vufke", M::kPrefix, readPhaseOption},
    {"-rnd_nfbp", M::kPrefix, readPhaseOption},
    {"-rnd_ff", M::kPrefix, readPhaseOption},
    {"-rnd_sin", M::kPrefix, readPhaseOption},
    {"-rnd_voi", M::kPrefix, readPhaseOption},
    {"-rnd_calcpoly", M::kPrefix, readPhaseOption},
    {"-Vuf", M::kPrefix, readVoicingOption},
    {"-vuf", M::kPrefix, readVoicingOption},
    {"-vu_nument", M::kPrefix, readVoicingOption},
    {"-vu_f0lim", M::kPrefix, readVoicingOption},
    {"-vu_fac", M::kPrefix, readVoicingOption},
    {"-vu_dem", M::kPrefix, readVoicingOption},
    {"-vu_errlev", M::kPrefix, readVoicingOption},
    {"-vu_rth", M::kPrefix, readVoicingOption},
    {"-vu_fr", M::kPrefix, readVoicingOption},
    {"-vu_repset", M::kPrefix, readVoicingOption},
    {"-vu_rep", M::kPrefix, readVoicingOption},
    {"-pd_minmax", M::kPrefix, readVoicingOption},
    {"-td_psa", M::kPrefix, readTransientOption},
    {"-fCombineMax", M::kPrefix, readVoicingOption},
    {"-FCombineMax", M::kPrefix, readVoicingOption},
    {"-fCombineMul", M::kPrefix, readVoicingOption},
    {"-FCombineMul", M::kPrefix, readVoicingOption},
    {"-truelpc", M::kPrefix, readEnvelopeOption},
    {"-nn", M::kPrefix, readTranspositionOption},
    {"-norm", M::kPrefix, readGeneralOption},
    {"-psn", M::kPrefix, readGeneralOption},
    {"-xp_pipe", M::kAnyLonger, readGeneralOption},
    {"-inplace", M::kPrefix, readGeneralOption},
    {"-quiet", M::kPrefix, readGeneralOption},
    {"-transnc", M::kPrefix, readTranspositionOption},
    {"-transke", M::kPrefix, readTranspositionOption},
    {"-transmo", M::kPrefix, readTranspositionOption},
    {"-transenv", M::kPrefix, readTranspositionOption},
    {"-trans", M::kPrefix, readTranspositionOption},
    {"-tr_vure", M::kPrefix, readTranspositionOption},
    {"-tr_filt", M::kPrefix, readTranspositionOption},
    {"-trmdlp", M::kPrefix, readTranspositionOption},
    {"-trmdle", M::kPrefix, readTranspositionOption},
    {"-age", M::kPrefix, readTranspositionOption},
    {"-male", M::kPrefix, readTranspositionOption},
    {"-female", M::kPrefix, readTranspositionOption},
    {"-mixlist", M::kPrefix, readGeneralOption},
    {"-mt", M::kPrefix, readGeneralOption},
    {"-nmt", M::kPrefix, readGeneralOption},
    {"-envtr", M::kPrefix, readEnvelopeOption},
    {"-envpl", M::kPrefix, readEnvelopeOption},
    {"-envwarp", M::kPrefix, readEnvelopeOption},
    {"-envglmrk", M::kPrefix, readEnvelopeOption},
    {"-envglnew", M::kPrefix, readEnvelopeOption},
    {"-envrd_par", M::kPrefix, readEnvelopeOption},
    {"-envrdnew", M::kPrefix, readEnvelopeOption},
    {"-envrd", M::kPrefix, readEnvelopeOption},
    {"-envgl", M::kPrefix, readEnvelopeOption},
    {"-envmo", M::kPrefix, readEnvelopeOption},
    {"-envf0sc", M::kPrefix, readEnvelopeOption},
    {"-envscal-no", M::kPrefix, readEnvelopeOption},
    {"-envscal", M::kAnyLonger, readEnvelopeOption},
    {"-envp", M::kPrefix, readEnvelopeOption},
    {"-vu_remix", M::kPrefix, readVoicingOption},
    {"-vu_res", M::kPrefix, readVoicingOption},
    {"-vu_peakst", M::kPrefix, readVoicingOption},
    {"-td_ampfac", M::kPrefix, readTransientOption},
    {"-td_evexp", M::kPrefix, readTransientOption},
    {"-td_maxkeep", M::kPrefix, readTransientOption},
    {"-td_evstre", M::kPrefix, readTransientOption},
    {"-td_hoff", M::kPrefix, readTransientOption},
    {"-td_forcerelax", M::kPrefix, readTransientOption},
    {"-td_minren", M::kPrefix, readTransientOption},
    {"-td_beatpos", M::kPrefix, readTransientOption},
    {"-td_ksc", M::kWholeWord, readTransientOption},
    {"-td_durfac", M::kPrefix, readTransientOption},
    {"-td_minoff", M::kPrefix, readTransientOption},
    {"-td_act", M::kPrefix, readTransientOption},
    {"-td_his", M::kPrefix, readTransientOption},
    {"-td_relaxto", M::kPrefix, readTransientOption},
    {"-td_relax", M::kPrefix, readTransientOption},
    {"-td_mina", M::kPrefix, readTransientOption},
    {"-ps_fac", M::kPrefix, readPhaseOption},
    {"-cross_ps", M::kPrefix, readPhaseOption},
    {"-ps_cross", M::kPrefix, readPhaseOption},
    {"-cross_exp", M::kPrefix, readPhaseOption},
    {"-icps", M::kPrefix, readPhaseOption},
    {"-syntr", M::kPrefix, readGeneralOption},
    {"-synsub", M::kPrefix, readGeneralOption},
    {"-td_nosync", M::kPrefix, readTransientOption},
    {"-td_band", M::kPrefix, readTransientOption},
    {"-td_G", M::kPrefix, readTransientOption},
    {"-td_int", M::kPrefix, readTransientOption},
    {"-td_harmbd", M::kPrefix, readTransientOption},
    {"-td_conf", M::kPrefix, readTransientOption},
    {"-td_nument", M::kPrefix, readTransientOption},
    {"-td_thresh", M::kPrefix, readTransientOption},
    {"-td_declick", M::kPrefix, readTransientOption},
    {"-avsfac", M::kPrefix, readPhaseOption},
    {"-avalpha", M::kPrefix, readPhaseOption},
    {"-avbeta", M::kPrefix, readPhaseOption},
    {"-avrelax", M::kPrefix, readPhaseOption},
    {"-avdet", M::kPrefix, readPhaseOption},
    {"-avgamma", M::kPrefix, readPhaseOption},
    {"-memfft", M::kWholeWord, readGeneralOption},
    {"-memfullfft", M::kWholeWord, readGeneralOption},
    {"-memana", M::kWholeWord, readGeneralOption},
    {"-filepat", M::kPrefix, readGeneralOption},
    {"-ofilepat", M::kPrefix, readGeneralOption},
    {"-winn", M::kWholeWord, readGeneralOption},
    {"-envorder", M::kWholeWord, readEnvelopeOption},
    {"-lpcorder", M::kWholeWord, readEnvelopeOption},
    {"-envf0max", M::kWholeWord, readEnvelopeOption},
};

}  // namespace

// Exposes the table with its length, because the array itself is local to this source file. The
// count is derived from the array size, so a new row needs no second edit. The pointer count is
// written without a test and must not be null.
const LongOption* longOptions(std::size_t* count) {
  *count = sizeof kLongOptions / sizeof kLongOptions[0];
  // This is the table itself, not a copy. It has static storage, so the pointer stays valid for
  // the whole run and the caller must not free it.
  return kLongOptions;
}

// The return value and *stop answer different questions: the return value says whether a row took
// the word, *stop whether reading must end. *stop is written only when a handler has returned.
// After false or an exception it keeps its old value, so a caller should read it only after true.
bool dispatchLongOption(OptionContext& context, bool* stop) {
  // Fetched once, before a handler runs. A handler that takes value words advances wordIndex, and
  // context.word() would then give a different word.
  const char* word = context.word();
  // A linear scan, since the order of the rows decides between overlapping names. For "-envrd" the
  // rows "-envrd_par" and "-envrdnew" are tried first and fail, because the word ends before they
  // do; then "-envrd" matches exactly. With "-envrd" placed first, the word "-envrdnew" would be
  // refused there as unknown.
  for (const LongOption& option : kLongOptions) {
    // The length serves the two prefix rules below; it is both the number of characters to compare
    // and the index of the first character after the name.
    const std::size_t n = std::strlen(option.name);
    if (option.match == M::kWholeWord) {
      // A longer word is no error here, it only fails this row. "-sh_rand1" passes "-sh_rand",
      // matches no later row either, and ends in the false at the bottom, which leaves it to the
      // caller.
      if (std::strcmp(word, option.name) != 0) continue;
    } else {
      // Compares only the first n characters, so a longer word still matches. A word shorter than
      // the name differs at its terminating zero and moves on to the next row.
      if (std::strncmp(word, option.name, n) != 0) continue;
      // Reading word[n] stays inside the word, because the n characters before it have just
      // matched and none of them is the terminator. "-transient" fails the longer "-trans..."
      // rows, matches "-trans" with n = 6, finds 'i' at word[6] and is refused without trying
      // later rows. With kAnyLonger the test is skipped: "-envscal-dl,700" goes to the "-envscal"
      // handler, which gets the table name as its argument and must fetch the tail from the
      // context.
      if (option.match == M::kPrefix && word[n] != '\0') throwUnknownFlag(word);
    }
    *stop = option.handler(context, option.name);
    // The word counts as taken whatever the handler returned; its wish to end reading travels in
    // *stop alone.
    return true;
  }
  // No row accepted the word. Nothing has been changed or consumed, so the caller can try another
  // reading of the same word.
  return false;
}

}  // namespace trv_2_99_115
