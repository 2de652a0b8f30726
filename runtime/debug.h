// Checks of the debug build. The sanitizer build (and any CMake Debug build) defines
// TUL_ASSERTS=1: TUL_ASSERT then tests its condition and ends the process with fatal error 98
// ("assertion failed") after naming the condition and its place on standard error. In other
// builds the condition is compiled for its types only and never evaluated, so it costs nothing.
#pragma once

#ifndef TUL_ASSERTS
#define TUL_ASSERTS 0
#endif

// TUL_HAVE_SANITIZER: 1 when built with AddressSanitizer (either compiler's way of saying so).
#if defined(__SANITIZE_ADDRESS__)
#define TUL_HAVE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TUL_HAVE_SANITIZER 1
#endif
#endif
#ifndef TUL_HAVE_SANITIZER
#define TUL_HAVE_SANITIZER 0
#endif

namespace rt {

constexpr bool asserts_on = TUL_ASSERTS != 0;

[[noreturn]] void assertion_failed(const char* condition, const char* file, int line);

}  // namespace rt

#if TUL_ASSERTS
#define TUL_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : rt::assertion_failed(#condition, __FILE__, __LINE__))
#else
#define TUL_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
