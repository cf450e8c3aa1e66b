#!/usr/bin/env bash
# kit_test.sh MODE BUILD_DIR SOURCE_DIR CC CXX: builds examples/hello with
# the compilers CC (C and assembly) and CXX as an outside project would, and
# runs its tests. What the steps print is shown when one fails.
#   installed         installs BUILD_DIR into a temporary prefix and finds
#                     the kit there with find_package(Yennor), then checks
#                     the rest of the installed kit (installed_kit.sh)
#   add_subdirectory  adds SOURCE_DIR to a project of its own (subdir/)
set -euo pipefail
mode=$1
build_dir=$2
source_dir=$3
cc=$4
cxx=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

log=$work/log
quiet() { "$@" >"$log" 2>&1 || { cat "$log"; return 1; }; }

configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc"
           -DCMAKE_ASM_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
case $mode in
  installed)
    quiet cmake --install "$build_dir" --prefix "$work/prefix"
    quiet cmake -S "$source_dir/examples/hello" -B "$work/hello" "${configure[@]}" \
          -DCMAKE_PREFIX_PATH="$work/prefix"
    ;;
  add_subdirectory)
    quiet cmake -S "$source_dir/tests/kit/subdir" -B "$work/hello" "${configure[@]}" \
          -DYENNOR_SOURCE_DIR="$source_dir"
    ;;
  *)
    echo "kit_test.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
# Neither way of using the kit needs GoogleTest: the tree's tests stay out.
if grep -q '^GTest_DIR' "$work/hello/CMakeCache.txt"; then
  echo "kit_test.sh: the $mode kit looked for GoogleTest" >&2
  exit 1
fi
quiet cmake --build "$work/hello"
ctest --test-dir "$work/hello" --output-on-failure

if [[ $mode == installed ]]; then
  bash "${BASH_SOURCE[0]%/*}/installed_kit.sh" "$work/prefix" "$work" \
       "$source_dir" "$cxx"
fi
