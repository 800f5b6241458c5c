#pragma once

#include <string>
#include <string_view>

namespace trv_2_99_115 {

// The arguments a printf format consumes, one letter per argument, in order:
//   i int (d i o u x X c, with or without h or hh; also a '*' width or precision)
//   l long (l with an integer conversion)      L long long (ll or q)
//   z size_t (z)     j intmax_t (j)     t ptrdiff_t (t)
//   f double (e E f F g G a A, with or without l)      F long double (L)
//   s text (s)       p pointer (p)
// Two formats can be given the same arguments exactly when their letter strings are equal.
//
// Returns false, with a reason in *error, for a format that cannot be used safely with a fixed
// argument list: %n, wide characters and strings, positional arguments, unknown conversions and
// a '%' at the end.
bool formatArguments(std::string_view format, std::string* arguments, std::string* error);

// The arguments of a message signature as written in the message registry: "-" for none, or the
// conversions the engine passes, separated by blanks (for example "%s %d"). Returns false, with a
// reason, for a signature that is not of this form.
bool signatureArguments(std::string_view signature, std::string* arguments, std::string* error);

// True when `text` consumes exactly the arguments of `signature`; otherwise false with a reason.
bool textMatchesSignature(std::string_view text, std::string_view signature, std::string* error);

}  // namespace trv_2_99_115
