/*
 * Holds one test that hands a literal table to the shared registry check. Each entry pairs a
 * message key with the printf-style conversions of its arguments, separated by blanks, or with "-"
 * when the key takes none. The table is written out here and not derived from the calls, so a key
 * whose arguments change has to be changed here too.
 */
#include <gtest/gtest.h>

#include "engine/driver/tests/registered_signatures.h"

namespace {

// Every message key the engine utilities use, with the arguments they pass with it, is in the
// engine's message registry under that signature.
TEST(UtilMessageKeys, RegisteredWithTheArgumentsTheCodePasses) {
  // Conversions are listed in argument order, so "%s %lld %f %s" for lib-sf:readerror reads as a
  // string, a long long, a floating-point number and a string.
  trv_test::expectRegisteredSignatures({
      {"util:bpopenerror", "%s"},
      {"util:bpopenerror_empty", "-"},
      {"util:invalid", "-"},
      {"util:enc_complex", "-"},
      {"util:enc_ampphas", "-"},
      {"util:enc_ampfreq", "-"},
      {"util:enc_ampfreps", "-"},
      {"util:writeerror", "%s %s"},
      {"util:strnewalloc", "-"},
      {"ampli:badtremtype", "-"},
      {"general:nomoreparams", "-"},
      {"general:nomatchparams", "%s"},
      {"general:paramfileline", "%s %d %s"},
      {"general:paramfileshort", "%s %d %s"},
      {"general:paramfilelong", "%s %d %d %s"},
      {"general:paramfilezero", "%s %d"},
      {"horloge:allocerror", "-"},
      {"lib-sf:openerror", "%s"},
      {"lib-sf:systemreason", "%s"},
      {"lib-sf:notsound", "%s"},
      {"lib-sf:cannotwrite", "%s"},
      {"lib-sf:inplacenonseek", "%s"},
      {"lib-sf:inplacenotfile", "%s"},
      {"lib-sf:inplacebusy", "%s"},
      {"lib-sf:inplacecannotwrite", "%s"},
      {"lib-sf:unsupportedsoundformat", "%s"},
      {"lib-sf:fakenumframes", "%s %lld"},
      {"lib-sf:decodedsamples", "%s %s"},
      {"lib-sf:readerror", "%s %lld %f %s"},
      {"lib-sf:pipecontainer", "%s %s"},
      {"lib-sf:fifocontainer", "%s %s"},
      {"lib-sf:pipehint", "-"},
      {"zuzoror-fft:updateMinMax", "%d %d"},
      {"ica-modulate:random-pitch-freq", "%f %f %f"},
      {"ica-modulate:fixed-pitch-freq", "%f"},
      {"ica-modulate:random-pitch-amp", "%f %f %f"},
      {"ica-modulate:fixed-pitch-amp", "%f"},
      {"ica-modulate:random-env-freq", "%f %f %f"},
      {"ica-modulate:fixed-env-freq", "%f"},
      {"ica-modulate:random-env-amp", "%f %f %f"},
      {"ica-modulate:fixed-env-amp", "%f"},
      {"ica-modulate:badperiod", "%s"},
  });
}

}  // namespace
