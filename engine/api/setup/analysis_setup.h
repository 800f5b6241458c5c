#pragma once

#include <vector>

#include "engine/api/setup/arg_list.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/public/trv_setup.h"

namespace trv_2_99_115 {

// Working rate of an analysis with band limit F at host rate R: above 2.5 F the rate becomes
// 2.2 F behind a resampling front end and the window shrinks with it.
struct AnalysisRate {
  bool frontEnd = false;
  int frontEndBlock = 0;
  int rate = 0;
  int window = 0;
  double bandLimit = 0.0;  // the band limit that chose the rate
};
AnalysisRate analysisRate(int rate, int windowSize, double bandLimit);

struct AnalysisPlan {
  AnalysisRate rate;
  ArgList args;
};

AnalysisPlan transdetectPlan(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                             double oversampling, double tdThresh, double tdG, double tdMinRen,
                             double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
                             int tdInt, int tdEvStre, double tdMinA);
AnalysisPlan pitchPercPlan(int channels, int windowSize, int fftSize, int sampleRate,
                           double oversampling, double tdThresh, double tdG, double tdMinRen,
                           double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
                           int tdInt, int tdEvStre, double f0Min, double f0Max, double dValue,
                           double tdRelaxTo);
// The f0p specification of the extended pitch analysis; throws TRVError beyond 512 characters.
std::string pitchPercSpec(double f0Min, double f0Max, double maxFreq, double dValue,
                          double offValue, const std::vector<double>& partialFreqs,
                          const std::vector<double>& partialWeights, double bValue, double cmValue);
AnalysisPlan pitchPercPlan2(int channels, int windowSize, int fftSize, int sampleRate,
                            double oversampling, double tdThresh, double tdG, double tdMinRen,
                            double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
                            int tdInt, int tdEvStre, double tdHoff, double tdHis, double tdEvExp,
                            double tdDurFac, double f0Min, double f0Max, double maxFreq,
                            double dValue, double offValue, double tdRelaxTo,
                            const std::vector<double>& partialFreqs,
                            const std::vector<double>& partialWeights, double bValue,
                            double cmValue);
AnalysisPlan f0EstimatePlan(int channels, int windowSize, int fftSize, int sampleRate,
                            double oversampling, int windowType, double f0Min, double f0Max,
                            double maxFreq, double snValue, double mValue, double eValue,
                            double cgnValue);

}  // namespace trv_2_99_115
