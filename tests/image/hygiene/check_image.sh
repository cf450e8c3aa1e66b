#!/usr/bin/env bash
# Checks that a built image keeps the freestanding rules: entry _start, no
# initialiser tables, no undefined symbols, no floating-point or vector
# register use, nothing dynamic and nothing from a host library; with
# SYSCALLS, also that the image holds exactly that many `syscall`
# instructions and the gate SysCall1 as a function of its own.
#   check_image.sh IMAGE SOURCE_DIR [SYSCALLS]
# Prints one line per broken rule and fails if there is any.
set -u
image=$1
source_dir=$2
syscalls=${3:-}
failed=0

fail() {
  echo "hygiene: $image: $*"
  failed=1
}

readelf_out=$(llvm-readelf --file-header --program-headers --sections \
  --wide "$image") || { echo "hygiene: cannot read $image"; exit 1; }

entry=$(awk '/Entry point address:/ { print $4 }' <<<"$readelf_out")
start=$(llvm-nm --defined-only "$image" | awk '$3 == "_start" { print $1 }')
if [[ -z $start ]]; then
  fail "no _start symbol"
elif (( entry != 16#$start )); then
  fail "entry $entry is not _start (0x$start)"
fi

grep -q 'Type:.*EXEC' <<<"$readelf_out" || fail "not a static executable (ET_EXEC)"

for section in .init_array .preinit_array .fini_array .ctors .dtors .init .fini \
               .interp .dynamic .dynsym .got.plt .plt; do
  grep -qE "\] \\$section +" <<<"$readelf_out" && fail "has a $section section"
done
grep -qE '^ +(INTERP|DYNAMIC) ' <<<"$readelf_out" && fail "has a dynamic program header"

undefined=$(llvm-nm --undefined-only "$image")
[[ -n $undefined ]] && fail "undefined symbols: $(echo $undefined)"

# AT&T syntax: registers are %xmm0, %st(1), %mm2...; x87 mnemonics start
# with f (fld, fxsave...); the rest name SSE/AVX state without a register.
disasm=$(llvm-objdump --disassemble --no-show-raw-insn "$image" |
         grep -E '^ +[0-9a-f]+:')
fp=$(grep -E '%([xyz]mm[0-9]|st\b|st\(|mm[0-7]\b|k[0-7]\b)|	(f[a-z0-9]+|emms|[a-z]*mxcsr|xsave[a-z0-9]*|xrstor[a-z0-9]*|vzero[a-z]*)( |$)' \
     <<<"$disasm" | head -5)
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

# Host C libraries and their start-up objects bring these names.
host=$(llvm-nm "$image" | awk '{ print $NF }' |
       grep -E '^(__libc_|_IO_|__gmon_start__|_init$|_fini$|__cxa_|_Unwind_|__stack_chk_)' |
       head -5)
[[ -n $host ]] && fail "has host library symbols: $(echo $host)"
llvm-readelf --string-dump=.comment "$image" 2>/dev/null | grep -q 'GCC:' &&
  fail "has objects built by the host compiler (GCC in .comment)"

# Every source file named in the symbol table is one of the tree's own.
while read -r file; do
  [[ -z $file ]] && continue
  found=$(find "$source_dir" -path "$source_dir/build" -prune -o \
          -name "$file" -print -quit)
  [[ -z $found ]] && fail "has code from $file, which is not in the tree"
done < <(llvm-readelf --symbols --wide "$image" | awk '$4 == "FILE" { print $8 }' | sort -u)

exit $failed
