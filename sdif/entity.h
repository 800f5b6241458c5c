// Dorsa::SDIFEntity: one SDIF file opened for reading or for writing, with its name-value tables,
// type declarations, selections and frame directory.
//
// Reading. OpenRead reads the file header and the informational chunks; frames are then read in
// file order. A frame is selected when its stream id and its signature pass the current stream
// and frame selections; it is delivered with only the matrices that pass the current matrix
// selection. The current selection of each kind is the last set given to Restrict...Selection
// that Reestablish...Selection has not undone, or else the file's selection list (from the file
// name or ChangeSelection; an empty list passes everything). eof() is exact: it turns true as
// soon as no byte is left after the last frame read. After the layer raises an exception for
// malformed content, the entity stands at the end of the file, so every read makes progress.
//
// Writing. Name-value tables and type declarations added before OpenWrite are written into the
// file header; frames follow in the order written. Rewind followed by WriteFrame writes over the
// first frame, which must keep its size; later frames are appended again.
//
// An entity belongs to one thread at a time; distinct entities may be used on different threads.
#ifndef SDIF_ENTITY_H
#define SDIF_ENTITY_H

#include <memory>
#include <string>
#include <vector>

#include "sdif/file.h"
#include "sdif/frame.h"
#include "sdif/frame_directory.h"
#include "sdif/name_value_table.h"
#include "sdif/selection.h"
#include "sdif/text_chunks.h"
#include "sdif/types.h"

namespace Dorsa {

namespace detail {
struct FrameLayout;
}

class SDIFEntity {
 public:
  // A position in the frame directory (see EnableFrameDir). It visits the selected frames only,
  // forwards from begin() or backwards from end(), reading further frame headers from the file
  // when it moves past the known entries, and loads the frame of its entry on demand into its
  // own buffer. Using it while the directory is not enabled raises SDIFException.
  class FRIterator {
   public:
    FRIterator() = default;

    bool IsAtEnd() const { return mAtEnd; }
    bool IsBeforeBegin() const { return mBeforeBegin; }
    bool IsLoaded() const { return mLoaded; }

    // To the next (previous) selected entry; past the last one the iterator is at the end
    // (before the first one it is before the beginning).
    FRIterator& operator++();
    FRIterator& operator--();
    bool operator==(const FRIterator& other) const;
    bool operator!=(const FRIterator& other) const { return !(*this == other); }

    // The entry under the iterator; SDIFException when it is at the end or before the
    // beginning.
    const FrameDirEntry& GetEntry() const;
    SdifSignature GetSignature() const { return GetEntry().signature; }
    SdifUInt4 GetStreamID() const { return GetEntry().streamID; }
    SdifFloat8 GetTime() const { return GetEntry().time; }
    long long GetPos() const { return GetEntry().pos; }
    // True when the entry's frame holds a matrix of that signature.
    bool MatrixExists(SdifSignature signature) const;
    bool MatrixExists(const std::string& signature) const;

    // The entry's frame (with the selected matrices), loaded when it is not yet: the entity is
    // positioned on the entry and reads it, and then stands after it.
    SDIFFrame& GetFrame();
    SDIFFrame& operator*() { return GetFrame(); }
    SDIFFrame* operator->() { return &GetFrame(); }

    // Moves the iterator to the entry of the frame that begins at byte `pos` and positions the
    // entity there, so that its next read returns that frame. Raises SDIFException when no
    // frame begins there.
    void GotoPos(long long pos);

   private:
    friend class SDIFEntity;
    SDIFEntity& entity() const;

    SDIFEntity* mEntity = nullptr;
    size_t mIndex = 0;
    bool mAtEnd = true;
    bool mBeforeBegin = false;
    bool mLoaded = false;
    SDIFFrame mFrame;
  };

  SDIFEntity() = default;
  SDIFEntity(const SDIFEntity&) = delete;
  SDIFEntity& operator=(const SDIFEntity&) = delete;
  // Closes an open file without reporting errors; call Close to have them reported.
  ~SDIFEntity();

  // Opens a file for reading. The name may carry a selection after "::" (see selection.h); a
  // selection the layer does not accept raises SDIFSelectionError. False when the file cannot
  // be opened (after the file-opening warning, level 2 number 24) or is not an SDIF file;
  // malformed content raises the layer's exceptions. An open file is closed first.
  bool OpenRead(const char* name);
  bool OpenRead(const std::string& name);
  // Creates a file and writes its header, name-value tables and type declarations. A selection
  // after "::" is removed from the name. False when the file cannot be created (after the
  // file-opening warning).
  bool OpenWrite(const char* name);
  bool OpenWrite(const std::string& name);
  // Writes the same into a stream the caller opened for writing (a pipe, the standard output),
  // which the entity closes with the file; `name` names it in messages. The file is written
  // straight through (Rewind refuses), unless `fromStart` says the stream is a regular file
  // written from its first byte, whose first frame Rewind may then write over. False for a
  // null stream.
  bool OpenWrite(std::FILE* stream, const std::string& name, bool fromStart = false);
  // Closes the file; raises SDIFFileError when written data could not be saved.
  void Close();
  bool IsOpen() const { return mFile != nullptr; }
  // True when no file is open for reading or no byte is left after the frames read.
  bool eof() const;
  // Reading: back to the first frame. Writing: the next WriteFrame goes over the first frame.
  // False when no file is open or the file cannot be positioned.
  bool Rewind();

  // The next selected frame into `frame` (cleared first); 0 when the end of the file came first,
  // else the number of bytes the frame occupies.
  int ReadNextSelectedFrame(SDIFFrame& frame);
  // The next frame: its byte count when it is selected (then in `frame`), 0 when it is not
  // (`frame` cleared; it has been passed over). Raises SDIFEof at the end of the file.
  int ReadNextFrame(SDIFFrame& frame);
  // Writes a frame with its matrices in order; returns its byte count.
  int WriteFrame(const SDIFFrame& frame);

  // Replaces the file's selection lists with a selection text (a leading "::" is allowed) and
  // drops every restriction. Raises SDIFSelectionError for a bad text, SDIFFileError when no
  // file is open.
  void ChangeSelection(const std::string& selection);
  // Make `set` the current selection of its kind, remembering the one it replaces.
  void RestrictStreamSelection(const SelectionSet<unsigned int>& set);
  void RestrictFrameSelection(const SelectionSet<unsigned int>& set);
  void RestrictMatrixSelection(const SelectionSet<unsigned int>& set);
  // Undo the last restriction of their kind (nothing when none is left).
  void ReestablishStreamSelection();
  void ReestablishFrameSelection();
  void ReestablishMatrixSelection();
  // Fill `set` with the current selection of its kind (in use when it restricts).
  void GetStreamSelection(SelectionSet<unsigned int>& set) const;
  void GetFrameSelection(SelectionSet<unsigned int>& set) const;
  void GetMatrixSelection(SelectionSet<unsigned int>& set) const;

  // Name-value tables: added before OpenWrite (SDIFFileError once the file is open for
  // writing); after OpenRead, those of the file in file order.
  void AddNVT(const SDIFNameValueTable& table);
  int GetNbNVT() const { return static_cast<int>(mTables.size()); }
  // Raises SDIFException for an index outside 0 .. GetNbNVT() - 1.
  const SDIFNameValueTable& GetNVT(int index) const;

  // Type declarations, kept in the order made; added before OpenWrite (SDIFFileError once the
  // file is open for writing). The text forms are a column list "c1, c2" and a component list
  // "MSIG name; MSIG name". Bad names raise SDIFAsciiChunkError.
  void AddMatrixType(const MatrixType& type);
  void AddMatrixType(SdifSignature signature, const std::string& columns);
  void AddMatrixType(const std::string& signature, const std::string& columns);
  void AddFrameType(const FrameType& type);
  void AddFrameType(SdifSignature signature, const std::string& components);
  void AddFrameType(const std::string& signature, const std::string& components);
  // After OpenRead, the declarations of the file.
  std::vector<MatrixType> GetMatrixTypes() const;
  std::vector<FrameType> GetFrameTypes() const;

  // Keeps a directory of the frames (position, signature, stream id, time, matrix signatures)
  // for FRIterator.
  void EnableFrameDir() { mDirEnabled = true; }
  bool IsFrameDirEnabled() const { return mDirEnabled; }
  FRIterator begin();
  FRIterator end();

  // The open file's record; null when no file is open.
  SdifFileT* GetFile() { return mFile.get(); }
  const SdifFileT* GetFile() const { return mFile.get(); }

 private:
  void requireReading() const;
  void requireNotWriting(const char* what) const;
  void resetReadingState();
  bool streamPasses(SdifUInt4 id) const;
  bool framePasses(SdifSignature signature) const;
  bool matrixPasses(SdifSignature signature) const;
  bool selected(SdifUInt4 streamID, SdifSignature signature) const {
    return streamPasses(streamID) && framePasses(signature);
  }
  // Reads the layout at the read position, records it in the directory and moves past it;
  // false at the end of the file.
  bool nextLayout(detail::FrameLayout& layout);
  void fillFrame(const detail::FrameLayout& layout, SDIFFrame& frame);
  void record(long long requestedPos, const detail::FrameLayout& layout);
  bool extendDirectory();
  void loadDirEntry(size_t index, SDIFFrame& frame);
  [[noreturn]] void directoryError(const std::string& message) const;
  void checkDirectory() const;

  std::unique_ptr<SdifFileT> mFile;
  long long mReadPos = 0;
  std::vector<SDIFNameValueTable> mTables;
  std::vector<detail::TypeDeclaration> mDeclarations;
  std::vector<SelectionSet<unsigned int>> mStreamRestrictions;
  std::vector<SelectionSet<unsigned int>> mFrameRestrictions;
  std::vector<SelectionSet<unsigned int>> mMatrixRestrictions;
  bool mDirEnabled = false;
  bool mDirComplete = false;
  long long mDirEnd = 0;
  std::vector<FrameDirEntry> mDirectory;
};

}  // namespace Dorsa

#endif  // SDIF_ENTITY_H
