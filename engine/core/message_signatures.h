#pragma once

#include <cstddef>
#include <string_view>

namespace trv_2_99_115 {

// A key of the message registry with the printf conversions of the arguments the engine passes
// with it ("-" for none). Generated from the registry at build time.
struct RegisteredMessage {
  const char* key;
  const char* signature;
};

extern const RegisteredMessage kRegisteredMessages[];  // sorted by key
extern const std::size_t kRegisteredMessageCount;
extern const char* const kMessageCategoryNames[];  // in loading order
extern const std::size_t kMessageCategoryCount;

// The signature registered for the key, or null for a key the registry does not know.
const char* registeredSignature(std::string_view key);

}  // namespace trv_2_99_115
