/*
 * Builds the engine's exceptions around a message that each object owns as a malloc'ed C string.
 * Constructors and createMsg obtain it from composeMessage or duplicate, and release gives it
 * back; all three agree on one static text that takes the place of a message malloc could not
 * supply. The derived constructors choose the type, the code and a possible prefix, and pass the
 * text on to the base.
 */
#include "engine/core/trv_error.h"

#include <cstdlib>
#include <cstring>

namespace trv_2_99_115 {

const char kInternalErrorPrefix[] = "internal error: ";
const char kEmptyErrorMessage[] = "an error that came without a description\n";
const char kOutOfMemoryMessage[] =
    "out of memory: the system gives no memory even for the text of the error that ended the "
    "run\n";

namespace {

// Stands in for a message that could not be allocated; never freed.
char* fallbackMessage() {
  // The cast only fits the static text to the type of the message member. Nothing may write to it,
  // and release recognises it by its address.
  return const_cast<char*>(kOutOfMemoryMessage);
}

char* duplicate(const char* text) {
  const std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  // Failure gives the static text, not std::bad_alloc, so copying an error does not throw for want
  // of memory.
  if (copy == nullptr) return fallbackMessage();
  std::memcpy(copy, text, length + 1);
  return copy;
}

void release(char* message) {
  if (message != nullptr && message != fallbackMessage()) std::free(message);
}

// A new message: first followed directly by second (either may be null), or the empty-message
// text when both are empty.
char* composeMessage(const char* first, const char* second) {
  const std::size_t a = first != nullptr ? std::strlen(first) : 0;
  const std::size_t b = second != nullptr ? std::strlen(second) : 0;
  // Null and "" count alike here, so what() has words even for an error made without any.
  if (a + b == 0) return duplicate(kEmptyErrorMessage);
  char* composed = static_cast<char*>(std::malloc(a + b + 1));
  if (composed == nullptr) return fallbackMessage();
  if (a > 0) std::memcpy(composed, first, a);
  if (b > 0) std::memcpy(composed + a, second, b);
  // For "ab" and "cde", a is 2 and b is 3: six bytes are allocated and the terminator goes to
  // index 5.
  composed[a + b] = '\0';
  return composed;
}

}  // namespace

TRVError::TRVError() : type(eUnspecified), message(duplicate(kEmptyErrorMessage)), code(-1) {}

TRVError::TRVError(const char* location, const char* text, ExceptionE type_, int code_)
    : type(type_), message(composeMessage(location, text)), code(code_) {}

TRVError::TRVError(const std::string& text, ExceptionE type_, int code_)
    : type(type_), message(composeMessage(text.c_str(), nullptr)), code(code_) {}

// The copy gets a text of its own, because both destructors release the one they hold.
TRVError::TRVError(const TRVError& other)
    : std::exception(other),
      type(other.type),
      message(duplicate(other.message)),
      code(other.code) {}

TRVError::~TRVError() {
  release(message);
  message = nullptr;
}

const char* TRVError::what() const noexcept {
  return message;
}

ExceptionE TRVError::getType() const {
  return type;
}

int TRVError::getCode() const {
  return code;
}

const char* TRVError::createMsg(const char* location, const char* text) {
  // Composed before the old text is released, since location or text may point into the present
  // message. Pointers that what() gave out earlier are invalid after this call.
  char* composed = composeMessage(location, text);
  release(message);
  message = composed;
  return message;
}

// The caller owns the result. The object made here is a plain TRVError whatever class this one
// has: type, code and text are carried over.
TRVError* TRVError::clone() const {
  return new TRVError(*this);
}

RunTimeError::RunTimeError(const std::string& text, ExceptionE type, int code)
    : TRVError(text, type, code) {}
// The base gets a null location, so the message is the text alone; the classes below that accept a
// location leave it out of the message too.
RunTimeError::RunTimeError(const char* location, const char* text, ExceptionE type, int code)
    : TRVError(nullptr, text, type, code) {
  (void)location;
}
RunTimeError::~RunTimeError() = default;

LogicError::LogicError(const std::string& text, ExceptionE type, int code)
    : TRVError(text, type, code) {}
LogicError::~LogicError() = default;

// The text "x" reads "internal error: x" in what().
InternalError::InternalError(const std::string& text, int code)
    : LogicError(kInternalErrorPrefix + text, eInternal, code) {}
InternalError::InternalError(const std::string& location, const std::string& text, int code)
    : LogicError(kInternalErrorPrefix + text, eInternal, code) {
  (void)location;
}
InternalError::~InternalError() = default;

KernelExit::KernelExit(int code, const std::string& text) : RunTimeError(text, eKernelExit, code) {}
KernelExit::~KernelExit() = default;

ParameterError::ParameterError(const std::string& text, int code)
    : RunTimeError(text, eParameter, code) {}
ParameterError::ParameterError(const std::string& location, const std::string& text, int code)
    : RunTimeError(text, eParameter, code) {
  (void)location;
}
ParameterError::~ParameterError() = default;

ParameterFileError::ParameterFileError(const std::string& text, int code)
    : RunTimeError(text, eParameterFile, code) {}
ParameterFileError::ParameterFileError(const std::string& location, const std::string& text,
                                       int code)
    : RunTimeError(text, eParameterFile, code) {
  (void)location;
}
ParameterFileError::~ParameterFileError() = default;

// The text stays a C string down to composeMessage, so this error needs no std::string while
// memory is short.
OutOfMemory::OutOfMemory(const char* text) : RunTimeError(nullptr, text, eOutOfMemory, -1) {}
OutOfMemory::OutOfMemory(const char* location, const char* text)
    : RunTimeError(location, text, eOutOfMemory, -1) {}  // the location stays out, as above
OutOfMemory::~OutOfMemory() = default;

OutBufUnderflow::OutBufUnderflow(const std::string& text)
    : RunTimeError("output buffer underflow: " + text, eRunTime, -1) {}
OutBufUnderflow::OutBufUnderflow(const std::string& location, const std::string& text)
    : RunTimeError("output buffer underflow: " + text, eRunTime, -1) {
  (void)location;
}
OutBufUnderflow::~OutBufUnderflow() = default;

}  // namespace trv_2_99_115
