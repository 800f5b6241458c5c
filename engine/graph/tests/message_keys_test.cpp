#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/driver/format_signature.h"
#include "engine/driver/message_signatures.h"

namespace {

// Every message key the module graph uses, with the arguments it passes with it, is in the
// engine's message registry under that signature.
TEST(GraphMessageKeys, RegisteredWithTheArgumentsTheCodePasses) {
  const std::pair<const char*, const char*> keys[] = {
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
      {"general:bad_alloc", "%s %s"},
      {"general:dynamiccast", "%s %s"},
  };
  for (const auto& [key, signature] : keys) {
    const char* registered = trv_2_99_115::registeredSignature(key);
    ASSERT_NE(registered, nullptr) << key;
    std::string expected;
    std::string actual;
    std::string error;
    ASSERT_TRUE(trv_2_99_115::signatureArguments(signature, &expected, &error)) << error;
    ASSERT_TRUE(trv_2_99_115::signatureArguments(registered, &actual, &error)) << error;
    EXPECT_EQ(actual, expected) << key;
  }
}

}  // namespace
