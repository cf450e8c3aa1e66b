#!/usr/bin/env bash
# smoke.sh TARGET CORPUS FINDINGS_DIR [DICT]: a short run of one fuzz target for
# CTest, over a copy of its seed corpus (the committed corpus never grows),
# with a fixed seed and run count. A reproducer of anything found is kept in
# FINDINGS_DIR. The time limit per input only catches a hang: it is far
# beyond what an input takes under the sanitizers on a machine busy with the
# whole suite, as the smoke runs share it with every other test.
set -eu

target=$1
corpus=$2
findings=$3
dict=${4:-}
runs=${FUZZ_SMOKE_RUNS:-20000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$corpus" "$work/corpus"
rm -rf "$findings"
mkdir -p "$findings"

args=(-runs="$runs" -seed=1 -timeout=60 -artifact_prefix="$findings/")
[[ -n $dict ]] && args+=(-dict="$dict")

"$target" "${args[@]}" "$work/corpus"
