// Selections of streams, frame signatures and matrix signatures.
//
// A selection text, as it follows "::" in a file name or is given to
// SDIFEntity::ChangeSelection, is a sequence of elements:
//   "#" stream ids      decimal, optionally negative (taken modulo 2^32)
//   ":" frame signatures
//   "/" matrix signatures
// each a list whose items are separated by ",", for example ":1FQ0" or "#2:1AVS/IGBF,1AVS". A
// signature item is packed from its first four characters (SdifStringToSignature). Any other
// element (times, rows, columns ...) is refused with SDIFSelectionError.
#ifndef SDIF_SELECTION_H
#define SDIF_SELECTION_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "sdif/signature.h"

namespace Dorsa {

// A set of stream ids or signatures with an in-use mark. A set restricts what is read when it is
// in use or holds an element; an empty set that is not in use lets everything through.
template <class T>
class SelectionSet : public std::set<T> {
 public:
  bool IsInUse() const { return mInUse; }
  void SetInUse(bool inUse) { mInUse = inUse; }
  bool Contains(const T& value) const { return this->find(value) != this->end(); }
  // True when the set restricts reading (see above).
  bool Restricts() const { return mInUse || !this->empty(); }
  // True when `value` passes the set.
  bool Passes(const T& value) const { return !Restricts() || Contains(value); }

 private:
  bool mInUse = false;
};

}  // namespace Dorsa

// One list of a file's selection: stream ids or signatures in the order given, with a cursor
// for the loop functions below. An empty list selects everything.
struct SdifListT {
  std::vector<SdifUInt4> values;
  size_t cursor = 0;
};

// The selection parsed from a file name (or set by SDIFEntity::ChangeSelection).
struct SdifSelectionT {
  SdifListT stream;
  SdifListT frame;
  SdifListT matrix;
};

// The start of the selection in a file name: the first "::"; null when there is none.
const char* SdifSelectFindSelection(const char* filename) noexcept;
char* SdifSelectFindSelection(char* filename) noexcept;

// Non-zero when the list holds no value (or `list` is null).
int SdifListIsEmpty(const SdifListT* list) noexcept;
// Puts the cursor on the first value; non-zero when there is one.
int SdifListInitLoop(SdifListT* list) noexcept;
// Non-zero while the cursor has a value to deliver.
int SdifListIsNext(const SdifListT* list) noexcept;
// The first value (the cursor moves past it), or `defaultValue` for an empty list.
SdifSignature SdifSelectGetFirstSignature(SdifListT* list, SdifSignature defaultValue) noexcept;
// The value at the cursor (the cursor moves past it), or `defaultValue` after the last.
SdifSignature SdifSelectGetNextSignature(SdifListT* list, SdifSignature defaultValue = 0) noexcept;
// Appends a value to the list.
void SdifSelectAddSignature(SdifListT* list, SdifSignature signature);

namespace Dorsa {
namespace detail {

// Parses a selection text (a leading "::" is allowed). Raises SDIFSelectionError naming the
// text and what is wrong.
SdifSelectionT parseSelection(const std::string& text);

// True when `value` passes the list (empty lists pass everything).
bool listPasses(const SdifListT& list, SdifUInt4 value);

}  // namespace detail
}  // namespace Dorsa

#endif  // SDIF_SELECTION_H
