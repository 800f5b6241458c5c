#pragma once

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "engine/util/module_kind_codes.h"

namespace trv_2_99_115 {

// ---- Parameter and break-point files -----------------------------------------------------------
//
// A relative name that does not begin with "./" or "../" is looked up in the directory that the
// environment variable TRVPARAMS names (read on every call; an empty value counts as set): the
// path is that value, "/" and the name. Other names are used as they are. A file that cannot be
// opened ends the run (KernelExit through fatalMessage with "util:bpopenerror" and the path).

// The path under which the parameter file `name` is opened.
std::string parameterFilePath(const char* name);

// Opens `stream` (not yet open) on the parameter file for reading, binary when asked, with its
// state cleared and its locale the classic one, so that numbers always read with a period as the
// decimal point. A null or empty name leaves the stream untouched.
void openParamStream(const char* name, std::ifstream& stream, bool binary);

// Opens the parameter file with mode "rb" or "r"; the caller closes it. Null for a null name; an
// empty name ends the run with "util:bpopenerror_empty".
std::FILE* openParamFile(const char* name, bool binary);

// Closes a parameter file when its reading ends, also through a fatal error.
struct ParamFileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using ParamFilePtr = std::unique_ptr<std::FILE, ParamFileCloser>;

// ---- Module kind codes --------------------------------------------------------------------------

// The kind code of a module kind name as written on the command line; option words such as
// "-noex" inside the names of some kinds are ignored. kUnknownModuleKind when not recognised.
int parseModuleKind(const std::string& name);

// Mask types of the spectral-mask analysis: bits for amplitude, frequency and weight.
constexpr int kMaskAmplitude = 1;
constexpr int kMaskFrequency = 2;
constexpr int kMaskWeight = 4;
constexpr int kMaskAll = 6;  // frequency and weight
constexpr int kMaskInvalid = 8;

// "amp" 1, "freq" 2, "weight" 4, "all" 6; anything else (null included) kMaskInvalid.
int parseMaskType(const char* name);

// ---- Names of encodings
// --------------------------------------------------------------------------

// Fixed English names of the data encodings 0 to 7; the text of "util:invalid" otherwise.
const char* dataEncodingName(unsigned code);
// The message text naming the spectrum encoding in bits 8 to 12 of `flags` (exactly one of 0x100,
// 0x200, 0x400, 0x800); the text of "util:invalid" for any other value.
const char* spectrumEncodingName(unsigned flags);

// Tremolo shapes: "sinus" 0, "carre" 1, "scie" 2, "triangle" 3. Any other name warns with
// "ampli:badtremtype" and gives 0.
int parseTremoloShape(const char* name);

// User CPU time of the whole process in seconds.
double getCpuTime();

// ---- Text parameter files ----------------------------------------------------------------------

// The next line of a text parameter file that is neither blank (blanks and tabs only) nor a
// comment ('#' in the first column, any bytes after it), without its line end; null at the end of
// the file. A line ends at a line feed, a carriage return, both, or the end of the file; a run of
// blanks and tabs reads as one blank. A line longer than 2047 characters so, one holding a zero
// byte, one that begins with a byte-order mark, and one that is no comment holding another
// control character (a vertical tab, a form feed: no word separator) end the run
// ("general:paramfilelong", "general:paramfilezero", "general:paramfilebom",
// "general:paramfilecontrol" naming the file and the line when openParamFile opened it, else
// "general:nomatchparams" naming the line's beginning), so that a file without line ends, one of
// zero bytes or one that never ends, is refused at once. The text lives in a buffer of the
// calling thread, valid until that thread's next call.
char* readParamLine(std::FILE* file);

// The same into the caller's string, with the same line length limit; returns the string's data,
// or null at the end of the file.
const char* readParamLineString(std::FILE* file, std::string& line);
// The same, counting in `lineNumber` every line read (blank and comment lines too), so that the
// caller can name the line it refuses.
const char* readParamLineString(std::FILE* file, std::string& line, int& lineNumber);

// Calls `word(cursor, lineNumber)` at each word of the text parameter file `file`, in order, the
// cursor at the word's first character; `word` reads the word and leaves the cursor past it (or
// ends the run). Returns the number of the last line that held a word, 0 for none: a reader whose
// entries may run over lines names it when the file ends inside one.
template <class Word>
int forEachParamWord(std::FILE* file, Word&& word) {
  std::string line;
  int lineNumber = 0;
  int last = 0;
  while (const char* cursor = readParamLineString(file, line, lineNumber)) {
    last = lineNumber;
    for (;;) {
      while (*cursor == ' ') ++cursor;
      if (*cursor == '\0') break;
      word(cursor, lineNumber);
    }
  }
  return last;
}

// What reading a line of a text parameter file gave.
enum class ParamLineStatus {
  kLine,           // a line that holds words
  kEnd,            // the end of the file
  kZeroByte,       // a line holding a zero byte: no text
  kTooLong,        // a line longer than 2047 characters (runs of blanks read as one)
  kByteOrderMark,  // a line that begins with a byte-order mark (EF BB BF)
  kControl         // a line that is no comment holding a control character other than a tab
};

// The next line as readParamLineString reads it, for a reader that reports a damaged line itself
// instead of ending the run: a zero byte or a line beyond the limit stops the reading with that
// status, `line` then holding what was read of it. `lineNumber` counts every line read.
ParamLineStatus readParamTextLine(std::FILE* file, std::string& line, int& lineNumber);

// A line of a text parameter file that a reader refuses, and why, for refuseParamLine.
struct ParamLineRefusal {
  enum Kind {
    kNone,
    kNotNumber,  // a word where a number is due is no finite decimal number
    kShort,      // the line ends before all its numbers
    kExtra,      // a word follows the numbers of the line
    kZeroByte,
    kTooLong,
    kByteOrderMark,
    kControl,  // `word` names the character
    kPairCut   // a file of binary float pairs ends inside a pair; `line` is its size in bytes
  };
  Kind kind = kNone;
  int line = 0;
  std::string text;  // the line
  std::string word;  // kExtra: the rest of the line from the word on
};

// Ends the run with the refusal of a line of the parameter file `name`, in the words the readers
// of parameter files use for it.
[[noreturn]] void refuseParamLine(const std::string& name, const ParamLineRefusal& refusal);

// Whether the byte `c` (as fgetc gives it: EOF is none) is a control character that no text
// parameter file holds: one below 32 other than a tab, line feed or carriage return, or 127.
bool isControlByte(int c);

// For a reader of text files that reads its own lines: the message key of a line that the rule
// of every text parameter file refuses for its bytes ("general:paramfilebom" for a byte-order mark
// at its start, "general:paramfilecontrol" for a control character other than a tab, line feed
// or carriage return, `what` then naming it), or null. Comment lines are the caller's to pass
// over first.
const char* refusedLineBytes(const std::string& line, std::string& what);

// What kind of sound file the file `path` begins as ("a WAV sound file" for RIFF, AIFF, AU,
// FLAC, CAF or Ogg), or null: for a reader of another kind of file to name the mix-up instead of
// reading a sound's header as its own data.
const char* soundFileKind(const std::string& path);

// Ends the run when the file `path`, given to `option` for `wanted` (what that option reads),
// is a sound file ("general:soundfilegiven").
void refuseSoundFile(const std::string& path, const char* option, const char* wanted);

// The line (from 1) of a text file that holds the character read last, counting the line feeds
// before it (1 when nothing was read yet); 0 when the file cannot tell its position (a pipe). For
// the readers that take a file's numbers across lines, so that a refusal names the line.
int lineOfLastRead(std::FILE* file);

// For the readers that take a text parameter file's numbers across lines (formant frames,
// regions), by the rule of every text parameter file: skips blanks, tabs, line ends and comment
// lines ('#' as a line's first character, any bytes after it) and returns the first character of
// the next word, read; EOF at the end of the file. A zero byte or another control character (a
// vertical tab, a form feed: no word separator) ends the run naming the file `name` and its line
// ("general:paramfilezero", "general:paramfilecontrol").
int paramWordStart(std::FILE* file, const char* name);
// Whether the character `c`, read after a word's first character, ends the word: a blank, a tab,
// a line end or EOF. A zero byte or another control character ends the run as paramWordStart
// says.
bool paramWordEnds(int c, std::FILE* file, const char* name);

// Kinds of number for scanParam.
constexpr int kScanFloat = 0;
constexpr int kScanDouble = 2;
constexpr int kScanInt = 1;  // and any other value

// Reads the next number of a text at *cursor into `out` (a float, a double or an int after the
// kind) and moves the cursor past its token (to the next blank, tab or end). Numbers are
// separated by blanks and tabs only, and read whole: a token that begins as a number but holds
// more (a decimal comma, letters, a point or an exponent in an int) ends the run in any case.
// Returns true when a number was stored. Not mandatory: false at the end of the text (cursor
// unchanged) or for a token that is not a number (cursor moved past it). Mandatory, those cases
// end the run ("general:nomoreparams", "general:nomatchparams"); an infinite, NaN or hexadecimal
// value ends it in any case. A text of the line last read from a parameter file is refused
// naming the file and the line ("general:paramfileshort", "general:paramfileline").
bool scanParam(char** cursor, void* out, int kind, bool mandatory);
bool scanParam(const char** cursor, void* out, int kind, bool mandatory);

// Ends the reading of a line's numbers at `cursor`: the rest must be blank. A further word (a
// number more than the line holds, a comment after them, letters) ends the run naming the word,
// and the file and the line of a parameter file's line ("general:paramfileextra"), rather than
// being passed over.
void scanLineEnd(const char* cursor);

// Removes the first occurrence of `word` anywhere in `options` (a plain substring search) and
// tells whether there was one. Returns `options`.
std::string& removeKeyword(std::string& options, const char* word, bool& found);

// ---- Files
// ---------------------------------------------------------------------------------------

// Writes `count` 32-bit floats; returns count. A short write ends the run ("util:writeerror",
// with `name`, the output's name, and the system's reason).
int writeFloats(const float* values, int count, std::FILE* file, const std::string& name);
// Writes `count` items of `itemSize` bytes; a short write ends the run as writeFloats says.
void writeChecked(const void* data, std::size_t itemSize, int count, std::FILE* file,
                  const std::string& name);
// Ends the run with "util:writeerror": `name` could not be written, for the reason `error` (an
// errno value; 0 for one the system did not give).
[[noreturn]] void failWrite(const std::string& name, int error);

// True when the file or descriptor cannot be examined or is a FIFO or a socket.
bool isPipe(std::FILE* file);
bool isPipe(int descriptor);

// For a parameter file that is read more than once, which only a regular file allows: the message
// key of what `path` is instead ("brkpf:notafile" for a folder, "brkpf:notregular" for a device,
// a pipe or a socket); nullptr for a regular file or a path that names nothing.
const char* notRegularFileKey(const std::string& path);

// Would give a written file a four-character file type, the creator "Clyf" and a lock state.
// This platform has no such attributes, so it does nothing.
void SetFileAttribute(const char* path, const char* type, bool lock);

// ---- Memory and arithmetic
// ------------------------------------------------------------------------

// A copy of `text` on the C heap (free it with strfree); null for a null text. Running out of
// memory ends the run ("util:strnewalloc").
char* strnew(const char* text);
void strfree(void* block);

// `value` when `scale` is false; else value / divisor, raised to `lower` when below it or NaN.
float scaledBound(bool scale, float divisor, float value, float lower);

}  // namespace trv_2_99_115
