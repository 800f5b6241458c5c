// The result file of a structure analysis: the similarity matrix as SDIF frames, one per window
// time, laid out like a spectrogram of fftsize = 2n - 2.
#ifndef STRUCTURE_SDIF_SIMILARITY_SDIF_H
#define STRUCTURE_SDIF_SIMILARITY_SDIF_H

#include <cstdint>
#include <string>

#include "structure/analysis/structure_types.h"

namespace oscorstructure {

// Writes the file to "<outputPath>.tmp" and renames it to `outputPath` once complete, so that a
// failure leaves no partial file under the requested name. std::runtime_error "Error opening file
// '<outputPath>' for writing" when the file cannot be created.
void writeSimilaritySdif(const KelvoMatrix<std::uint8_t>& similarity,
                         const KelvoVector<double>& times, const std::string& inputPath,
                         const std::string& commandLine, double sampleRate, int channels,
                         const std::string& outputPath);

}  // namespace oscorstructure

#endif  // STRUCTURE_SDIF_SIMILARITY_SDIF_H
