#pragma once

#include <cstdio>

#include "engine/filters/filtre-gabarit.h"

namespace trv_2_99_115 {

// The break-point filter (kind 515, "breakpt"): its parameter file gives, at successive times,
// points of frequency with a level in dB, a phase, or both (text, or binary after the magic
// "BPBINARY"); each frame's points become a template frame on the bins, which the template
// filter interpolates in time and applies. With "-transp" the file begins with a transparent
// level, and bins whose template amplitude equals it are left untouched.
class Breakpt_Filtre : public Gabarit_Filtre {
 public:
  using Gabarit_Filtre::Gabarit_Filtre;
  ~Breakpt_Filtre() override;
  void printInfo() override;
  int fct_read() override;
  bool do_fseek(long pos, double time) override;
  long do_ftell() override;
  void add_index(long pos, double time) override;
  bool transparentBin(int k) const override;

  float transparentLevel = 1.0f;  // linear amplitude
  std::FILE* stream = nullptr;    // the parameter file, opened by the first read
  int fileFormat = -1;            // 0 text, 1 binary
  int pointLayout = -1;           // 0 level, 1 phase, 2 level and phase

 private:
  void openStream();
  // The stream's position for messages.
  int position() const;
  [[noreturn]] void formatError(const char* key) const;
  // The next number (text: after white space), or false at the end of the file; a number that
  // cannot be read ends the run with "filtre-breakpt:fileformaterror".
  bool readDouble(double& value, bool endAllowed);
  void refuseControl(int c) const;
  bool readInt(int& value);
  void skipComments();
  void endOfLine();
};

}  // namespace trv_2_99_115
