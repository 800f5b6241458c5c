#include "engine/io/mix_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/io/canal_sndio.h"
#include "engine/util/lib-sf.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

// The longest line of a mix file (the help names it): a file without line ends, or one that
// never ends, costs no more than one such line.
constexpr std::size_t kMixLineLimit = 1 << 20;

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string trim(const std::string& s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// A whole, finite number in the C locale (an optional leading "+").
bool wholeNumber(const std::string& token, double& value) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (first < last && *first == '+') {
    ++first;
    if (first < last && (*first == '+' || *first == '-')) return false;
  }
  if (first == last) return false;
  const auto [stop, error] = std::from_chars(first, last, value, std::chars_format::general);
  return error == std::errc() && stop == last && std::isfinite(value);
}

bool wholeInteger(const std::string& token, long long& value) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (first < last && *first == '+') ++first;
  if (first == last) return false;
  const auto [stop, error] = std::from_chars(first, last, value);
  return error == std::errc() && stop == last;
}

}  // namespace

bool MixFileEntry::open() {
  noteInputFile(path);
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return false;
  reader = std::make_unique<readsnd::FileObj>(file, info);
  return true;
}

bool MixFileEntry::empty() const {
  for (const auto& c : channels) {
    if (!c.empty()) return false;
  }
  return true;
}

void expandFilePattern(MixList& list, const std::string& soundName, const std::string& pattern,
                       const std::vector<std::string>& values, int& channels) {
  for (std::size_t i = 1; i < values.size(); ++i) {
    const std::string working = replacePattern(soundName, pattern, values[i]);
    list.emplace_back();
    MixFileEntry& e = list.back();
    resolveSoundPath(working.c_str(), e.path);
    if (!e.open()) {
      throw ParameterError(
          "icanal::\n", formatString(getMessage("icanal:mixfileopenerror"), working.c_str()), -1);
    }
    const int k = e.reader->mInfo.channels;
    e.channels.resize(static_cast<std::size_t>(channels + k));
    for (int j = 0; j < k; ++j) {
      e.channels[static_cast<std::size_t>(channels + j)].push_back(MixElement{j, 0, 1.0f});
    }
    channels += k;
  }
}

bool parseMixGroup(const std::string& text, double sampleRate, MixGroup& group,
                   std::string& error) {
  group = MixGroup();
  const std::size_t firstSlash = text.find('/');
  // Before the first slash: the output channel alone (none at all gives channel 0, refused by
  // the caller).
  const std::string head = trim(text.substr(0, firstSlash));
  if (head.empty()) {
    group.output = 0;
  } else {
    long long o = 0;
    if (!wholeInteger(head, o) || o < 0) {
      error = "output channel";
      return false;
    }
    group.output = o > kMaxMixChannel ? kMaxMixChannel + 1 : static_cast<int>(o);
  }
  float gain = 1.0f;
  std::size_t pos = firstSlash;
  while (pos != std::string::npos) {
    const std::size_t next = text.find('/', pos + 1);
    const std::string item =
        text.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    pos = next;
    const std::size_t c1 = item.find(',');
    double time = 0.0;
    if (c1 == std::string::npos) {
      // A time without a channel adds nothing; it is a number all the same.
      if (!wholeNumber(trim(item), time)) {
        error = "time";
        return false;
      }
      continue;
    }
    if (!wholeNumber(trim(item.substr(0, c1)), time)) {
      error = "time";
      return false;
    }
    const std::size_t c2 = item.find(',', c1 + 1);
    long long channel = 0;
    if (!wholeInteger(
            trim(item.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1)),
            channel) ||
        channel < 1 || channel > kMaxMixChannel) {
      error = "source channel";
      return false;
    }
    if (c2 != std::string::npos) {
      double g = 0.0;
      // A gain beyond the range of a float would be an infinity, silencing the whole output.
      if (!wholeNumber(trim(item.substr(c2 + 1)), g) ||
          !(std::fabs(g) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        error = "gain";
        return false;
      }
      gain = static_cast<float>(g);
    }
    const double offset = std::nearbyint(time * sampleRate);
    if (!(std::fabs(offset) < 4.0e18)) {
      error = "time";
      return false;
    }
    group.sources.push_back(
        MixElement{static_cast<int>(channel - 1), static_cast<std::int64_t>(offset), gain});
  }
  return true;
}

void openMixSources(MixList& list, const std::string& name) {
  for (MixFileEntry& entry : list) {
    if (entry.listLine > 0 && !entry.isOpen() && !entry.open()) {
      fatalMessage(getMessage("icanal:mixsourceopenerror"), name.c_str(), entry.listLine,
                   entry.path.c_str());
    }
  }
}

int readMixFile(MixList& list, const std::string& name, double sampleRate, int mainChannels) {
  std::FILE* file = openParamFile(name.c_str(), false);
  if (file == nullptr) {
    fatalMessage(getMessage("icanal:mixfileopenerror"), name.c_str());
  }
  int highest = 0;
  std::string line;
  int lineNumber = 0;
  auto fail = [&](const char* key, auto... args) {
    std::fclose(file);
    fatalMessage(getMessage(key), name.c_str(), lineNumber, args...);
  };
  // A longer line than the limit is refused, naming the limit.
  auto readLine = [&]() {
    line.clear();
    int c = 0;
    bool any = false;
    ++lineNumber;
    while ((c = std::fgetc(file)) != EOF) {
      any = true;
      if (c == '\n') break;
      if (c == '\r') {
        // A carriage return ends a line, with the line feed after it when there is one.
        const int next = std::fgetc(file);
        if (next != '\n' && next != EOF) std::ungetc(next, file);
        break;
      }
      // A zero byte makes no text: refused here, not read as the end of the line's text.
      if (c == '\0') fail("icanal:mixfilezero");
      if (line.size() == kMixLineLimit) {
        fail("icanal:mixfilelongline", static_cast<int>(kMixLineLimit));
      }
      line.push_back(static_cast<char>(c));
    }
    return any;
  };
  auto skippable = [](const std::string& l) {
    const std::string t = trim(l);
    return t.empty() || t[0] == '#';
  };
  // A byte-order mark or a control character hides in the text a refusal would show: named.
  auto checkBytes = [&]() {
    std::string what;
    if (const char* key = refusedLineBytes(line, what)) {
      if (what.empty()) fail(key);
      fail(key, what.c_str());
    }
  };
  bool pending = false;  // `line` already holds the next file line
  for (;;) {
    if (!pending) {
      bool got = false;
      while ((got = readLine()) && skippable(line)) {
      }
      if (!got) break;
    }
    pending = false;
    checkBytes();
    list.emplace_back();
    MixFileEntry& entry = list.back();
    const std::string t = trim(line);
    if (t[0] == '"') {
      const std::size_t close = t.find('"', 1);
      if (close == std::string::npos) fail("icanal:mixfilereaderror", line.c_str());
      entry.path = t.substr(1, close - 1);
    } else {
      entry.path = t;
    }
    entry.listLine = lineNumber;
    // Read later than the outputs are made: noted now.
    noteInputFile(entry.path);
    for (;;) {
      if (!readLine()) break;
      if (skippable(line)) continue;
      checkBytes();
      if (line.find('[') == std::string::npos) {
        pending = true;
        break;
      }
      std::size_t from = 0;
      for (;;) {
        // Between the groups only blanks; a # starts a comment to the end of the line. Any
        // other word is refused, never passed over.
        std::size_t open = line.find('[', from);
        const std::size_t comment = line.find('#', from);
        if (comment < open) open = std::string::npos;
        const std::size_t end = std::min(open, comment);
        const std::string between =
            trim(line.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (!between.empty()) fail("icanal:mixfilereaderror", line.c_str());
        if (open == std::string::npos) break;
        const std::size_t close = line.find(']', open);
        if (close == std::string::npos) fail("icanal:mixfilereaderror", line.c_str());
        from = close + 1;
        MixGroup group;
        std::string what;
        if (!parseMixGroup(line.substr(open + 1, close - open - 1), sampleRate, group, what)) {
          fail("icanal:mixfilereaderror", line.c_str());
        }
        if (group.output < 1 || group.output > kMaxMixChannel) {
          fail("icanal:mixfilechannelrange", group.output,
               group.sources.empty() ? 0 : group.sources.front().sourceChannel + 1);
        }
        if (entry.channels.size() < static_cast<std::size_t>(group.output)) {
          entry.channels.resize(static_cast<std::size_t>(group.output));
        }
        highest = std::max(highest, group.output);
        for (const MixElement& s : group.sources) {
          if (s.sourceChannel >= mainChannels) {
            fail("icanal:mixfilechannelrange", group.output, s.sourceChannel + 1);
          }
          entry.channels[static_cast<std::size_t>(group.output - 1)].push_back(s);
        }
      }
    }
    if (!pending && std::feof(file)) break;
  }
  // A list without a sound would run as if no list were given, without a word.
  std::fclose(file);
  if (list.empty()) fatalMessage(getMessage("icanal:mixfileempty"), name.c_str());
  return highest;
}

}  // namespace trv_2_99_115
