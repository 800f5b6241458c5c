// The exceptions of the phase-vocoder engine. The C++ calls of the engine throw TRVError or one of
// its subclasses; what() gives the message, getType() the kind and getCode() the code.
#ifndef TRV_ERRORS_H
#define TRV_ERRORS_H

#include <exception>
#include <string>

#include "trv_export.h"
#include "trv_namespace.h"

namespace trv_2_99_115 {

// Kind of an engine error. The run-time kinds occupy 16 to 21, the logic kinds 32 and 33.
enum ExceptionE : int {
  eRunTime = 16,     // RunTimeError as thrown by the sound output and data input; OutBufUnderflow
  eKernelExit = 17,  // KernelExit
  eParameter = 19,   // ParameterError
  eParameterFile = 20,  // ParameterFileError
  eOutOfMemory = 21,    // OutOfMemory
  eLogic = 32,          // LogicError as thrown directly
  eInternal = 33,       // InternalError
  eUnspecified = 48,    // plain TRVError
};

// The engine's exception: a kind, a message and a code (the exit status for KernelExit, -1 for
// every other kind). The message is never empty: an empty one is replaced by a
// fixed text saying so. Copies are deep; an object is never assigned to another. The
// constructors of the subclasses that take a location (the code that raised the error) keep it
// out of the message, which says what went wrong in the user's terms.
class TRV_EXPORT TRVError : public std::exception {
 public:
  TRVError();
  TRVError(const char* location, const char* text, ExceptionE type, int code);
  TRVError(const std::string& text, ExceptionE type, int code);
  TRVError(const TRVError& other);
  TRVError& operator=(const TRVError&) = delete;
  ~TRVError() override;

  const char* what() const noexcept override;
  ExceptionE getType() const;
  int getCode() const;

  // Replaces the message by location followed directly by text (either may be null or empty);
  // stores and returns the new message.
  const char* createMsg(const char* location, const char* text);

  // A new plain TRVError (never a subclass object) with this object's type, message and code.
  // Used to carry an error from one thread to another; the caller owns the result.
  TRVError* clone() const;

 private:
  ExceptionE type;
  char* message;
  int code;
};

class TRV_EXPORT RunTimeError : public TRVError {
 public:
  RunTimeError(const std::string& text, ExceptionE type, int code);
  RunTimeError(const char* location, const char* text, ExceptionE type, int code);
  ~RunTimeError() override;
};

class TRV_EXPORT LogicError : public TRVError {
 public:
  LogicError(const std::string& text, ExceptionE type, int code);
  ~LogicError() override;
};

class TRV_EXPORT InternalError : public LogicError {
 public:
  InternalError(const std::string& text, int code);
  InternalError(const std::string& location, const std::string& text, int code);
  ~InternalError() override;
};

// A request to end the run with an exit status: -42 after a fatal message, 0 for an early end,
// -1 from the panic sinks and the library-mode error sink.
class TRV_EXPORT KernelExit : public RunTimeError {
 public:
  KernelExit(int code, const std::string& text);
  ~KernelExit() override;
};

class TRV_EXPORT ParameterError : public RunTimeError {
 public:
  ParameterError(const std::string& text, int code);
  ParameterError(const std::string& location, const std::string& text, int code);
  ~ParameterError() override;
};

class TRV_EXPORT ParameterFileError : public RunTimeError {
 public:
  ParameterFileError(const std::string& text, int code);
  ParameterFileError(const std::string& location, const std::string& text, int code);
  ~ParameterFileError() override;
};

class TRV_EXPORT OutOfMemory : public RunTimeError {
 public:
  explicit OutOfMemory(const char* text);
  OutOfMemory(const char* location, const char* text);
  ~OutOfMemory() override;
};

class TRV_EXPORT OutBufUnderflow : public RunTimeError {
 public:
  explicit OutBufUnderflow(const std::string& text);
  OutBufUnderflow(const std::string& location, const std::string& text);
  ~OutBufUnderflow() override;
};

}  // namespace trv_2_99_115

#endif  // TRV_ERRORS_H
