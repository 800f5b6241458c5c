#pragma once

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_views.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

namespace trv_2_99_115 {

// Spectral-template ("gabarit") SDIF files: a header frame IGBG (stream 0, time -1) with one
// 1 x 5 matrix IGBG (gabmode, samplerate, nchannels, fftsize, numframes), then one data frame
// 1GBk per analysis time (k the gabmode digit) holding a 1 x 2 matrix IGBF (windowsize,
// framesize) and a matrix 1GBk of one row per frequency bin from bin 0 upwards.

// Appends one amplitude frame (gabmode 1) of the n values at `time` seconds. The caller keeps
// `entity` and `frame` for the whole file and passes the same pair on every call. The first call
// (entity not open yet) declares the types, opens `fileName` for writing, writes the header frame
// (1, sampleRate, 1, 2n - 2, -1) and prepares `frame` for the data frames (IGBF both -1 as
// unsigned 32-bit integers, 1GB1 as 64-bit floats); the file name and the sample rate are used
// only then. A file that cannot be opened ends the run ("util:gabaritopenerror" with the name);
// errors of the SDIF layer while writing pass through unchanged.
void writeGabaritFrame(Dorsa::SDIFEntity& entity, const char* fileName, Dorsa::SDIFFrame& frame,
                       double sampleRate, double time, const kelvo::KelvoVectorDC<double>& values);
void writeGabaritFrame(Dorsa::SDIFEntity& entity, const char* fileName, Dorsa::SDIFFrame& frame,
                       double sampleRate, double time, const kelvo::KelvoVectorDC<float>& values);
void writeGabaritFrame(Dorsa::SDIFEntity& entity, const char* fileName, Dorsa::SDIFFrame& frame,
                       double sampleRate, double time, const kelvo::KelvoVectorDC<int>& values);
// Element i is taken at the slice's step.
void writeGabaritFrame(Dorsa::SDIFEntity& entity, const char* fileName, Dorsa::SDIFFrame& frame,
                       double sampleRate, double time,
                       const kelvo::Container::VectorSlice<float>& values);

}  // namespace trv_2_99_115
