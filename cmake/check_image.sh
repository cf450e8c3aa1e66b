#!/usr/bin/env bash
# Checks that a linked image keeps the freestanding rules: entry _start, no
# initialiser tables, no undefined symbols, no floating-point or vector
# register use, nothing dynamic and nothing from a host library.
#   check_image.sh [--syscalls N] [--remove-refused] IMAGE KNOWN...
# Every source file the image names must be a KNOWN name or be found under a
# KNOWN directory. --syscalls N also asks for exactly N `syscall`
# instructions and the gate SysCall1 as a function of its own.
# --remove-refused deletes a refused image, so that a failed build leaves no
# image behind. Prints one line per broken rule and fails if there is any.
set -u
syscalls=
remove=0
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --syscalls) syscalls=$2; shift 2 ;;
    --remove-refused) remove=1; shift ;;
    *) echo "check_image.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
image=$1
shift
known=("$@")
failed=0

fail() {
  echo "image check: $image: $*"
  failed=1
}

readelf_out=$(llvm-readelf --file-header --program-headers --sections \
  --wide "$image") || { echo "image check: cannot read $image"; exit 1; }
# Defined symbols as "address size type name", addresses and sizes in hex.
symbols=$(llvm-nm --defined-only --print-size "$image")

# The symbols of a type in TYPES (nm's letters) whose extent holds each of
# the hex addresses on standard input.
symbols_at() {
  local addr a start size type name
  while read -r addr; do
    a=$((16#$addr))
    while read -r start size type name; do
      [[ $1 == *"$type"* ]] || continue
      (( a == 16#$start || (a > 16#$start && a < 16#$start + 16#$size) )) &&
        echo "$name"
    done <<<"$symbols"
  done | sort -u
}

entry=$(awk '/Entry point address:/ { print $4 }' <<<"$readelf_out")
start=$(awk '$4 == "_start" { print $1 }' <<<"$symbols")
if [[ -z $start ]]; then
  fail "no _start symbol"
elif (( entry != 16#$start )); then
  entry_name=$(symbols_at tTwW <<<"${entry#0x}" | head -1)
  fail "entry $entry is ${entry_name:-no symbol}, not _start"
fi

grep -q 'Type:.*EXEC' <<<"$readelf_out" || fail "not a static executable (ET_EXEC)"

# An initialiser table holds code the start-up routine never runs: name each
# function in it and the data that function sets up.
for section in .init_array .preinit_array .ctors; do
  grep -qE "\] \\$section +" <<<"$readelf_out" || continue
  table=$(mktemp)
  llvm-objcopy --dump-section="$section=$table" "$image" /dev/null
  for func in $(od -An -v -tx8 "$table" | xargs -n1 | symbols_at tTwW); do
    data=$(llvm-objdump --disassemble-symbols="$func" --no-show-raw-insn "$image" |
           grep -oE '0x[0-9a-fA-F]+' | sed 's/^0x//' | symbols_at bBdDrRvV | xargs)
    fail "has an initialiser table ($section) for $func${data:+, which sets up $data};" \
         "nothing runs it at start-up: make the object constexpr or constinit"
  done
  rm -f "$table"
done
for section in .fini_array .dtors .init .fini .dynamic .dynsym .got.plt .plt; do
  grep -qE "\] \\$section +" <<<"$readelf_out" && fail "has a $section section"
done
interpreter=$(llvm-readelf --program-headers "$image" |
              sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
[[ -n $interpreter ]] && fail "asks for a dynamic interpreter, $interpreter"
grep -qE '^ +DYNAMIC ' <<<"$readelf_out" && fail "has a dynamic program header"

undefined=$(llvm-nm --undefined-only "$image" | awk '{ print $NF }')
[[ -n $undefined ]] && fail "has undefined symbols: $(echo $undefined)"

# AT&T syntax: registers are %xmm0, %st(1), %mm2...; x87 mnemonics start
# with f (fld, fxsave...); the rest name SSE/AVX state without a register.
# Each offending instruction is shown with the function that holds it.
disasm=$(llvm-objdump --disassemble --no-show-raw-insn "$image" |
         awk '/^[0-9a-f]+ <.*>:$/ { func = substr($2, 2, length($2) - 3); next }
              /^ +[0-9a-f]+:/ { print func "\t" $0 }')
fp=$(grep -E '%([xyz]mm[0-9]|st\b|st\(|mm[0-7]\b|k[0-7]\b)|	(f[a-z0-9]+|emms|[a-z]*mxcsr|xsave[a-z0-9]*|xrstor[a-z0-9]*|vzero[a-z]*)( |$)' \
     <<<"$disasm" | awk -F'\t' '{ print "  in " $1 ": " $3 (NF > 3 ? " " $4 : "") }' |
     head -5)
[[ -n $fp ]] && fail "uses floating-point or vector state:"$'\n'"$fp"

# The exit call never returns; should it, the start-up routine traps rather
# than run into whatever follows it.
after_exit=$(llvm-objdump --disassemble-symbols=_start,_exit --no-show-raw-insn "$image" |
             grep -E '^ +[0-9a-f]+:' | cut -f2 |
             awk 'found { print; exit } $1 == "syscall" { found = 1 }')
[[ $after_exit == ud2 ]] || fail "_start's exit syscall is not followed by ud2"

# Every kernel call goes through the one gate; only the start-up routine's
# exit path issues its own.
if [[ -n $syscalls ]]; then
  count=$(grep -cE '	syscall$' <<<"$disasm")
  (( count == syscalls )) ||
    fail "holds $count syscall instructions, not $syscalls"
  llvm-readelf --symbols --wide "$image" |
    awk '$4 == "FUNC" && $8 == "SysCall1" { found = 1 } END { exit !found }' ||
    fail "has no function symbol SysCall1"
fi

# Host C libraries and their start-up objects bring these names. The
# runtime defines __cxa_pure_virtual itself, for unoptimised vtables.
host=$(awk '{ print $NF }' <<<"$symbols" |
       grep -E '^(__libc_|_IO_|__gmon_start__|_init$|_fini$|__cxa_|_Unwind_|__stack_chk_)' |
       grep -vx __cxa_pure_virtual | head -5)
[[ -n $host ]] && fail "has host library symbols: $(echo $host)"
llvm-readelf --string-dump=.comment "$image" 2>/dev/null | grep -q 'GCC:' &&
  fail "has objects built by the host compiler (GCC in .comment)"

# Every source file named in the symbol table is a known one.
is_known() {
  local entry
  for entry in "${known[@]}"; do
    if [[ -d $entry ]]; then
      [[ -n $(find "$entry" -path "$entry/build" -prune -o -name "$1" -print -quit) ]] &&
        return 0
    elif [[ $entry == "$1" ]]; then
      return 0
    fi
  done
  return 1
}
while read -r file; do
  [[ -z $file ]] && continue
  is_known "$file" || fail "has code from $file, which is neither the kit's nor the project's"
done < <(llvm-readelf --symbols --wide "$image" | awk '$4 == "FILE" { print $8 }' | sort -u)

if (( failed && remove )); then
  rm -f "$image"
fi
exit $failed
