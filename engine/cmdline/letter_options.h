#pragma once

#include <string>

#include "engine/cmdline/option_context.h"

namespace trv_2_99_115 {

// The fallback after the long options: the whole words -output_vuf and -output_env, then the
// single-letter option chosen by the second character of a word that begins with "-". True when
// reading must end with the result true (help printed).
bool readLetterOption(OptionContext& context);

// The letters A to J and the double-dash form; the tail is the text after the second character.
void readDoubleDash(OptionContext& context);
void readAnalysisMethod(OptionContext& context, const char* tail);              // -A
void readBound(OptionContext& context, const char* tail, bool end, int input);  // -B -b -E -e
void readChannel(OptionContext& context, const char* tail);                     // -C
void readDilation(OptionContext& context, const char* tail);                    // -D
void readFilterRequest(OptionContext& context, const char* tail, int track);    // -F (-f)
void readMixer(OptionContext& context, const char* tail);                       // -G
void readSampleRate(OptionContext& context, const char* tail);                  // -H
void readStep(OptionContext& context, const char* tail);                        // -I

// The letters M to y; the first or second input or track where a letter has a twin.
void readWindowSize(OptionContext& context, const char* tail, int input);      // -M -m
void readFftSize(OptionContext& context, const char* tail);                    // -N -Np
void readFftSize2(OptionContext& context, const char* tail);                   // -n
void readPreserveTransients(OptionContext& context, const char* tail, int t);  // -P -p
void readInputRate(OptionContext& context, const char* tail, int input);       // -R -r
void readInputName(OptionContext& context, const char* tail, int input);       // -S -s
void readProgressStep(OptionContext& context, const char* tail, bool output);  // -T -t
void readWindowType(OptionContext& context, const char* tail, int track);      // -W -w
void readMixerValue(OptionContext& context, const char* tail, char letter);    // -X -x -Y -y -q
void readAnalysisMethod2(OptionContext& context, const char* tail);            // -a
void readChannel2(OptionContext& context, const char* tail);                   // -c
void readAmplifier(OptionContext& context, const char* tail);                  // -g
void readStep2(OptionContext& context, const char* tail);                      // -i
bool readVerbose(OptionContext& context, const char* tail);                    // -v -vv
void readOutputFormat(OptionContext& context);                                 // -O

// Envelope values of either track: "<order>" or "<f0>Hz" into *order or *f0; a true-envelope
// value adds an optional ",<second>" and a leading "+" that sets *plus.
void readOrderOrF0(const std::string& text, int* order, double* f0);
void readTrueEnvelopeValue(const std::string& w, int* order, double* f0, float* second, bool* plus);

}  // namespace trv_2_99_115
