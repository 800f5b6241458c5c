#include <gtest/gtest.h>

#include "engine/driver/tests/registered_signatures.h"

namespace {

// Every message key the module graph uses, with the arguments it passes with it, is in the
// engine's message registry under that signature.
TEST(GraphMessageKeys, RegisteredWithTheArgumentsTheCodePasses) {
  trv_test::expectRegisteredSignatures({
      {"connexion:allocerror", "-"},
      {"connexion:header", "%f %f"},
      {"connexion:moreparams", "%d %f"},
      {"module:trace", "%s %s"},
      {"module:startbranch", "-"},
      {"module:endbranch", "-"},
      {"module:connected", "-"},
      {"module:unconnected", "-"},
      {"module:name", "%s"},
      {"module:sex", "%s"},
      {"module:hetero", "-"},
      {"module:bi", "-"},
      {"module:male", "-"},
      {"module:female", "-"},
      {"module:unknown", "-"},
      {"patch:pushtrace", "%s"},
      {"patch:poptrace", "-"},
      {"patch:nothead", "-"},
      {"patch:nomixer", "-"},
      {"patch:mix_patch_empty", "-"},
      {"patch:outsizedifferent", "-"},
      {"patch:thread_connect_modtype", "-"},
      {"patch:runtrace", "%s"},
      {"general:bad_alloc", "%s"},
      {"general:dynamiccast", "-"},
  });
}

}  // namespace
