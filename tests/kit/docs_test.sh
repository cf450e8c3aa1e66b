#!/usr/bin/env bash
# docs_test.sh BUILD_DIR: installs BUILD_DIR into a temporary prefix and
# checks the manual page and the bash completion installed with yennor-run
# against the options its --help lists: man -l shows every one, without a
# warning, and the completion offers every one and their values.
set -euo pipefail
build_dir=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "docs_test.sh: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$work/prefix" >"$work/log" 2>&1 ||
  { cat "$work/log"; exit 1; }
run=$work/prefix/bin/yennor-run
page=$work/prefix/share/man/man1/yennor-run.1
completion=$work/prefix/share/bash-completion/completions/yennor-run
[[ -f $page ]] || fail "no manual page at $page"
[[ -f $completion ]] || fail "no completion at $completion"

# "  -m, --msg TYPE", "      --raw HEX", "  -s N": every spelling, once.
options=$("$run" --help | sed -nE 's/^(  (-[a-zA-Z])(, (--[a-z-]+))?|      (--[a-z-]+)).*/\2 \4 \5/p' |
          tr ' ' '\n' | sed '/^$/d' | sort -u)
(( $(wc -l <<<"$options") >= 20 )) || fail "too few options in --help: $options"

MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err"
[[ ! -s $work/man.err ]] || fail "man -l warns: $(cat "$work/man.err")"
for option in $options; do
  grep -qE -- "(^|[ ,])$option([ ,]|$)" "$work/man.txt" ||
    fail "man -l does not show $option"
done
for section in OPTIONS 'CLOSING LINES' 'EXIT STATUS'; do
  grep -q "^$section\$" "$work/man.txt" || fail "no $section section"
done
for status in 0 1 2 3 4; do
  sed -n '/^EXIT STATUS$/,$p' "$work/man.txt" | grep -qE "^ +$status +[A-Z]" ||
    fail "EXIT STATUS does not give $status"
done

# The words the completion offers for the command line "$@", the last word
# being the one completed, sorted, one a line.
complete_words() {
  (
    compopt() { :; }  # only meaningful inside a real completion
    source "$completion"
    COMP_WORDS=(yennor-run "$@")
    COMP_CWORD=$#
    _yennor_run
    printf '%s\n' "${COMPREPLY[@]}" | sort
  )
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [[ $got == "$want" ]] || fail "completing '$*' offers '$got', not '$want'"
}
expect "$options" -
expect "$(printf '%s\n' --summary)" --sum
expect "$(printf '%s\n' calls errors name time)" -S ''
expect "$(printf '%s\n' inject= trace=)" -e ''
expect "$(printf '%s\n' InitSelfProc InitSelfVmas)" --msg InitSelf
touch "$work/trace.txt"
expect "$work/trace.txt" -o "$work/tra"
expect "$work/trace.txt" --report "$work/tra"
expect "" --timeout ''
