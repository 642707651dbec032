#pragma once
// REQUIRE(ok): an invariant of a fuzz target. When it fails it says which,
// and stops the run so that libFuzzer keeps the input as a finding.
#include <cstdio>
#include <cstdlib>

#define REQUIRE(ok)                                                                     \
  do {                                                                                  \
    if (!(ok)) {                                                                        \
      std::fprintf(stderr, "invariant failed at %s:%d: %s\n", __FILE__, __LINE__, #ok); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (false)
