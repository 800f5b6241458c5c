// Dorsa::SDIFNameValueTable: one name-value table of an SDIF file, its entries in the order
// added and the stream id of the frame that stores it.
#ifndef SDIF_NAME_VALUE_TABLE_H
#define SDIF_NAME_VALUE_TABLE_H

#include <string>
#include <utility>
#include <vector>

#include "sdif/signature.h"

namespace Dorsa {

class SDIFNameValueTable {
 public:
  // The stream id that name-value tables carry unless told otherwise (-3 as a signed value).
  static constexpr SdifUInt4 kDefaultStreamID = 0xFFFFFFFD;

  SDIFNameValueTable() = default;

  // Adds an entry; a name already present keeps its place and takes the new value. Names and
  // values may hold any characters (they are escaped in the file); an empty name raises
  // SDIFAsciiChunkError.
  void AddNameValue(const std::string& name, const std::string& value);
  // True and the value when the table holds `name`.
  bool GetValue(const std::string& name, std::string& value) const;
  // The value of `name`; empty when the table does not hold it.
  std::string GetValue(const std::string& name) const;

  SdifUInt4 GetStreamID() const { return mStreamID; }
  void SetStreamID(SdifUInt4 streamID) { mStreamID = streamID; }
  int GetNbEntries() const { return static_cast<int>(mEntries.size()); }
  const std::vector<std::pair<std::string, std::string>>& GetEntries() const { return mEntries; }

 private:
  SdifUInt4 mStreamID = kDefaultStreamID;
  std::vector<std::pair<std::string, std::string>> mEntries;
};

}  // namespace Dorsa

#endif  // SDIF_NAME_VALUE_TABLE_H
