// The one assertion of the fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>

/// Stops the run on a broken property, so that libFuzzer keeps the input that broke it.
inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}
