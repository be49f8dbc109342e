#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer with a message when an invariant does not hold; active in
// every build type, unlike assert.
#define FUZZ_CHECK(cond)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                            \
    }                                                                          \
  } while (0)
