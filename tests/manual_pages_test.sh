#!/bin/sh
# Each manual page formats without a single warning from groff, names the release it
# documents, has the sections a reader of a manual page looks for, and shows no
# character as its name in angle brackets on a terminal without a locale.
#   usage: tests/manual_pages_test.sh version page...
version=$1
shift
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z -t "$page" 2>&1)
  if [ -n "$warnings" ]; then
    printf '%s: %s\n' "$page" "$warnings"
    status=1
  fi
  # man formats for a terminal without a locale as below, writing a glyph that the
  # ASCII device lacks as its name, "<pi>".
  missing=$(groff -man -mtty-char -Tascii -t "$page" 2>/dev/null | grep -o '<[a-z*]*>' | sort -u | tr '\n' ' ')
  if [ -n "$missing" ]; then
    echo "$page: shows $missing without a locale"
    status=1
  fi
  grep -q "^\.TH .* \"deriv $version\"" "$page" || {
    echo "$page: its .TH line does not name deriv $version"
    status=1
  }
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
    grep -qx "\.SH $section" "$page" || {
      echo "$page: no section $section"
      status=1
    }
  done
done
exit $status
