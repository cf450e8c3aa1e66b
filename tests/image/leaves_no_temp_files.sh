#!/usr/bin/env bash
# leaves_no_temp_files.sh TEST_BINARY FILTER: runs the tests FILTER selects
# with a temporary directory of their own and fails when they leave anything
# in it, or when FILTER selects no test, which would check nothing.
set -u
binary=$1
filter=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ran=$(TMPDIR=$dir "$binary" --gtest_filter="$filter") || exit 1
if ! grep -q '^\[  PASSED  \] [1-9]' <<<"$ran"; then
  echo "no test matches $filter" >&2
  exit 1
fi
left=$(find "$dir" -mindepth 1)
if [[ -n $left ]]; then
  echo "left behind:" >&2
  echo "$left" >&2
  exit 1
fi
