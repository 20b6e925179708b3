#!/usr/bin/env bash
# Checks the project on a fresh Debian system, as a teacher meets it: makes a minimal
# system of SUITE (bookworm, Debian 12, or trixie, Debian 13) with debootstrap, from the
# archive that apt uses here, in a folder under build/, and adds git alone, as a teacher
# would to clone the project; Debian's packages only, its own node among them. There it
# runs the README's commands as README.md writes them, taken from README.md itself so
# that the two cannot drift, before anything else is installed: the quick start
# (answered), the test command, the page's command with its tests, the package commands
# and the installation of the .deb, and a student's folder with the PNG recipe, as a user
# of their own; it measures what the setups of the page's build and of its tests add to
# the plain set, and holds them to 600 and 1200 MB. Only then does it install the
# further tools (tools/setup.sh --all), run the sanitizer suite, and compare what deriv
# and convergenza print and save with what this machine's build (build/default) does,
# byte for byte. Builds this machine's side first, and installs debootstrap where it is
# missing. Says how long each step took. Removes the system again on every path, its
# mounts first. Needs root.
#   usage: tools/fresh_check.sh bookworm|trixie
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)

suite=${1:-}
case $suite in
  bookworm | trixie) ;;
  *) echo "usage: tools/fresh_check.sh bookworm|trixie" >&2; exit 2 ;;
esac
name="fresh $suite"

# The archive apt uses here: the first Debian URI of its sources (either format), and
# no other, so that the check fetches only from where this machine already does.
archive() {
  { sed -n 's/^URIs://p' /etc/apt/sources.list.d/*.sources
    sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) .*/\2/p' /etc/apt/sources.list
  } 2>/dev/null | tr -s ' \t' '\n\n' | sed -n 's:^\([a-z+]*\://.*/debian\)/\?$:\1:p' | head -1 || true
}
mirror=$(archive)
if [[ -z $mirror ]]; then
  echo "$name: no Debian archive found in this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/*.sources); add the one you use, then run the check again" >&2
  exit 1
fi

# The README's command lines under a heading of its own: the lines indented by four
# spaces (the console's own lines, which begin with a blank, are indented further).
readme_commands() {
  awk -v heading="## $1" '/^## / { inside = ($0 == heading); next }
                          inside && /^    [^ ]/ { print substr($0, 5) }' README.md
}
# The one at place $2 of the $3 that the heading must show: a README that shows more or
# fewer stops the check, which must then learn what they are.
readme_command() {
  local lines
  mapfile -t lines < <(readme_commands "$1")
  if ((${#lines[@]} != $3)); then
    echo "$name: README.md shows ${#lines[@]} command lines under \"## $1\", where the check knows $3: teach the check the new ones" >&2
    exit 1
  fi
  printf '%s\n' "${lines[$2 - 1]}"
}
quick_start=$(readme_command "Quick start" 1 2)
test_command=$(readme_command "Quick start" 2 2)
page_command=$(readme_command "In a browser" 1 1)
package_command=$(readme_command "Installing on lab machines" 1 3)
install_line=$(readme_command "Installing on lab machines" 2 3)
student_command=$(readme_command "Installing on lab machines" 3 3)
png_recipe=$(readme_command "The plots" 1 1)
# The system has no sudo: its root runs the line's own form for root, after "as root:".
install_command=${install_line#*# as root: }
if [[ $install_command == "$install_line" ]]; then
  echo "$name: README.md's install line names no command for root (\"# as root: ...\"): $install_line" >&2
  exit 1
fi
# The report line of the README's session at 10 intervals, which the quick start must print.
report=$(awk '/^## / { inside = ($0 == "## A session"); next }
              inside && /^     Errore Massimo:/ { print substr($0, 5); exit }' README.md)
[[ -n $report ]] || { echo "$name: README.md's session shows no report line" >&2; exit 1; }
counts=(1 2 10 592 1000)

# This machine's build, to compare with, and debootstrap, to make the system with. The
# build is made under a lock, since the checks of both systems may start at once.
tools/setup.sh
mkdir -p build
flock build/.default.lock sh -c 'cmake --preset default >/dev/null && cmake --build --preset default >/dev/null'

if ! command -v debootstrap >/dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
fi
mkdir -p build
work=$(mktemp -d "$project/build/fresh-$suite.XXXXXX")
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

# Runs a step and says how long it took, or that it failed.
times=()
step() {
  local title=$1 start=$SECONDS
  shift
  echo "$name: $title"
  if ! "$@"; then
    echo "$name: $title failed after $((SECONDS - start)) s" >&2
    exit 1
  fi
  echo "$name: $title in $((SECONDS - start)) s"
  times+=("$title: $((SECONDS - start)) s")
}
check_start=$SECONDS

make_system() {
  debootstrap --variant=minbase "$suite" "$system" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -20 "$work/debootstrap.log" >&2
    return 1
  }
}
step "debootstrap --variant=minbase $suite from $mirror" make_system

cp /etc/resolv.conf "$system/etc/resolv.conf"
mount -t proc proc "$system/proc"
mount -t sysfs sysfs "$system/sys"
mount --bind /dev "$system/dev"
mount --bind /dev/pts "$system/dev/pts"
if mountpoint -q /dev/shm; then mount --bind /dev/shm "$system/dev/shm"; fi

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

# A command inside, as root in the teacher's clone (the README's commands that install
# are run as root there, which has no sudo), or in $2 as the user $3.
inside() {
  local folder=${2:-/home/docente/deriv} user=${3:-root} home=/root
  [[ $user == root ]] || home=/home/$user
  chroot --userspec="$user:$user" "$system" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    HOME="$home" USER="$user" LANG=C.UTF-8 CI="${CI:-}" DEBIAN_FRONTEND=noninteractive \
    "${npm_env[@]}" bash -c "cd $folder && $1"
}

# git, as a teacher installs it to clone the project, and the clone: the files git
# tracks in this work tree, owned by the teacher's user; a student's user beside it.
add_git_and_users() {
  inside "apt-get update && apt-get install -y git" / >"$work/git.log" 2>&1 || {
    tail -20 "$work/git.log" >&2
    return 1
  }
  inside "useradd -m -u 1000 -s /bin/bash docente && useradd -m -u 1001 -s /bin/bash studente" /
  mkdir "$system/home/docente/deriv"
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$system/home/docente/deriv"
  chown -R 1000:1000 "$system/home/docente/deriv"
}
step "git and the clone" add_git_and_users

# What the README's setups install, as apt reckons it on the fresh system before it
# installs anything: the plain set of the test command, and beyond it the set that the
# package command's setup adds (what builds the page) and the page command's (with the
# page's tests), each with the page's npm packages, measured once they are installed.
# The page's build may add at most 600 MB, its tests with it 1200 MB.
setup_flag() {
  [[ $1 =~ tools/setup\.sh\ (--[a-z-]+) ]] || {
    echo "$name: the README's command names no set of tools/setup.sh: $1" >&2
    return 1
  }
  printf '%s\n' "${BASH_REMATCH[1]}"
}
build_flag=$(setup_flag "$package_command")
tests_flag=$(setup_flag "$page_command")
# The disk space, in MB, that apt says the packages that tools/setup.sh would install for
# a set take.
apt_megabytes() {
  local packages line
  packages=$(inside "tools/setup.sh $1 --list") || return 1
  line=$(inside "apt-get install --no-install-recommends --assume-no $packages 2>&1 || true" |
    sed -n 's/^After this operation, \([0-9.,]*\) \([kMG]\)B of additional disk space will be used\.$/\1 \2/p')
  awk '{ gsub(",", "", $1); f = $2 == "k" ? 0.001 : $2 == "G" ? 1000 : 1; printf "%d\n", $1 * f + 0.5 }
       END { if (NR == 0) print 0 }' <<<"$line"
}
measure_sets() {
  plain_mb=$(apt_megabytes "") && build_mb=$(apt_megabytes "$build_flag") &&
    tests_mb=$(apt_megabytes "$tests_flag")
}
step "what the README's setups would install" measure_sets

# The README's commands, as it writes them.
quick_start() {
  inside "printf '10\\n\\n\\n' | { $quick_start; }" >"$work/quick_start.log" 2>&1 || {
    tail -30 "$work/quick_start.log" >&2
    return 1
  }
  grep -qxF -- "$report" "$work/quick_start.log" || {
    echo "$name: the quick start did not print the README's line \"$report\"" >&2
    tail -30 "$work/quick_start.log" >&2
    return 1
  }
}
step "the README's quick start: $quick_start" quick_start
step "the README's test command: $test_command" inside "$test_command"

# npm's packages, installed by root in the teacher's clone, are the teacher's.
modules_owned_by_the_teacher() {
  local owners
  owners=$(find "$system/home/docente/deriv/web/node_modules" ! -uid 1000 -printf '%u %p\n' | head -3)
  [[ -z $owners ]] || {
    echo "$name: npm's packages in the teacher's clone are not the teacher's: $owners" >&2
    return 1
  }
}
step "the README's page command: $page_command" inside "$page_command"
step "the page's npm packages belong to the clone's owner" modules_owned_by_the_teacher

install_figures() {
  local modules_mb
  modules_mb=$(du -sm "$system/home/docente/deriv/web/node_modules" | cut -f1)
  build_extra=$((build_mb - plain_mb + modules_mb))
  tests_extra=$((tests_mb - plain_mb + modules_mb))
  figures="the plain set $plain_mb MB; beyond it, what builds the page ($build_flag and npm's packages, $modules_mb MB) +$build_extra MB, with its tests ($tests_flag) +$tests_extra MB"
  echo "$name: $figures"
  if ((build_extra > 600 || tests_extra > 1200)); then
    echo "$name: the page's build may add at most 600 MB to the plain set, with its tests 1200 MB" >&2
    return 1
  fi
}
step "what the page's build and its tests add to the plain set" install_figures

# The package holds the page, and installs by the README's line for root.
package_holds_the_page() {
  local listing
  listing=$(inside "dpkg-deb -c build/release/deriv_*.deb") || return 1
  grep -q '\./usr/share/deriv/web/index\.html$' <<<"$listing" || {
    echo "$name: the package made by the README's commands holds no web page" >&2
    return 1
  }
}
installed() {
  inside "yes | { $install_command; }" &&
    inside "test -f /usr/share/deriv/web/index.html && deriv </dev/null; test \$? = 1"
}
step "the README's package commands: $package_command" inside "$package_command"
step "the package holds the page" package_holds_the_page
step "the README's install command for root: $install_command" installed

# A student, in a folder of their own, runs deriv from the package (answered), then the
# README's PNG recipe in the same folder.
png_made() {
  local png=$system/home/studente/derivate/errore.png errors
  # deriv, and the gnuplot it starts on the installed scripts, say nothing on the error
  # stream; nor does the recipe.
  errors=$(inside "printf '10\\n\\n\\n' | { $student_command; } 2>&1 >/dev/null" /home/studente studente &&
    inside "$png_recipe 2>&1" /home/studente/derivate studente) || return 1
  [[ -z $errors && -s $system/home/studente/derivate/deriv_data ]] || {
    echo "$name: the student's run or the PNG recipe failed: $errors" >&2
    return 1
  }
  python3 - "$png" "$png_recipe" <<'EOF'
import re
import struct
import sys

# A PNG of the size the recipe asks for, if it asks for one.
with open(sys.argv[1], "rb") as f:
    head = f.read(24)
if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
    sys.exit(f"{sys.argv[1]} is not a PNG")
size = re.search(r"size (\d+), *(\d+)", sys.argv[2])
if size and struct.unpack(">II", head[16:24]) != tuple(map(int, size.groups())):
    sys.exit(f"{sys.argv[1]} is {struct.unpack('>II', head[16:24])}, not {size.groups()}")
EOF
}
step "a student's folder and the README's PNG recipe: $student_command; $png_recipe" png_made

# Then the further tools, the sanitizer suite, and npm's packages still the teacher's
# after --all.
step "the further tools: tools/setup.sh --all" inside "tools/setup.sh --all"
step "the page's npm packages still belong to the clone's owner" modules_owned_by_the_teacher
step "the sanitize workflow" inside "cmake --workflow --preset sanitize"
inside "g++ --version | head -1; clang --version | head -1; cmake --version | head -1; ldd --version | head -1; node --version; dpkg-query -W wasi-libc chromium"

# What each program prints and saves, here and there, with no gnuplot to be found.
run_here_and_there() {
  local program=$1 answer=$2 file=$3 case=$4
  mkdir -p "$work/host/$case" "$system/tmp/out/$case"
  (cd "$work/host/$case" && printf "$answer" | PATH=/nonexistent "$project/build/default/$program" \
    >console 2>/dev/null)
  inside "printf '$answer' | PATH=/nonexistent /home/docente/deriv/build/default/$program >console 2>/dev/null" \
    "/tmp/out/$case"
  for out in console "$file"; do
    cmp "$work/host/$case/$out" "$system/tmp/out/$case/$out" || {
      echo "$name: $program ($case): $out differs from this machine's" >&2
      return 1
    }
  done
}
same_bytes() {
  for count in "${counts[@]}"; do
    run_here_and_there deriv "$count\\n\\n\\n" deriv_data "deriv-$count" || return 1
  done
  run_here_and_there convergenza "\\n" convergenza_data convergenza
}
step "deriv at counts ${counts[*]} and convergenza print and save the same bytes as here" same_bytes

echo "$name: passed in $((SECONDS - check_start)) s:"
printf '  %s\n' "${times[@]}"
echo "$name: installed: $figures"
