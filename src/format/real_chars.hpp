// Reading a real from its text exactly, as std::from_chars does; where the standard library has no
// from_chars for reals (emscripten's libc++), fast_float's, which reads the same texts the same way.
#pragma once

#include <charconv>

#ifdef GMFKIT_FAST_FLOAT_REALS
#include <fast_float/fast_float.h>
#endif

namespace gmf {

// The result has ptr and ec, as std::from_chars_result.
template <class Real>
auto realFromChars(const char* first, const char* last, Real& value) {
#ifdef GMFKIT_FAST_FLOAT_REALS
  return fast_float::from_chars(first, last, value);
#else
  return std::from_chars(first, last, value);
#endif
}

}  // namespace gmf
