#pragma once

#include <optional>
#include <string>

namespace trv_2_99_115 {

// The marks that the option handlers of one readCommandLine call leave for the settings derived
// after the last word. Local to one call; cleared before the first word.
struct ReadingState {
  enum class EnvScal { kNone, kScale, kNoScale };

  int wordIndex = 1;
  // -avsfac, -avalpha, -avbeta, -avrelax, -avdet: the last value word of each (owned copies).
  std::optional<std::string> avsfac, avalpha, avbeta, avrelax, avdet;
  int avgamma = 1;
  EnvScal envscalChoice = EnvScal::kNone;
  bool envelopeMethodTrack1 = false;
  bool envelopeMethodTrack2 = false;
  bool windowCurveGivenTrack1 = false;
  bool windowCurveGivenTrack2 = false;
  int preserveTransientsChoice1 = 0;
  int preserveTransientsChoice2 = 0;
  int transmoValue = 0;
  bool dilationGiven = false;
  bool transncGiven = false;
  bool fftSizeGivenTrack1 = false;
  bool fftSizeGivenTrack2 = false;
  bool envpGivenTrack1 = false;
  bool envpGivenTrack2 = false;
};

}  // namespace trv_2_99_115
