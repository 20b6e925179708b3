#!/bin/sh
# Each manual page formats without a single warning from groff, names the release it
# documents, and has the sections a reader of a manual page looks for.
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
