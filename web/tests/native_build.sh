#!/bin/sh
# The native programs that the page's tests compare with, built and up to date before any
# of those tests runs. The default build's folder is configured by its preset first when
# it is not there; another folder (DERIV_NATIVE_BUILD) that holds no build is an error,
# told at once rather than by the first test that misses a program.
#   usage: native_build.sh CMAKE SOURCE BUILD
set -eu
cmake=$1 source=$2 build=$3
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" != "$source/build/default" ]; then
    echo "native_build: $build (DERIV_NATIVE_BUILD) holds no native build, whose programs the page's tests compare with: build it first, or name another" >&2
    exit 1
  fi
  echo "native_build: no default build in $build: configuring it with its preset, for the programs the page's tests compare with"
  (cd "$source" && "$cmake" --preset default)
fi
"$cmake" --build "$build" --target deriv convergenza render_check
