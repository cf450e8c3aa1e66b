#!/usr/bin/env bash
# run_image_test.sh CMAKE EXPECTATIONS: one test of yennor_add_image_test.
# run_image_test.cmake checks the run; it prints nothing when the run is as
# expected and otherwise what differs, which fails the test. (A CMake script
# cannot fail without CMake's error header, which would bury the message.)
out=$("$1" -DEXPECTATIONS="$2" -P "${BASH_SOURCE[0]%/*}/run_image_test.cmake" 2>&1)
status=$?
if (( status == 0 )) && [[ -z $out ]]; then
  exit 0
fi
printf '%s\n' "$out"
exit 1
