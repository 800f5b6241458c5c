// The writers of the step files. Each returns 0 when the file was written, 1 when it could not be
// created (a message has been printed) and -1 for bad input sizes (a message has been printed);
// f0tosdif also returns -1 when hv7 failed.
#ifndef EPOCHSCAN_WRITERS_H
#define EPOCHSCAN_WRITERS_H

#include <functional>
#include <string>
#include <vector>

#include "epochscan/cmdline1_macosx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"
#include "sdif/signature.h"

// One frame per element: time[i] with a 1 x 1 matrix holding value[i].
int datatosdif(const kelvo::KelvoVector<double>& time, const kelvo::KelvoVector<double>& value,
               SdifSignature frame_signature, SdifSignature matrix_signature,
               const std::string& file, const gengetopt_args_info& args);

// One 1EPC frame at time 0 whose one-column matrix holds the curve.
int datato1EPC(const kelvo::KelvoVector<double>& curve, SdifSignature matrix_signature,
               const std::string& file, const gengetopt_args_info& args);

// Two 1MRK frames per zone row: the begin frame and the end frame, both holding the row index.
int segmentto1MRK(const kelvo::KelvoMatrix<double>& zones, const std::string& file,
                  SdifSignature begin_signature, SdifSignature end_signature,
                  const std::string& segment_type, const gengetopt_args_info& args);

// One 1PSO frame per mark: an ITDS matrix with the sampling rate and a 1 x 8 1PSO matrix.
int datato1PSO(const std::string& file, double sr, const kelvo::KelvoVector<double>& times,
               const kelvo::KelvoVector<double>& position, const kelvo::KelvoVector<double>& f0,
               const kelvo::KelvoVector<double>& voicing_flag,
               const kelvo::KelvoVector<double>& voicing_coefficient,
               const kelvo::KelvoVector<double>& cutting_frequency,
               const kelvo::KelvoVector<double>& periods, const kelvo::KelvoVector<double>& mod,
               const kelvo::KelvoVector<double>& transient_flag, const gengetopt_args_info& args);

// The hv7 invocation: the program to start and its argument vector (the last argument is the
// temporary file), and the same as one line for the progress output.
struct Hv7Command {
  std::string program;
  std::vector<std::string> args;
  std::string text;
  double window = 0.0;  // hv7's analysis window in samples, centred on each frame's time
  // The run's files without a name that hv7 reads or writes (/dev/fd/N among its arguments).
  std::vector<int> descriptors;
};

// Runs hv7, then copies the 1FQ0 frames of its temporary file (its last argument) into `file`
// with the step file's tables; the temporary is the caller's, which removes it. hv7's progress
// lines go to the standard output in a verbose run (args.verbose_given). A frame at a time for
// which `silent_at` (when given) is true is copied with every value 0: no f0. Returns 0 when
// done, epochscan::kEndedBySignal + the signal's number when a signal (not one to epochscan)
// ended hv7, and -1 when hv7 failed otherwise or its file cannot be read.
int f0tosdif(const Hv7Command& command, const std::string& file, const gengetopt_args_info& args,
             const std::function<bool(double)>& silent_at = {});

namespace epochscan {
constexpr SdifSignature sig(const char (&text)[5]) {
  return (static_cast<SdifSignature>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<SdifSignature>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<SdifSignature>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<SdifSignature>(static_cast<unsigned char>(text[3]));
}
}  // namespace epochscan

#endif  // EPOCHSCAN_WRITERS_H
