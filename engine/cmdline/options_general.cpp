// General, input/output and run-control options.
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "engine/cmdline/leccmd.h"
#include "engine/cmdline/long_options.h"
#include "engine/cmdline/number_words.h"
#include "engine/cmdline/option_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "platform/processor_count.h"

namespace trv_2_99_115 {
namespace {

[[noreturn]] void badDupSpec(const char* list) {
  throwReaderError(formatString(getMessage("leccmd:baddupspec"), list));
}

// -dup: entries a[,b[,c]] separated by "/" or ";", read in the classic locale. An entry with a
// gain b <= 0 is read and dropped.
void readDuplicates(const char* list, ReaderSettings& settings) {
  std::istringstream in(list);
  in.imbue(std::locale::classic());
  in >> std::ws;
  auto atEnd = [&in] { return in.peek() == std::char_traits<char>::eof(); };
  while (!atEnd()) {
    float a = 0.0f, b = 1.0f, c = 0.0f;
    if (!(in >> a)) badDupSpec(list);
    in >> std::ws;
    char separator = '/';
    if (!atEnd()) {
      in.get(separator);
      in >> std::ws;
      if (separator == ',') {
        if (!(in >> b)) badDupSpec(list);
        in >> std::ws;
        separator = '/';
        if (!atEnd()) {
          in.get(separator);
          in >> std::ws;
          if (separator == ',') {
            if (!(in >> c)) badDupSpec(list);
            in >> std::ws;
            separator = '/';
            if (!atEnd()) {
              in.get(separator);
              in >> std::ws;
            }
          }
        }
      }
    }
    if (b > 0.0f) {
      settings.dup.push_back(a);
      settings.dupGain.push_back(b);
      settings.dupValue3.push_back(c);
    }
    if (separator != '/' && separator != ';') badDupSpec(list);
  }
}

double synthSkipDefault(double oversamp) {
  const double skip = 1.33 * oversamp;
  return skip >= 6.0 ? skip : 6.0;
}

// -oversamp A[/As][,[Y][/Ys][,K]].
void readOversampling(const char* word, P_handle& h) {
  ReaderSettings& r = h.reader;
  const double oversamp = numberPart<double>(word, "/,");
  if (!(oversamp >= 2.0 && oversamp <= 64.0001)) throwRangeF(2, 64, "-oversamp", oversamp);
  h.oversampling = oversamp;
  const char* pos = word;
  if (const char* slash = std::strchr(word, '/')) {
    r.oversampStartup = numberPart<double>(slash + 1, "/,");
    if (r.oversampStartup > oversamp)
      throwReaderError(
          "refuse to set analyzer oversampling for startup larger than standard analyzer "
          "oversampling");
    pos = slash + 1;
  } else {
    r.oversampStartup = oversamp;
  }
  const char* comma = std::strchr(pos, ',');
  if (comma == nullptr) {
    r.oversampSynth = oversamp;
    r.oversampSynthStartup =
        r.oversampStartup >= 0 ? oversamp * (r.oversampStartup / oversamp) : oversamp;
    r.oversampSynthSkip = synthSkipDefault(oversamp);
    return;
  }
  pos = comma + 1;
  if (*pos == ',' || *pos == '/') {
    r.oversampSynth = oversamp;
  } else {
    r.oversampSynth = numberPart<double>(pos, "/,");
    if (!(r.oversampSynth >= 1.5 && r.oversampSynth <= 64.0001))
      throwRangeF(1.5, 64, "-oversamp x,minsynt,x", r.oversampSynth);
    if (r.oversampSynth > oversamp)
      throwReaderError("refused to set synthesizer oversampling larger than analyzer oversampling");
  }
  if (const char* slash = std::strchr(pos, '/')) {
    pos = slash + 1;
    r.oversampSynthStartup = numberPart<double>(pos, "/,");
    if (r.oversampSynthStartup > r.oversampSynth)
      throwReaderError(
          "refuse to set synthesizer oversampling for startup larger than standard  "
          "synthesizer oversampling");
  } else {
    r.oversampSynthStartup =
        r.oversampStartup >= 0 ? r.oversampStartup / oversamp * r.oversampSynth : r.oversampSynth;
  }
  if (const char* next = std::strchr(pos, ',')) {
    r.oversampSynthSkip = numberPart<double>(next + 1, "/,");
    if (!(r.oversampSynthSkip >= 3.0 && r.oversampSynthSkip <= 64.00001))
      throwRangeF(3, 64, "-oversamp x,syntskip", r.oversampSynthSkip);
  } else {
    r.oversampSynthSkip = synthSkipDefault(oversamp);
  }
}

// Cuts the values after the pattern's first "=" at every "," into `values`, then cuts the
// pattern before its "=".
void splitPatternValues(std::string& pattern, std::vector<std::string>& values) {
  const std::size_t equal = pattern.find('=');
  if (equal == std::string::npos) return;
  const std::string rest = pattern.substr(equal + 1);
  std::size_t start = 0;
  for (std::size_t comma = rest.find(','); comma != std::string::npos;
       comma = rest.find(',', start)) {
    values.push_back(rest.substr(start, comma - start));
    start = comma + 1;
  }
  if (start < rest.size()) values.push_back(rest.substr(start));
  pattern.erase(equal);
}

}  // namespace

bool readGeneralOption(OptionContext& c, const char* name) {
  P_handle& h = c.handle;
  ReaderSettings& r = h.reader;
  if (sameOption(name, "-ns")) {
    r.ns[0] = r.ns[1] = true;
  } else if (sameOption(name, "-dup")) {
    readDuplicates(c.valueNoDash(name), r);
  } else if (sameOption(name, "-logfile")) {
    // The early pass switched the error file; the file name is stepped over here.
    c.value(name);
  } else if (sameOption(name, "-numC")) {
    const int n = wordToInt(c.value(name));
    if (n < 0 || n > kMaxChannels) throwRangeD(0, kMaxChannels, name, n);
    h.numChannels = n;
    r.zeroChannelsGiven = n == 0;
  } else if (sameOption(name, "-info")) {
    h.output[0].info = wordToInt(c.value(name)) != 0;
  } else if (sameOption(name, "-meta")) {
    h.output[0].meta = wordToInt(c.value(name)) != 0;
  } else if (sameOption(name, "-isdata")) {
    const char* next = c.peek();
    if (next == nullptr || (next[0] != 'S' && next[0] != 's'))
      throwReaderError(formatString("%s", getMessage("leccmd:isdataerror")));
    c.take();
    h.dataInput[next[0] == 'S' ? 0 : 1] = true;
  } else if (sameOption(name, "-ramp")) {
    r.ramp = true;
  } else if (sameOption(name, "-resW")) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("leccmd:reswindow"));
  } else if (sameOption(name, "-resM")) {
    h.synthesis.resM = wordToDouble(c.value(name));
  } else if (sameOption(name, "-resS")) {
    // Refused as it is read, whether a resampler is built or not.
    const double v = wordToDouble(c.value(name));
    if (!(v > 8.0 && v <= kMaxStopBandAttenuation)) {
      throwReaderError(
          formatString(getMessage("resampler:stopattrange"), v, kMaxStopBandAttenuation));
    }
    h.synthesis.resS = v;
  } else if (sameOption(name, "-nvec")) {
    // Only switches code paths off: the probed values stay the upper limit.
    h.applyVectorOption(wordToInt(c.value(name)));
  } else if (sameOption(name, "-oversamp")) {
    readOversampling(c.value(name), h);
  } else if (sameOption(name, "-parover")) {
    const int n = wordToInt(c.value(name));
    if (n < 1 || n > 128) throwRangeD(1, 128, name, n);
    h.input[0].parOver = h.input[1].parOver = n;
  } else if (sameOption(name, "-filterFreqLimFac")) {
    // The value is stored without a trace line (one named the setting by the program's inside,
    // on standard error whatever -quiet said).
    const float f = wordToFloat(c.value(name));
    h.filterFreqLimFac = f;
    if (f < -2.0f) throwRangeF(-2, 10000000000.0, name, f);
  } else if (sameOption(name, "-norm")) {
    h.output[0].normalise[0] = 1;
    r.normLevel = 0.0f;
    const char* next = c.peek();
    if (next != nullptr && std::strspn(next, "0123456789.") == std::strlen(next))
      r.normLevel = wordToFloat(c.take());
  } else if (sameOption(name, "-psn")) {
    printUsage(c.programName(), c.word());
    return true;
  } else if (sameOption(name, "-xp_pipe") || sameOption(name, "-quiet")) {
    // Acted on by the early pass.
  } else if (sameOption(name, "-inplace")) {
    h.output[0].inPlace = 1;
  } else if (sameOption(name, "-mixlist")) {
    const std::string list = c.value(name);
    const std::size_t comma = list.find(',');
    if (comma == std::string::npos) {
      r.mixlist[0] = list;
    } else {
      r.mixlist[0] = list.substr(0, comma);
      r.mixlist[1] = list.substr(comma + 1);
    }
  } else if (sameOption(name, "-mt")) {
    const char* next = c.peek();
    if (next != nullptr && isAllDigits(next))
      h.synthesis.threadLimit = wordToInt(c.take());
    else
      h.synthesis.threadLimit = platform::logicalProcessorCount();
  } else if (sameOption(name, "-nmt")) {
    h.synthesis.threadLimit = 1;
  } else if (sameOption(name, "-syntr")) {
    h.analysis[0].synthesisOfTransients = true;
  } else if (sameOption(name, "-synsub")) {
    const int n = wordToInt(c.value(name));
    if (n < 0 || n > 100) throwRangeD(0, 100, name, n);
    h.synthesis.synSub = n;
  } else if (sameOption(name, "-memfft")) {
    h.memInputKind = 2;
  } else if (sameOption(name, "-memfullfft")) {
    h.memInputKind = 1;
  } else if (sameOption(name, "-memana")) {
    h.memInputKind = 3;
    h.dataInput[0] = true;
  } else if (sameOption(name, "-filepat")) {
    std::string first = c.value(name);
    std::string second;
    const std::size_t sep = first.find("::");
    if (sep != std::string::npos) {
      second = first.substr(sep + 2);
      if (sep > 0) first.erase(sep);
    }
    splitPatternValues(first, h.input[0].filePatterns);
    splitPatternValues(second, h.input[1].filePatterns);
    h.input[0].filePattern = first;
    h.input[1].filePattern = second;
  } else if (sameOption(name, "-ofilepat")) {
    std::string pattern = c.value(name);
    splitPatternValues(pattern, h.output[0].filePatterns);
    r.ofilepat = pattern;
  } else if (sameOption(name, "-winn")) {
    const int n = wordToInt(c.value(name));
    if (n < 1 || n > kMaxWindowSteps) throwRangeD(1, kMaxWindowSteps, name, n);
    h.numWindowSizes[0] = h.numWindowSizes[1] = n;
  }
  return false;
}

}  // namespace trv_2_99_115
