#include "engine/filters/filtre-breakpt.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/filters/filter_factories.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

Breakpt_Filtre::~Breakpt_Filtre() {
  if (stream != nullptr) std::fclose(stream);
}

void Breakpt_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-breakpt:moduletype"));
  Module_Filtre_Mode::printInfo();
  printParameter(getMessage("filtre-para:extrapolate"), extrapolate ? "yes" : "no");
  printParameter(getMessage("filtre-para:transparent"), transparent ? "yes" : "no");
}

int Breakpt_Filtre::position() const {
  return stream != nullptr ? static_cast<int>(std::ftell(stream)) : 0;
}

void Breakpt_Filtre::formatError(const char* key) const {
  // A text file is named with its line as well.
  if (fileFormat == 0 && std::strcmp(key, "filtre-breakpt:fileformaterror") == 0) {
    fatalMessage(getMessage("filtre-breakpt:textformaterror"), paramName(), lineOfLastRead(stream),
                 position());
  }
  fatalMessage(getMessage(key), paramName(), position());
}

void Breakpt_Filtre::skipComments() {
  for (;;) {
    int c = std::fgetc(stream);
    if (c != '#') {
      if (c != EOF) std::ungetc(c, stream);
      return;
    }
    while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(stream);
    while (c == '\n' || c == '\r') c = std::fgetc(stream);
    if (c != EOF) std::ungetc(c, stream);
  }
}

namespace {

// Blanks, tabs and line ends separate the numbers of a text file.
bool isSeparator(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

void Breakpt_Filtre::refuseControl(int c) const {
  // A vertical tab, a form feed or another control character separates nothing and is no part
  // of a number: named with its line, as the text cannot show it.
  std::string what;
  if (const char* key = refusedLineBytes(std::string(1, static_cast<char>(c)), what)) {
    fatalMessage(getMessage(key), paramName(), lineOfLastRead(stream), what.c_str());
  }
}

bool Breakpt_Filtre::readDouble(double& value, bool endAllowed) {
  if (fileFormat == 1) {
    float v = 0.0f;
    if (std::fread(&v, sizeof v, 1, stream) != 1) {
      if (endAllowed && std::feof(stream)) return false;
      formatError("filtre-breakpt:fileformaterror");
    }
    value = v;
  } else {
    int c = std::fgetc(stream);
    while (c != EOF && isSeparator(c)) c = std::fgetc(stream);
    if (c == EOF) {
      if (endAllowed) return false;
      formatError("filtre-breakpt:fileformaterror");
    }
    std::string token;
    while (c != EOF && !isSeparator(c) && token.size() <= 64) {
      if (c != 0) refuseControl(c);
      token.push_back(static_cast<char>(c));
      c = std::fgetc(stream);
    }
    if (c != EOF) std::ungetc(c, stream);
    // A byte-order mark is named as such: it is invisible where the line is shown.
    if (token.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      fatalMessage(getMessage("general:paramfilebom"), paramName(), lineOfLastRead(stream));
    }
    const char* begin = token.c_str();
    const char* end = begin + token.size();
    // One sign at most: "+-6" is no number.
    if (*begin == '+' && begin[1] != '-') ++begin;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end)
      formatError("filtre-breakpt:fileformaterror");
  }
  // A value that is not finite cannot place or scale a point.
  if (!std::isfinite(value)) formatError("filtre-breakpt:fileformaterror");
  return true;
}

bool Breakpt_Filtre::readInt(int& value) {
  if (fileFormat == 1) {
    std::int32_t v = 0;
    if (std::fread(&v, sizeof v, 1, stream) != 1) formatError("filtre-breakpt:fileformaterror");
    value = v;
    return true;
  }
  double d = 0.0;
  readDouble(d, false);
  if (d != std::floor(d) || std::fabs(d) > 2.0e9) formatError("filtre-breakpt:fileformaterror");
  value = static_cast<int>(d);
  return true;
}

void Breakpt_Filtre::endOfLine() {
  int c = std::fgetc(stream);
  while (c == ' ' || c == '\t') c = std::fgetc(stream);
  if (c == '#') {
    while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(stream);
  } else if (c != '\n' && c != '\r' && c != EOF) {
    if (c != 0) refuseControl(c);
    // A word after the frame's last point is refused, naming it and its line.
    std::string word;
    while (c != EOF && !std::isspace(c) && word.size() < 64) {
      word.push_back(c >= 32 && c < 127 ? static_cast<char>(c) : '?');
      c = std::fgetc(stream);
    }
    fatalMessage(getMessage("filtre-breakpt:textextra"), paramName(), lineOfLastRead(stream),
                 word.c_str());
  }
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::fgetc(stream);
  if (c != EOF) std::ungetc(c, stream);
}

void Breakpt_Filtre::openStream() {
  // The file the module opened is the one read (a pipe gives its bytes once).
  if (stream == nullptr) {
    stream = paramFile;
    paramFile = nullptr;
  }
  if (paramFile != nullptr) {
    std::fclose(paramFile);
    paramFile = nullptr;
  }
  if (stream == nullptr) stream = openParamFile(paramName(), true);
  if (!isPipe(stream)) std::rewind(stream);
  // The form is told from the first byte, which goes back into the stream (a pipe cannot be
  // read again from its start): no text file begins with the 'B' of the binary form's magic.
  const int first = std::fgetc(stream);
  bool binary = false;
  if (first == 'B') {
    char magic[7];
    binary = std::fread(magic, 1, sizeof magic, stream) == sizeof magic &&
             std::memcmp(magic, "PBINARY", 7) == 0;
    if (!binary) formatError("filtre-breakpt:fileformaterror");
  } else if (first != EOF) {
    std::ungetc(first, stream);
  }
  fileFormat = binary ? 1 : 0;
  if (!binary) skipComments();
  if (transparent) {
    double level = 0.0;
    if (!readDouble(level, false)) formatError("filtre-breakpt:fileformaterror");
    transparentLevel = static_cast<float>(std::pow(10.0, 0.05 * level));
    if (!std::isfinite(transparentLevel))
      fatalMessage(getMessage("filtre-breakpt:badlevel"), paramName(), level, 0.0);
  }
}

int Breakpt_Filtre::fct_read() {
  if (fileFormat < 0) openStream();
  if (fileFormat == 0) skipComments();
  double time = 0.0;
  if (!readDouble(time, true)) return -1;
  nextParamTime = time;
  if (time < curParamTime) fatalMessage(getMessage("general:badtimeorder"), paramName());
  int layout = 0;
  int count = 0;
  readInt(layout);
  readInt(count);
  if (pointLayout >= 0 && layout != pointLayout) formatError("filtre-breakpt:fileformaterrormc");
  if (count < 1) fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-breakpt:nopoints"));
  if (layout < 0 || layout > 2)
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-breakpt:fileformat"));
  pointLayout = layout;
  std::vector<GabaritPoint> points;
  try {
    // The points grow with the values actually read, whatever count the frame announces.
    points.reserve(static_cast<std::size_t>(std::min(count, 65536)) + 2);
    points.push_back({});
    for (int i = 0; i < count; ++i) {
      double f = 0.0;
      double a = 0.0;
      double p = 0.0;
      readDouble(f, false);
      if (layout != 1) readDouble(a, false);
      if (layout != 0) readDouble(p, false);
      GabaritPoint g;
      g.freq = f;
      g.amp = layout == 1 ? 1.0f : static_cast<float>(std::pow(10.0, 0.05 * a));
      // A level beyond a float's range would be an infinite gain, silencing the output.
      if (!std::isfinite(g.amp))
        fatalMessage(getMessage("filtre-breakpt:badlevel"), paramName(), a, f);
      g.phase = static_cast<float>(p);
      points.push_back(g);
    }
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-breakpt:allocerror"));
  }
  phaseOptional = layout == 0;
  if (fileFormat == 0) endOfLine();
  // End points at 0 Hz and at the Nyquist frequency.
  std::size_t first = 1;
  if (points[1].freq != 0.0) {
    points[0] = {0.0, points[1].amp, points[1].phase};
    first = 0;
  }
  if (points.back().freq < nyquist)
    points.push_back({nyquist, points.back().amp, points.back().phase});
  resampleTemplate(points.data() + first, static_cast<int>(points.size() - first), *next,
                   static_cast<float>(nyquist), nBins);
  computePhaseStep();
  return 1;
}

bool Breakpt_Filtre::do_fseek(long pos, double /*time*/) {
  if (stream == nullptr) return true;  // the first read starts at the beginning anyway
  if (pos <= 0) {
    // The start: the form, the magic word and the transparent level are read again.
    fileFormat = -1;
    return true;
  }
  return std::fseek(stream, pos, SEEK_SET) == 0;
}

long Breakpt_Filtre::do_ftell() {
  if (stream == nullptr || std::ferror(stream)) return 0;
  return std::ftell(stream);
}

void Breakpt_Filtre::add_index(long pos, double time) {
  posIndex.push_back({pos, time});
}

bool Breakpt_Filtre::transparentBin(int k) const {
  if (!transparent) return false;
  const float t = interpolated->amp(k);
  return std::fabs(t - transparentLevel) < transparentLevel * 1e-6f;
}

Module* new_filtre_breakpt(FilterRequest* request, std::vector<float>* sharedTemplate,
                           std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                           bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  try {
    std::string kind = request->kind;
    bool noex = false;
    bool transp = false;
    removeKeyword(kind, "-noex", noex);
    removeKeyword(kind, "-transp", transp);
    auto* f = new Breakpt_Filtre(request->parameter.c_str(), sharedTemplate, sharedPhaseFlag, apply,
                                 combine, false, mayGoBack, handle, !noex, transp, channel,
                                 inputIndex, 515);
    f->mName = "breakpt filter module";
    return f;
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-breakpt:allocerror"));
  }
}

}  // namespace trv_2_99_115
