#!/usr/bin/env bash
# leaves_no_temp_files.sh TEST_BINARY FILTER: runs the tests FILTER selects
# with a temporary directory of their own and fails when they leave anything
# in it.
set -u
binary=$1
filter=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
TMPDIR=$dir "$binary" --gtest_filter="$filter" >/dev/null || exit 1
left=$(find "$dir" -mindepth 1)
if [[ -n $left ]]; then
  echo "left behind:" >&2
  echo "$left" >&2
  exit 1
fi
