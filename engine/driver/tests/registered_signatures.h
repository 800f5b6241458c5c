#pragma once

// The check that the message keys a piece of code uses are in the engine's message registry
// with the arguments the code passes with them.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/core/format_signature.h"
#include "engine/core/message_signatures.h"

namespace trv_test {

// For each (key, signature) pair: the key is registered, and its registered signature takes the
// same arguments as `signature`, the one the code passes. The check stops at the first key that
// is not registered or whose signature cannot be read, as the test's assertions would.
inline void expectRegisteredSignatures(
    std::initializer_list<std::pair<const char*, const char*>> keys) {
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

}  // namespace trv_test
