// The result file of a structure analysis: the similarity matrix as SDIF frames, one per window
// time, laid out like a spectrogram of fftsize = 2n - 2.
#ifndef STRUCTURE_SDIF_SIMILARITY_SDIF_H
#define STRUCTURE_SDIF_SIMILARITY_SDIF_H

#include <cstdint>
#include <functional>
#include <string>

#include "structure/analysis/structure_types.h"

namespace oscorstructure {

// Writes the file as platform::OutputFile does: it takes the output's name only once complete, so
// a failure or a cancel leaves no partial file and whatever was at the name stays; a device (such
// as /dev/null) or a pipe is written through and never replaced; a symbolic link has what it leads
// to written. std::runtime_error "error opening file '<outputPath>' for writing (<reason>)" when
// the file cannot be created, with the system's reason (a missing folder, a directory, a link that
// leads nowhere, the open-file limit of the process reached). A FIFO waits for
// its reader while `canceled` answers false; a cancel asked for before the first byte is written
// or before the file takes its name leaves as oscorcommon::cancel_exception, the name as it was.
void writeSimilaritySdif(const KelvoMatrix<std::uint8_t>& similarity,
                         const KelvoVector<double>& times, const std::string& inputPath,
                         const std::string& commandLine, double sampleRate, int channels,
                         const std::string& outputPath, const std::function<bool()>& canceled);

}  // namespace oscorstructure

#endif  // STRUCTURE_SDIF_SIMILARITY_SDIF_H
