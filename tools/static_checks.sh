#!/usr/bin/env bash
# The static checks: every C++ source formatted as .clang-format says, and clean under
# the checks of .clang-tidy. Exits non-zero on the first finding of either.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cc' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

# The program and its tests as the default build compiles them; the fuzz targets with
# the same language flags.
cmake --preset default >/dev/null
mapfile -t program < <(git ls-files 'src/*.cc' 'bench/*.cc')
clang-tidy --quiet -p build/default "${program[@]}"
mapfile -t fuzz < <(git ls-files 'fuzz/*.cc')
clang-tidy --quiet "${fuzz[@]}" -- -std=c++20 -Isrc -I.
echo "static checks: clean"
