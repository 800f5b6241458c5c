/*
 * Joins an SDIF exception's message, its byte offset when that is not negative, and its file name
 * into one text; an empty name appears as "?".
 */
#include "engine/core/sdif_damage.h"

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"

namespace trv_2_99_115 {

std::string sdifDamageText(const Dorsa::SDIFException& error) {
  std::string what = error.GetMessage();
  if (error.GetOffset() >= 0) what += ", at byte " + std::to_string(error.GetOffset());
  const std::string& file = error.GetFileName();
  return formatString(getMessage("general:sdifdamaged"), file.empty() ? "?" : file.c_str(),
                      what.c_str());
}

}  // namespace trv_2_99_115
