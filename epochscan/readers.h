// The readers of the step files and of external f0 files. Each returns 1 when the file cannot be
// opened (nothing printed; the caller reports it) and 0 after a complete read. SDIF errors while
// reading end the process with status 1 after a report on standard error, except in FQ0tomatrix,
// which keeps what it read or, asked to check the file, reports the damage to its caller.
#ifndef EPOCHSCAN_READERS_H
#define EPOCHSCAN_READERS_H

#include <string>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

// One row (frame time, last column of each matrix row) per matrix row of the selected frames.
int sdiftomatrix(const std::string& file, kelvo::KelvoMatrix<double>& result,
                 const std::string& selection);
// What the points of a step file read back may be. Written by epochscan itself, a point outside
// this is damage, which the later steps would carry into the marks and the 1PSO file.
struct StepFileCheck {
  const char* what = "the value";  // the value, as a refusal names it
  double lowest = 0.0;
  double highest = 0.0;
  bool whole = false;   // a whole number (a flag)
  bool strict = true;   // the times increase from frame to frame (else they may repeat)
  double latest = 0.0;  // the latest time a frame may have
};

// As sdiftomatrix, each point checked: a frame time that is no finite number, below 0, past
// check.latest or before the frame's before it (or equal to it, with check.strict), and a value
// outside check.lowest to check.highest (or not whole, with check.whole) end the run with status 1,
// naming the file, the frame, the time or value and what it may be.
int steptomatrix(const std::string& file, kelvo::KelvoMatrix<double>& result,
                 const std::string& selection, const StepFileCheck& check);
// What a check of an external f0 file found: empty when the file is sound, else the damage or
// the first impossible frame, in words that name the file (a copy is named as the reports name
// it: epochscan::show_as).
struct F0FileCheck {
  double highest = 0.0;  // the highest possible f0 (half the sound's sampling rate)
  std::string problem;
};

// One row (frame time, f0) per 1FQ0 matrix of the selected frames, the f0 being the frequency
// of the matrix's first row (its first column, whatever the matrix's width), keeping only frames
// whose time is not above `limit`. With `check`, the read stops at the first SDIF error or
// impossible frame (a time that is no number or goes back, an f0 that is no number, below 0 or
// above check->highest) and returns 2 with check->problem set; a file of no f0 above 0 Hz (hv7's
// value for frames without f0) is refused too.
int FQ0tomatrix(const std::string& file, kelvo::KelvoMatrix<double>& result,
                const std::string& selection, const double& limit, F0FileCheck* check = nullptr);
// Column 0 of the first matrix of every selected frame, in order.
int EPCtovector(const std::string& file, kelvo::KelvoVector<double>& result,
                const std::string& selection);
// The times of the selected frames.
int MRKtovector(const std::string& file, kelvo::KelvoVector<double>& result,
                const std::string& selection);
// The zones of a zone file: one row (begin time, end time) per begin/end frame pair.
int MRKsegtomatrix(const std::string& file, kelvo::KelvoMatrix<double>& result,
                   const std::string& frame_signature, const std::string& begin_signature,
                   const std::string& end_signature);

#endif  // EPOCHSCAN_READERS_H
