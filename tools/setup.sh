#!/usr/bin/env bash
# Installs what deriv needs on Debian 12: the build, the tests, and gnuplot for the
# plots. With --all also what the further checks use: clang with libFuzzer and the
# sanitizers, clang-format and clang-tidy, and the 64-bit ARM cross build with its
# libraries and qemu. Installs nothing when all is there; uses sudo when not root.
#   usage: tools/setup.sh [--all]
set -euo pipefail

packages=(cmake g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev python3)
# Any gnuplot will do. Without one: on a desktop the one with windows, elsewhere (over
# SSH, in CI) the one without, which draws the plots as text in the console.
if ! command -v gnuplot >/dev/null; then
  if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then packages+=(gnuplot-qt); else packages+=(gnuplot-nox); fi
fi
if [[ ${1:-} == --all ]]; then
  packages+=(clang libclang-rt-14-dev clang-format clang-tidy valgrind
             g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user
             libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64)
fi

root=()
[[ $(id -u) == 0 ]] || root=(sudo)

# A package is there when it is installed for this machine (or for any, arch all); one
# named with its architecture, for that one.
native=$(dpkg --print-architecture)
missing=()
for package in "${packages[@]}"; do
  want=$native
  [[ $package == *:* ]] && want=${package#*:}
  dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "${package%%:*}" 2>/dev/null |
    grep -qE "^installed ($want|all)\$" || missing+=("$package")
done
((${#missing[@]})) || exit 0

echo "setup: installing ${missing[*]}"
# The arm64 libraries come through Debian's multiarch.
if [[ " ${missing[*]} " == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${root[@]}" dpkg --add-architecture arm64
fi
"${root[@]}" apt-get update
"${root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
