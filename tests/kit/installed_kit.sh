#!/usr/bin/env bash
# installed_kit.sh PREFIX WORK SOURCE_DIR CXX: checks the kit installed in
# PREFIX as a project sees it, once kit_test.sh has built examples/hello
# against it in WORK/hello: the package's version, that a project's flags
# and build type win over the kit's, that gdb lists the kit's sources from
# the kit, that a bad ENDING is refused, and the installed report schema.
# Scratch projects go to WORK; what a failed step printed is shown.
set -euo pipefail
prefix=$1
work=$2
source_dir=$3
cxx=$4

log=$work/installed_log
quiet() { "$@" >"$log" 2>&1 || { cat "$log"; return 1; }; }

# The package's version is the one yennor-run --version prints; a request
# for the same major version and no later minor is accepted, others refused.
version=$("$prefix/bin/yennor-run" --version | awk '{ print $2 }')
IFS=. read -r major minor _ <<<"$version"
wants() {  # VERSION accepted|refused
  local out
  if out=$(cmake -S "$source_dir/tests/kit/version" -B "$work/version" -G Ninja \
               -DCMAKE_PREFIX_PATH="$prefix" -DWANTED="$1" 2>&1); then
    [[ $2 == accepted && $out == *"found Yennor $version"* ]] && return
  else
    [[ $2 == refused && $out == *"Yennor"*"$version"* ]] && return
  fi
  echo "installed_kit.sh: find_package(Yennor $1) should be $2 by version $version:"
  echo "$out"
  return 1
}
wants "$version" accepted
wants "$major.$minor" accepted
wants "$((major + 1))" refused
wants "$major.$((minor + 1))" refused

# The kit's -O2 is only a default: the project's build type and its own
# options decide for its sources. The local `total` of tests/kit/debug sits
# in its frame, where gdb shows it, only when unoptimised.
for build_type in "" Debug; do
  quiet cmake -S "$source_dir/tests/kit/debug" -B "$work/debug$build_type" -G Ninja \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_BUILD_TYPE="$build_type"
  quiet cmake --build "$work/debug$build_type"
done
in_frame() {  # IMAGE yes|no
  local found=no
  llvm-dwarfdump --name=total "$work/$1" | grep -q 'DW_AT_location.*DW_OP_fbreg' &&
    found=yes
  [[ $found == "$2" ]] && return
  echo "installed_kit.sh: in $1, total should be in the frame: $2"
  llvm-dwarfdump --name=total "$work/$1"
  return 1
}
in_frame debug/plain no
in_frame debug/unoptimised yes
in_frame debug/directory_unoptimised yes
in_frame debugDebug/plain yes

# gdb lists the kit's own sources from the kit, not from the tree it was
# built in, with the kit's yennor.gdb: a function of each library and of the
# start-up routine, and the file its lines came from.
for pair in ParseInitPort:lib/tobrin/src/init.cpp \
            vrnl::VariableStringBuilder::PushBack:lib/varnel/string/string_builder.cpp \
            _start:crt0/crt0.S; do
  func=${pair%:*}
  file=$prefix/share/yennor/src/${pair##*:}
  out=$(gdb -nx -batch -x "$prefix/share/yennor/yennor.gdb" -ex "list $func" \
            -ex 'info source' "$work/hello/hello" 2>&1) || true
  if [[ $out != *"Located in $file"* ]]; then
    echo "installed_kit.sh: gdb should list $func from $file:"
    echo "$out"
    exit 1
  fi
done

# An ENDING that is none of the three forms is a configure error saying so
# (CMake wraps the message: compared with its blanks squeezed).
for ending in "" signal "signal;segv" "status;-1" "status;1;2" "timeout;5" "exit;0"; do
  if out=$(cmake -S "$source_dir/tests/kit/bad_ending" -B "$work/bad_ending" -G Ninja \
               -DCMAKE_PREFIX_PATH="$prefix" -DENDING="$ending" 2>&1) ||
     [[ $(tr -s ' \n' ' ' <<<"$out") != *"yennor_add_image_test(ends): ENDING is 'status N', 'signal SIGNAME' or 'timeout', not '${ending//;/ }'"* ]]; then
    echo "installed_kit.sh: ENDING '$ending' should be refused:"
    echo "$out"
    exit 1
  fi
done

# A report of the installed yennor-run conforms to the installed schema.
"$prefix/bin/yennor-run" --report "$work/report.json" "$work/hello/hello" \
  >/dev/null 2>&1 || true
/usr/bin/python3 - "$prefix/share/yennor/report.schema.json" "$work/report.json" <<'PY'
import json, sys
import jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
jsonschema.Draft202012Validator(schema).validate(json.load(open(sys.argv[2])))
PY
