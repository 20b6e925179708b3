#!/usr/bin/env bash
# The static checks: every C++ source formatted as .clang-format says, and clean under
# the checks of .clang-tidy. Exits non-zero on the first finding of either.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cc' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

# The core is plain C++: the web page compiles it where no POSIX header is, and the
# console programs' I/O stays in src/console.
if git grep -n -E '#include <(unistd|fcntl|poll|spawn|pthread|sched|signal|csignal|termios)\.?h?>|#include <sys/' -- 'src/core/*' ; then
  echo "static checks: the core includes a POSIX header" >&2
  exit 1
fi

# The program and its tests as the default build compiles them; the fuzz targets with
# the same language flags.
cmake --preset default >/dev/null
mapfile -t program < <(git ls-files 'src/*.cc' 'bench/*.cc')
clang-tidy --quiet -p build/default "${program[@]}"
mapfile -t fuzz < <(git ls-files 'fuzz/*.cc')
clang-tidy --quiet "${fuzz[@]}" -- -std=c++20 -Isrc -I.
echo "static checks: clean"
