#!/usr/bin/env bash
# coverage_report.sh BUILD_DIR: runs the image tests that add to the
# coverage tracefile (the coverage preset's), starting from none, renders
# it with genhtml into BUILD_DIR/coverage/index.html and ends with the
# totals. Fails when a test did, after the report is written all the same.
set -u
build=$1
dir=$build/coverage
info=$dir/image_tests.info
rm -rf "$dir"
mkdir -p "$dir"
ctest --preset coverage --parallel "$(nproc)"
tests=$?
if [[ ! -s $info ]]; then
  echo "make coverage: no test added to $info" >&2
  exit 1
fi
# c++filt demangles the functions' linkage names for the page.
if ! genhtml --quiet --demangle-cpp --title "Yennor image tests" \
    --output-directory "$dir" "$info"; then
  echo "make coverage: genhtml could not render $info" >&2
  exit 1
fi
awk -F'[:,]' '
  /^DA:/ { lines++; if ($3 > 0) lines_hit++ }
  /^FNDA:/ { functions++; if ($2 > 0) functions_hit++ }
  function rate(hit, all) { return all ? sprintf("%.1f%%", 100 * hit / all) : "-" }
  END {
    printf "coverage: lines %d of %d (%s), functions %d of %d (%s), over all\n",
      lines_hit, lines, rate(lines_hit, lines),
      functions_hit, functions, rate(functions_hit, functions)
  }' "$info"
echo "coverage: open $dir/index.html"
exit $tests
