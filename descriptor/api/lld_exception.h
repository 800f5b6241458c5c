// The descriptor engine's exception for every internal check, the load-time constants, and the
// text form of numbers in its messages.
#ifndef DESCRIPTOR_API_LLD_EXCEPTION_H
#define DESCRIPTOR_API_LLD_EXCEPTION_H

#include <exception>
#include <locale>
#include <sstream>
#include <string>

namespace oscordescriptor {

class LLDException : public std::exception {
 public:
  explicit LLDException(const std::string& message) : message_(message) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Lower (row 0) and upper (row 1) edges in Hz of the four default reduced bands, column-major.
extern const double defaultReducedBands[8];
constexpr int defaultReducedBandCount = 4;
// Level floor of the limited multi-spectrum: 1 / (2^31 - 1).
extern const double dbFloorFactor;

// Composes a message the way a default text stream writes its parts (six significant digits for
// doubles), independent of the process locale.
template <class... Parts>
std::string composeMessage(const Parts&... parts) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  (out << ... << parts);
  return out.str();
}

}  // namespace oscordescriptor

#endif  // DESCRIPTOR_API_LLD_EXCEPTION_H
