#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/filter_request.h"
#include "engine/core/handle_vector.h"

namespace trv_2_99_115 {

// Envelope settings of one analysis track that the envelope processor copies and interprets;
// the reader stores them unchecked.
struct EnvelopeTrackSettings {
  std::string orderText;         // -lpcorder (also the analysis options)
  std::string orderOrF0Max;      // -envorder or -envf0max
  bool f0MaxGiven = false;       // the text is a maximal f0 (-envf0max)
  std::string scal, scalSecond;  // -envscal, -envscal-no
  std::int32_t scalMode = 0;     // level-scaling mode from the -envscal suffix, 0 to 3
  double scalDl = 700.0;         // value of the dynamic mode
  std::string warp;              // -envwarp
  bool envp = false;             // -envp
  bool envpl = false;            // -envpl
  bool glmrk = false;            // -envglmrk: glottal closure marks
  std::string rd;                // -envrd
  bool rdSwitch = false;         // the number after the last comma of -envrd or -envgl
  std::string rdNew;             // -envrdnew
  std::string gl[3];             // -envgl
  std::string glNew[3];          // -envglnew
};

// Parameters the command-line reader stores that no other settings record of the handle holds
// yet. Arrays of two hold one value per input or analysis track. Texts are owned copies: nothing
// here points into the caller's argument vector.
struct ReaderSettings {
  bool ns[2] = {false, false};      // -ns: spectrum normalisation of each analysis track
  std::string mixlist[2];           // -mixlist: mix list of each input
  // -oversamp: analysis start-up, synthesis, synthesis start-up and synthesis-skip oversampling;
  // a negative value means none. The analysis oversampling is P_handle::oversampling.
  double oversampStartup = -1.0;
  double oversampSynth = -1.0;
  double oversampSynthStartup = -1.0;
  double oversampSynthSkip = -1.0;
  // -dup: one entry per synthesis duplicate, the three lists always of the same length.
  HandleVector<double> dup;
  HandleVector<float> dupGain;
  HandleVector<double> dupValue3;
  bool ramp = false;           // -ramp
  float normLevel = 0.0f;      // -norm: dB below full scale of the normalised peak
  std::string ofilepat;        // -ofilepat: sound-file pattern of the first output
  std::string tirel;           // -tirel: time-relation output file; empty when not given
  std::string shRand;          // -sh_rand
  float rndSin = 0.0f;         // -rnd_sin
  float rndVoi = 0.0f;         // -rnd_voi
  bool rndVufkeGiven = false;  // -rnd_vufke was given
  double icps = 0.0;           // -icps: inter-channel phase synchronisation frequency in Hz
  // The analysis-data output format chosen by the output-format option; -avseg selects SDIF
  // output while no format was given.
  bool dataOutputText = false;
  bool dataOutputGabarit = false;
  bool dataOutputSdif = false;
  bool dataOutputFormatGiven = false;
  // -vu_f0lim: the value up to the first comma, and the text after it.
  std::string vuF0Lim[2];
  std::string vuErrLev;        // -vu_errlev
  bool vuRepsetChars = false;  // -vu_repset: the list holds character codes
  // Transposition: an option was given; the chain ends with a resampler; the time scale
  // changes; the spectral envelope is kept.
  bool transpositionGiven = false;
  bool transpositionOn = false;
  bool dilationOn = false;
  bool keepEnvelope = false;
  float trVure[2] = {1.0f, 0.0f};  // -tr_vure a[,b]
  float trFilt = 0.0f;             // -tr_filt
  // Transient detection of the first analysis track (the beat positions: of each track).
  float tdMinOff = 0.0f;                                       // -td_minoff
  std::string tdAmpFac, tdRelax, tdRelaxTo, tdMinA, tdMinRen;  // texts the analysis reads
  std::int32_t tdHarmbd = 0;           // -td_harmbd: number of harmonic-band parts
  float tdHarmbdBwFac = 1.5f;          // bandwidth factor of the harmonic bands
  float tdHarmbdThresh = -1.0f;        // threshold factor of the harmonic bands
  std::int32_t tdHarmbdCriterion = 1;  // 0 bin coverage, 1 energy coverage
  float tdHarmbdCoverage = 0.9f;       // coverage limit
  float tdHarmbdIntegration = 0.0f;    // integration of the harmonic bands
  std::string tdBeatPos[2];            // -td_beatpos text of each track
  // The three numbers after each track's beat-position text; the third is read as an integer.
  float tdBeatPosValues[2][3] = {{0.1f, 0.015f, 1.0f}, {0.1f, 0.015f, 1.0f}};
  EnvelopeTrackSettings envelope[2];
  float envtr = 0.0f;    // -envtr: envelope transposition of the first track
  bool envtrHz = false;  // the -envtr value was written with the unit Hz
  std::string envrdPar;  // -envrd_par

  // Single-letter options A to J.
  bool outputVuf = false;            // -output_vuf
  bool outputEnv = false;            // -output_env
  bool dataFrame = false;            // --data_frame: frame output
  bool analysisRequested = false;    // -A: the first track is analysed
  std::string analysisMethod;        // -A method text
  bool analysisMethodGiven = false;  // -A had a method text
  bool analysisDash = false;         // the word -A-
  std::int32_t analysisType = 260;   // 260 LPC envelope, 267 true envelope
  std::int32_t envelopeOrder = 30;
  double envelopeF0 = -1.0;      // frequency given instead of an order
  float envelopeSecond = 2.0f;   // number after the comma of a true-envelope value
  bool envelopePlus = false;     // the true-envelope value began with "+"
  bool trueEnvelope = false;     // true-envelope estimation selected
  std::int32_t maskType = 6;     // -Amask
  float peakThreshold = 1.0f;    // amplitude factor of a level in dB
  std::int32_t peakCount = 0;    // number of peaks or formants
  std::int32_t picW = 2;         // -Apic w<n>
  float formantCount = 5.0f;
  std::string f0AnalysisText;     // -Af0, -Af0p
  std::int32_t freezeValue = 30;  // -Afreeze
  std::string newfreezeText;      // -Anewfreeze
  std::int32_t dataOutputMode = 8;
  // Start and end bounds of each input, in seconds or samples (-B, -E, -b, -e); 2^62: none.
  double startTime[2] = {4611686018427387904.0, 4611686018427387904.0};
  double endTime[2] = {4611686018427387904.0, 4611686018427387904.0};
  std::int64_t startSample[2] = {std::int64_t{1} << 62, std::int64_t{1} << 62};
  std::int64_t endSample[2] = {std::int64_t{1} << 62, std::int64_t{1} << 62};
  std::int32_t channel = 0;  // -C: chosen channel of the first input, from 0
  bool channelGiven = false;
  bool keepOtherChannels = false;  // -Ck<n>
  std::int32_t outputChannel = 0;
  bool outputChannelGiven = false;
  std::int32_t keptChannel = -1;
  // The channels of a raw input (-numC) where the chains are fewer: one channel of it read (-C).
  std::int32_t rawChannels = 0;
  // -numC 0 was given (a handle's command line reads it as one channel).
  bool zeroChannelsGiven = false;
  std::vector<FilterRequest> filterRequests[2];  // -F, -f in command-line order
  std::int32_t mixerFileGiven = 0;               // -G took a file word
  double newSampleRate = 0.0;                    // -H
  bool newSampleRateGiven = false;
  double stepSamples = 32.0;  // -I: fixed analysis step in samples
  double stepSeconds = 0.0;   // -I: fixed analysis step in seconds
  bool mlUnlock = true;       // the step is chosen automatically
  std::string stepFile;       // -I file word

  // Single-letter options M to y; arrays of two: first and second input or track.
  bool firstInputGiven = false;               // -S (without it the first input is "stdin")
  bool secondInputGiven = false;              // -s, -imem
  std::int32_t windowSamples[2] = {1024, 0};  // -M, -m: 0 when given in seconds
  double windowSeconds[2] = {0.0, 0.0};       // 0 when given in samples
  bool autoWindow[2] = {false, false};        // -Mauto, -mauto
  std::string autoWindowSpec[2];              // the word after -Mauto
  double inputRate[2] = {-1.0, -1.0};         // -R, -r; -1: none given
  bool inputRateGiven[2] = {false, false};
  bool stdpvInput[2] = {true, true};  // -U, -u clear it
  double inputProgressStep = 0.0;     // -t
  float outputProgressStep = 0.0f;    // -T
  double stepSamples2 = 32.0;         // -i
  double stepSeconds2 = 0.0;
  bool mlUnlock2 = true;
  std::string stepFile2;
  std::int32_t channel2 = 0;  // -c
  bool channelGiven2 = false;
  bool keepOtherChannels2 = false;
  std::int32_t fftSizeFromWindow[2] = {0, 0};     // -Np; -1 when -N gives an explicit size
  bool mlPreserveTransients[2] = {false, false};  // -P, -p
  std::string secondTransientsWord;               // the last -p word as given ("-p1"), if any
  bool analysisRequested2 = false;                // -a
  std::string analysisMethod2 = "fft";
  bool analysisMethodGiven2 = false;
  std::int32_t envelopeOrder2 = 30;
  double envelopeF0Track2 = -1.0;
  float envelopeSecond2 = 2.0f;
  bool envelopePlus2 = false;
  bool trueEnvelope2 = false;
  std::int32_t freezeValue2 = 30;
  std::string newfreezeText2;
  // Parameter files given to -x, -Y, -y, -q instead of a number; -X's (the adding file, which
  // spectral addition reads) also stands in mixerFileX.
  std::optional<std::string> mixerFileX, mixerFileSmallX, mixerFileY, mixerFileSmallY, mixerFileQ;
  // The mixing options given (-X, -x, -Y, -y, -q, -ps_cross, -cross_exp), in the order read.
  std::vector<std::string> mixingOptionsGiven;
  std::int32_t amplifierFileGiven = 0;  // -g took a parameter word

  // The output-format option -O.
  bool outputOptionGiven = false;  // some -O word occurred
  std::int32_t dataCode = 256;     // spectrum encoding of the first track's frames
  std::optional<std::string> dataOutputFileName;
  std::optional<std::string> dataOutputColumns;  // column list of the data output
  std::int32_t dataOutputIndexMin = 0;
  std::int32_t dataOutputIndexMax = -1;    // negative: none
  std::int32_t f0OutputMode = 1;           // 1 to 4
  std::int32_t transientOutputFormat = 0;  // 1 (-OT), 5 (-OTE), 2 (-OF)
  std::int32_t transientOutputSign = 1;    // 1 or -1 (-OF)
  bool dataOutputNFlagA = false;
  bool dataOutputNFlagB = false;
  bool dataOutputTFlag = false;
  bool glottisOutputGci = false;  // glottal closure marks in the glottis output
  bool vufDataOutput = false;     // -OV
  bool envelopeOutput = false;    // -OE, -OL
  bool lsfOutput = false;         // -OL
  std::int32_t lsfOrder = 44;
  std::int32_t lsfMethod = 1;           // 1 direct, 2 Newton's method
  bool soundFormatGiven = false;        // -Os
  std::int32_t soundSampleInteger = 1;  // 1 integer samples, 0 floating point

  // Settled after the last word.
  bool posStepOutput = false;       // position steps with synthesis or frame output
  std::int32_t dataCode2 = 256;     // spectrum encoding of the second track's frames
  std::int32_t mTransposeMode = 0;  // 0 resampling, 1 automatic, 2 spectral domain
  std::int32_t maxWindowSamples[2] = {0, 0};
  double maxWindowSeconds[2] = {0.0, 0.0};
  bool dataFrameTransposition = false;
  bool analysedInput[2] = {true, true};  // cleared by the checks for a track without analysis
  bool stdpv = true;  // copy of the first input's standard mode  // transposition requested with
                      // frame output
  // Voiced/unvoiced frequency kept as analysed; and whether a full-frame file set it.
  bool mlKeepVuf = false;
  bool mlKeepVufFromFile = false;
};

}  // namespace trv_2_99_115
