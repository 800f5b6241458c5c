#include "engine/core/message_signatures.h"

#include <algorithm>

namespace trv_2_99_115 {

const char* registeredSignature(std::string_view key) {
  const RegisteredMessage* begin = kRegisteredMessages;
  const RegisteredMessage* end = kRegisteredMessages + kRegisteredMessageCount;
  const RegisteredMessage* found = std::lower_bound(
      begin, end, key,
      [](const RegisteredMessage& entry, std::string_view k) { return entry.key < k; });
  return found != end && found->key == key ? found->signature : nullptr;
}

}  // namespace trv_2_99_115
