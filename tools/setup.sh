#!/usr/bin/env bash
# Installs what deriv needs on Debian 12 or 13: the build, the tests, the package, and
# gnuplot for the plots. With --web also what builds the web page: Debian's clang for
# wasm32-wasi with its linker, C library, libc++ and runtime for that target, node and
# npm, and the page's npm packages as web/package-lock.json pins them; with --web-tests
# chromium besides, for the page's tests. With --all, besides the page's, what the
# further checks use: clang with
# libFuzzer and the sanitizers, clang-format and clang-tidy, the 64-bit ARM cross build
# with its libraries and qemu, the measurement tools, lintian, debootstrap and MPFR,
# gnuplot-qt with an X server of its own (Xvfb) for the plots' windows, and Firefox ESR
# and WebKitGTK's WebDriver (with its MiniBrowser) for the page's tests in the engines
# besides Chromium that a class brings.
# Installs nothing when all is there; uses sudo when not root, and says what to do where
# there is none (a minimal system has no sudo). With --list, installs nothing and prints
# the packages it would install, on one line (tools/fresh_check.sh measures them).
#   usage: tools/setup.sh [--web | --web-tests | --all] [--list]
set -euo pipefail
usage() { echo "usage: tools/setup.sh [--web | --web-tests | --all] [--list]" >&2; exit 2; }
set_name=
list=
for argument in "$@"; do
  case $argument in
    --web | --web-tests | --all) [[ -z $set_name ]] || usage; set_name=$argument ;;
    --list) list=yes ;;
    *) usage ;;
  esac
done
set -- ${set_name:+"$set_name"}

# dpkg-dev and file for the package: cpack's dpkg-shlibdeps step cannot tell programs
# from other files without file, and only lintian (--all) would bring it otherwise. The
# tests' tools: groff for the manual pages, acl's setfacl and e2fsprogs' chattr (which a
# minimal Debian 13 lacks) for the folders with an ACL or append-only, and Pillow for
# the pictures' tests.
packages=(cmake g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev python3 groff-base
          acl dpkg-dev file e2fsprogs python3-pil)
# Any gnuplot will do. Without one: on a desktop the one with windows, elsewhere (over
# SSH, in CI) the one without, which draws the plots as text in the console. --all
# brings the one with windows in any case (below).
if ! command -v gnuplot >/dev/null && [[ ${1:-} != --all ]]; then
  if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then packages+=(gnuplot-qt); else packages+=(gnuplot-nox); fi
fi

root=()
[[ $(id -u) == 0 ]] || root=(sudo)
# Without sudo a non-root user would meet "sudo: command not found" halfway through:
# the first step that needs root says plainly what to do instead.
need_root() {
  if ((${#root[@]})) && ! command -v sudo >/dev/null; then
    echo "setup: $1, and sudo is not installed: run tools/setup.sh as root (su -c tools/setup.sh), or install sudo first (as root: apt-get install sudo, then adduser $(id -un) sudo, and log in again)" >&2
    exit 1
  fi
}
updated=
update() {
  need_root "the package lists must be updated"
  [[ -n $updated ]] || "${root[@]}" apt-get update
  updated=yes
}

# The major version of the clang that apt installs: the installed one's, else the
# candidate's in the package lists.
clang_version() {
  local depends
  if dpkg-query -W -f='${db:Status-Status}' clang 2>/dev/null | grep -qx installed; then
    depends=$(dpkg-query -W -f='${Depends}' clang)
  else
    depends=$(apt-cache show --no-all-versions clang 2>/dev/null | sed -n 's/^Depends: //p')
  fi
  grep -o 'clang-[0-9]\+' <<<"$depends" | head -1 | cut -d- -f2
}

if [[ -n ${1:-} ]]; then
  # The page's libraries for wasm32, like the sanitizers' and libFuzzer's runtime, belong
  # to one clang release; a machine that has never fetched the package lists learns it
  # from them.
  version=$(clang_version || true)
  if [[ -z $version ]]; then
    update
    version=$(clang_version)
  fi
  # The page's module: clang for wasm32-wasi, its linker (wasm-ld), the C library and
  # libc++ for that target, and the compiler's runtime there; node builds the page's
  # script, npm installs its packages.
  packages+=(clang "lld-$version" wasi-libc "libc++-$version-dev-wasm32"
             "libc++abi-$version-dev-wasm32" "libclang-rt-$version-dev-wasm32" nodejs)
  # The wasm-ld of clang 14 (Debian 12) links only archives with an index of their
  # WebAssembly objects, which binutils' ar does not write: llvm-ar writes it. Later
  # ones read the objects themselves.
  ((version >= 15)) || packages+=("llvm-$version")
  # A node from elsewhere than Debian may bring its own npm.
  command -v npm >/dev/null || packages+=(npm)
fi
# The page's tests drive chromium; building the page needs none.
[[ ${1:-} == --web || -z ${1:-} ]] || packages+=(chromium)
if [[ ${1:-} == --all ]]; then
  # The plots' windows are tested as a desktop shows them, on an X server of the tests'
  # own: gnuplot-qt (its qt, wxt and x11 terminals), Xvfb, and xwininfo (x11-utils) to
  # read where the windows are. gnuplot-qt and gnuplot-nox exclude each other in
  # Debian 12, so apt replaces a gnuplot-nox: the other tests pass with either, drawing
  # as text where there is no display.
  packages+=(clang "libclang-rt-$version-dev" clang-format clang-tidy
             g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user
             libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64
             valgrind time strace lintian man-db debootstrap libmpfr-dev
             gnuplot-qt xvfb x11-utils)
  # The page's tests in Firefox (over WebDriver BiDi) and WebKit (WebKitWebDriver and
  # MiniBrowser, on Xvfb), as Debian ships them: a test tool, not the page's, so not
  # --web's.
  packages+=(firefox-esr webkit2gtk-driver)
fi

# The web page's npm packages, from the registry npm is set up for, as the lock file pins
# them. Run by root in a clone of another user's, they are given to that user, who owns
# web/, so that the clone stays theirs to update and remove.
web_modules() {
  [[ -n ${1:-} ]] || return 0
  local web owner
  web=$(cd "$(dirname "$0")/../web" && pwd)
  (cd "$web" && npm ci --no-audit --no-fund)
  owner=$(stat -c %u:%g "$web")
  if [[ $(id -u) == 0 && $owner != 0:0 ]]; then
    chown -R "$owner" "$web/node_modules"
  fi
}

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
if [[ -n $list ]]; then
  echo "${missing[*]}"
  exit 0
fi
((${#missing[@]})) || { web_modules "$@"; exit 0; }

need_root "${missing[*]} must be installed"
echo "setup: installing ${missing[*]}"
# The arm64 libraries come through Debian's multiarch.
if [[ " ${missing[*]} " == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${root[@]}" dpkg --add-architecture arm64
  updated=
fi
update
"${root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
web_modules "$@"
