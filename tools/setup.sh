#!/usr/bin/env bash
# Installs what deriv needs on Debian 12: the build, the tests and gnuplot for the plots,
# and with --all also what the further checks use (the arm64 cross build run under qemu,
# clang with libFuzzer, clang-format and clang-tidy, MPFR). Installs nothing when every
# package is present already; runs apt-get through sudo when not root.
#   usage: tools/setup.sh [--all]
set -euo pipefail

packages=(cmake g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev python3 gnuplot-nox)
if [[ ${1:-} == --all ]]; then
  packages+=(clang libclang-rt-14-dev clang-format clang-tidy libmpfr-dev strace
             g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user
             libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64)
fi

as_root=()
[[ $(id -u) == 0 ]] || as_root=(sudo)

# The arm64 libraries come through Debian's multiarch.
if [[ ${1:-} == --all ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${as_root[@]}" dpkg --add-architecture arm64
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ $status == installed ]] || missing+=("$package")
done
# gnuplot with windows serves as well as gnuplot-nox.
if [[ " ${missing[*]} " == *" gnuplot-nox "* ]] && command -v gnuplot >/dev/null; then
  missing=("${missing[@]/gnuplot-nox/}")
fi
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sed '/^$/d')
((${#missing[@]})) || exit 0

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
