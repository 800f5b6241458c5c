/*
 * Reads and writes SDIF frames while keeping its own read position, mReadPos, beside that of the
 * stream. A frame read runs through nextLayout, which parses the layout, offers it to the
 * directory and moves mReadPos past the frame, and then through fillFrame, which loads the
 * matrices that pass the selection. The directory is a gapless run of entries from the first frame
 * up to mDirEnd. It grows when an ordinary read starts exactly there, or through extendDirectory,
 * which iterators call when they run out of entries and which then seeks the stream back to
 * mReadPos.
 */
#include "sdif/entity.h"

#include <climits>
#include <cstdio>

#include "sdif/exceptions.h"
#include "sdif/file_io.h"
#include "sdif/frame_codec.h"

namespace Dorsa {

namespace {

const char kDirectoryDisabled[] =
    "the frames of the SDIF file are walked through its frame directory, which is not enabled";

std::string seekErrorText(long long pos) {
  char text[160];
  std::snprintf(text, sizeof text, "no frame of the SDIF file starts at byte %ld\n",
                static_cast<long>(pos));
  return text;
}

// Frame sizes are computed as long long but reported as int, so a frame of 3 GiB is reported as
// INT_MAX instead of wrapping to a negative count.
int byteCount(long long bytes) {
  return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

// Splits "path::selection" into the path and the parsed selection.
std::string splitName(const std::string& name, SdifSelectionT& selection) {
  const char* start = SdifSelectFindSelection(name.c_str());
  // Without a selection the caller's `selection` is left untouched; both callers pass a
  // default-constructed one.
  if (start == nullptr) return name;
  const size_t at = static_cast<size_t>(start - name.c_str());
  selection = detail::parseSelection(name.substr(at));
  return name.substr(0, at);
}

// Only the newest restriction counts, and it is taken over whole. Without one the file's list is
// copied, and an empty list leaves the set not in use, which stands for "everything passes".
void fillSet(SelectionSet<unsigned int>& set, const std::vector<SelectionSet<unsigned int>>& stack,
             const SdifListT* list) {
  set.clear();
  set.SetInUse(false);
  if (!stack.empty()) {
    set = stack.back();
    return;
  }
  if (list == nullptr) return;
  for (SdifUInt4 value : list->values) set.insert(value);
  set.SetInUse(!list->values.empty());
}

}  // namespace

SDIFEntity::~SDIFEntity() = default;

bool SDIFEntity::OpenRead(const char* name) {
  if (name == nullptr) return false;
  return OpenRead(std::string(name));
}

bool SDIFEntity::OpenRead(const std::string& name) {
  Close();
  SdifSelectionT selection;
  const std::string path = splitName(name, selection);
  // Tables and declarations are read into locals and moved into the members only after success, so
  // a failed open keeps the earlier ones, although the earlier file is already closed.
  std::vector<SDIFNameValueTable> tables;
  std::vector<detail::TypeDeclaration> declarations;
  std::unique_ptr<SdifFileT> file =
      detail::openForReading(path, std::move(selection), tables, declarations);
  if (!file) return false;
  mFile = std::move(file);
  mTables = std::move(tables);
  mDeclarations = std::move(declarations);
  // Must follow the assignment of mFile, since the read position is taken from its FirstFramePos.
  resetReadingState();
  return true;
}

bool SDIFEntity::OpenWrite(const char* name) {
  if (name == nullptr) return false;
  return OpenWrite(std::string(name));
}

bool SDIFEntity::OpenWrite(const std::string& name) {
  Close();
  SdifSelectionT selection;
  const std::string path = splitName(name, selection);
  // The tables and declarations gathered so far go into the header. Close does not clear them, so
  // those obtained by an earlier OpenRead are written too.
  std::unique_ptr<SdifFileT> file =
      detail::openForWriting(path, std::move(selection), mTables, mDeclarations);
  if (!file) return false;
  mFile = std::move(file);
  resetReadingState();
  return true;
}

bool SDIFEntity::OpenWrite(std::FILE* stream, const std::string& name, bool fromStart) {
  Close();
  if (stream == nullptr) return false;
  mFile = detail::startWriting(stream, name, SdifSelectionT(), mTables, mDeclarations);
  // Such a stream need not begin at offset 0 (standard output appending to a file): unless the
  // caller made it from the start, the file is written straight through, never rewound.
  mFile->Seekable = fromStart && mFile->Seekable;
  resetReadingState();
  return true;
}

// Puts reading and the directory at the first frame. mDirEnd has to equal mReadPos here, or record
// would ignore the first frame read. Restrictions are dropped as well, so they have to be set
// after opening, not before.
void SDIFEntity::resetReadingState() {
  mReadPos = mFile ? mFile->FirstFramePos : 0;
  mStreamRestrictions.clear();
  mFrameRestrictions.clear();
  mMatrixRestrictions.clear();
  mDirectory.clear();
  mDirEnd = mReadPos;
  mDirComplete = false;
}

void SDIFEntity::Close() {
  if (!mFile) return;
  // Taking the file out of mFile first means that the entity counts as closed even when closeFile
  // throws.
  std::unique_ptr<SdifFileT> file = std::move(mFile);
  mDirectory.clear();
  mDirComplete = false;
  detail::closeFile(*file);
}

bool SDIFEntity::eof() const {
  return !mFile || mFile->Mode != eReadFile || mReadPos >= mFile->Size;
}

bool SDIFEntity::Rewind() {
  if (!mFile) return false;
  if (mFile->Mode == eWriteFile) return detail::rewindForWriting(*mFile);
  // The directory and mDirEnd stay as they are, so frames read again after a rewind are not
  // recorded twice.
  mReadPos = mFile->FirstFramePos;
  detail::seekTo(*mFile, mReadPos);
  return true;
}

void SDIFEntity::requireReading() const {
  if (!mFile || mFile->Mode != eReadFile) {
    throw SDIFFileError("no SDIF file is open for reading", mFile.get() ? mFile->Name : "", -1,
                        __FILE__, __LINE__);
  }
}

void SDIFEntity::requireNotWriting(const char* what) const {
  if (mFile && mFile->Mode == eWriteFile) {
    throw SDIFFileError(std::string(what) + " must be added before the file is opened for writing",
                        mFile->Name, -1, __FILE__, __LINE__);
  }
}

// Restrictions replace one another and are not intersected: after {1, 2} and then {2, 3} are
// pushed, only {2, 3} is asked. The file's list is consulted only when the stack is empty.
bool SDIFEntity::streamPasses(SdifUInt4 id) const {
  if (!mStreamRestrictions.empty()) return mStreamRestrictions.back().Passes(id);
  return !mFile || detail::listPasses(mFile->Selection.stream, id);
}

bool SDIFEntity::framePasses(SdifSignature signature) const {
  if (!mFrameRestrictions.empty()) return mFrameRestrictions.back().Passes(signature);
  return !mFile || detail::listPasses(mFile->Selection.frame, signature);
}

bool SDIFEntity::matrixPasses(SdifSignature signature) const {
  if (!mMatrixRestrictions.empty()) return mMatrixRestrictions.back().Passes(signature);
  return !mFile || detail::listPasses(mFile->Selection.matrix, signature);
}

void SDIFEntity::record(long long requestedPos, const detail::FrameLayout& layout) {
  // Appending only when the read began at mDirEnd keeps the entries in file order, without gaps or
  // duplicates. With entries known up to byte 180, a second read at 100 is ignored, while a read
  // at 180 adds an entry and moves mDirEnd to the following frame.
  if (!mDirEnabled || mDirComplete || requestedPos != mDirEnd) return;
  FrameDirEntry entry;
  entry.pos = layout.pos;
  entry.signature = layout.signature;
  entry.streamID = layout.streamID;
  entry.time = layout.time;
  entry.matrices.reserve(layout.matrices.size());
  for (const auto& matrix : layout.matrices) entry.matrices.push_back(matrix.signature);
  mDirectory.push_back(std::move(entry));
  mDirEnd = layout.next();
}

bool SDIFEntity::nextLayout(detail::FrameLayout& layout) {
  const long long start = mReadPos;
  try {
    if (!detail::readFrameLayout(*mFile, start, layout)) {
      // Finding no further frame proves the directory complete only if the search began where the
      // directory ends.
      if (mDirEnabled && start == mDirEnd) mDirComplete = true;
      mReadPos = mFile->Size;
      detail::seekTo(*mFile, mReadPos);
      return false;
    }
  } catch (const SDIFException&) {
    // A malformed frame cannot be passed over: the entity stands at the end of the file from
    // now on, so a retry makes progress instead of failing at the same place forever.
    mReadPos = mFile->Size;
    throw;
  }
  record(start, layout);
  mReadPos = layout.next();
  return true;
}

// Expects mReadPos to be past the frame already, as nextLayout leaves it, because the stream is
// finally positioned there. If a matrix cannot be read, the frame keeps what was loaded before it
// and the entity moves to the end of the file.
void SDIFEntity::fillFrame(const detail::FrameLayout& layout, SDIFFrame& frame) {
  frame.ClearData();
  frame.SetHeader(layout.signature, layout.streamID, layout.time);
  try {
    for (const auto& matrix : layout.matrices) {
      if (!matrixPasses(matrix.signature)) continue;
      frame.Resize(frame.GetNbMatrix() + 1);
      detail::readMatrix(*mFile, matrix, frame.GetMatrix(frame.GetNbMatrix() - 1));
    }
    detail::seekTo(*mFile, mReadPos);
  } catch (const SDIFException&) {
    mReadPos = mFile->Size;
    throw;
  }
}

int SDIFEntity::ReadNextSelectedFrame(SDIFFrame& frame) {
  requireReading();
  frame.ClearData();
  detail::FrameLayout layout;
  while (mReadPos < mFile->Size) {
    // No frame was found in the remaining bytes; nextLayout has already moved the position to the
    // end.
    if (!nextLayout(layout)) return 0;
    if (selected(layout.streamID, layout.signature)) {
      fillFrame(layout, frame);
      return byteCount(layout.size + 8);
    }
  }
  // Parsing the layouts of passed-over frames moved the stream, so it is brought back in line with
  // mReadPos.
  detail::seekTo(*mFile, mReadPos);
  return 0;
}

int SDIFEntity::ReadNextFrame(SDIFFrame& frame) {
  requireReading();
  frame.ClearData();
  if (eof()) {
    throw SDIFEof("end of file reached", mFile->Name, mFile->Size, __FILE__, __LINE__);
  }
  detail::FrameLayout layout;
  // A 0 here means that no further frame was found, not that one was passed over; the position is
  // now at the end, so the next call raises SDIFEof.
  if (!nextLayout(layout)) return 0;
  if (!selected(layout.streamID, layout.signature)) {
    detail::seekTo(*mFile, mReadPos);
    return 0;
  }
  fillFrame(layout, frame);
  return byteCount(layout.size + 8);
}

int SDIFEntity::WriteFrame(const SDIFFrame& frame) {
  if (!mFile || mFile->Mode != eWriteFile) {
    throw SDIFFileError("no SDIF file is open for writing", mFile ? mFile->Name : "", -1, __FILE__,
                        __LINE__);
  }
  // The whole frame is encoded in memory first, so if encoding throws, none of its bytes have
  // reached the file.
  const std::vector<unsigned char> bytes = detail::encodeFrame(frame);
  detail::writeFrameBytes(*mFile, bytes);
  return byteCount(static_cast<long long>(bytes.size()));
}

void SDIFEntity::ChangeSelection(const std::string& selection) {
  // Parsing comes before any change, so a bad text leaves the current selection and the
  // restrictions in force. Directory entries need no update, because frames are recorded whether
  // selected or not.
  SdifSelectionT parsed = detail::parseSelection(selection);
  if (!mFile) {
    throw SDIFFileError("cannot change the selection: no SDIF file is open", __FILE__, __LINE__);
  }
  mFile->Selection = std::move(parsed);
  mStreamRestrictions.clear();
  mFrameRestrictions.clear();
  mMatrixRestrictions.clear();
}

void SDIFEntity::RestrictStreamSelection(const SelectionSet<unsigned int>& set) {
  mStreamRestrictions.push_back(set);
}

void SDIFEntity::RestrictFrameSelection(const SelectionSet<unsigned int>& set) {
  mFrameRestrictions.push_back(set);
}

void SDIFEntity::RestrictMatrixSelection(const SelectionSet<unsigned int>& set) {
  mMatrixRestrictions.push_back(set);
}

void SDIFEntity::ReestablishStreamSelection() {
  // The check makes a surplus call harmless: the file's own list is not on the stack and cannot be
  // popped.
  if (!mStreamRestrictions.empty()) mStreamRestrictions.pop_back();
}

void SDIFEntity::ReestablishFrameSelection() {
  if (!mFrameRestrictions.empty()) mFrameRestrictions.pop_back();
}

void SDIFEntity::ReestablishMatrixSelection() {
  if (!mMatrixRestrictions.empty()) mMatrixRestrictions.pop_back();
}

void SDIFEntity::GetStreamSelection(SelectionSet<unsigned int>& set) const {
  fillSet(set, mStreamRestrictions, mFile ? &mFile->Selection.stream : nullptr);
}

void SDIFEntity::GetFrameSelection(SelectionSet<unsigned int>& set) const {
  fillSet(set, mFrameRestrictions, mFile ? &mFile->Selection.frame : nullptr);
}

void SDIFEntity::GetMatrixSelection(SelectionSet<unsigned int>& set) const {
  fillSet(set, mMatrixRestrictions, mFile ? &mFile->Selection.matrix : nullptr);
}

void SDIFEntity::AddNVT(const SDIFNameValueTable& table) {
  requireNotWriting("name-value tables");
  mTables.push_back(table);
}

const SDIFNameValueTable& SDIFEntity::GetNVT(int index) const {
  if (index < 0 || index >= GetNbNVT()) {
    throw SDIFException("no name-value table " + std::to_string(index) + " (the file has " +
                            std::to_string(GetNbNVT()) + ")",
                        mFile ? mFile->Name : "", -1, __FILE__, __LINE__);
  }
  // The reference points into mTables and holds only until AddNVT or a successful OpenRead changes
  // that vector.
  return mTables[static_cast<size_t>(index)];
}

// The other two overloads end here, so the writing check and the signature check apply to all
// three. Both run before the list is touched.
void SDIFEntity::AddMatrixType(const MatrixType& type) {
  requireNotWriting("type declarations");
  detail::checkDeclarationSignature(type.GetSignature(), "matrix type");
  detail::TypeDeclaration declaration;
  declaration.matrix = type;
  mDeclarations.push_back(std::move(declaration));
}

void SDIFEntity::AddMatrixType(SdifSignature signature, const std::string& columns) {
  MatrixType type(signature);
  detail::addColumnList(type, columns);
  AddMatrixType(type);
}

void SDIFEntity::AddMatrixType(const std::string& signature, const std::string& columns) {
  AddMatrixType(detail::signatureFromText(signature, "matrix type signature"), columns);
}

void SDIFEntity::AddFrameType(const FrameType& type) {
  requireNotWriting("type declarations");
  detail::checkDeclarationSignature(type.GetSignature(), "frame type");
  for (const auto& component : type.GetComponents()) {
    detail::checkDeclarationSignature(component.matrixSignature, "component matrix");
  }
  detail::TypeDeclaration declaration;
  declaration.isFrame = true;
  declaration.frame = type;
  // Matrix and frame types share one list, which preserves the order in which they were declared
  // relative to each other.
  mDeclarations.push_back(std::move(declaration));
}

void SDIFEntity::AddFrameType(SdifSignature signature, const std::string& components) {
  FrameType type(signature);
  detail::addComponentList(type, components);
  AddFrameType(type);
}

void SDIFEntity::AddFrameType(const std::string& signature, const std::string& components) {
  AddFrameType(detail::signatureFromText(signature, "frame type signature"), components);
}

std::vector<MatrixType> SDIFEntity::GetMatrixTypes() const {
  std::vector<MatrixType> types;
  for (const auto& declaration : mDeclarations) {
    if (!declaration.isFrame) types.push_back(declaration.matrix);
  }
  return types;
}

std::vector<FrameType> SDIFEntity::GetFrameTypes() const {
  std::vector<FrameType> types;
  for (const auto& declaration : mDeclarations) {
    if (declaration.isFrame) types.push_back(declaration.frame);
  }
  return types;
}

// Frame directory.

void SDIFEntity::directoryError(const std::string& message) const {
  throw SDIFException(message, mFile ? mFile->Name : "", -1, __FILE__, __LINE__);
}

void SDIFEntity::checkDirectory() const {
  if (!mDirEnabled) directoryError(kDirectoryDisabled);
}

// Adds the entry of one more frame without disturbing sequential reading: it parses at mDirEnd and
// leaves mReadPos alone unless the content is malformed.
bool SDIFEntity::extendDirectory() {
  if (mDirComplete || !mFile || mFile->Mode != eReadFile) return false;
  detail::FrameLayout layout;
  bool found = false;
  try {
    found = detail::readFrameLayout(*mFile, mDirEnd, layout);
    // The next sequential read expects the stream at mReadPos, not behind the layout just parsed.
    detail::seekTo(*mFile, mReadPos);
  } catch (const SDIFException&) {
    // Marking the directory complete stops later iterator moves from parsing the same malformed
    // frame again.
    mDirComplete = true;
    mReadPos = mFile->Size;
    throw;
  }
  if (!found) {
    mDirComplete = true;
    return false;
  }
  // With the directory disabled, record would add nothing and the loops calling this function
  // would not advance; the iterators therefore go through entity() first, which throws in that
  // case.
  record(mDirEnd, layout);
  return true;
}

void SDIFEntity::loadDirEntry(size_t index, SDIFFrame& frame) {
  requireReading();
  if (index >= mDirectory.size()) directoryError("the frame directory no longer holds the entry");
  const long long pos = mDirectory[index].pos;
  detail::FrameLayout layout;
  try {
    detail::seekTo(*mFile, pos);
  } catch (const SDIFException&) {
    directoryError(seekErrorText(pos));
  }
  mReadPos = pos;
  // The position lies before mDirEnd, so nextLayout adds no second entry. The layout must start
  // exactly at the recorded byte, or the entry no longer matches the file.
  if (!nextLayout(layout) || layout.pos != pos) directoryError(seekErrorText(pos));
  fillFrame(layout, frame);
}

SDIFEntity::FRIterator SDIFEntity::begin() {
  checkDirectory();
  FRIterator it;
  it.mEntity = this;
  it.mAtEnd = false;
  // Starting before the beginning lets operator++ find the first selected frame. If there is none,
  // the result compares equal to end().
  it.mBeforeBegin = true;
  ++it;
  return it;
}

// Reads nothing from the file; the remaining frames are looked up only when operator-- steps back
// from here.
SDIFEntity::FRIterator SDIFEntity::end() {
  checkDirectory();
  FRIterator it;
  it.mEntity = this;
  it.mAtEnd = true;
  return it;
}

SDIFEntity& SDIFEntity::FRIterator::entity() const {
  if (mEntity == nullptr) throw SDIFException(kDirectoryDisabled, __FILE__, __LINE__);
  mEntity->checkDirectory();
  return *mEntity;
}

SDIFEntity::FRIterator& SDIFEntity::FRIterator::operator++() {
  SDIFEntity& e = entity();
  if (mAtEnd) return *this;
  size_t index = mBeforeBegin ? 0 : mIndex + 1;
  mBeforeBegin = false;
  mLoaded = false;
  while (true) {
    // The file is read only when the known entries are used up. With two entries and mIndex 1,
    // index becomes 2, extendDirectory adds the third entry, and the test below examines it.
    if (index >= e.mDirectory.size() && !e.extendDirectory()) {
      mAtEnd = true;
      return *this;
    }
    if (index < e.mDirectory.size()) {
      const FrameDirEntry& entry = e.mDirectory[index];
      if (e.selected(entry.streamID, entry.signature)) {
        mIndex = index;
        return *this;
      }
      ++index;
    }
  }
}

SDIFEntity::FRIterator& SDIFEntity::FRIterator::operator--() {
  SDIFEntity& e = entity();
  if (mBeforeBegin) return *this;
  size_t index;
  if (mAtEnd) {
    // The last frame is known only once the directory is complete, so stepping back from the end
    // first parses all remaining frame layouts.
    while (e.extendDirectory()) {
    }
    index = e.mDirectory.size();
  } else {
    index = mIndex;
  }
  mAtEnd = false;
  mLoaded = false;
  while (index > 0) {
    // index starts one past the candidate: from the end of five entries it is 5, and entry 4 is
    // tested first.
    --index;
    const FrameDirEntry& entry = e.mDirectory[index];
    if (e.selected(entry.streamID, entry.signature)) {
      mIndex = index;
      return *this;
    }
  }
  mBeforeBegin = true;
  return *this;
}

bool SDIFEntity::FRIterator::operator==(const FRIterator& other) const {
  if (mEntity != other.mEntity || mAtEnd != other.mAtEnd || mBeforeBegin != other.mBeforeBegin) {
    return false;
  }
  // mIndex is ignored at either end because it keeps its last value: an iterator that ran off
  // entry 4 still holds 4, while end() holds 0.
  return mAtEnd || mBeforeBegin || mIndex == other.mIndex;
}

const FrameDirEntry& SDIFEntity::FRIterator::GetEntry() const {
  SDIFEntity& e = entity();
  // The index is checked as well, since closing or reopening the file empties the directory under
  // an existing iterator. The returned reference holds only until the directory grows or is
  // cleared.
  if (mAtEnd || mBeforeBegin || mIndex >= e.mDirectory.size()) {
    e.directoryError("the frame directory iterator is not on a frame");
  }
  return e.mDirectory[mIndex];
}

bool SDIFEntity::FRIterator::MatrixExists(SdifSignature signature) const {
  for (SdifSignature matrix : GetEntry().matrices) {
    if (matrix == signature) return true;
  }
  return false;
}

bool SDIFEntity::FRIterator::MatrixExists(const std::string& signature) const {
  // A text of any other length gives false without being converted.
  return signature.size() == 4 && MatrixExists(SdifStringToSignature(signature));
}

SDIFFrame& SDIFEntity::FRIterator::GetFrame() {
  // Called for its check alone, so even a loaded iterator throws once its entry is gone.
  GetEntry();
  if (!mLoaded) {
    mEntity->loadDirEntry(mIndex, mFrame);
    // Set only after a successful load, so a failed one is tried again. Moving the iterator resets
    // it but changing the selection does not, so a loaded frame keeps the matrices chosen at that
    // time.
    mLoaded = true;
  }
  return mFrame;
}

void SDIFEntity::FRIterator::GotoPos(long long pos) {
  SDIFEntity& e = entity();
  e.requireReading();
  // Extends until the directory reaches beyond `pos`. With frames at 16, 80 and 200 and `pos` 80,
  // it stops once mDirEnd is 200; `pos` 100 stops there too but matches no entry and raises the
  // error.
  while (e.mDirEnd <= pos && e.extendDirectory()) {
  }
  for (size_t i = 0; i < e.mDirectory.size(); ++i) {
    if (e.mDirectory[i].pos != pos) continue;
    try {
      detail::seekTo(*e.mFile, pos);
    } catch (const SDIFException&) {
      e.directoryError(seekErrorText(pos));
    }
    e.mReadPos = pos;
    // The selection is not consulted, so the iterator may stand on a frame that operator++ would
    // pass over.
    mIndex = i;
    mAtEnd = false;
    mBeforeBegin = false;
    mLoaded = false;
    return;
  }
  e.directoryError(seekErrorText(pos));
}

}  // namespace Dorsa
