// The C-style functions of the SDIF layer that work on files and texts. Signatures are in
// signature.h, selection lists in selection.h, warnings in warning.h. None of these functions
// lets an exception out.
#ifndef SDIF_C_FUNCTIONS_H
#define SDIF_C_FUNCTIONS_H

#include <cstddef>
#include <string>

#include "sdif/data_type.h"
#include "sdif/file.h"
#include "sdif/signature.h"

// Non-zero when the file exists and begins with the SDIF file signature. A selection after "::"
// in the name is ignored.
int SdifCheckFileFormat(const char* name) noexcept;

// Makes a text a valid name-value string for other SDIF readers: blanks, control characters and
// the reserved characters ; { } \ become '_'. The first form changes the text in place and
// returns it (null stays null); the others return a changed copy.
char* SdifStringToNV(char* text) noexcept;
std::string SdifStringToNV(const char* text);
std::string SdifStringToNV(const std::string& text);

// Writes the layer's version line to the standard error stream.
void SdifPrintVersion() noexcept;

// Writes one frame holding one matrix to a file open for writing: `rows` x `columns` elements
// of `type` read from `data` (host byte order, row by row). Returns the bytes written, 0 when
// nothing could be written (no file open for writing, bad size or type, write error).
size_t SdifFWriteFrameAndOneMatrix(SdifFileT* file, SdifSignature frameSignature,
                                   SdifUInt4 streamID, SdifFloat8 time,
                                   SdifSignature matrixSignature, SdifDataTypeET type,
                                   SdifUInt4 rows, SdifUInt4 columns, const void* data) noexcept;

#endif  // SDIF_C_FUNCTIONS_H
