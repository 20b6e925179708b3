#!/bin/sh
# The page's build and the native one write the same characters for every value of the
# tables, of convergenza_data and of millions of random floats and doubles: each build
# renders the values the other wrote; the native one checks the digest of the random
# ones (the page's build has already made its own).
#   usage: render_same.sh NODE PAGE_RENDER_CHECK NATIVE_RENDER_CHECK FOLDER
set -eu
node=$1 page=$2 native=$3 folder=$4
"$node" "$page" emit "$folder/page_values.txt"
"$native" emit "$folder/native_values.txt"
"$native" check "$folder/page_values.txt"
grep -v '^r ' "$folder/native_values.txt" >"$folder/native_tables.txt"
"$node" "$page" check "$folder/native_tables.txt"
