#!/bin/sh
# The page's build and the native one write the same characters for every value of the
# tables, of convergenza_data and of millions of random floats and doubles: each build
# renders the values the other wrote, and the native one checks the digests of the random
# ones that the page's build made. One part of that here, so that the parts run at once:
#   usage: render_same.sh NODE PAGE_RENDER_CHECK NATIVE_RENDER_CHECK FOLDER WHAT PART PARTS
#   PAGE_RENDER_CHECK is the page's build of render_check, render_check.wasm, which node
#   runs (run_wasi.js); FOLDER is a whole path, as the page's build opens its files there.
#   WHAT is page (the page's build writes its PART-th share of the values of PARTS, the
#   native one checks them), native (the other way round) or random (the page's build
#   digests its slice of the random values, the native one checks the digest).
set -eu
node=$1 page=$2 native=$3 folder=$4 what=$5 part=$6 parts=$7
file=$folder/render_${what}_${part}_of_${parts}.txt
run_wasi=$(dirname "$0")/run_wasi.js
case $what in
  page)
    "$node" "$run_wasi" "$page" values "$file" "$part" "$parts"
    "$native" check "$file" ;;
  native)
    "$native" values "$file" "$part" "$parts"
    "$node" "$run_wasi" "$page" check "$file" ;;
  random)
    "$node" "$run_wasi" "$page" random "$file" "$part" "$parts"
    "$native" check "$file" ;;
  *)
    echo "render_same.sh: no such part: $what" >&2
    exit 2 ;;
esac
