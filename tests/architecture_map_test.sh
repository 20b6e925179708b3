#!/bin/sh
# Every file of src/ is named in docs/architecture.md, in the part of its folder
# ("### src/FOLDER ..." up to the next heading), and every file that part names is
# there; every file of web/module, web/static, web/make and web/bench is named in the
# part on web/: a file added, moved or renamed without the map fails the test.
#   usage: architecture_map_test.sh SOURCE_FOLDER
set -eu
top=$1
map=$top/docs/architecture.md
status=0

# The names in backticks of the part of the map about src/$1, one a line.
named() {
  awk -v head="### src/$1 " '
    index($0, head) == 1 { inside = 1; next }
    /^#/ { inside = 0 }
    inside { print }' "$map" | grep -o '`[^`]*\.\(h\|cc\)`' | tr -d '`'
}

for folder in "$top"/src/*/; do
  folder=$(basename "$folder")
  names=$(named "$folder")
  for path in $(cd "$top/src/$folder" && find . -type f | sed 's|^\./||' | sort); do
    if ! printf '%s\n' "$names" | grep -qxF "$path"; then
      echo "docs/architecture.md: src/$folder/$path is missing from the part on src/$folder" >&2
      status=1
    fi
  done
  set -f  # a name such as *_test.cc is the map's text, not a pattern
  for name in $names; do
    if [ ! -f "$top/src/$folder/$name" ]; then
      echo "docs/architecture.md: the part on src/$folder names $name, which is not there" >&2
      status=1
    fi
  done
  set +f
done

# Every file of the page's own folders is named in the part on web/, so that a script or
# a check added there, or moved, does not go without the map. web/src and web/tests are
# named by what they hold.
web_names=$(awk 'index($0, "### web/") == 1 { inside = 1; next }
  /^#/ { inside = 0 }
  inside { print }' "$map" | grep -o '`[^`]*`' | tr -d '`')
for path in $(cd "$top/web" && find module static make bench -type f | sort); do
  if ! printf '%s\n' "$web_names" | grep -qxF "$(basename "$path")"; then
    echo "docs/architecture.md: web/$path is missing from the part on web/" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "architecture map: every file of src/ named, and no other; every file of web's own folders named"
exit "$status"
