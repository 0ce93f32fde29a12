// CARSHUFL_SANITIZED is defined when the tests, and the tools they run, are
// built with AddressSanitizer, whose shadow memory changes what a run uses.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define CARSHUFL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CARSHUFL_SANITIZED 1
#endif
#endif
