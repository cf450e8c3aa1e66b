#!/usr/bin/env bash
# expect_refusal.sh BUILD_DIR TARGET IMAGE EXPECTED: building TARGET must fail
# with the image check's or the image link's message matching EXPECTED (an
# extended regular expression over their messages joined into one line), and
# leave no image behind.
set -u
build_dir=$1
target=$2
image=$3
expected=$4

out=$(cmake --build "$build_dir" --target "$target" 2>&1)
status=$?
echo "$out"
if (( status == 0 )); then
  echo "expect_refusal: $target was built, but the image check should refuse it"
  exit 1
fi
# The messages alone, with their continuation lines, on one line.
messages=$(awk '/^image (check|link): / { keep = 1; print; next }
                /^  in / && keep { print; next } { keep = 0 }' <<<"$out" |
           tr '\n' ' ')
if ! grep -qE "$expected" <<<"$messages"; then
  echo "expect_refusal: no image check message matches: $expected"
  exit 1
fi
if [[ -e $image ]]; then
  echo "expect_refusal: the refused image $image was left behind"
  exit 1
fi
