#include "sdif/name_value_table.h"

#include "sdif/exceptions.h"

namespace Dorsa {

void SDIFNameValueTable::AddNameValue(const std::string& name, const std::string& value) {
  if (name.empty()) {
    throw SDIFAsciiChunkError("a name-value entry needs a name (value '" + value + "')", __FILE__,
                              __LINE__);
  }
  for (auto& entry : mEntries) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  mEntries.emplace_back(name, value);
}

bool SDIFNameValueTable::GetValue(const std::string& name, std::string& value) const {
  for (const auto& entry : mEntries) {
    if (entry.first == name) {
      value = entry.second;
      return true;
    }
  }
  return false;
}

std::string SDIFNameValueTable::GetValue(const std::string& name) const {
  std::string value;
  GetValue(name, value);
  return value;
}

}  // namespace Dorsa
