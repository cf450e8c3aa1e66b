#!/usr/bin/env bash
# run.sh BUILD_DIR: the long reliability runs behind `make fuzz`. Each entry
# runs for a bounded time (FUZZ_SECONDS, default 60) and adds one row to the
# summary: executions, seconds, findings and where their reproducers are.
# Exits non-zero when any entry found something.
set -u

build=${1:?usage: run.sh BUILD_DIR}
seconds=${FUZZ_SECONDS:-60}
here=$(cd "$(dirname "$0")" && pwd)
stamp=$(date +%Y%m%d-%H%M%S)
findings_root=$build/fuzz-findings/$stamp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rows=()
failed=0

# record NAME EXECUTIONS SECONDS FINDINGS [REPRODUCER...]
record() {
  local name=$1 execs=$2 secs=$3 count=$4
  shift 4
  rows+=("$(printf '%-22s %12s %8s %9s  %s' "$name" "$execs" "$secs" "$count" "$*")")
  [[ $count == 0 ]] || failed=1
}

# A libFuzzer target of tests/fuzz, on a copy of its seed corpus (the
# committed corpus never grows) with its dictionary if it has one.
run_libfuzzer() {
  local name=$1
  local binary=$build/tests/fuzz/$name
  local log=$work/$name.log
  local artifacts=$findings_root/$name
  if [[ ! -x $binary ]]; then
    record "$name" - - 1 "no binary at $binary"
    return
  fi
  mkdir -p "$artifacts" "$work/$name"
  cp "$here/corpus/$name"/* "$work/$name/"
  local args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10
              -artifact_prefix="$artifacts/")
  [[ -f $here/$name.dict ]] && args+=(-dict="$here/$name.dict")

  echo "run.sh: $name for ${seconds}s" >&2
  local start=$SECONDS
  "$binary" "${args[@]}" "$work/$name" >"$log" 2>&1
  local status=$?
  local elapsed=$((SECONDS - start))

  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  local reproducers=("$artifacts"/*)
  [[ -e ${reproducers[0]} ]] || reproducers=()
  local count=${#reproducers[@]}
  if [[ $status -ne 0 ]]; then
    cp "$log" "$artifacts/log"
    grep -m1 -E 'model difference|ERROR:|deadly signal' "$log" >&2
    ((count > 0)) || reproducers=("exit status $status, log in $artifacts/log")
    ((count > 0)) || count=1
  else
    rmdir "$artifacts"
  fi
  record "$name" "${execs:-?}" "$elapsed" "$count" "${reproducers[*]}"
}

# A driver of tests/image, DIR/NAME, that runs for --seconds and closes with
# "NAME: RUNS ..., FINDINGS findings": the init-port scenarios of scenario/
# on the real corvane, each against the reference model, and the gdb
# sessions of gdb/ with the image running. A finding's report in the log
# holds the seed that replays it.
run_driver() {
  local name=${1#*/}
  local binary=$build/tests/image/$1
  local log=$work/$name.log
  local artifacts=$findings_root/$name
  if [[ ! -x $binary ]]; then
    record "$name" - - 1 "no binary at $binary"
    return
  fi
  echo "run.sh: $name for ${seconds}s" >&2
  local start=$SECONDS
  "$binary" --seconds "$seconds" >"$log" 2>&1
  local status=$?
  local elapsed=$((SECONDS - start))

  local summary runs count
  summary=$(grep "^$name: " "$log" | tail -1)
  runs=$(sed -n "s/^$name: \\([0-9]*\\) .*/\\1/p" <<<"$summary")
  count=$(sed -n 's/.*, \([0-9]*\) findings$/\1/p' <<<"$summary")
  if [[ $status -ne 0 ]]; then
    mkdir -p "$artifacts"
    cp "$log" "$artifacts/log"
    grep -m1 -E '^(scenario seed|FINDING)' "$log" >&2
    [[ -n $count && $count != 0 ]] || count=1
    record "$name" "${runs:-?}" "$elapsed" "$count" "$artifacts/log"
  else
    record "$name" "${runs:-?}" "$elapsed" "${count:-0}"
  fi
}

# What `make fuzz` runs: a runner function and its argument per line. A
# runner calls record once.
entries=(
  "run_libfuzzer str_format_fuzz"
  "run_libfuzzer string_view_fuzz"
  "run_libfuzzer string_builder_fuzz"
  "run_libfuzzer gdb_packet_fuzz"
  "run_libfuzzer elf_image_fuzz"
  "run_libfuzzer command_line_fuzz"
  "run_driver scenario/scenario_fuzz"
  "run_driver gdb/gdb_running_fuzz"
)

for entry in "${entries[@]}"; do
  $entry
done
rmdir "$findings_root" 2>/dev/null && rmdir "$build/fuzz-findings" 2>/dev/null

printf '\n%-22s %12s %8s %9s  %s\n' target executions seconds findings reproducers
printf '%s\n' "${rows[@]}"
exit $failed
