#pragma once

#include <cstdio>
#include <string>

namespace trv_2_99_115 {

// The position source of a position-driven input: a text file, named pipe or socket through
// which a controller sends one command per line. One record per input, shared by its channel
// modules; the channel-0 module polls it, without waiting, once per frame.
//
// Line protocol, by the rule of every text parameter file: lines end at a line feed, a carriage
// return or both; leading blanks are skipped; blank lines and comment lines ('#' first) are
// passed over; every other line is one command:
//   <number>     jump to the position (input samples)
//   c <number>   the controller's current position is <number> (read on to the next line)
//   u <number>   glide to the position
//   f, b         run forward, backward until the next command
// A command is told by its first letter, upper case or not. A number is one token (up to the
// next blank), read in the C locale as a whole and finite. A line that is no command, one with a
// word after its command, one longer than the line buffer that is no comment and one holding a
// zero byte are refused naming the source and the line.
struct PosReader {
  // Opens the source (a bare relative name is looked up in the parameter-file directory).
  explicit PosReader(const std::string& name);
  ~PosReader();
  PosReader(const PosReader&) = delete;
  PosReader& operator=(const PosReader&) = delete;

  enum class Poll { kContinue, kEnd };
  // The poll of one frame by channel 0 (`firstFrame`: no frame delivered yet). Refusals throw
  // ParameterError naming the source (and the line).
  Poll poll(bool firstFrame);
  // The end test every channel makes first: the source is exhausted and no glide is running.
  bool ended() const;
  // True when input can be read without waiting (always for a regular file).
  bool ready() const;
  // Interprets one line; true when it held a target command (number, u, f, b).
  bool interpret(const std::string& line);
  // Refuses the line being read, as `shown`.
  [[noreturn]] void refuseLine(const std::string& shown) const;

  std::FILE* mStream = nullptr;
  std::string mName;
  double mCurrent = 0.0;
  double mTarget = 0.0;
  double mMark = 0.0;
  bool mMarkSet = false;
  bool mIsFile = true;
  bool mMoving = false;
  int mDirection = 0;
  // The positions a command may give lie within +-mLimit samples (the input sets it from its
  // sound's length): beyond, a jump or glide would read nothing but silence, and a glide to a
  // far target would never end.
  double mLimit = 9007199254740992.0;  // 2^53
  int mLineNumber = 0;                 // the line being read
  bool mAtLineStart = true;            // the next read begins a line
  bool mAfterReturn = false;           // the line read last ended with a carriage return
  bool mInComment = false;             // the line being read is a comment
};

// Reads the number that starts `text` after blanks: one token up to the next blank, parsed
// whole in the C locale (an optional sign, decimal or exponent form) and finite. False when the
// token is no such number.
bool parseWholeNumber(const char* text, double* value);

}  // namespace trv_2_99_115
