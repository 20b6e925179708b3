#!/usr/bin/env bash
# Checks the project on Debian 13 (trixie): makes a minimal Debian 13 system with
# debootstrap, from the package archive that apt uses here, in a folder under build/;
# runs the README's quick start and its package commands there with nothing installed
# but what tools/setup.sh installs, as on a teacher's clean machine; then installs the
# further tools with tools/setup.sh --all and runs the test suite and the sanitizer
# suite inside it; and compares what deriv and convergenza
# print and save with what the build of this machine (build/default) does, byte for
# byte. Builds this machine's side first, and installs debootstrap where it is missing.
# Removes the system again on every path, its mounts first. Needs root.
#   usage: tools/debian13_check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)

# The archive apt uses here: the first Debian URI of its sources (either format), and
# no other, so that the check fetches only from where this machine already does.
archive() {
  { sed -n 's/^URIs://p' /etc/apt/sources.list.d/*.sources
    sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) .*/\2/p' /etc/apt/sources.list
  } 2>/dev/null | tr -s ' \t' '\n\n' | sed -n 's:^\([a-z+]*\://.*/debian\)/\?$:\1:p' | head -1 || true
}
mirror=$(archive)
if [[ -z $mirror ]]; then
  echo "debian13: no Debian archive found in this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/*.sources); add the one you use, then run the check again" >&2
  exit 1
fi
counts=(1 2 10 592 1000)

# This machine's build, to compare with, and debootstrap, to make the system with.
tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
if ! command -v debootstrap >/dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
fi
mkdir -p build
work=$(mktemp -d "$project/build/debian13.XXXXXX")
system=$work/root

# The mounts go first, each only if it is there, then the folder, without crossing into
# anything that could still be mounted below it.
clean_up() {
  for mount in dev/shm dev/pts dev proc sys; do
    if mountpoint -q "$system/$mount" 2>/dev/null; then umount -R "$system/$mount" || umount -R -l "$system/$mount"; fi
  done
  rm -rf --one-file-system "$work"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "debian13: debootstrap trixie from $mirror"
start=$SECONDS
debootstrap --variant=minbase trixie "$system" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -20 "$work/debootstrap.log" >&2
  exit 1
}
echo "debian13: base system in $((SECONDS - start)) s"

cp /etc/resolv.conf "$system/etc/resolv.conf"
mount -t proc proc "$system/proc"
mount -t sysfs sysfs "$system/sys"
mount --bind /dev "$system/dev"
mount --bind /dev/pts "$system/dev/pts"
if mountpoint -q /dev/shm; then mount --bind /dev/shm "$system/dev/shm"; fi

# The project as it stands in this work tree: the files git tracks.
mkdir "$system/src"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$system/src"

# npm inside reaches its registry as npm does here: the registry this machine's npm
# is set to, and the certificate authorities it trusts (a network that inspects its
# traffic adds one of its own, which the new system does not have).
npm_env=()
if command -v npm >/dev/null; then
  registry=$(npm config get registry 2>/dev/null || true)
  [[ -z $registry ]] || npm_env+=("NPM_CONFIG_REGISTRY=$registry")
  cafile=$(npm config get cafile 2>/dev/null || true)
  if [[ -n $cafile && -f $cafile ]]; then
    cp "$cafile" "$system/etc/npm-host-ca.crt"
    npm_env+=(NPM_CONFIG_CAFILE=/etc/npm-host-ca.crt NODE_EXTRA_CA_CERTS=/etc/npm-host-ca.crt)
  fi
fi

inside() {
  chroot "$system" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 CI="${CI:-}" "${npm_env[@]}" bash -c "cd /src && $1"
}

# The README's quick start, answered from a pipe, and its package commands, on a system
# that has only what tools/setup.sh installs: what a teacher's clean machine has. The
# package must also install there, which brings gnuplot.
start=$SECONDS
inside "tools/setup.sh && cmake --preset release && cmake --build --preset release && (cd build/release && printf '10\\n\\n\\n' | ./deriv >/dev/null)"
echo "debian13: quick start in $((SECONDS - start)) s"
start=$SECONDS
inside "tools/setup.sh && cmake --preset release && cmake --build --preset release && (cd build/release && rm -f ./*.deb && cpack -G DEB)"
inside "apt-get install -y ./build/release/deriv_*.deb && deriv </dev/null; test \$? = 1 && apt-get remove -y deriv"
echo "debian13: package built and installed in $((SECONDS - start)) s"
inside "g++ --version | head -1; cmake --version | head -1; ldd --version | head -1"

# Then the further tools, the README's test command and the sanitizer suite.
start=$SECONDS
inside "tools/setup.sh --all"
echo "debian13: further tools in $((SECONDS - start)) s"
start=$SECONDS
inside "tools/setup.sh && cmake --workflow --preset default"
echo "debian13: default workflow in $((SECONDS - start)) s"
start=$SECONDS
inside "cmake --workflow --preset sanitize"
echo "debian13: sanitize workflow in $((SECONDS - start)) s"

# What each program prints and saves, here and there, with no gnuplot to be found.
run_here_and_there() {
  local program=$1 answer=$2 file=$3 name=$4
  mkdir -p "$work/host/$name" "$system/tmp/out/$name"
  (cd "$work/host/$name" && printf "$answer" | PATH=/nonexistent "$project/build/default/$program" \
    >console 2>/dev/null)
  inside "cd /tmp/out/$name && printf '$answer' | PATH=/nonexistent /src/build/default/$program >console 2>/dev/null"
  for out in console "$file"; do
    cmp "$work/host/$name/$out" "$system/tmp/out/$name/$out" || {
      echo "debian13: $program ($name): $out differs from this machine's" >&2
      exit 1
    }
  done
}
for count in "${counts[@]}"; do
  run_here_and_there deriv "$count\\n\\n\\n" deriv_data "deriv-$count"
done
run_here_and_there convergenza "\\n" convergenza_data convergenza
echo "debian13: deriv at counts ${counts[*]} and convergenza print and save the same bytes as here"
