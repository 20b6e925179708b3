#!/usr/bin/env bash
# The static checks: every C++ source formatted as .clang-format says, and clean under
# the checks of .clang-tidy. Exits non-zero on the first finding of either.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cc' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

# Each layer includes only the layers it may use (docs/architecture.md): the numerics
# nothing of the others, the text nothing but the numerics, the process's plumbing
# nothing above it, the save not the plots, and none of them the programs or the test
# helpers. That the numerics and the text need nothing of POSIX is checked where it
# holds for certain: the web page's module, built from them alone, imports nothing
# (web/make/site.cmake).
layer_uses() {  # layer, then the layers it may not include
  local layer=$1; shift
  local pattern
  pattern=$(IFS='|'; echo "$*")
  if git grep -n -E "#include \"($pattern)/" -- "src/$layer/*" ':!*_test.cc'; then
    echo "static checks: src/$layer includes a layer it may not use" >&2
    exit 1
  fi
}
layer_uses study textio posix save plots programs testkit
layer_uses textio posix save plots programs testkit
layer_uses posix save plots programs testkit
layer_uses save plots programs testkit
layer_uses plots programs testkit

# Nor does a module include its way back: a module (name.h with name.cc) that includes
# another is not included by it, directly or through others; tsort names any loop.
if ! git grep -n -E '^#include "[a-z_]+/[a-z_]+\.h"' -- 'src/*.h' 'src/*.cc' ':!*_test.cc' |
    sed -E 's#^src/([a-z_]+)/([a-z_]+)\.(h|cc):[0-9]+:\#include "([a-z_/]+)\.h"#\1/\2 \4#' |
    awk '$1 != $2' | sort -u | tsort >/dev/null; then
  echo "static checks: modules of src/ include each other in a loop" >&2
  exit 1
fi

# The program and its tests as the default build compiles them; the fuzz targets with
# the same language flags. One clang-tidy a file, as many at once as there are
# processors; xargs fails when any of them does.
cmake --preset default >/dev/null
processors=$(nproc)
git ls-files -z 'src/*.cc' 'bench/*.cc' |
  xargs -0 -P "$processors" -n 1 clang-tidy --quiet -p build/default
git ls-files -z 'fuzz/*.cc' |
  xargs -0 -P "$processors" -I '{}' clang-tidy --quiet '{}' -- -std=c++20 -Isrc -I.
echo "static checks: clean"
