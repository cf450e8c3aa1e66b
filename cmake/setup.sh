#!/usr/bin/env bash
# Checks the tools the build needs; as root with apt, installs the Debian
# packages that are missing, otherwise names them and fails.
set -eu

# what:package pairs. What is a command, a file (a header stands for a -dev
# package) or a Python import, as the tests use it. Imports are checked with
# Debian's own python3, which the Debian packages install into, whatever
# python3 comes first on PATH.
needs=(
  clang:clang
  ld.lld:lld
  llvm-readelf:llvm
  cmake:cmake
  ninja:ninja-build
  /usr/include/gtest/gtest.h:libgtest-dev
  strace:strace
  /usr/bin/python3:python3
  /usr/include/elfutils/libdw.h:libdw-dev
  /usr/include/bzlib.h:libbz2-dev
  /usr/include/capstone/capstone.h:libcapstone-dev
  gdb:gdb
  man:man-db
  groff:groff-base
  /usr/include/nlohmann/json.hpp:nlohmann-json3-dev
  genhtml:lcov
  "import jsonschema:python3-jsonschema"
)

# The fuzzer runtime sits in the resource directory of whichever clang is
# installed; without clang, its package comes along with clang's.
fuzzer_lib=/nonexistent
if command -v clang >/dev/null 2>&1; then
  fuzzer_lib=$(clang -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a
fi
needs+=("$fuzzer_lib:libclang-rt-dev")

missing=()
for pair in "${needs[@]}"; do
  what=${pair%%:*}
  pkg=${pair##*:}
  if [[ $what == /* ]]; then
    [[ -e $what ]] || missing+=("$pkg")
  elif [[ $what == "import "* ]]; then
    /usr/bin/python3 -c "$what" >/dev/null 2>&1 || missing+=("$pkg")
  else
    command -v "$what" >/dev/null 2>&1 || missing+=("$pkg")
  fi
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "setup: missing Debian packages: ${missing[*]}" >&2
  echo "setup: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
